/*
 * Declares the store behind the product models: one hash of records, entry points for cached data
 * and network replies, and signals that announce changes. KivoModel reads it through kivos() and
 * hasKivos() and follows five of the signals. Three of them, aboutToReset, kivoDataLoaded and
 * kivoDataChanged, reach the model through the event loop, so the hash has to be right when a
 * signal is delivered, not just when it is sent.
 */
#pragma once

#include "kivodata.h"
#include "kivonetworkmanager.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

class ApplicationSettings;
class QJsonDocument;
class QNetworkAccessManager;
namespace SimpleNet {
class Request;
}
namespace Tamo::MobileComponents {
class NetworkStatus;
}

namespace ZelkoApp {

class Login;

// The product store: one KivoData per product of the signed-in user, keyed by service id, with the
// user's offline cache, the products' usage files and the machine's download-status table.
class KivoManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool showWarningIcon READ showWarningIcon NOTIFY showWarningIconChanged)
public:
    KivoManager(QObject *parent, ApplicationSettings *settings, Tamo::MobileComponents::NetworkStatus *status);
    ~KivoManager() override;

    void createNetworkManager(QNetworkAccessManager *network);

    int sourceId() const { return m_sourceId; }
    bool showWarningIcon() const { return m_showWarningIcon; }
    QString userId() const { return m_userId; }
    // Hands out the live hash, not a copy, so an insertion or removal in the store can break
    // iterators a caller still holds. The order of values() is unspecified; KivoModel takes its
    // rows in that order and leaves sorting to KivoFilter.
    const QHash<QString, KivoData *> &kivos() const { return m_kivos; }
    bool hasKivos() const { return !m_kivos.isEmpty(); }
    QHash<QString, int> downloadTable() const { return m_downloadTable; }
    QNetworkAccessManager *network() const { return m_network; }
    KivoNetworkManager *networkManager() const { return m_networkManager; }
    const QHash<QString, KivoData *> &productRequestKivos() const { return m_productRequestKivos; }
    const QVector<KivoData *> &pendingServiceKivos() const { return m_pendingServiceKivos; }

    void reset();
    void setBusy(bool busy);
    void setShowWarningIcon(bool show);

    // Offline cache, usage files and download-status table.
    bool saveKivosToDisk(bool force);
    void loadDownloadedKivos();
    void saveDownloadedKivos();
    void getUserData(KivoData *record);
    void checkCustomernumberConversion();
    QString customerCachePath() const;
    QString customerCachePath(const QString &id) const;
    QString packageCachePath(const QString &package) const;
    QString packageCachePath(const QString &id, const QString &package) const;
    // "<data>/<user id>/userOfflineKivo_new.dat"; empty for an id that may not name a folder.
    QString offlineCachePath(const QString &id) const;

    void loadKivos(const QJsonObject &entry, bool fromCache);
    // The built-in demo entry, as a one-element product list.
    QJsonArray getDemoKivos() const;
    void licenseReply(const QJsonDocument &document);
    void requestAllProductInfos();
    void multiproductReply(const QJsonDocument &document);
    bool validateKivo(KivoData *record);
    // ErrorCodes is nested in KivoNetworkManager, so this declaration needs the full header; a
    // forward declaration of the class would not do.
    void handleNetworkError(ZelkoApp::KivoNetworkManager::ErrorCodes type, int code);
    void bridgeCookieReply(const QString &cookie);
    void allDataReceived();

    // Invokable methods can be called by name from QML, where the compiler does not catch a rename
    // or a changed parameter list.
    Q_INVOKABLE void getOnlineKivos();
    Q_INVOKABLE void getOfflineKivos(const QString &path);
    Q_INVOKABLE QList<int> getApplicationList(const QString &kivoId) const;
    Q_INVOKABLE void refreshKivos();
    Q_INVOKABLE qlonglong freeCacheSpace() const;
    Q_INVOKABLE QString getBridgeCookie() const { return m_bridgeCookie; }
    Q_INVOKABLE bool isBusy() const { return m_busy; }

    Q_INVOKABLE void d_getOnlineKivos();
    Q_INVOKABLE void d_getOfflineKivos();
    Q_INVOKABLE void d_clearKivos();
    Q_INVOKABLE void d_logKivos();
    Q_INVOKABLE void d_loadKivoStatus();
    Q_INVOKABLE void d_saveKivoStatus();
    Q_INVOKABLE void d_saveKivos();
    Q_INVOKABLE void d_updateProduct1();
    Q_INVOKABLE void d_downgradeProduct1();
    Q_INVOKABLE void d_updateProduct1Json();
    Q_INVOKABLE void d_fakeProductRequest();
    Q_INVOKABLE void d_logDownloadStatus();
    Q_INVOKABLE void d_forceOffline();
    Q_INVOKABLE QStringList d_logPaths();
    Q_INVOKABLE void d_test() {}

signals:
    void progressChanged(int newProgress);
    void kivoCountChanged();
    // KivoModel passes this on and each attached KivoFilter then filters and sorts again. Filters
    // accept ready products only, so a change of readiness has to be announced.
    void validKivoCountChanged();
    void kivoDataChanged();
    // Makes KivoModel rebuild its rows from the hash as it stands at delivery, which may be later
    // than the emission.
    void kivoDataLoaded();
    // KivoModel still holds its rows when this emission returns; it drops them once the event loop
    // delivers the queued call.
    void aboutToReset();
    void showWarningIconChanged();
    void error(int source, int error, int code);
    void busyChanged();
    void bridgeCookieChanged();

private:
    void userSwitch();
    void licenseRequestDone(SimpleNet::Request *request);
    void productRequestDone(SimpleNet::Request *request);
    void serviceRequestDone();
    void refreshFinished();
    void endRefresh();
    // Ends a request of the store's own: nothing of it reaches the store any more.
    void dropRequest(SimpleNet::Request *request);
    // Lets go of a product record of an ended session, with its requests.
    void dropRecord(KivoData *record);
    bool isOnline() const;
    void setProduct1Version(const QString &version);

    int m_sourceId = 0;
    // Backs the busy property. A write without busyChanged leaves QML bindings showing the old
    // value.
    bool m_busy = false;
    bool m_showWarningIcon = false;
    QString m_bridgeCookie;
    QString m_userId;
    QHash<QString, KivoData *> m_kivos;
    QHash<QString, KivoData *> m_productRequestKivos;
    QHash<QString, int> m_downloadTable;
    QVector<KivoData *> m_pendingServiceKivos;
    // The list and catalogue requests under way.
    QList<QPointer<SimpleNet::Request>> m_requests;
    // Has no default value, like m_networkStatus and m_login, so the constructor must set it
    // before anything reads it.
    ApplicationSettings *m_settings;
    KivoNetworkManager *m_networkManager = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    Tamo::MobileComponents::NetworkStatus *m_networkStatus;
    Login *m_login;
};

} // namespace ZelkoApp
