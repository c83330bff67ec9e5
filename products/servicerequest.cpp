/*
 * Asks for the packages of one product. The product number must be set before request(), which
 * builds the URL from the settings at each call and hands over to the base class; setupRequest()
 * then adds the time-out.
 */
#include "servicerequest.h"

#include "applicationsettings.h"
#include "kivonetworkmanager.h"

#include <QDebug>
#include <QUrlQuery>

namespace ZelkoApp {

ServiceRequest::ServiceRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    // The base constructor without a manager leaves init() to us, so the global request handler
    // sees this request once, with its flags set.
    init();
}

ServiceRequest::ServiceRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

void ServiceRequest::init()
{
    setName(QStringLiteral("ServiceRequest"));
    setRequestFlags(NoFlags);
    setKeepResponse(true);
    setCookies(false);
    setResponseRequired(false);
    setContentType(QStringLiteral("application/json"));
    SimpleNet::JSONRequest::init();
}

bool ServiceRequest::request()
{
    // Name and flags are set again for each call, so changes made since init() do not carry over.
    setName(QStringLiteral("ServiceRequest"));
    setRequestFlags(NoFlags);
    const ApplicationSettings *settings = ApplicationSettings::instance();
    if (!settings) {
        qWarning("ServiceRequest without configuration");
        return false;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("size"), QStringLiteral("1000"));
    query.addQueryItem(QStringLiteral("produktnummer"), m_productnumber);
    // Scheme and host come from the sign-on URL and only the path from the licence URL.
    // DecodedMode takes the path as plain text, so a percent sign in it is not read as an escape.
    // setQuery() replaces any query the base URL had.
    QUrl url = settings->ssoUrl();
    url.setPath(settings->licenseUrl().path(), QUrl::DecodedMode);
    url.setQuery(query);
    setUrl(url);
    return SimpleNet::JSONRequest::request();
}

bool ServiceRequest::setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    if (!SimpleNet::JSONRequest::setupRequest(url, contentType, networkRequest))
        return false;
    setTransferTimeout(KivoNetworkManager::transferTimeout());
    return true;
}

void ServiceRequest::onFailed()
{
    // The id serves the log here; the query identifies the product by its number alone.
    qCritical().noquote() << name() << m_kivoId << "failed with:" << statusCode()
                          << statusCodeErrorMessage(statusCode()) << errorMessage();
    SimpleNet::JSONRequest::onFailed();
}

void ServiceRequest::onFinished()
{
    SimpleNet::JSONRequest::onFinished();
}

} // namespace ZelkoApp
