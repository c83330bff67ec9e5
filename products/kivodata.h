#pragma once

#include "kivoinfos.h"
#include "kivoserviceinfo.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QThreadPool;

namespace ZelkoApp {

class KivoDownloadManager;

// One product of the signed-in user: its entitlement, catalogue, service and usage records, its
// package status and flags. Writes its usage file and its row of the download-status table.
class KivoData : public QObject
{
    Q_OBJECT
public:
    enum KivoStatus { NoPackage = 0, MainPackage = 1, CompletePackage = 2 };
    Q_ENUM(KivoStatus)

    explicit KivoData(QObject *parent = nullptr);
    KivoData(const QJsonObject &object, QObject *parent);
    ~KivoData() override;

    // Ids that may name files: a plain path segment, and for service ids not the offline cache's
    // own name; user folders must not name what the data folder itself holds.
    static bool isUsableServiceId(const QString &id);
    static bool isUsableUserFolder(const QString &id);

    void setNetwork(const QUrl &baseUrl, QNetworkAccessManager *network);
    void setDownloadInfo(const QString &userId, const QString &token);
    void setLicenseInfo(const QJsonObject &object);
    void setProductInfo(const QJsonObject &object);
    void setServiceInfo(const QJsonObject &object);
    void setUserInfo(const QJsonObject &object);
    void fromJson(const QJsonObject &object);
    void setStatus(KivoStatus status);
    // Sends the product's service request; false when nothing was sent.
    bool requestService();

    QJsonObject toJson() const;
    QJsonObject userData() const;
    KivoStatus status() const { return m_status; }
    static QString statusToText(KivoStatus status);

    bool placeholder() const { return m_placeholder; }
    bool isDemo() const { return m_isDemo; }
    bool ready() const { return m_ready; }
    bool downloading() const { return m_downloading; }
    bool extracting() const { return m_extracting; }
    bool recentlyDownloaded() const { return m_recentlyDownloaded; }
    bool updateAvailable() const;
    QString entrypoint() const { return m_serviceInfo.entrypoint(); }
    QString description() const;
    QList<AdditionalInfo *> additionalInfo() const { return m_serviceInfo.additionalInfo(); }
    AdditionalInfo *additionalInfo(int i) const;

    QString titel() const { return m_productInfo.title(); }
    QString bestandteil() const { return m_productInfo.bestandteil(); }
    QString klassenstufe() const { return m_productInfo.klassenstufe(); }
    QString subtitle() const { return m_productInfo.subtitle(); }
    QString dienstArtValue() const { return m_productInfo.dienstArtValue(); }
    QString productNumberAlternative() const { return m_productInfo.productNumberAlternative(); }
    QUrl coverUrl() const { return m_productInfo.coverUrl(); }
    QDateTime publishTimeIst() const { return m_productInfo.publishTimeIst(); }
    QDateTime publishTimeSoll() const { return m_productInfo.publishTimeSoll(); }
    QStringList dienstList() const { return m_productInfo.dienstList(); }
    QStringList dienstVonList() const { return m_productInfo.dienstVonList(); }
    double price() const { return m_productInfo.price(); }
    bool gratis() const { return m_productInfo.gratis(); }
    QString dienstId() const { return m_licenseInfo.dienstId(); }
    QString productNumber() const { return m_licenseInfo.productNumber(); }
    QString bookshelfId() const { return m_licenseInfo.bookshelfId(); }
    QString customerId() const { return m_licenseInfo.customerId(); }
    QString statusId() const { return m_licenseInfo.statusId(); }
    QString userId() const { return m_licenseInfo.userId(); }
    QString productLink() const { return m_licenseInfo.productLink(); }
    QDateTime fromDate() const { return m_licenseInfo.fromDate(); }
    int clicks() const { return m_userInfo.clicks(); }
    QDateTime lastClicked() const { return m_userInfo.lastClicked(); }
    QDateTime timestamp() const { return m_userInfo.timestamp(); }
    bool favorite() const { return m_userInfo.favorite(); }

    const KivoProductInfo &productInfo() const { return m_productInfo; }
    const KivoServiceInfo &serviceInfo() const { return m_serviceInfo; }
    const KivoLicenseInfo &licenseInfo() const { return m_licenseInfo; }
    const KivoUserInfo &userInfo() const { return m_userInfo; }
    QUrl baseUrl() const { return m_baseUrl; }
    QNetworkAccessManager *network() const { return m_network; }
    QString downloadUserId() const { return m_downloadUserId; }
    QString token() const { return m_token; }
    KivoDownloadManager *downloadManager() const { return m_downloadManager; }
    // The product's own pool: its unpackings and removals run one after another on it, never
    // in the way of the global pool's tasks.
    QThreadPool *workPool();

    void increaseClicks();
    void setFavorite(bool favorite);
    void saveUserInfo();
    void updateDownloadStatus();
    void checkReady();
    void checkUpdateAvailable(const QString &text = QString());
    void replaceTrackingJS();
    void setPlaceholder(bool placeholder);
    void setIsDemo(bool isDemo) { m_isDemo = isDemo; }
    void setReady(bool ready);
    void setOldVersion(const QString &version);
    void debugLogValues() const;
    void debugPackageIncrease();

    // Download state and removal.
    void downloadPackage(AdditionalInfo *package);
    void refreshDownloadUrlsAndDownload(AdditionalInfo *package);
    void startPackageDownload(AdditionalInfo *package);
    void setupDownloadManager();
    void abortDownload();
    void remove();
    // Removes the content folder; true when it is gone (also when there was none).
    bool asyncRemove() const;
    static bool removeContentFolder(const QString &serviceId);
    void checkDownloading();
    void checkExtracting();
    void setDownloading(bool downloading);
    void setExtracting(bool extracting);
    // Announces a finished download and opens the 10 s window of recentlyDownloaded.
    void setRecentlyDownloaded();
    void d_forceOffline();

signals:
    void licenseInfoChanged();
    void productInfoChanged();
    void serviceInfoChanged();
    void userInfoChanged();
    void serviceRequestDone();
    void wantsToDownloadPackage(ZelkoApp::AdditionalInfo *package);
    void wantsToAbortDownloadPackage(ZelkoApp::AdditionalInfo *package);
    void wantsToBeRemoved();
    void statusChanged();
    void readyChanged(bool ready);
    void removed();
    void downloadFinished();
    void downloadStartet();
    void downloadFailed();
    void downloadingChanged();
    void extractingChanged();
    void recentlyDownloadedChanged();
    void progressChanged();

private:
    // "<data>/<user id>/<service id>.dat", or empty when either id may not name a file.
    QString usageFilePath() const;
    // The finish handler: announces the download once nothing of the product runs any more and a
    // package was unpacked since the last announcement.
    void finishWhenSettled();
    void endRemoval(bool success, const QString &folder);
    void waitForWork();

    KivoProductInfo m_productInfo;
    KivoServiceInfo m_serviceInfo;
    KivoLicenseInfo m_licenseInfo;
    KivoUserInfo m_userInfo;
    KivoStatus m_status = NoPackage;
    bool m_placeholder = false;
    bool m_isDemo = false;
    bool m_ready = false;
    bool m_downloading = false;
    bool m_extracting = false;
    bool m_recentlyDownloaded = false;
    QUrl m_baseUrl;
    QNetworkAccessManager *m_network = nullptr;
    KivoDownloadManager *m_downloadManager = nullptr;
    QString m_downloadUserId;
    QString m_token;
    QThreadPool *m_pool = nullptr;
    bool m_unpackedSinceFinish = false;
    QList<QPointer<QObject>> m_refreshRequests;
};

} // namespace ZelkoApp
