#pragma once

#include "abstractjsoninfo.h"

#include <QList>
#include <QMetaType>
#include <QVector>

#include <memory>

namespace ZelkoApp {

// One downloadable package of a product. The download state (downloading, extracting,
// downloadProgress) lives only in memory.
class AdditionalInfo
{
public:
    QUrl url;
    QString aid;
    QString prerequestAid;
    QString description;
    QString entryPoint;
    QString title;
    QString updateType;
    QString version;
    QString diskVersion;
    QString hash;
    QString type;
    QString kind;
    QString requiredRuntime;
    QString id;
    QDateTime modified;
    QDateTime previouslyModified;
    QDateTime lastChange;
    qint64 size = 0;
    qint64 sizeUncompressed = 0;
    bool downloading = false;
    bool extracting = false;
    int downloadProgress = 0;

    // "<id> (<kind>)", for log lines.
    QString label() const;
};

// The service record: a product's packages in a fixed order (the "base" package first, then by
// aid) and the update check. Records are created on the heap once and then only updated in place,
// so a pointer handed out keeps naming the same package; copies of the record share them.
class KivoServiceInfo : public AbstractJsonInfo
{
public:
    explicit KivoServiceInfo(const QJsonObject &object = QJsonObject());

    void fromJson(const QJsonObject &object) override;
    void toJson(QJsonObject *target) const override;
    void logKivoValues() const override;

    QList<AdditionalInfo *> additionalInfo() const;
    AdditionalInfo *additionalInfo(int index) const;
    int count() const { return m_packages.size(); }
    QString entrypoint() const;

    void sortByAid();
    void checkModified();
    bool isModified(AdditionalInfo *package);
    bool checkUpdateAvailable(const QString &version, int index);
    bool updateAvailable() const { return m_available; }

    void updateUrls(const QJsonObject &object);
    void setOldVersion(const QString &version);
    void setOldVersion(const QString &version, int index);

private:
    QVector<std::shared_ptr<AdditionalInfo>> m_packages;
    bool m_available = false;
};

} // namespace ZelkoApp

Q_DECLARE_METATYPE(ZelkoApp::AdditionalInfo *)
