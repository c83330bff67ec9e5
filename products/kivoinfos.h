#pragma once

#include "abstractjsoninfo.h"

namespace ZelkoApp {

// The catalogue record of a product. Reads from the object under "additionalInfos" when there is
// one (a catalogue item), else from the object itself (an offline-cache entry).
class KivoProductInfo : public AbstractJsonInfo
{
public:
    explicit KivoProductInfo(const QJsonObject &object = QJsonObject());

    void fromJson(const QJsonObject &object) override;
    void toJson(QJsonObject *target) const override;
    void logKivoValues() const override;

    QString title() const { return m_title; }
    QUrl coverUrl() const { return m_coverUrl; }
    QDateTime publishTimeIst() const { return m_publishTimeIst; }
    QDateTime publishTimeSoll() const { return m_publishTimeSoll; }
    bool gratis() const { return m_gratis; }
    QString bestandteil() const { return m_bestandteil; }
    QString klassenstufe() const { return m_klassenstufe; }
    QString dienstArtId() const { return m_dienstArtId; }
    QString dienstArtValue() const { return m_dienstArtValue; }
    double price() const { return m_price; }
    QString subtitle() const { return m_subtitle; }
    QString productNumber() const { return m_productNumber; }
    QString productNumberAlternative() const { return m_productNumberAlternative; }
    QStringList dienstList() const { return m_dienstList; }
    QStringList dienstVonList() const { return m_dienstVonList; }

private:
    QUrl m_coverUrl;
    QString m_title;
    QString m_bestandteil;
    QString m_klassenstufe;
    QString m_dienstArtId;
    QString m_dienstArtValue;
    QString m_subtitle;
    QString m_productNumber;
    QString m_productNumberAlternative;
    QStringList m_dienstList;
    QStringList m_dienstVonList;
    QDateTime m_publishTimeSoll;
    QDateTime m_publishTimeIst;
    double m_price = 0.0;
    bool m_gratis = false;
};

// The entitlement record: the product as an entry of the user's product list.
class KivoLicenseInfo : public AbstractJsonInfo
{
public:
    explicit KivoLicenseInfo(const QJsonObject &object = QJsonObject());

    void fromJson(const QJsonObject &object) override;
    void toJson(QJsonObject *target) const override;
    void logKivoValues() const override;

    QString bookshelfId() const { return m_bookshelfId; }
    QString customerId() const { return m_customerId; }
    QString dienstId() const { return m_dienstId; }
    QString productNumber() const { return m_productNumber; }
    QString statusId() const { return m_statusId; }
    QString userId() const { return m_userId; }
    QString productLink() const { return m_productLink; }
    QDateTime fromDate() const { return m_fromDate; }

private:
    QString m_bookshelfId;
    QString m_customerId;
    QString m_dienstId;
    QString m_productNumber;
    QString m_statusId;
    QString m_userId;
    QString m_productLink;
    QDateTime m_fromDate;
};

// The usage record: the user's clicks, last use and favourite mark, kept in the product's usage file.
class KivoUserInfo : public AbstractJsonInfo
{
public:
    explicit KivoUserInfo(const QJsonObject &object = QJsonObject());

    void fromJson(const QJsonObject &object) override;
    void toJson(QJsonObject *target) const override;
    void logKivoValues() const override;

    int clicks() const { return m_clicks; }
    QDateTime lastClicked() const { return m_lastClicked; }
    QDateTime timestamp() const { return m_timestamp; }
    bool favorite() const { return m_favorite; }

    // A different count is stored and stamps lastClicked with the current time.
    void setClicks(int count);
    void updateLastClicked();
    void setFavorite(bool favorite) { m_favorite = favorite; }

private:
    int m_clicks = 0;
    QDateTime m_lastClicked;
    QDateTime m_timestamp;
    bool m_favorite = false;
};

} // namespace ZelkoApp
