/*
 * Holds the products of the logged-in user, keyed by service id, and moves them between the
 * servers, the offline cache and the signals for the interface. A login loads the cache first and
 * asks the servers only if the store stays empty. A refresh runs in steps: licence list, catalogue
 * data by product number, then a service request for each matched record. m_busy covers the first
 * two steps and blocks ordinary saves, so it has to be cleared before saving. A logout or user
 * change drops requests and records together. Download states sit in a separate table that
 * outlives the user's session.
 */
#include "kivomanager.h"

#include "applicationsettings.h"
#include "errorhandler.h"
#include "licenserequest.h"
#include "login.h"
#include "networkstatus.h"
#include "paths.h"
#include "productrequest.h"
#include "secureio.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStorageInfo>

namespace ZelkoApp {

namespace {

// Lies inside the user's folder; offlineCachePath appends it to a path that already ends in a
// slash.
const QString kOfflineCacheFile = QStringLiteral("userOfflineKivo_new.dat");
// The product the debugging invokables change.
const QString kDebugProductId = QStringLiteral("1");

// Sits directly in the data folder, not in a user's folder, so one table serves the users of this
// installation.
QString statusTablePath()
{
    return QStringLiteral("%1/downloadStatus.dat").arg(Paths::data());
}

// The keys are the numbers this class emits as the second argument of error(). From 3 on they come
// in pairs for one request type: the odd key asks for patience during maintenance, the even one
// for a new login. handleNetworkError picks between them by status code, so both places must
// change together.
ErrorSource errorSource(int id)
{
    const QString maintenance = QStringLiteral(
        "Aufgrund von Wartungsarbeiten ist derzeit keine Kommunikation mit unseren Servern möglich. "
        "Bitte versuchen Sie es zu einem späteren Zeitpunkt noch einmal.");
    const QString relogin = QStringLiteral("Eine Aktualisierung Ihrer Produkte erfordert ein erneutes Einloggen.");
    ErrorSource source;
    source.id = id;
    source.name = QStringLiteral("KivoManager");
    source.messages = {
        {0, {QStringLiteral("Ein unbekannter Fehler ist aufgetreten."), QStringLiteral("KM/?: %1")}},
        {1, {relogin, QStringLiteral("KM/U: %1")}},
        {2, {QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"), QStringLiteral("KM/N: %1")}},
        {3, {maintenance, QStringLiteral("KM/L: %1")}},
        {4, {relogin, QStringLiteral("KM/L: %1")}},
        {5, {maintenance, QStringLiteral("KM/MP: %1")}},
        {6, {relogin, QStringLiteral("KM/MP: %1")}},
        {7, {maintenance, QStringLiteral("KM/MS: %1")}},
        {8, {relogin, QStringLiteral("KM/MS: %1")}},
    };
    return source;
}

} // namespace

// The low 32 bits of the object's address serve as source id. The same value goes into the
// registration and into each emitted error, which is how a message finds its texts.
KivoManager::KivoManager(QObject *parent, ApplicationSettings *settings, Tamo::MobileComponents::NetworkStatus *status)
    : QObject(parent)
    , m_sourceId(int(quintptr(this) & 0xffffffffu))
    , m_settings(settings)
    , m_networkStatus(status)
    , m_login(Login::instance())
{
    ErrorHandler::registerSource(errorSource(m_sourceId));
    if (ErrorHandler *handler = ErrorHandler::instance())
        connect(this, &KivoManager::error, handler, &ErrorHandler::handle);
    // No product is loaded yet, so this only fills m_downloadTable, where loadKivos later looks up
    // the status of each record.
    loadDownloadedKivos();
    if (m_login) {
        if (UserPreferences *preferences = m_login->preferences())
            connect(preferences, &UserPreferences::kivoSortRoleChanged, this, &KivoManager::kivoCountChanged);
        // Logout empties the store and login fills it. userSwitch also handles a login that
        // follows another user without a logout.
        connect(m_login, &Login::loggedOut, this, &KivoManager::reset);
        connect(m_login, &Login::loggedIn, this, &KivoManager::userSwitch);
    }
    if (m_networkStatus) {
        connect(m_networkStatus, &Tamo::MobileComponents::NetworkStatus::onlineChanged, this,
                [this](bool) { m_networkStatus->online(); });
    }
}

// createNetworkManager builds this object without a parent, so nothing else in the object tree
// would delete it. Deleting a null pointer is harmless if it was never created.
KivoManager::~KivoManager()
{
    delete m_networkManager;
}

// May be called again: the new network is then used for later requests and newly created records,
// while the existing manager and its connections stay. Returning early keeps the signals from
// being connected twice.
void KivoManager::createNetworkManager(QNetworkAccessManager *network)
{
    m_network = network;
    if (m_networkManager)
        return;
    m_networkManager = new KivoNetworkManager();
    m_networkManager->setNetwork(network);
    connect(m_networkManager, &KivoNetworkManager::bridgeCookieReply, this, &KivoManager::bridgeCookieReply);
    connect(m_networkManager, &SimpleNet::RequestManager::progressChanged, this, &KivoManager::progressChanged);
    connect(m_networkManager, &KivoNetworkManager::requestFailed, this, &KivoManager::handleNetworkError);
    connect(m_networkManager, &KivoNetworkManager::allDataReceived, this, &KivoManager::allDataReceived);
    connect(m_networkManager, &KivoNetworkManager::refreshFinished, this, &KivoManager::refreshFinished);
}

// The busy flag has to fall before the save, because saveKivosToDisk(false) refuses to write while
// it is set.
void KivoManager::refreshFinished()
{
    endRefresh();
    saveKivosToDisk(false);
    emit kivoCountChanged();
    emit kivoDataChanged();
    emit kivoDataLoaded();
    emit validKivoCountChanged();
    if (isOnline())
        emit kivoDataLoaded();
}

// A repeated login of the same user changes nothing. For a new user the cache fills the store, and
// the servers are asked only when that gave no product.
void KivoManager::userSwitch()
{
    if (!m_login || m_login->userId() == m_userId)
        return;
    // Another user without a logout in between: never mix two users' products in one cache.
    if (!m_userId.isEmpty())
        reset();
    // Must follow reset(), which clears m_userId.
    m_userId = m_login->userId();
    // Runs before the cache is read, since it may move an older folder to the place where the
    // cache is looked for.
    checkCustomernumberConversion();
    getOfflineKivos(offlineCachePath(m_userId));
    if (m_kivos.isEmpty())
        getOnlineKivos();
}

// Without a network status object the manager counts as offline.
bool KivoManager::isOnline() const
{
    return m_networkStatus && m_networkStatus->online();
}

void KivoManager::reset()
{
    // Sent while the store is still complete, so receivers can let go of the records before they
    // are dropped.
    emit aboutToReset();
    if (m_networkManager)
        m_networkManager->abort();
    // Nothing of the ended session may reach the next user's store or cache: its list and
    // catalogue requests end here, its products go with their service requests.
    const QList<QPointer<SimpleNet::Request>> requests = m_requests;
    // The list is copied and emptied first, so the loop isn't affected by changes to m_requests.
    // The pointers are weak, and a request that has already been deleted shows up as null.
    m_requests.clear();
    for (const QPointer<SimpleNet::Request> &request : requests) {
        if (request)
            dropRequest(request);
    }
    const QList<KivoData *> records = m_kivos.values();
    // The containers are emptied before the records go, so no lookup can return a record that is
    // being dropped.
    m_kivos.clear();
    m_productRequestKivos.clear();
    m_pendingServiceKivos.clear();
    for (KivoData *record : records)
        dropRecord(record);
    // The dropped requests can no longer report back, so nobody else would end the refresh.
    if (m_busy) {
        m_busy = false;
        emit busyChanged();
    }
    m_showWarningIcon = false;
    emit showWarningIconChanged();
    // With the id cleared, the same user can log in again and pass the comparison in userSwitch,
    // which reloads the products. m_downloadTable is kept, as it doesn't belong to one user.
    m_userId.clear();
    emit kivoDataChanged();
    emit kivoCountChanged();
    emit kivoDataLoaded();
}

void KivoManager::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
}

// While the flag is set, getOnlineKivos sends nothing and reports error 1, which asks for a new
// login.
void KivoManager::setShowWarningIcon(bool show)
{
    m_showWarningIcon = show;
    emit showWarningIconChanged();
}

// ---- products ----

void KivoManager::loadKivos(const QJsonObject &entry, bool fromCache)
{
    if (entry.isEmpty())
        return;
    const QString id = entry.value(QStringLiteral("dienst_id")).toString();
    // The id becomes the key in the store and part of a file name in getUserData, so an unusable
    // one is refused before a record exists.
    if (!KivoData::isUsableServiceId(id)) {
        qWarning().noquote() << "KivoManager refused product with service id" << id;
        return;
    }
    // A known id keeps its record: pointers held elsewhere stay valid, and the connections below
    // are made once per record. Loading the same product from the cache and then from the server
    // thus updates one object.
    KivoData *record = m_kivos.value(id, nullptr);
    if (!record) {
        record = new KivoData(this);
        record->setNetwork(m_settings ? m_settings->ssoUrl() : QUrl(), m_network);
        record->setDownloadInfo(m_login ? m_login->userId() : QString(), m_login ? m_login->token() : QString());
        // The table is read again first, so the save that follows writes records with their
        // current download status.
        connect(record, &KivoData::removed, this, [this] {
            loadDownloadedKivos();
            saveKivosToDisk(false);
        });
        connect(record, &KivoData::downloadStartet, this, &KivoManager::kivoDataLoaded);
        connect(record, &KivoData::downloadFinished, this, [this] {
            loadDownloadedKivos();
            emit kivoDataLoaded();
            saveKivosToDisk(false);
        });
        connect(record, &KivoData::statusChanged, this, &KivoManager::kivoDataChanged);
        connect(record, &KivoData::readyChanged, this, [this, record] { validateKivo(record); });
    }
    m_kivos.insert(id, record);
    // A new record has no service id until it receives the entry, and both the status lookup and
    // getUserData ask the record for its dienstId. These two calls therefore come first.
    record->setLicenseInfo(entry);
    record->setServiceInfo(entry);
    // A product without a row in the table counts as NoPackage.
    record->setStatus(KivoData::KivoStatus(m_downloadTable.value(record->dienstId(), KivoData::NoPackage)));
    getUserData(record);
    // A cached entry holds the catalogue fields as well. An entry of the licence list doesn't; its
    // catalogue data follows in multiproductReply.
    if (fromCache)
        record->setProductInfo(entry);
}

// Runs on each change of the ready state and after a service answer. A record that isn't ready is
// turned away quietly; false therefore also means "not yet", not just an invalid pointer.
bool KivoManager::validateKivo(KivoData *record)
{
    if (!record) {
        qCritical("Tried Validating Invalid Kivo!");
        return false;
    }
    if (!record->ready())
        return false;
    record->checkUpdateAvailable();
    emit validKivoCountChanged();
    qInfo().noquote() << "Valid" << record->dienstId();
    return true;
}

// Numbers the installed applications: the main package alone gives 1, the complete package gives 1
// and 2. An unknown id or any other status gives an empty list.
QList<int> KivoManager::getApplicationList(const QString &kivoId) const
{
    if (kivoId.isEmpty())
        return {};
    const KivoData *record = m_kivos.value(kivoId, nullptr);
    if (!record)
        return {};
    switch (record->status()) {
    case KivoData::MainPackage: return {1};
    case KivoData::CompletePackage: return {1, 2};
    default: return {};
    }
}

// Changes no data; it only makes listeners read the current state again.
void KivoManager::refreshKivos()
{
    emit kivoCountChanged();
    emit kivoDataChanged();
    emit kivoDataLoaded();
    emit validKivoCountChanged();
}

// -1 means the volume can't be queried, which callers must keep apart from 0 for a full one. The
// figure is the space available to the current user, which can be less than the free space.
qlonglong KivoManager::freeCacheSpace() const
{
    const QStorageInfo volume(Paths::data());
    if (!volume.isValid() || !volume.isReady())
        return -1;
    return volume.bytesAvailable();
}

// Expects a valid request. Disconnecting comes before the abort so that a done signal sent by the
// abort can't start the normal reply handling. Deletion waits for the event loop, because the
// request may still be running code further up the stack.
void KivoManager::dropRequest(SimpleNet::Request *request)
{
    disconnect(request, nullptr, this, nullptr);
    request->abort();
    request->deleteLater();
}

// Cuts the record off from the manager first, then its requests from the record, so an abort can
// change neither. The search includes nested children. The requests aren't deleted here; as
// children they go with the record.
void KivoManager::dropRecord(KivoData *record)
{
    disconnect(record, nullptr, this, nullptr);
    const QList<SimpleNet::Request *> requests = record->findChildren<SimpleNet::Request *>();
    for (SimpleNet::Request *request : requests) {
        disconnect(request, nullptr, record, nullptr);
        request->abort();
    }
    // Facades and QML may still hold it until the list model has rebuilt.
    if (record->parent() == this)
        record->deleteLater();
}

void KivoManager::endRefresh()
{
    m_busy = false;
    emit busyChanged();
}

// Starts a refresh with the licence list. A return from here says nothing about success: the
// result arrives later in licenseRequestDone, and m_busy stays set until a later step ends the
// refresh.
void KivoManager::getOnlineKivos()
{
    if (!isOnline()) {
        emit error(m_sourceId, 2, 997);
        return;
    }
    // With the warning shown, the user is asked to log in again instead of sending a request.
    if (m_showWarningIcon) {
        emit error(m_sourceId, 1, 0);
        return;
    }
    auto *request = new LicenseRequest(this, m_settings ? m_settings->ssoUrl() : QUrl(),
                                       m_settings ? m_settings->licenseUrl().path() : QString(), m_network);
    if (m_settings)
        request->setUseragent(m_settings->useragent());
    connect(request, &SimpleNet::Request::done, this, [this, request] { licenseRequestDone(request); });
    // Busy before the send, so an answer within the send itself still ends the refresh.
    m_requests.append(request);
    m_busy = true;
    emit busyChanged();
    // False means the request did not start, so no answer is expected and the cleanup of
    // licenseRequestDone is done here.
    if (!request->request()) {
        m_requests.removeAll(request);
        disconnect(request, nullptr, this, nullptr);
        request->deleteLater();
        endRefresh();
    }
}

// Connected only to the request built in getOnlineKivos, which makes the cast valid. Success
// leaves m_busy set, because the catalogue request follows; failure ends the refresh and keeps the
// products already loaded.
void KivoManager::licenseRequestDone(SimpleNet::Request *request)
{
    m_requests.removeAll(request);
    auto *list = static_cast<LicenseRequest *>(request);
    if (list->hasFinished()) {
        qInfo().noquote() << "LicenseRequest finished with" << list->statusCode()
                          << list->statusCodeErrorMessage(list->statusCode()) << list->errorMessage();
        // Only schedules the deletion, so the document can still be read on the next line.
        list->deleteLater();
        licenseReply(list->document());
        return;
    }
    qWarning().noquote() << "LicenseRequest failed with" << list->statusCode()
                         << list->statusCodeErrorMessage(list->statusCode()) << list->errorMessage();
    list->deleteLater();
    endRefresh();
}

// Builds the demo product in the shape of a licence entry, with the keys loadKivos and
// KivoLicenseInfo read, so it takes the same path as a product the user owns.
QJsonArray KivoManager::getDemoKivos() const
{
    const QJsonObject entry{
        {QStringLiteral("_links"),
         QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), QStringLiteral("url")}}}}},
        {QStringLiteral("produktnummer"), m_settings ? m_settings->demoProductNumber() : QString()},
        {QStringLiteral("dienst_id"), m_settings ? m_settings->demoServiceId() : QString()},
        {QStringLiteral("from_date"), QStringLiteral("2018-09-11T22:00:00.000000+00:00")},
        {QStringLiteral("isDemo"), true},
    };
    return QJsonArray{entry};
}

// Accepts a bare array or an object with the list under "items". Products are added or updated; a
// record that the answer no longer names stays in the store.
void KivoManager::licenseReply(const QJsonDocument &document)
{
    // A document that is neither object nor array, such as one from a failed parse, also counts as
    // empty.
    const bool empty = document.isObject() ? document.object().isEmpty()
                                           : !document.isArray() || document.array().isEmpty();
    if (empty) {
        qWarning("License Reply is empty!");
        endRefresh();
        return;
    }
    QJsonArray entries;
    if (document.isArray())
        entries = document.array();
    else if (document.object().contains(QStringLiteral("items")))
        entries = document.object().value(QStringLiteral("items")).toArray();
    const QJsonArray demos = getDemoKivos();
    qInfo() << "User has" << entries.size() << "products online!";
    qInfo() << "We have" << demos.size() << "demo Kivos!";
    // Demo entries come last. If one has the service id of an owned product, both go to the same
    // record and the demo entry is applied second.
    for (const QJsonValue &demo : demos)
        entries.append(demo);
    for (const QJsonValue &entry : qAsConst(entries))
        loadKivos(entry.toObject(), false);
    requestAllProductInfos();
}

// Asks for the catalogue data of the whole store in one request and remembers in
// m_productRequestKivos which records were part of it, so that multiproductReply can hand out the
// items.
void KivoManager::requestAllProductInfos()
{
    if (m_kivos.isEmpty())
        return;
    m_productRequestKivos.clear();
    QJsonArray numbers;
    for (auto it = m_kivos.cbegin(); it != m_kivos.cend(); ++it) {
        const QString number = it.value()->productNumber();
        // The answer is matched by product number, so a record without one could not be served.
        if (number.isEmpty())
            continue;
        m_productRequestKivos.insert(it.key(), it.value());
        numbers.append(number);
    }
    auto *request = new ProductRequest(this);
    if (m_settings)
        request->setUseragent(m_settings->useragent());
    request->setNetwork(m_network);
    request->setKeepReply(true);
    if (m_settings) {
        QUrl url = m_settings->ssoUrl();
        // Only the path is replaced; scheme and host stay those of the login service.
        url.setPath(m_settings->productUrl());
        request->setUrl(url);
    }
    connect(request, &SimpleNet::Request::done, this, [this, request] { productRequestDone(request); });
    // Listed before the send, so an answer within the send finds the request in m_requests and can
    // remove it.
    m_requests.append(request);
    // Two products with the numbers 111 and 222 give {"produktnummerList":["111","222"]}.
    if (!request->requestJson(QJsonObject{{QStringLiteral("produktnummerList"), numbers}})) {
        m_requests.removeAll(request);
        disconnect(request, nullptr, this, nullptr);
        request->deleteLater();
        endRefresh();
    }
}

void KivoManager::productRequestDone(SimpleNet::Request *request)
{
    m_requests.removeAll(request);
    auto *catalogue = static_cast<ProductRequest *>(request);
    // The deletion is deferred, so status and document remain readable for the rest of this
    // method.
    request->deleteLater();
    if (!catalogue->hasFinished()) {
        qWarning().noquote() << "MultipleProductsRequest failed with" << catalogue->statusCode()
                             << catalogue->statusCodeErrorMessage(catalogue->statusCode()) << catalogue->errorMessage();
        endRefresh();
        return;
    }
    // An earlier round is still waiting for service answers. A second one could list a record
    // twice, while serviceRequestDone removes one entry and then disconnects: of two entries one
    // would remain, and the list would never become empty.
    if (!m_pendingServiceKivos.isEmpty()) {
        qWarning().noquote() << "MultipleProductsRequest answer dropped while" << m_pendingServiceKivos.size()
                             << "service answers are pending";
        endRefresh();
        return;
    }
    multiproductReply(catalogue->document());
}

// Spreads the catalogue answer over the records and starts their service requests. A count below 1
// or a missing list ends the refresh without touching a record.
void KivoManager::multiproductReply(const QJsonDocument &document)
{
    const QJsonObject reply = document.object();
    if (reply.value(QStringLiteral("count")).toInt(0) < 1) {
        endRefresh();
        return;
    }
    const QJsonArray items = reply.value(QStringLiteral("items")).toArray();
    if (items.isEmpty()) {
        qWarning("Empty multiproductReply!");
        endRefresh();
        return;
    }
    // By the number the catalogue record reads: inside "additionalInfos" when the item has it.
    QHash<QString, QJsonObject> index;
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        if (item.isEmpty())
            continue;
        const QJsonValue inner = item.value(QStringLiteral("additionalInfos"));
        // Makes the same choice as KivoProductInfo::fromJson, so index and record agree on the
        // number. The index keeps the whole item, as setProductInfo receives it unopened. If a
        // number occurs twice, the last item wins.
        const QJsonObject source = inner.isObject() ? inner.toObject() : item;
        const QString number = AbstractJsonInfo::readString(source, QStringLiteral("produktnummer"));
        if (!number.isEmpty())
            index.insert(number, item);
    }
    for (KivoData *record : qAsConst(m_productRequestKivos)) {
        const QJsonObject item = index.value(record->productNumber());
        // Without a matching item the record keeps the catalogue data it had and sends no service
        // request.
        if (item.isEmpty())
            continue;
        record->setProductInfo(item);
        // Only a request that went out is waited for.
        if (!record->requestService())
            continue;
        m_pendingServiceKivos.append(record);
        // The unique connection keeps one service answer from being handled twice if the record is
        // still connected from before.
        connect(record, &KivoData::serviceRequestDone, this, &KivoManager::serviceRequestDone, Qt::UniqueConnection);
    }
    // The refresh ends here although service answers are still on their way. Otherwise the save
    // below would be refused; the data of those answers is saved by serviceRequestDone.
    endRefresh();
    loadDownloadedKivos();
    emit kivoDataLoaded();
    saveKivosToDisk(false);
}

// Finds its record through sender(), so it works only as a slot called by a signal. Answers from
// records that aren't waited for are ignored.
void KivoManager::serviceRequestDone()
{
    auto *record = qobject_cast<KivoData *>(sender());
    if (!record || !m_pendingServiceKivos.contains(record))
        return;
    m_pendingServiceKivos.removeOne(record);
    // Only the last answer writes the cache: with three pending records, the first two just
    // shorten the list and the third one saves.
    if (m_pendingServiceKivos.isEmpty()) {
        saveKivosToDisk(false);
        emit validKivoCountChanged();
    }
    disconnect(record, &KivoData::serviceRequestDone, this, &KivoManager::serviceRequestDone);
    validateKivo(record);
}

// Turns request type and status code into a row of the error table. For the licence request, 401
// gives error 4 (log in again) and 403 gives error 3 (maintenance), while 500 matches neither and
// stays silent. The service request differs: there 405 stands beside 401, and 400 reports nothing.
// A connection error is reported with whatever code it has.
void KivoManager::handleNetworkError(KivoNetworkManager::ErrorCodes type, int code)
{
    switch (type) {
    case KivoNetworkManager::ConnectionError:
        emit error(m_sourceId, 2, code);
        break;
    case KivoNetworkManager::LicenseRequestError:
        if (code == 400 || code == 401)
            emit error(m_sourceId, 4, code);
        else if (code == 403)
            emit error(m_sourceId, 3, code);
        break;
    case KivoNetworkManager::MultipleProductsRequestError:
        if (code == 400 || code == 401)
            emit error(m_sourceId, 6, code);
        else if (code == 403)
            emit error(m_sourceId, 5, code);
        break;
    case KivoNetworkManager::MultipleServicesRequestError:
        if (code == 401 || code == 405)
            emit error(m_sourceId, 8, code);
        else if (code == 403)
            emit error(m_sourceId, 7, code);
        break;
    default:
        break;
    }
}

void KivoManager::bridgeCookieReply(const QString &cookie)
{
    // An empty answer must not overwrite a cookie received earlier.
    if (cookie.isEmpty()) {
        qWarning("Empty bridgeCookie!");
        return;
    }
    m_bridgeCookie = cookie;
    emit bridgeCookieChanged();
}

void KivoManager::allDataReceived()
{
    // Cleared first, or the save below would return without writing.
    m_busy = false;
    emit busyChanged();
    saveKivosToDisk(false);
}

// ---- files ----

QString KivoManager::customerCachePath() const
{
    return customerCachePath(m_login ? m_login->userId() : QString());
}

// The id becomes a folder name, so an unusable one gives an empty string, which callers have to
// check before building on it. The result ends in a slash: user 42 gives the data folder followed
// by "/42/".
QString KivoManager::customerCachePath(const QString &id) const
{
    if (!KivoData::isUsableUserFolder(id))
        return {};
    return QStringLiteral("%1/%2/").arg(Paths::data(), id);
}

QString KivoManager::packageCachePath(const QString &package) const
{
    return packageCachePath(m_login ? m_login->userId() : QString(), package);
}

QString KivoManager::packageCachePath(const QString &id, const QString &package) const
{
    const QString folder = customerCachePath(id);
    // An empty folder would turn the package name into a path relative to the working directory.
    if (folder.isEmpty() || package.isEmpty())
        return {};
    return QStringLiteral("%1%2").arg(folder, package);
}

QString KivoManager::offlineCachePath(const QString &id) const
{
    const QString folder = customerCachePath(id);
    // Passes the empty result on instead of returning the bare file name, which would point into
    // the working directory.
    return folder.isEmpty() ? QString() : folder + kOfflineCacheFile;
}

// Writes the store into the cache file of the logged-in user, and each record's usage data through
// the record itself. The result tells only about the cache file. During a refresh the store may be
// half updated, so only force writes then.
bool KivoManager::saveKivosToDisk(bool force)
{
    if (m_busy && !force)
        return false;
    if (!m_login || !m_login->isValid()) {
        qWarning("Failed Saving Kivos due to invalid userId!");
        return false;
    }
    // Counts as success but writes nothing, so an emptied store, as after reset(), doesn't replace
    // a good cache with an empty list.
    if (m_kivos.isEmpty())
        return true;
    const QString userId = m_login->userId();
    const QString path = offlineCachePath(userId);
    if (path.isEmpty()) {
        qWarning().noquote() << "Failed Saving Kivos: no folder for user" << userId;
        return false;
    }
    // Creates just this one level, so the data folder must exist. The result isn't needed: mkdir
    // also returns false when the folder is already there.
    QDir(Paths::data()).mkdir(userId);
    QJsonArray array;
    for (KivoData *record : qAsConst(m_kivos)) {
        array.append(record->toJson());
        record->saveUserInfo();
    }
    return SecureIO::saveToDisk(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Adds the cached products to the store without clearing it first. Without a usable cache an error
// is raised only when offline, since online the products can still be fetched: code 0 for a
// missing file, code 1 for one without entries.
void KivoManager::getOfflineKivos(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << "User has no offline Kivos!" << path;
        if (!isOnline())
            emit error(m_sourceId, 2, 0);
        return;
    }
    const QJsonArray array = SecureIO::readFromDisk(path);
    if (array.isEmpty()) {
        qWarning().noquote() << "User has no offline Kivos!" << path;
        if (!isOnline())
            emit error(m_sourceId, 2, 1);
        return;
    }
    for (const QJsonValue &element : array)
        loadKivos(element.toObject(), true);
    emit kivoCountChanged();
    emit kivoDataLoaded();
}

// Merges the file into m_downloadTable and passes each status on to a loaded record. Rows for
// products that aren't loaded are kept for loadKivos. An entry missing from the file stays in the
// table, and of two rows with one id the later wins.
void KivoManager::loadDownloadedKivos()
{
    const QJsonObject table = SecureIO::readFromDisk(statusTablePath(), false);
    if (table.isEmpty())
        return;
    const QJsonArray rows = table.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &row : rows) {
        const QJsonObject entry = row.toObject();
        const QString id = entry.value(QStringLiteral("dienstId")).toString();
        const int status = entry.value(QStringLiteral("downloadStatus")).toInt(0);
        m_downloadTable.insert(id, status);
        if (KivoData *record = m_kivos.value(id, nullptr))
            record->setStatus(KivoData::KivoStatus(status));
    }
}

// Writes m_downloadTable, not the status held by the records; a status known only to a record
// doesn't reach the file.
void KivoManager::saveDownloadedKivos()
{
    QJsonArray data;
    for (auto it = m_downloadTable.cbegin(); it != m_downloadTable.cend(); ++it)
        data.append(QJsonObject{{QStringLiteral("dienstId"), it.key()}, {QStringLiteral("downloadStatus"), it.value()}});
    SecureIO::saveToDisk(statusTablePath(), QJsonObject{{QStringLiteral("data"), data}}, false);
    qInfo("Save Downloaded Kivos successful!");
}

// Loads the usage data from the product's own file in the user's folder. Without such a file the
// record still receives an empty object, so it starts with zero clicks and no favourite mark.
void KivoManager::getUserData(KivoData *record)
{
    if (!record) {
        qWarning("Trying to get userData for invalid kivo!");
        return;
    }
    const QString userId = m_login ? m_login->userId() : QString();
    QJsonObject object;
    // Both ids become parts of the path, so both are checked before it is built.
    if (KivoData::isUsableUserFolder(userId) && KivoData::isUsableServiceId(record->dienstId())) {
        const QString path = QStringLiteral("%1/%2/%3.dat").arg(Paths::data(), userId, record->dienstId());
        QFile file(path);
        // Opening is only a test that the file can be read; it is closed again before SecureIO
        // opens it.
        if (file.exists() && file.open(QIODevice::ReadOnly)) {
            file.close();
            object = SecureIO::readFromDisk(path, false);
        }
    }
    record->setUserInfo(object);
}

// Moves a folder named after the customer number to the user id: with number 100 and id u7, "100"
// becomes "u7". Nothing happens when offline, without a user, or when both names are equal.
void KivoManager::checkCustomernumberConversion()
{
    if (!isOnline() || !m_login || !m_login->user())
        return;
    const QString customerNumber = m_login->customerNumber();
    const QString userId = m_login->userId();
    if (customerNumber.isEmpty() || userId.isEmpty() || customerNumber == userId)
        return;
    const QString oldFolder = customerCachePath(customerNumber);
    const QString newFolder = customerCachePath(userId);
    if (oldFolder.isEmpty() || newFolder.isEmpty()) {
        qWarning().noquote() << "KivoManager no conversion between" << customerNumber << "and" << userId;
        return;
    }
    // An existing folder under the user id has priority; the two are never merged.
    if (!QFileInfo(oldFolder).isDir() || QFileInfo::exists(newFolder))
        return;
    // Moving the folder keeps the usage files with the cache; a failed move leaves it whole.
    if (!QDir(Paths::data()).rename(customerNumber, userId)) {
        qWarning().noquote() << "KivoManager could not move the folder of" << customerNumber;
        return;
    }
    // Loads the products from the new place and writes the cache again there. userSwitch then
    // reads it once more, which reuses the same records.
    getOfflineKivos(offlineCachePath(userId));
    saveKivosToDisk(false);
}

// ---- debugging ----

void KivoManager::d_getOnlineKivos() { getOnlineKivos(); }

// Doesn't empty the store first, so cached values are laid over the loaded records.
void KivoManager::d_getOfflineKivos()
{
    getOfflineKivos(offlineCachePath(m_login ? m_login->userId() : QString()));
}

void KivoManager::d_clearKivos() { reset(); }

void KivoManager::d_logKivos()
{
    for (KivoData *record : qAsConst(m_kivos)) {
        record->debugLogValues();
        record->licenseInfo().logKivoValues();
        record->productInfo().logKivoValues();
        record->serviceInfo().logKivoValues();
        record->userInfo().logKivoValues();
    }
}

void KivoManager::d_loadKivoStatus() { loadDownloadedKivos(); }

void KivoManager::d_saveKivoStatus() { saveDownloadedKivos(); }

// Forced, so it also writes in the middle of a refresh.
void KivoManager::d_saveKivos()
{
    if (saveKivosToDisk(true))
        qInfo("Saved");
    else
        qWarning("Save Failed!");
}

// Changes the version in memory only, so that the update check can be tried without a server. It
// needs the debug product to be loaded.
void KivoManager::setProduct1Version(const QString &version)
{
    KivoData *record = m_kivos.value(kDebugProductId, nullptr);
    if (!record) {
        qWarning("We don't have Product 1 loaded!");
        return;
    }
    for (int i = 0; i < 2; ++i) {
        // A record may lack one of the two packages, which is then skipped.
        if (AdditionalInfo *package = record->additionalInfo(i))
            package->version = version;
    }
    record->checkUpdateAvailable();
    // The version was written straight into the package, so the change has to be announced by
    // hand.
    emit record->serviceInfoChanged();
}

void KivoManager::d_updateProduct1() { setProduct1Version(QStringLiteral("1.0.99.0")); }

void KivoManager::d_downgradeProduct1() { setProduct1Version(QStringLiteral("1.0.0.0")); }

// Takes the record through its own JSON: export, raise the version in each application entry, then
// load the result as if it came from the cache.
void KivoManager::d_updateProduct1Json()
{
    qInfo("Debug Product 1 JsonUpdate!");
    KivoData *record = m_kivos.value(kDebugProductId, nullptr);
    if (!record) {
        qWarning("Couldn't find Product 1!");
        return;
    }
    // While the record isn't ready, validateKivo turns it away before the update check.
    record->setReady(false);
    QJsonObject object = record->toJson();
    QJsonArray list = object.value(QStringLiteral("application_list")).toArray();
    for (int i = 0; i < list.size(); ++i) {
        // QJson containers hand out copies, so each changed level has to be put back: data into
        // entry, entry into list, and the list into the object after the loop.
        QJsonObject entry = list.at(i).toObject();
        QJsonObject data = entry.value(QStringLiteral("data")).toObject();
        data.insert(QStringLiteral("version"), QStringLiteral("1.0.99.0"));
        entry.insert(QStringLiteral("data"), data);
        list.replace(i, entry);
    }
    object.insert(QStringLiteral("application_list"), list);
    loadKivos(object, true);
}

// Parses a catalogue reply from a file beside the data folder, not inside it: for "/x/data" it
// reads "/x/fakeproductrequest.dat". The result is only logged and the store stays as it is.
void KivoManager::d_fakeProductRequest()
{
    const QString path = QFileInfo(Paths::data()).dir().filePath(QStringLiteral("fakeproductrequest.dat"));
    const KivoProductInfo info(SecureIO::readFromDisk(path, false));
    info.logKivoValues();
}

// Prints the table in memory and then the rows on disk, so the two can be compared when they have
// drifted apart.
void KivoManager::d_logDownloadStatus()
{
    for (auto it = m_downloadTable.cbegin(); it != m_downloadTable.cend(); ++it)
        qDebug().noquote() << "KivoManager table" << it.key() << it.value();
    const QJsonArray rows = SecureIO::readFromDisk(statusTablePath(), false).value(QStringLiteral("data")).toArray();
    for (const QJsonValue &row : rows)
        qDebug().noquote() << "KivoManager file" << QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact);
}

void KivoManager::d_forceOffline()
{
    for (KivoData *record : qAsConst(m_kivos))
        record->d_forceOffline();
}

// Both logs and returns the lines. The italic tags are part of the text, so a caller has to show
// it as rich text.
QStringList KivoManager::d_logPaths()
{
    const QString userId = m_login ? m_login->userId() : QString();
    const QStringList lines{
        QStringLiteral("TEMP: <i>%1</i>").arg(Paths::tempRoot()),
        QStringLiteral("DATA: <i>%1</i>").arg(Paths::data()),
        QStringLiteral("KIVO: <i>%1</i>").arg(Paths::kivo(QString())),
        QStringLiteral("CACHE: <i>%1</i>").arg(Paths::cache()),
        QStringLiteral("DATALOCATION: <i>%1</i>").arg(QStandardPaths::writableLocation(QStandardPaths::DataLocation)),
        QStringLiteral("APPDATALOCATION: <i>%1</i>").arg(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
        QStringLiteral("APPLOCALDATALOCATION: <i>%1</i>")
            .arg(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)),
        QStringLiteral("USERPATH: <i>%1</i>").arg(QStringLiteral("%1/%2").arg(Paths::data(), userId)),
    };
    for (const QString &line : lines)
        qDebug().noquote() << line;
    return lines;
}

} // namespace ZelkoApp
