/*
 * Fetches a product's package archives, unpacks them into its content folder and keeps the package
 * flags and the product's status in step. A download runs from address and id checks through a
 * request to an unpacking task on a worker pool, and ends with a status update or an error.
 * Requests are tracked per package in m_downloads and unpackings in m_unpacking; both together
 * decide whether a package is busy. Results come back through queued connections, so the
 * bookkeeping stays on the manager's thread. A separate small request asks the sign-on host for a
 * fresh download address.
 */
#include "kivodownloadmanager.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "kivodata.h"
#include "kivoserviceinfo.h"
#include "login.h"
#include <QOAuth2AuthorizationCodeFlow>

#include "oauthrequesthooks.h"
#include "packageunpacker.h"
#include "paths.h"

#include <QDebug>
#include <QFile>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent>

namespace ZelkoApp {

namespace {

// Used for log lines only; QStorageInfo reports -1 when the path belongs to no valid volume, so no
// decision may rest on this number.
qint64 freeBytes(const QString &path)
{
    return QStorageInfo(path).bytesAvailable();
}

qint64 freeDataBytes()
{
    return freeBytes(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// The configured name wins; the deployment defaults step in while no settings object exists. An
// empty name means that no archive header is sent.
QString archiveHeaderName()
{
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        return settings->archiveHeaderName();
    return DeploymentSettings::current().archiveHeaderName;
}

// An archive address the client may fetch: https, or http on a loopback host.
bool isAcceptableArchiveUrl(const QUrl &url)
{
    return DeploymentSettings::isAcceptableServiceUrl(url);
}

// The list positions match the error values this class emits: 1 for a refused address, 2 for a
// failed request with its status code, 3 for a failed unpacking with the unpacker's result. A new
// kind of failure needs its own entry here.
ErrorSource errorSource(int id)
{
    const QString message = QObject::tr(
        "Bei einem oder mehreren Ihrer Produkten ist ein Fehler beim Download aufgetreten. Bitte versuchen Sie es "
        "später erneut, oder kontaktieren Sie den Kundenservice.");
    ErrorSource source;
    source.id = id;
    source.name = QStringLiteral("KivoDownloadManager");
    source.messages.insert(0, {message, QStringLiteral("KDM/?: %1")});
    source.messages.insert(1, {message, QStringLiteral("KDM/U: %1")});
    source.messages.insert(2, {message, QStringLiteral("KDM/D: %1")});
    source.messages.insert(3, {message, QStringLiteral("KDM/E: %1")});
    return source;
}

} // namespace

// ---- archive request ----

DownloadRequest::DownloadRequest(QObject *parent)
    : SimpleNet::FileDownload(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

DownloadRequest::DownloadRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::FileDownload(network, parent)
{
}

DownloadRequest::DownloadRequest(QObject *parent, QNetworkAccessManager *network, AdditionalInfo *package,
                                 const QString &destination, const QByteArray &token)
    : SimpleNet::FileDownload(network, parent)
    , m_package(package)
    , m_token(token)
{
    // m_package and the destination must be set before init(), which reads the address from the
    // package and ends by working out whether the request is ready.
    setDestination(destination);
    init();
}

void DownloadRequest::init()
{
    if (m_package)
        setUrl(m_package->url);
    setName(QStringLiteral("DownloadRequest"));
    setCookies(false);
    setRequired(true);
    setKeepResponse(true);
    setWriteOnReceive(true);
    setUpdateProgress(true);
    // Archives may be handed on; with credentials the request layer keeps them on the origin.
    setRedirects(QNetworkRequest::NoLessSafeRedirectPolicy);
    setContentType(QStringLiteral("application/json"));
    SimpleNet::FileDownload::init();
    updateReady();
}

bool DownloadRequest::request()
{
    qInfo().noquote() << "Started:" << url().toDisplayString() << "free bytes" << freeDataBytes();
    // The archive header holds the ID token of this moment, and only where tokens may go.
    QHash<QByteArray, QByteArray> headers = header();
    const QByteArray name = archiveHeaderName().toUtf8();
    // A header left from an earlier send is taken out first, so a request whose address may not
    // carry tokens goes out without one. The current login's token is preferred; the token given
    // at construction is used only when there is no login or its token is empty.
    if (!name.isEmpty()) {
        headers.remove(name);
        if (OAuthRequestSettings::mayCarryToken(url())) {
            const Login *login = Login::instance();
            const QString current = login ? login->token() : QString();
            headers.insert(name, current.isEmpty() ? m_token : current.toUtf8());
        }
    }
    setHeader(headers);
    // The package shows 1 percent and counts as downloading before anything is sent, so the
    // display reacts at once.
    if (m_package) {
        m_package->downloadProgress = 1;
        m_package->downloading = true;
    }
    emit progressChanged(1);
    return SimpleNet::FileDownload::request();
}

// Turns byte counts into a whole percentage for the package, cut off rather than rounded: 512 of
// 2048 bytes gives 25, 2 of 3 gives 66. An unknown or zero total gives 0, which also avoids
// dividing by zero. More bytes than announced leave the last value in place, so it never passes
// 100.
void DownloadRequest::onProgressChanged(qint64 received, qint64 total)
{
    SimpleNet::FileDownload::onProgressChanged(received, total);
    if (!m_package)
        return;
    if (total < 1)
        m_package->downloadProgress = 0;
    else if (received <= total)
        m_package->downloadProgress = int(double(received) / double(total) * 100.0);
}

void DownloadRequest::onFinished()
{
    qInfo().noquote() << "Finished:" << url().toDisplayString() << "free bytes" << freeDataBytes();
    // The package fields are settled before the base class handler runs, so whatever that handler
    // sets off already sees the transfer as over. The failed and aborted handlers keep the same
    // order but set the progress back to 0.
    if (m_package) {
        m_package->downloadProgress = 100;
        m_package->downloading = false;
    }
    emit progressChanged(100);
    SimpleNet::FileDownload::onFinished();
}

void DownloadRequest::onFailed()
{
    if (m_package) {
        m_package->downloadProgress = 0;
        m_package->downloading = false;
    }
    emit progressChanged(0);
    SimpleNet::FileDownload::onFailed();
}

void DownloadRequest::onAborted()
{
    if (m_package) {
        m_package->downloadProgress = 0;
        m_package->downloading = false;
    }
    emit progressChanged(0);
    SimpleNet::FileDownload::onAborted();
}

// ---- manager ----

KivoDownloadManager::KivoDownloadManager(KivoData *product, QNetworkAccessManager *network, const QString &userId,
                                         const QString &token)
    : QObject(product)
    , m_product(product)
    , m_network(network)
    , m_userId(userId)
    , m_token(token)
    , m_sourceId(int(quintptr(this) & 0xffffffffu))
    , m_cancel(std::make_shared<std::atomic_bool>(false))
{
    // The source id is the low 32 bits of this object's address. It ties each emitted error to the
    // messages registered here, and the destructor withdraws them under the same id.
    ErrorHandler::registerSource(errorSource(m_sourceId));
    connect(this, &KivoDownloadManager::error, this, &KivoDownloadManager::onError);
}

KivoDownloadManager::~KivoDownloadManager()
{
    // A running unpacking stops soon and changes nothing; its result is no longer wanted.
    m_cancel->store(true);
    if (ErrorHandler *handler = ErrorHandler::instance())
        handler->remove(m_sourceId);
}

QString KivoDownloadManager::stagingRoot()
{
    return Paths::data(QStringLiteral("kivos-staging"));
}

// Busy means that a request is still registered or an unpacking is still awaited. The casts are
// needed only because the containers hold non-const pointers; nothing is changed through them.
bool KivoDownloadManager::isBusy(const AdditionalInfo *package) const
{
    return m_downloads.contains(const_cast<AdditionalInfo *>(package))
        || m_unpacking.contains(const_cast<AdditionalInfo *>(package));
}

// Builds the cache path from package id and kind: id "abc" and kind "base" give
// packages/abc/base.zip. Both become path parts, so each must pass the segment check. An empty
// result means refused, and callers must test for it before touching a file.
QString KivoDownloadManager::getDownloadLocation(const AdditionalInfo *package) const
{
    if (!package) {
        qWarning("Invalid Package!");
        return {};
    }
    // One archive per product and kind.
    if (!Paths::isSafeSegment(package->id) || !Paths::isSafeSegment(package->kind))
        return {};
    return Paths::cache(QStringLiteral("packages/%1/%2.zip").arg(package->id, package->kind));
}

// All packages of a product share this one folder, since it is named by the product and not by the
// package. The package's own id is used only when there is no product. Empty means the id may not
// name a folder.
QString KivoDownloadManager::getExtractionLocation(const AdditionalInfo *package) const
{
    if (!package) {
        qWarning("Invalid Package!");
        return {};
    }
    // The product's content folder, named by the product's service id.
    const QString id = m_product ? m_product->dienstId() : package->id;
    if (!KivoData::isUsableServiceId(id))
        return {};
    return Paths::kivo(id);
}

void KivoDownloadManager::removeArchive(const AdditionalInfo *package)
{
    const QString location = getDownloadLocation(package);
    if (!location.isEmpty())
        QFile::remove(location);
}

void KivoDownloadManager::download(AdditionalInfo *package)
{
    if (!package) {
        qWarning("Invalid Package!");
        return;
    }
    // This test must come before the old archive is deleted further down, or a second call could
    // remove a file that this manager is still writing or unpacking.
    if (isBusy(package)) {
        qWarning().noquote() << "Download of" << package->label() << "already under way";
        return;
    }
    if (package->url.isEmpty()) {
        qWarning("Download Request invalid Url!");
        package->downloading = false;
        emit error(m_sourceId, 1, EmptyAddress);
        return;
    }
    if (!isAcceptableArchiveUrl(package->url)) {
        qWarning().noquote() << "Download Request refused address:" << package->url.toDisplayString();
        package->downloading = false;
        emit error(m_sourceId, 1, UnacceptableAddress);
        return;
    }
    const QString location = getDownloadLocation(package);
    if (location.isEmpty() || getExtractionLocation(package).isEmpty()) {
        qWarning().noquote() << "Download refused for an unusable package id or kind:" << package->label();
        package->downloading = false;
        // No error signal is sent for unusable ids; the product only works out its download state
        // again.
        if (m_product)
            m_product->checkDownloading();
        return;
    }
    // Clears a leftover of an earlier attempt, so that the new transfer starts without an old file
    // at its destination.
    QFile::remove(location);

    auto *request = new DownloadRequest(this, m_network, package, location, m_token.toUtf8());
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        request->setUseragent(settings->useragent());
    connect(request, &SimpleNet::Request::finished, this, [this, package] { startDecompression(package); },
            Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::failed, this, [this, package, request] { onRequestFailed(package, request); },
            Qt::QueuedConnection);
    // The entry goes only if it still belongs to this request. Should the same package have been
    // started again in the meantime, a late signal from the old request must not unregister the
    // new one.
    connect(request, &SimpleNet::Request::done, this, [this, package, request] {
        if (m_downloads.value(package) == request)
            m_downloads.remove(package);
        if (m_product) {
            m_product->checkDownloading();
            m_product->checkExtracting();
        }
    }, Qt::QueuedConnection);
    connect(request, &SimpleNet::Request::progressChanged, this, [this](int) { emit progressChanged(); },
            Qt::QueuedConnection);
    // Registered before sending, so that isBusy() and onError() already know the package while
    // request() runs.
    m_downloads.insert(package, request);
    qInfo().noquote() << "Download package size" << package->sizeUncompressed;
    if (!request->request()) {
        qWarning("Download Request could not be sent!");
        emit failed();
    }
}

void KivoDownloadManager::onRequestFailed(AdditionalInfo *package, DownloadRequest *request)
{
    qWarning().noquote() << "Download failed!" << package->url.toDisplayString() << request->statusCode()
                         << request->errorMessage();
    // The transfer may have stopped halfway, so the archive is dropped rather than left for a
    // later unpacking.
    removeArchive(package);
    package->downloading = false;
    emit error(m_sourceId, 2, request->statusCode());
}

// Connected in the constructor and run directly by each emit of error(). The signal names no
// package, so code that emits it clears the flags of its own package first; the loop here covers
// only registered downloads, not unpackings. The product is brought up to date before failed()
// goes out, so listeners see its new state.
void KivoDownloadManager::onError(int source, int errorValue, int code)
{
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it) {
        it.key()->downloading = false;
        it.key()->extracting = false;
    }
    if (m_product) {
        m_product->checkDownloading();
        m_product->checkExtracting();
    }
    emit failed();
    if (ErrorHandler *handler = ErrorHandler::instance())
        handler->handle(source, errorValue, code);
}

// Stops transfers only; a running unpacking goes on, and stopAll() is the call that ends both.
void KivoDownloadManager::abort()
{
    if (!m_product) {
        qWarning("Invalid Data!");
        return;
    }
    // Works on a copy of the keys, so a change to m_downloads during the loop cannot upset it;
    // this is also why each request is looked up again.
    const QList<AdditionalInfo *> packages = m_downloads.keys();
    for (AdditionalInfo *package : packages) {
        DownloadRequest *request = m_downloads.value(package);
        if (!request) {
            qWarning("Could not find active download!");
            continue;
        }
        package->downloading = false;
        request->abort();
    }
    m_product->checkDownloading();
    m_product->checkExtracting();
}

void KivoDownloadManager::stopAll()
{
    abort();
    if (m_unpacking.isEmpty())
        return;
    m_cancel->store(true);
    // The running tasks keep the old flag, now set. Later unpackings need a fresh one, or they
    // would be cancelled as soon as they start.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    // Marks results still on their way as outdated. An unpacking started at generation 0 and
    // stopped here reports 0 while the manager stands at 1, so its result is discarded even if the
    // package has been started again.
    ++m_generation;
    for (AdditionalInfo *package : qAsConst(m_unpacking))
        package->extracting = false;
    m_unpacking.clear();
    if (m_product)
        m_product->checkExtracting();
}

void KivoDownloadManager::startDecompression(AdditionalInfo *package)
{
    if (!package) {
        qCritical("Invalid Package to Decompress!");
        return;
    }
    qInfo().noquote() << "DiskSpace about to start extraction:" << freeBytes(Paths::data());
    const QString archive = getDownloadLocation(package);
    const QString target = getExtractionLocation(package);
    const QString staging = stagingRoot();
    // The task holds its own share of the flag, so the raw pointer handed to the unpacker stays
    // valid after stopAll() replaces m_cancel or the manager is destroyed.
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    const quint64 generation = m_generation;
    // The product's pool runs its tasks one after another, which keeps two packages, or an
    // unpacking and a removal, from working on the shared content folder at once.
    QThreadPool *pool = m_product ? m_product->workPool() : QThreadPool::globalInstance();
    auto *watcher = new QFutureWatcher<int>(this);
    // Connected before the future is set, so that even a task that ends immediately is noticed.
    // Delivery waits for the event loop, which is why entering the package in m_unpacking after
    // the start is early enough.
    connect(watcher, &QFutureWatcher<int>::finished, this, [this, watcher, package, generation] {
        endDecompression(package, watcher->result(), generation);
        watcher->deleteLater();
    }, Qt::QueuedConnection);
    // The task works on copies and reports only through its future.
    watcher->setFuture(QtConcurrent::run(pool, [archive, target, staging, cancel]() -> int {
        return PackageUnpacker::unpack(archive, target, staging, cancel.get());
    }));
    m_unpacking.insert(package);
    package->extracting = true;
    if (m_product)
        m_product->checkExtracting();
}

void KivoDownloadManager::endDecompression(AdditionalInfo *package, int result, quint64 generation)
{
    if (generation != m_generation || !m_unpacking.contains(package)) {
        // Stopped by a removal: nothing is recorded.
        removeArchive(package);
        return;
    }
    // Taken out before any outcome is announced, so a listener that starts the package again does
    // not find it busy.
    m_unpacking.remove(package);
    m_lastZipError = result;
    if (result == PackageUnpacker::Ok) {
        finishDecompression(package);
        return;
    }
    qWarning().noquote() << "Decompression failed!" << package->label() << result;
    qInfo().noquote() << "DiskSpace before removing zip:" << freeBytes(Paths::data());
    removeArchive(package);
    qInfo().noquote() << "DiskSpace done:" << freeBytes(Paths::data());
    package->extracting = false;
    emit error(m_sourceId, 3, m_lastZipError);
}

void KivoDownloadManager::finishDecompression(AdditionalInfo *package)
{
    if (!m_product || !package)
        return;
    // With fewer than two packages, whichever was unpacked completes the product. With two or
    // more, "base" gives MainPackage, unless the product was already complete and the base was
    // merely renewed; "media" gives CompletePackage.
    const int count = m_product->additionalInfo().size();
    KivoData::KivoStatus status = KivoData::CompletePackage;
    if (count >= 2) {
        if (package->kind == QLatin1String("base")) {
            status = m_product->status() == KivoData::CompletePackage ? KivoData::CompletePackage : KivoData::MainPackage;
        } else if (package->kind != QLatin1String("media")) {
            qWarning("Unhandled Download case! Defaulting to CompletePackage!");
        }
    }
    m_product->setStatus(status);
    // A server clock ahead of ours must not show an update right after the install.
    const QDateTime now = QDateTime::currentDateTime();
    package->previouslyModified = package->modified.isValid() && package->modified > now ? package->modified : now;
    package->extracting = false;
    qInfo().noquote() << "DiskSpace before removing zip:" << freeBytes(Paths::data());
    removeArchive(package);
    qInfo().noquote() << "DiskSpace done:" << freeBytes(Paths::data());
    // The order matters: the new status and modification time must be in place before the status
    // row is written and updates are checked, and the extracting flag must be down before
    // checkExtracting(). finished() comes last, so listeners find everything settled.
    m_product->updateDownloadStatus();
    m_product->checkUpdateAvailable(QString());
    m_product->checkExtracting();
    emit finished();
}

void KivoDownloadManager::d_forceOffline()
{
    const QList<AdditionalInfo *> packages = m_downloads.keys();
    for (AdditionalInfo *package : packages) {
        DownloadRequest *request = m_downloads.value(package);
        if (!request) {
            qWarning("Could not find active download!");
            continue;
        }
        request->abort();
        // The failed signal is raised by hand so that the request takes the path of a real
        // failure: the archive is removed and error value 2 is reported. That handler is queued
        // and runs after the checks below.
        emit request->failed();
    }
    if (m_product) {
        m_product->checkDownloading();
        m_product->checkExtracting();
    }
}

} // namespace ZelkoApp

// ---- download address ----

DownloadUrlRefreshRequest::DownloadUrlRefreshRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

DownloadUrlRefreshRequest::DownloadUrlRefreshRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

void DownloadUrlRefreshRequest::init()
{
    setName(QStringLiteral("DownloadUrlRefreshRequest"));
    setCookies(false);
    setKeepResponse(true);
    setContentType(QStringLiteral("application/json"));
    SimpleNet::JSONRequest::init();
    updateReady();
}

// Fills kind and product id into the configured path and sends it to the sign-on host. The path is
// read fully decoded so that its place markers appear as %1 and %2. Both values go into a single
// arg() call; with chained calls, a "%2B" from an encoded id could be mistaken for the second
// marker. Returns false without sending when settings are missing or an id is no plain segment.
bool DownloadUrlRefreshRequest::request()
{
    setName(QStringLiteral("DownloadUrlRefreshRequest"));
    setRequestFlags(NoFlags);
    const ApplicationSettings *settings = ApplicationSettings::instance();
    if (!settings) {
        qWarning("DownloadUrlRefreshRequest without configuration");
        return false;
    }
    if (!Paths::isSafeSegment(m_kivoId) || !Paths::isSafeSegment(m_kind)) {
        qWarning().noquote() << "DownloadUrlRefreshRequest refused for" << m_kivoId << m_kind;
        return false;
    }
    // The ids go into the path percent-encoded, so they stay one segment each.
    const QString path = settings->refreshDownloadUrl().path(QUrl::FullyDecoded)
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(m_kivoId)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(m_kind)));
    QUrl url = settings->ssoUrl();
    // Tolerant mode reads the percent sequences as encoding, so "a%20b" stays one encoded blank;
    // decoded mode would encode the percent sign a second time.
    url.setPath(path, QUrl::TolerantMode);
    setUrl(url);
    return SimpleNet::JSONRequest::request();
}

void DownloadUrlRefreshRequest::onFailed()
{
    SimpleNet::JSONRequest::onFailed();
}

void DownloadUrlRefreshRequest::onFinished()
{
    SimpleNet::JSONRequest::onFinished();
}
