/*
 * Lets requests run through an OAuth 2 object. The factory acts when a send needs its reply, the
 * error handler acts on the finished answer, and the loopback listener serves the flow that
 * obtains the token. These classes share no state; subclasses add behaviour through the virtual
 * hooks, which do nothing here.
 */
#include "oauthhooks.h"

#include "request.h"

#include <QLoggingCategory>
#include <QNetworkReply>

namespace SimpleNet {

// ---- OAuth reply factory ----

OAuthReplyFactory::OAuthReplyFactory(QObject *parent)
    : ReplyFactory(parent)
{
}

void OAuthReplyFactory::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
    onReadyChanged();
}

void OAuthReplyFactory::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    onActiveChanged();
}

void OAuthReplyFactory::setAuth(QAbstractOAuth2 *auth)
{
    if (m_auth == auth)
        return;
    // Without this, the destruction of a replaced object would still be reported as a change of
    // the current one.
    disconnect(m_authLink);
    m_auth = auth;
    if (auth) {
        m_authLink = connect(auth, &QObject::destroyed, this, [this] {
            onAuthChanged();
            emit authChanged();
        });
    }
    // The hook runs before the signal here, the reverse of setReady() and setActive(), so slots of
    // authChanged() see what the hook set up.
    onAuthChanged();
    emit authChanged();
}

void OAuthReplyFactory::onReadyChanged() {}
void OAuthReplyFactory::onActiveChanged() {}
void OAuthReplyFactory::onAuthChanged() {}

QNetworkReply *OAuthReplyFactory::create(Request *request, const QNetworkRequest *networkRequest, const QByteArray &body)
{
    if (!m_active)
        return ReplyFactory::create(request, networkRequest, body);
    if (!m_auth || !request || !networkRequest)
        return nullptr;
    // Just the URL and the body are handed over; the auth object builds the request itself. A Head
    // request gets no reply, which Request::send() takes as a refusal and goes back to idle.
    switch (request->requestType()) {
    case Request::Get: return m_auth->get(networkRequest->url());
    case Request::Post: return m_auth->post(networkRequest->url(), body);
    default: return nullptr;
    }
}

// ---- OAuth error handler ----

OAuthErrorHandler::OAuthErrorHandler(QObject *parent)
    : RequestErrorHandler(parent)
{
}

RequestErrorHandler::HandlerResult OAuthErrorHandler::handle(Request *request, bool, bool)
{
    if (!request || request->statusCode() != 401)
        return None;
    if (!onPermissionError(request))
        return None;
    // With Handled, Request::onDone() stops without an outcome signal, so the request must not
    // stay busy or hold the old reply.
    setBusy(request, false);
    releaseReply(request);
    return Handled;
}

bool OAuthErrorHandler::onPermissionError(Request *)
{
    return false;
}

// ---- OAuth access manager ----

OAuthNetworkAccessManager::OAuthNetworkAccessManager(QObject *parent)
    : QNetworkAccessManager(parent)
{
}

QNetworkReply *OAuthNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                        QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (reply)
        connect(reply, &QNetworkReply::finished, this, [this, reply] { emit requestFinished(reply); });
    return reply;
}

// ---- loopback reply handler ----

namespace {
QHostAddress loopback(const QHostAddress &address)
{
    // Any other address, ::1 included, is replaced after the warning and does not make the call
    // fail.
    if (address != QHostAddress(QHostAddress::LocalHost))
        qWarning() << "OAuthHttpServerReplyHandler listens on 127.0.0.1 only, not on" << address.toString();
    return QHostAddress(QHostAddress::LocalHost);
}
} // namespace

OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler(QObject *parent)
    : QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, parent)
{
}

OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler(quint16 port, QObject *parent)
    : QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), port, parent)
{
}

OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler(const QHostAddress &address, quint16 port, QObject *parent)
    : QOAuthHttpServerReplyHandler(loopback(address), port, parent)
{
}

bool OAuthHttpServerReplyHandler::listen(const QHostAddress &address, quint16 port)
{
    return QOAuthHttpServerReplyHandler::listen(loopback(address), port);
}

void OAuthHttpServerReplyHandler::networkReplyFinished(QNetworkReply *reply)
{
    if (reply && reply->error() != QNetworkReply::NoError)
        emit error(reply->error());
    // The base class processes failed replies too, and answerHandled() comes after it.
    QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
    emit answerHandled();
}

} // namespace SimpleNet
