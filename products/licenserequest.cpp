/*
 * Prepares a JSON request for a list: listUrl builds the address, init sets the fixed options, and
 * setupRequest adds the shared time-out after the base class has accepted the request.
 */
#include "licenserequest.h"

#include "kivonetworkmanager.h"

#include <QUrlQuery>

namespace ZelkoApp {

LicenseRequest::LicenseRequest(QObject *parent, const QUrl &baseUrl, const QString &path,
                               QNetworkAccessManager *network)
    : SimpleNet::JSONRequest(network, parent)
{
    // Set before init(), so updateReady() runs with the URL in place.
    setUrl(listUrl(baseUrl, path));
    init();
}

LicenseRequest::LicenseRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

LicenseRequest::LicenseRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

QUrl LicenseRequest::listUrl(const QUrl &baseUrl, const QString &path)
{
    QUrl url = baseUrl;
    // DecodedMode takes a percent sign in path literally, so the path must not come
    // percent-encoded.
    url.setPath(path, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("1000"));
    // Replaces a query that baseUrl may carry.
    url.setQuery(query);
    return url;
}

bool LicenseRequest::setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    if (!SimpleNet::JSONRequest::setupRequest(url, contentType, networkRequest))
        return false;
    // Read at each setup, so a changed time-out reaches the next request.
    setTransferTimeout(KivoNetworkManager::transferTimeout());
    return true;
}

void LicenseRequest::init()
{
    setName(QStringLiteral("LicenseRequest"));
    setRequestFlags(NoFlags);
    setKeepResponse(true);
    setCookies(false);
    setResponseRequired(false);
    SimpleNet::JSONRequest::init();
    curl();
    updateReady();
}

} // namespace ZelkoApp
