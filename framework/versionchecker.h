#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

namespace Tamo::MobileComponents {

// Asks the app store whether a newer version exists, at most once a day. The desktop has no
// store to ask: a check that could run reports Error.
class VersionChecker : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString appId READ appId WRITE setAppId NOTIFY appIdChanged)
    Q_PROPERTY(QString appVersion READ appVersion WRITE setAppVersion NOTIFY appVersionChanged)
    Q_PROPERTY(QUrl storeUrl READ storeUrl NOTIFY storeUrlChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
public:
    enum Status { None = 0, Loading = 1, Error = 2, UpToDate = 3, NewVersionAvailable = 4, TooFrequent = 5 };
    Q_ENUM(Status)

    explicit VersionChecker(QObject *parent = nullptr);

    QString appId() const { return m_appId; }
    void setAppId(const QString &appId);
    QString appVersion() const { return m_appVersion; }
    void setAppVersion(const QString &appVersion);
    QUrl storeUrl() const { return m_storeUrl; }
    Status status() const { return m_status; }
    QString stampFile() const { return m_stampFile; }

    Q_INVOKABLE void check();

    // Whether newVersion is a higher dotted version number than current; false when either is empty.
    static bool versionNewer(const QString &current, const QString &newVersion);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void appIdChanged(const QString &appId);
    void appVersionChanged(const QString &appVersion);
    void storeUrlChanged(const QUrl &storeUrl);
    void statusChanged(Tamo::MobileComponents::VersionChecker::Status status);
    void newVersionAvailable();

protected:
    void setStatus(Status status);
    void setStoreUrl(const QUrl &url);
    // Whether the stamp file records a check less than a day ago.
    bool checkedRecently() const;

private:
    QString m_appId;
    QString m_appVersion;
    QUrl m_storeUrl;
    Status m_status = None;
    QString m_stampFile;
};

} // namespace Tamo::MobileComponents
