/*
 * Prepares the GET for the session id and extracts the id from the JSON answer, which onFinished()
 * either stores for cookie() or rejects.
 */
#include "bridgerequest.h"

#include <QJsonObject>

namespace ZelkoApp {

// The typed null selects the base constructor that takes a network manager.
BridgeRequest::BridgeRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    init();
}

BridgeRequest::BridgeRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
    init();
}

void BridgeRequest::init()
{
    setName(QStringLiteral("BridgeRequest"));
    setRequestType(Get);
    setResponseRequired(true);
    setCookies(false);
    setKeepResponse(false);
    addHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    SimpleNet::JSONRequest::init();
}

bool BridgeRequest::onFinished(const QJsonDocument &document)
{
    // An answer that is no object, or an id that is no string, also ends up empty here.
    const QString sessionId = document.object().value(QStringLiteral("sessionId")).toString();
    if (sessionId.isEmpty()) {
        setRequestError(NoResponse);
        return false;
    }
    m_cookie = sessionId;
    return true;
}

} // namespace ZelkoApp
