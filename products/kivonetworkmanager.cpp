/*
 * Sends archive downloads and the bridge session call, and turns their outcomes into signals. A
 * download joins the request group, so its failure comes back through OnRequestFailed, which maps
 * the request's name to an error code. The bridge request stays outside the group and so reports
 * its own result and arranges its own deletion. The group's event hooks also pass each event on to
 * the base class.
 */
#include "kivonetworkmanager.h"

#include "applicationsettings.h"
#include "bridgerequest.h"
#include "filedownload.h"
#include "kivodata.h"
#include "kivoserviceinfo.h"

#include <QDebug>

namespace ZelkoApp {

KivoNetworkManager::KivoNetworkManager(QObject *parent)
    : SimpleNet::RequestManager(parent)
{
    setAutoremove(true);
    // For queued connections and spies on requestFailed.
    qRegisterMetaType<ErrorCodes>();
    qRegisterMetaType<AdditionalInfo *>();
}

namespace {
// One value for the whole process, 30 seconds at the start; requests that read it during setup
// keep what they read, so a change affects later ones.
int s_transferTimeout = 30000;
}

int KivoNetworkManager::transferTimeout()
{
    return s_transferTimeout;
}

void KivoNetworkManager::setTransferTimeout(int milliseconds)
{
    s_transferTimeout = milliseconds;
}

bool KivoNetworkManager::errorCodeForName(const QString &name, ErrorCodes *code)
{
    static const struct
    {
        const char *name;
        ErrorCodes code;
    } names[] = {
        {"license_request", LicenseRequestError},
        {"service_request", ServiceRequestError},
        {"multiple_products_request", MultipleProductsRequestError},
        {"download_request", DownloadRequestError},
    };
    for (const auto &entry : names) {
        if (name == QLatin1String(entry.name)) {
            if (code)
                *code = entry.code;
            return true;
        }
    }
    // code stays untouched here, so a caller may read it only after a true return.
    return false;
}

bool KivoNetworkManager::requestDownload(const QString &destination, AdditionalInfo *package, const QByteArray &token,
                                         KivoData *record)
{
    if (!package || !record)
        return false;
    const ApplicationSettings *settings = ApplicationSettings::instance();
    auto *download = new SimpleNet::FileDownload(network(), this);
    // Has to match the table in errorCodeForName, or OnRequestFailed would log a failed download
    // without emitting requestFailed.
    download->setName(QStringLiteral("download_request"));
    if (settings)
        download->setUseragent(settings->useragent());
    download->setUrl(package->url);
    download->setDestination(destination);
    download->setWriteOnReceive(true);
    // The ID token only travels to the publisher's own hosts.
    if (settings && !settings->archiveHeaderName().isEmpty() && settings->isPublisherUrl(package->url))
        download->addHeader(settings->archiveHeaderName().toUtf8(), token.isNull() ? QByteArray() : token);

    // The abort hook lives as long as this download runs, so it never reaches a finished or
    // released one.
    connect(record, &KivoData::wantsToAbortDownloadPackage, download, [this, download, package, record](AdditionalInfo *which) {
        // The record emits this signal for whichever of its packages is to stop, so downloads
        // running side by side each hear it and only the matching one acts.
        if (which != package)
            return;
        removeRequest(download);
        package->downloadProgress = 0;
        package->downloading = false;
        // Comes after the reset, so listeners read progress 0 and downloading false.
        emit record->downloadingChanged();
        disconnect(record, nullptr, this, nullptr);
        disconnect(record, nullptr, download, nullptr);
    });
    // With record as context this link dies with the record, so the lambda cannot touch a
    // destroyed one.
    connect(download, &SimpleNet::Request::done, record, [download, record] { disconnect(record, nullptr, download, nullptr); });
    connect(download, &SimpleNet::Request::progressChanged, record, [package, record](int progress) {
        package->downloadProgress = progress;
        emit record->downloadingChanged();
    });
    connect(download, &SimpleNet::Request::finished, this, [this, package] { emit downloadFinished(package); });
    if (!addRequest(download))
        qWarning().noquote() << "Failed adding" << download->name();
    // Sent last, so the connections are in place before the first signal can arrive.
    return download->request();
}

void KivoNetworkManager::requestBridgeCookie()
{
    const ApplicationSettings *settings = ApplicationSettings::instance();
    auto *bridge = new BridgeRequest(network(), this);
    QUrl url;
    if (settings) {
        bridge->setUseragent(settings->useragent());
        url = settings->bridgeUrl();
        // setPath replaces a path already in the configured address instead of extending it.
        url.setPath(QStringLiteral("/session"));
    }
    bridge->setUrl(url);
    connect(bridge, &SimpleNet::Request::done, this, [this, bridge] {
        // deleteLater rather than delete, since bridge is still emitting and is read below.
        bridge->deleteLater();
        if (bridge->hasFinished()) {
            emit bridgeCookieReply(bridge->cookie());
        } else if (bridge->hasFailed()) {
            qWarning() << "KivoNetworkManager bridge request failed" << bridge->statusCode() << bridge->requestError();
            emit requestFailed(BridgeRequestError, bridge->statusCode());
        }
    });
    if (!bridge->request()) {
        // Disconnected first so that a late done cannot report the same failure again.
        disconnect(bridge, nullptr, this, nullptr);
        bridge->deleteLater();
        emit requestFailed(BridgeRequestError, -1);
    }
}

void KivoNetworkManager::OnRequestFinished(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestFinished(request);
}

void KivoNetworkManager::OnRequestFailed(SimpleNet::Request *request)
{
    if (request) {
        qCritical().noquote() << request->name() << "failed with" << request->statusCode()
                              << request->statusCodeErrorMessage(request->statusCode()) << request->errorMessage();
        ErrorCodes code;
        if (errorCodeForName(request->name(), &code))
            emit requestFailed(code, request->statusCode());
    }
    SimpleNet::RequestManager::OnRequestFailed(request);
}

void KivoNetworkManager::OnRequestAborted(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestAborted(request);
}

void KivoNetworkManager::OnRequestDone(SimpleNet::Request *request)
{
    SimpleNet::RequestManager::OnRequestDone(request);
}

void KivoNetworkManager::onDone()
{
    // Base first, so its end-of-run work is complete when listeners hear allDataReceived.
    SimpleNet::RequestManager::onDone();
    emit allDataReceived();
}

} // namespace ZelkoApp
