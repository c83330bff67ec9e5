/*
 * Configures a JSON POST and fixes its paging when the network request is built. init() sets the
 * options before the base class sees the request, and setupRequest() rewrites only a copy of the
 * URL.
 */
#include "productrequest.h"

#include "kivonetworkmanager.h"

#include <QUrlQuery>

namespace ZelkoApp {

ProductRequest::ProductRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

ProductRequest::ProductRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

void ProductRequest::init()
{
    setName(QStringLiteral("MultipleProductsRequest"));
    setRequestType(Post);
    // Before the base hands the request to the global handler.
    setRequestFlags(DontGlobalHandle);
    setKeepResponse(true);
    setResponseRequired(true);
    setContentType(QStringLiteral("application/json"));
    SimpleNet::JSONRequest::init();
}

bool ProductRequest::setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    QUrl paged = url;
    QUrlQuery query(paged);
    // Adding an item does not replace one of the same name, so old ones go first:
    // "page=3&size=20&x=1" becomes "x=1&size=1000&page=1".
    query.removeAllQueryItems(QStringLiteral("size"));
    query.removeAllQueryItems(QStringLiteral("page"));
    query.addQueryItem(QStringLiteral("size"), QString::number(m_pageSize));
    query.addQueryItem(QStringLiteral("page"), QString::number(m_pageNumber));
    paged.setQuery(query);
    if (!SimpleNet::JSONRequest::setupRequest(paged, contentType, networkRequest))
        return false;
    // Set only after the base has accepted the request; a refused one returns before this.
    setTransferTimeout(KivoNetworkManager::transferTimeout());
    return true;
}

} // namespace ZelkoApp
