/*
 * Holds the state of one product: four records filled from JSON (license, product, service, user),
 * an install status and the flags of running work. The record setters emit their signal and call
 * checkReady(), which combines the first three. A download first fetches a fresh url and then
 * passes the package to a KivoDownloadManager; checkDownloading() and checkExtracting() fold the
 * package flags into the product's flags, which finishWhenSettled() reads before it announces the
 * end. Removal deletes the content folder on a one-thread pool and returns to the object through a
 * queued signal. Ids are checked before they become part of a path.
 */
#include "kivodata.h"

#include "applicationsettings.h"
#include "kivodownloadmanager.h"
#include "paths.h"
#include "secureio.h"
#include "servicerequest.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace ZelkoApp {

namespace {

const QString kOfflineCacheName = QStringLiteral("userOfflineKivo_new");

// One table serves all products, with a row per service id, so writers have to keep the rows of
// the others; see updateDownloadStatus().
QString statusTablePath()
{
    return QStringLiteral("%1/downloadStatus.dat").arg(Paths::data());
}

} // namespace

KivoData::KivoData(QObject *parent)
    : QObject(parent)
{
}

// The signals of setLicenseInfo() fire before a creator can connect to the new object. Creators
// read the values afterwards instead of waiting for licenseInfoChanged.
KivoData::KivoData(const QJsonObject &object, QObject *parent)
    : QObject(parent)
{
    setLicenseInfo(object);
}

// Blocks until the pool is idle. A task still running while the members and child objects are torn
// down would work on destroyed data.
KivoData::~KivoData()
{
    waitForWork();
}

// Created at first use, so a product without background work has no pool. The single thread makes
// tasks run one after another in the order they were queued, so two of them cannot change the
// content folder at the same time.
QThreadPool *KivoData::workPool()
{
    if (!m_pool) {
        m_pool = new QThreadPool(this);
        m_pool->setMaxThreadCount(1);
        // An idle worker thread ends after 5000 ms; the pool starts a new one for the next task.
        m_pool->setExpiryTimeout(5000);
        // Quitting while a package unpacks: the unpacking stops and changes nothing.
        if (QCoreApplication *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &KivoData::waitForWork);
    }
    return m_pool;
}

// Cancelling comes first: otherwise waitForDone() would hold the calling thread until the whole
// archive is unpacked. Removals are not cancelled, so one already queued still runs to its end
// here.
void KivoData::waitForWork()
{
    if (m_downloadManager)
        m_downloadManager->cancelUnpacking();
    if (m_pool)
        m_pool->waitForDone();
}

// Guards ids that become file and folder names. The comparison ignores case because on a
// case-insensitive file system "USEROFFLINEKIVO_NEW.dat" would be the same file as the cache.
bool KivoData::isUsableServiceId(const QString &id)
{
    // The usage file "<id>.dat" shares the user's folder with the offline cache.
    return Paths::isSafeSegment(id) && id.compare(kOfflineCacheName, Qt::CaseInsensitive) != 0;
}

// User folders sit directly in the data folder, so a user id equal to one of its own folders would
// mix the two: with the id "kivos", remove() would take a product's content folder for the user's
// files. Case is ignored, so "Cache" is refused as well.
bool KivoData::isUsableUserFolder(const QString &id)
{
    if (!Paths::isSafeSegment(id))
        return false;
    // Folders of the data folder itself: the product contents and their staging folder, the QML
    // cache and the external folder (emptied at every start).
    for (const char *reserved : {"kivos", "kivos-staging", "cache", "external"}) {
        if (id.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// ---- wiring ----

void KivoData::setNetwork(const QUrl &baseUrl, QNetworkAccessManager *network)
{
    // The network manager is not owned here and has to outlive the requests.
    // setupDownloadManager() passes it on once, so it has to be set before the first download.
    m_baseUrl = baseUrl;
    m_network = network;
}

void KivoData::setDownloadInfo(const QString &userId, const QString &token)
{
    // Both values reach the download manager when it is created and are not passed to it again, so
    // set them before the first download. The user id also selects the folder of the usage file.
    m_downloadUserId = userId;
    m_token = token;
}

void KivoData::setLicenseInfo(const QJsonObject &object)
{
    m_licenseInfo.fromJson(object);
    // Ready means that the record was filled, not that it has content: an empty object sets the
    // flag too. The service record differs, it needs at least one package.
    m_licenseInfo.setReady(true);
    const QJsonValue demo = object.value(QStringLiteral("isDemo"));
    // Only a JSON true counts. The text "true" or the number 1 gives false.
    m_isDemo = demo.isBool() && demo.toBool();
    emit licenseInfoChanged();
    checkReady();
}

void KivoData::setProductInfo(const QJsonObject &object)
{
    m_productInfo.fromJson(object);
    m_productInfo.setReady(true);
    emit productInfoChanged();
    checkReady();
}

void KivoData::setServiceInfo(const QJsonObject &object)
{
    // A running download keeps the packages it works on.
    if (m_downloading || m_extracting)
        return;
    // Some answers carry the id as "dienst_id"; it is copied to "id" when that key is absent. If
    // both are absent, inserting the undefined value leaves the object as it was.
    QJsonObject copy = object;
    if (!copy.contains(QStringLiteral("id")))
        copy.insert(QStringLiteral("id"), copy.value(QStringLiteral("dienst_id")));
    // fromJson() replaces the packages, so the count is taken on both sides of it to see whether
    // the list grew. From 1 to 2, a complete product falls back to MainPackage; from 2 to 1 the
    // status stays.
    const int before = m_serviceInfo.count();
    m_serviceInfo.fromJson(copy);
    const int after = m_serviceInfo.count();
    // Package folders and downloads are named after the package's id: it is this product's, whatever
    // the answer said.
    const QString id = dienstId();
    if (!id.isEmpty()) {
        const QList<AdditionalInfo *> packages = m_serviceInfo.additionalInfo();
        for (AdditionalInfo *package : packages)
            package->id = id;
    }
    if (after > before && m_status == CompletePackage) {
        // A package was added on the server: the product is no longer complete.
        m_status = MainPackage;
        emit statusChanged();
        updateDownloadStatus();
        checkUpdateAvailable(QString());
    }
    // An answer without packages takes the ready flag away again, and checkReady() then makes the
    // whole product not ready.
    m_serviceInfo.setReady(after > 0);
    emit serviceInfoChanged();
    checkReady();
}

void KivoData::setUserInfo(const QJsonObject &object)
{
    m_userInfo.fromJson(object);
    m_userInfo.setReady(true);
    emit userInfoChanged();
    checkReady();
}

// One flat object feeds all four records. While a download runs, setServiceInfo() returns early,
// so the packages stay as they are and the other three records are still replaced.
void KivoData::fromJson(const QJsonObject &object)
{
    setLicenseInfo(object);
    setProductInfo(object);
    setServiceInfo(object);
    setUserInfo(object);
}

// Changes the value in memory only. A caller that wants the status to last has to call
// updateDownloadStatus() afterwards.
void KivoData::setStatus(KivoStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

// The result tells whether the request was sent, not whether it was answered. The packages arrive
// later through setServiceInfo(), and serviceRequestDone marks the end of the request.
bool KivoData::requestService()
{
    if (!m_network || m_baseUrl.isEmpty()) {
        qWarning("Invalid network!");
        return false;
    }
    qInfo().noquote() << "Request ServiceData for" << dienstId();
    auto *request = new ServiceRequest(this);
    request->setNetwork(m_network);
    request->setKivoId(dienstId());
    request->setProductnumber(productNumber());
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        request->setUseragent(settings->useragent());
    // Connected before request() is called, so a signal emitted during that call is not missed. An
    // answer that is not a JSON object arrives in setServiceInfo() as an empty object.
    connect(request, &SimpleNet::Request::finished, this, [this, request] {
        setServiceInfo(request->document().object());
    });
    connect(request, &SimpleNet::Request::failed, this, [] { qCritical("ServiceRequest failed!"); });
    connect(request, &SimpleNet::Request::done, this, [this, request] {
        // Deleted later, not at once, because the request is still emitting the signal that runs
        // this code.
        request->deleteLater();
        emit serviceRequestDone();
    });
    if (!request->request()) {
        qWarning().noquote() << "ServiceRequest for" << dienstId() << "could not be sent";
        request->deleteLater();
        return false;
    }
    return true;
}

// ---- reading ----

QJsonObject KivoData::toJson() const
{
    // The records write into the same object, so for an equal key the later one wins. The user
    // record is left out; userData() returns it separately.
    QJsonObject object;
    m_licenseInfo.toJson(&object);
    m_productInfo.toJson(&object);
    // A product without catalogue data keeps its entitlement's number, so that a product loaded
    // from the cache still reaches the catalogue.
    if (m_productInfo.productNumber().isEmpty())
        object.insert(QStringLiteral("produktnummer"), m_licenseInfo.productNumber());
    m_serviceInfo.toJson(&object);
    // Written as a JSON bool because setLicenseInfo() accepts no other type as true.
    object.insert(QStringLiteral("isDemo"), m_isDemo);
    object.insert(QStringLiteral("status"), int(m_status));
    return object;
}

QJsonObject KivoData::userData() const
{
    QJsonObject object;
    m_userInfo.toJson(&object);
    return object;
}

// A number outside the enum ends in the default branch and stays visible in the text: a status of
// 7 gives "NoPackage (7)".
QString KivoData::statusToText(KivoStatus status)
{
    switch (status) {
    case MainPackage: return QStringLiteral("MainPackage (%1)").arg(int(status));
    case CompletePackage: return QStringLiteral("CompletePackage (%1)").arg(int(status));
    default: return QStringLiteral("NoPackage (%1)").arg(int(status));
    }
}

// Without an installed package there is nothing to update, whatever the service record reports.
bool KivoData::updateAvailable() const
{
    return m_serviceInfo.updateAvailable() && m_status != NoPackage;
}

QString KivoData::description() const
{
    // The first package speaks for the product; without packages the text is empty.
    const QList<AdditionalInfo *> packages = m_serviceInfo.additionalInfo();
    return packages.isEmpty() ? QString() : packages.first()->description;
}

// Returns null outside 0 to count - 1, so a position that comes from the user interface can be
// passed in unchecked and the result tested.
AdditionalInfo *KivoData::additionalInfo(int i) const
{
    if (i < 0 || i >= m_serviceInfo.count())
        return nullptr;
    return m_serviceInfo.additionalInfo(i);
}

// ---- usage and state ----

void KivoData::increaseClicks()
{
    // Saved before the signal goes out, so a listener that reads the usage file already finds the
    // new number.
    m_userInfo.setClicks(m_userInfo.clicks() + 1);
    saveUserInfo();
    emit userInfoChanged();
}

void KivoData::setFavorite(bool favorite)
{
    // Changes memory and notifies but writes no file, unlike increaseClicks(). The caller saves
    // with saveUserInfo() if the choice has to last.
    m_userInfo.setFavorite(favorite);
    emit userInfoChanged();
}

// Returns an empty path when either id fails its check, and callers have to treat that as no file.
// For user 42 and product 777 the path ends in "/42/777.dat".
QString KivoData::usageFilePath() const
{
    if (!isUsableUserFolder(m_downloadUserId) || !isUsableServiceId(dienstId()))
        return {};
    return QStringLiteral("%1/%2/%3.dat").arg(Paths::data(), m_downloadUserId, dienstId());
}

void KivoData::saveUserInfo()
{
    const QString path = usageFilePath();
    if (path.isEmpty()) {
        qWarning().noquote() << "KivoData no usage file for user" << m_downloadUserId << "and product" << dienstId();
        return;
    }
    // mkdir() also returns false when the folder already exists, so its result is no sign of
    // failure here.
    QDir(Paths::data()).mkdir(m_downloadUserId);
    QJsonObject object;
    m_userInfo.toJson(&object);
    SecureIO::saveToDisk(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void KivoData::updateDownloadStatus()
{
    const QString id = dienstId();
    if (isUsableServiceId(id)) {
        const QString path = statusTablePath();
        // The table is read, changed and written back as a whole to keep the rows of other
        // products. Without a "data" array it starts empty and gets this product's row alone.
        const QJsonArray rows = SecureIO::readFromDisk(path, false).value(QStringLiteral("data")).toArray();
        QMap<QString, int> table;
        for (const QJsonValue &row : rows) {
            const QJsonObject entry = row.toObject();
            // The map holds one value per id, so doubled rows collapse and the last one wins: 1
            // followed by 2 for the same id leaves 2.
            table.insert(entry.value(QStringLiteral("dienstId")).toString(),
                         entry.value(QStringLiteral("downloadStatus")).toInt());
        }
        table.insert(id, int(m_status));
        QJsonArray data;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            data.append(QJsonObject{{QStringLiteral("dienstId"), it.key()}, {QStringLiteral("downloadStatus"), it.value()}});
        SecureIO::saveToDisk(path, QJsonObject{{QStringLiteral("data"), data}}, false);
    } else {
        qWarning().noquote() << "KivoData no status row for product" << id;
    }
    // Emitted whether or not the row was written or the value changed, so listeners have to accept
    // a repeat with the same status.
    emit statusChanged();
}

void KivoData::checkReady()
{
    // The user record does not take part: a product is ready without usage data.
    const bool ready = m_licenseInfo.ready() && m_productInfo.ready() && m_serviceInfo.ready();
    if (ready == m_ready)
        return;
    m_ready = ready;
    emit readyChanged(ready);
}

// The argument is not used. The outcome is read afterwards through updateAvailable(), and the
// signal fires even when it is the same as before.
void KivoData::checkUpdateAvailable(const QString &)
{
    m_serviceInfo.checkModified();
    if (m_serviceInfo.updateAvailable() && m_status != NoPackage)
        qInfo().noquote() << dienstId() << titel() << "Update available!";
    emit serviceInfoChanged();
}

void KivoData::replaceTrackingJS()
{
    const QString id = dienstId();
    if (!isUsableServiceId(id)) {
        qWarning().noquote() << "KivoData no content folder for product" << id;
        return;
    }
    const QString folder = Paths::kivo(id);
    const QString source = QStringLiteral(":/data/emos2.txt");
    for (const char *path : {"/js/emos2.js", "/assets/js/emos2.js", "/player-assets/js/emos2.js", "/_html/scripts/emos2.js"}) {
        const QString target = QStringLiteral("%1%2").arg(folder, QLatin1String(path));
        // The stub only goes where the product shipped that script.
        if (!QFile::remove(target))
            continue;
        // QFile::copy() does not overwrite an existing file, which is why the shipped script has
        // to be removed first.
        QFile stub(source);
        if (!stub.copy(target)) {
            qCritical().noquote() << "Failed Replacing TrackingJS with" << stub.errorString();
            continue;
        }
        // A file copied out of the Qt resources is read-only. The owner's write permission lets it
        // be replaced or deleted later.
        if (!QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            qCritical().noquote() << "Failed settings permission for TrackingJS file" << target;
    }
}

void KivoData::setPlaceholder(bool placeholder)
{
    // Setting it empties the records through an empty object; clearing it brings no data back, so
    // the records have to be filled again.
    m_placeholder = placeholder;
    if (placeholder)
        fromJson(QJsonObject());
}

// Sets the flag without looking at the records. The next checkReady() computes it anew and can
// overrule the value given here.
void KivoData::setReady(bool ready)
{
    m_ready = ready;
    emit readyChanged(ready);
}

// The version belongs to what is on the disk: a complete product passes it on without an index,
// one with only its main package passes it for index 0. With NoPackage the record stays untouched.
// An empty version is ignored, also without a signal.
void KivoData::setOldVersion(const QString &version)
{
    if (version.isEmpty())
        return;
    if (m_status == CompletePackage)
        m_serviceInfo.setOldVersion(version);
    else if (m_status == MainPackage)
        m_serviceInfo.setOldVersion(version, 0);
    emit serviceInfoChanged();
}

void KivoData::debugLogValues() const
{
    const auto flag = [](bool value) { return value ? "true" : "false"; };
    qDebug() << "KivoData" << dienstId() << "ready" << flag(m_ready) << "license" << flag(m_licenseInfo.ready())
             << "product" << flag(m_productInfo.ready()) << "service" << flag(m_serviceInfo.ready())
             << "user" << flag(m_userInfo.ready());
}

// Sends a made-up answer with two packages, modified just now, through the normal setServiceInfo()
// path. A complete product that had one package drops to MainPackage this way. While a download
// runs, setServiceInfo() ignores the answer.
void KivoData::debugPackageIncrease()
{
    const QString modified = AbstractJsonInfo::dateText(QDateTime::currentDateTime());
    const auto package = [&](const char *kind, const char *aid, const char *title) {
        return QJsonObject{
            {QStringLiteral("kind"), QLatin1String(kind)},
            {QStringLiteral("type"), QStringLiteral("archive")},
            {QStringLiteral("size"), QStringLiteral("1000")},
            {QStringLiteral("modified"), modified},
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("aid"), QLatin1String(aid)},
                         {QStringLiteral("title"), QLatin1String(title)},
                         {QStringLiteral("entrypoint"), QStringLiteral("app.html")},
                         {QStringLiteral("size_uncompressed"), QStringLiteral("2000")},
                         {QStringLiteral("update_type"), QStringLiteral("full")}}},
        };
    };
    setServiceInfo(QJsonObject{
        {QStringLiteral("id"), dienstId()},
        {QStringLiteral("application_list"),
         QJsonArray{package("base", "1", "Hauptpaket"), package("media", "2", "Medienpaket")}},
    });
    checkUpdateAvailable(QString());
}

// ---- download state ----

void KivoData::downloadPackage(AdditionalInfo *package)
{
    if (!package)
        return;
    refreshDownloadUrlsAndDownload(package);
}

// Asks the server for a new url, stores it in the package and then hands the package to the
// download manager. The package counts as downloading from the moment the url is requested, so the
// interface shows activity during the wait.
void KivoData::refreshDownloadUrlsAndDownload(AdditionalInfo *package)
{
    if (!package)
        return;
    // Without an update an installed product may only add its media package.
    const bool wanted = m_serviceInfo.updateAvailable() || m_status == NoPackage
        || (m_status == MainPackage && package->kind == QLatin1String("media"));
    // With MainPackage and no update, kind "base" ends here and "media" goes on. With
    // CompletePackage and no update, both end here.
    if (!wanted)
        return;
    // The package's own flag is needed besides isBusy(): while the url request is pending, the
    // manager has not been given the package yet.
    if ((m_downloadManager && m_downloadManager->isBusy(package)) || package->downloading || package->extracting) {
        qWarning().noquote() << "Download of" << package->label() << "already under way";
        return;
    }
    if (!isUsableServiceId(package->id) || !Paths::isSafeSegment(package->kind)) {
        qWarning().noquote() << "Download refused for an unusable package id or kind:" << package->label();
        return;
    }
    // The parent-only constructor runs init(), where the global request handler takes part.
    auto *request = new DownloadUrlRefreshRequest(this);
    request->setNetwork(m_network);
    request->setKivoId(package->id);
    request->setKind(package->kind);
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        request->setUseragent(settings->useragent());
    // The handlers keep a plain pointer to the package. setServiceInfo() leaves the package list
    // alone while m_downloading is set, and that keeps the pointer valid until the answer arrives.
    connect(request, &SimpleNet::Request::finished, this, [this, package, request] {
        package->url = QUrl(request->document().object().value(QStringLiteral("url")).toString(), QUrl::TolerantMode);
        if (!m_downloadManager)
            setupDownloadManager();
        m_downloadManager->download(package);
        checkDownloading();
    });
    connect(request, &SimpleNet::Request::failed, this, [this, package, request] {
        qWarning().noquote() << "Service Request failed!" << request->statusCode();
        package->downloading = false;
        checkDownloading();
    });
    // Entries of requests deleted meanwhile have turned null; dropping them here keeps the list
    // from growing with each download.
    m_refreshRequests.removeAll(nullptr);
    m_refreshRequests.append(request);
    package->downloading = true;
    // The package flag is set before request() is called. If a failure is reported during that
    // call, the handler clears the flag and nothing sets it again afterwards.
    checkDownloading();
    if (!request->request()) {
        qWarning().noquote() << "DownloadUrlRefreshRequest could not be sent for" << package->label();
        package->downloading = false;
        checkDownloading();
    }
}

// Uses the url that the package already has and skips the checks of
// refreshDownloadUrlsAndDownload() on status, running work and ids. The caller has to make sure of
// them.
void KivoData::startPackageDownload(AdditionalInfo *package)
{
    if (!package)
        return;
    if (!m_downloadManager)
        setupDownloadManager();
    m_downloadManager->download(package);
    checkDownloading();
}

void KivoData::setupDownloadManager()
{
    if (m_downloadManager)
        return;
    m_downloadManager = new KivoDownloadManager(this, m_network, m_downloadUserId, m_token);
    connect(m_downloadManager, &KivoDownloadManager::progressChanged, this, &KivoData::progressChanged);
    // A finished package is only noted here; the announcement waits until no other package is at
    // work.
    connect(m_downloadManager, &KivoDownloadManager::finished, this, [this] {
        m_unpackedSinceFinish = true;
        finishWhenSettled();
    });
    connect(m_downloadManager, &KivoDownloadManager::failed, this, [this] {
        emit downloadFailed();
        // A package unpacked before this failure is still announced (the store saves it).
        finishWhenSettled();
    });
}

// Joins the packages of one run into a single announcement: if the first of two is unpacked while
// the second still loads, nothing happens, and the end of the second emits downloadFinished once.
// It relies on m_downloading and m_extracting, so they have to be up to date when it is called.
void KivoData::finishWhenSettled()
{
    if (m_downloading || m_extracting || !m_unpackedSinceFinish)
        return;
    // Reset before the signal, so a listener that starts the next download from it begins with a
    // clear flag.
    m_unpackedSinceFinish = false;
    setRecentlyDownloaded();
}

void KivoData::abortDownload()
{
    // The url requests end before the manager does. In the reverse order, an answer arriving in
    // between could hand the manager a new package after its abort.
    for (const QPointer<QObject> &request : qAsConst(m_refreshRequests)) {
        if (auto *refresh = qobject_cast<SimpleNet::Request *>(request.data()))
            refresh->abort();
    }
    m_refreshRequests.removeAll(nullptr);
    if (m_downloadManager)
        m_downloadManager->abort();
}

void KivoData::remove()
{
    // Downloads end first; an unpacking under way records nothing and changes no folder.
    abortDownload();
    if (m_downloadManager)
        m_downloadManager->stopAll();
    // The disk version and date are set to the server's values, so no difference from the removed
    // copy remains: with 1.1 on the disk and 1.2 on the server, both read 1.2 afterwards.
    const QList<AdditionalInfo *> packages = m_serviceInfo.additionalInfo();
    for (AdditionalInfo *package : packages) {
        package->downloadProgress = 0;
        package->downloading = false;
        package->extracting = false;
        package->diskVersion = package->version;
        package->previouslyModified = package->modified;
    }
    const QString id = dienstId();
    // Without a usable id no path may be built, so no file is touched and the status stays; only
    // the flags cleared above are passed on.
    if (!isUsableServiceId(id)) {
        qWarning().noquote() << "KivoData no content folder to remove for product" << id;
        checkDownloading();
        checkExtracting();
        return;
    }
    // Archives in transit go with the product (an aborted download leaves its partial archive).
    const QString archives = Paths::cache(QStringLiteral("packages/") + id);
    if (QFileInfo::exists(archives))
        Paths::removeRecursivelyInside(archives, Paths::cache());
    // This is the folder named after the product inside the user's folder. The usage file
    // "<id>.dat" lies beside it and stays, so clicks and favorite outlast the removal.
    if (isUsableUserFolder(m_downloadUserId)) {
        const QString folder = QStringLiteral("%1/%2/%3").arg(Paths::data(), m_downloadUserId, id);
        if (QFileInfo::exists(folder))
            Paths::removeRecursivelyInside(folder, Paths::data());
    }
    const QString folder = Paths::kivo(id);
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture(), so even a deletion that ends at once is noticed. The queued
    // connection runs endRemoval() from the event loop of this object's thread.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, folder] {
        endRemoval(watcher->result(), folder);
        watcher->deleteLater();
    }, Qt::QueuedConnection);
    // The task copies the id and calls a function that needs no object, so the worker thread
    // touches no member of this class.
    watcher->setFuture(QtConcurrent::run(workPool(), [id] { return removeContentFolder(id); }));
    // The product counts as not installed right away, while its folder may still be on the disk.
    // endRemoval() repeats these steps after a successful deletion, so removed is then emitted a
    // second time.
    setStatus(NoPackage);
    checkDownloading();
    checkExtracting();
    updateDownloadStatus();
    emit removed();
}

bool KivoData::removeContentFolder(const QString &serviceId)
{
    if (!isUsableServiceId(serviceId))
        return false;
    const QString folder = Paths::kivo(serviceId);
    const QFileInfo info(folder);
    // A folder that is already gone counts as success. The link test is needed because exists()
    // follows links and returns false for one whose target is missing.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link in the folder's place goes, never what it points to.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(folder);
    // Success also requires that the folder is really gone, not just that the deletion reported no
    // error.
    return Paths::removeRecursivelyInside(folder, Paths::kivo(QString())) && !QFileInfo::exists(folder);
}

// Deletes in the calling thread and blocks until the folder is gone or the attempt failed. It
// changes neither status nor flags; remove() does that part.
bool KivoData::asyncRemove() const
{
    return removeContentFolder(dienstId());
}

// Runs in the object's own thread, so it may change state and emit signals. A failure is logged
// and changes nothing else.
void KivoData::endRemoval(bool success, const QString &folder)
{
    if (!success) {
        qWarning().noquote() << "Failed removing Kivo from Kivo folder!" << folder;
        return;
    }
    qInfo().noquote() << "Removing Kivo from Kivo folder finished!" << folder;
    setStatus(NoPackage);
    checkDownloading();
    checkExtracting();
    updateDownloadStatus();
    checkUpdateAvailable(QString());
    emit removed();
}

// Computes the product's flag anew from its packages, so it has to be called after a change to a
// package's downloading flag. Without packages the result is false.
void KivoData::checkDownloading()
{
    bool any = false;
    const QList<AdditionalInfo *> packages = m_serviceInfo.additionalInfo();
    for (const AdditionalInfo *package : packages)
        any = any || package->downloading;
    setDownloading(any);
}

void KivoData::checkExtracting()
{
    bool any = false;
    const QList<AdditionalInfo *> packages = m_serviceInfo.additionalInfo();
    for (const AdditionalInfo *package : packages)
        any = any || package->extracting;
    setExtracting(any);
}

// Both signals mark a change and not a call: a second package that starts while the first still
// loads emits nothing, and downloadStartet comes only on the step from false to true.
void KivoData::setDownloading(bool downloading)
{
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    emit downloadingChanged();
    if (downloading)
        emit downloadStartet();
}

void KivoData::setExtracting(bool extracting)
{
    if (m_extracting == extracting)
        return;
    m_extracting = extracting;
    emit extractingChanged();
}

// downloadFinished goes out on every call, but the flag is raised once and falls 10 seconds later.
// A second finish in that time does not extend it: with ends at 0 and 6 seconds it still falls at
// 10.
void KivoData::setRecentlyDownloaded()
{
    emit downloadFinished();
    if (m_recentlyDownloaded)
        return;
    m_recentlyDownloaded = true;
    emit recentlyDownloadedChanged();
    QTimer::singleShot(10000, this, [this] {
        m_recentlyDownloaded = false;
        emit recentlyDownloadedChanged();
    });
}

// Has no effect before the first download, because the manager does not exist until then.
void KivoData::d_forceOffline()
{
    if (m_downloadManager)
        m_downloadManager->d_forceOffline();
}

} // namespace ZelkoApp
