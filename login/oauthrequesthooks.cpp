/*
 * Prepares outgoing requests with the OAuth access token and recovers those the server refuses for
 * want of a valid one. The global handler attaches the shared settings, factory and error handler
 * to a request; the settings then write the header from the flow's current token. A refused
 * request is parked in the error handler's table, a refresh is queued, and the flow's tokenChanged
 * signal sends the parked ones again, while a timer fails them if it does not come. The reply
 * factory ties the flow to the loopback listener and records callback and tokens before the flow
 * reacts to them.
 */
#include "linkedobject.h"
#include "oauthrequesthooks.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"

#include <QDebug>
#include <QOAuth2AuthorizationCodeFlow>
#include <QQmlEngine>
#include <QTimer>

namespace ZelkoApp {

// ---- request settings ----

OAuthRequestSettings::OAuthRequestSettings(QObject *parent)
    : SimpleNet::RequestSettings(parent)
{
}

// The pointer is held weakly, so a flow destroyed elsewhere turns it null without passing through
// here; ready() is updated only by this setter.
void OAuthRequestSettings::setAuth(QAbstractOAuth2 *auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authChanged();
    setReady(auth != nullptr);
}

bool OAuthRequestSettings::mayCarryToken(const QUrl &url)
{
    // The deployment's archive hosts receive the tokens with their archive downloads.
    if (DeploymentSettings::current().isArchiveHostUrl(url))
        return true;
    // The application's own settings decide once they exist; before that, the deployment's list of
    // publisher hosts does.
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        return settings->isPublisherUrl(url);
    return DeploymentSettings::current().isPublisherUrl(url);
}

bool OAuthRequestSettings::setupRequest(SimpleNet::Request *request, QNetworkRequest *networkRequest,
                                        SimpleNet::RequestSettings *caller)
{
    // m_auth is tested besides ready(), because the flow can be destroyed after it was set and
    // ready() would still be true.
    if (!ready() || !m_auth || !request || !networkRequest)
        return false;
    // The request's own preparation (options, user agent, its own headers) comes first.
    if (!caller && !SimpleNet::RequestSettings::setupRequest(request, networkRequest, nullptr))
        return false;

    // Without a token, or for a host that may not carry one, the request still goes out, just
    // without the Authorization header. The user agent below is set in either case.
    const QString token = m_auth->token();
    if (!token.isEmpty() && mayCarryToken(networkRequest->url()))
        networkRequest->setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    request->setUseragent(m_auth->userAgent());

    // Settings can be chained. Passing this as the caller tells a following link of this class
    // that the base preparation has already run, so it is not repeated.
    if (SimpleNet::RequestSettings *next = settings())
        return next->setupRequest(request, networkRequest, this);
    return true;
}

// ---- global request handler ----

OAuthGlobalRequestHandler::OAuthGlobalRequestHandler(QObject *parent)
    : SimpleNet::GlobalRequestHandler(parent)
{
    SimpleNet::GlobalRequestHandler::setInstance(this);
}

void OAuthGlobalRequestHandler::setSettings(OAuthRequestSettings *settings)
{
    SimpleNet::setLinkedObject(this, m_settings, m_settingsLink, settings, &OAuthGlobalRequestHandler::settingsChanged);
}

void OAuthGlobalRequestHandler::setFactory(OAuthLoginReplyFactory *factory)
{
    SimpleNet::setLinkedObject(this, m_factory, m_factoryLink, factory, &OAuthGlobalRequestHandler::factoryChanged);
}

void OAuthGlobalRequestHandler::setHandler(OAuthPermissionErrorHandler *handler)
{
    SimpleNet::setLinkedObject(this, m_handler, m_handlerLink, handler, &OAuthGlobalRequestHandler::handlerChanged);
}

void OAuthGlobalRequestHandler::initRequest(SimpleNet::Request *request)
{
    if (!request || (request->requestFlags() & SimpleNet::Request::DontGlobalHandle))
        return;
    // The three members are weak pointers: one that was never set or has been destroyed is null,
    // and the request then keeps whatever it had for that role.
    if (m_settings)
        request->setSettings(m_settings);
    if (m_factory)
        request->setFactory(m_factory);
    if (m_handler)
        request->setHandler(m_handler);
}

// ---- 401 handler ----

OAuthPermissionErrorHandler::OAuthPermissionErrorHandler(QOAuth2AuthorizationCodeFlow *flow, QObject *parent)
    : SimpleNet::OAuthErrorHandler(parent)
    , m_flow(flow)
{
    // A null flow is tolerated: no refresh is then asked for, and parked requests fail when the
    // timer runs out.
    if (flow)
        connect(flow, &QAbstractOAuth::tokenChanged, this, &OAuthPermissionErrorHandler::onTokenChanged);
    // Queued, so the refresh starts from the event loop and not inside the handling of a refused
    // answer. Several requests refused in the same turn may each emit doRefresh(); the first call
    // sets m_refreshing and the others return at once.
    connect(this, &OAuthPermissionErrorHandler::doRefresh, this, &OAuthPermissionErrorHandler::refreshAccessToken,
            Qt::QueuedConnection);
}

SimpleNet::RequestErrorHandler::HandlerResult OAuthPermissionErrorHandler::handle(SimpleNet::Request *request,
                                                                                  bool failed, bool aborted)
{
    if (!request)
        return None;
    // In m_parked the value false means waiting for a new token and true means already sent again.
    // Only true ends here; an unknown or waiting request goes to the base class. This is what
    // stops a second 401 from starting another refresh for the same request.
    auto it = m_parked.find(request);
    if (it != m_parked.end() && it.value()) {
        // The answer to the one re-send ends the request, whatever it is.
        m_parked.erase(it);
        disconnect(request, nullptr, this, nullptr);
        return None;
    }
    return SimpleNet::OAuthErrorHandler::handle(request, failed, aborted);
}

bool OAuthPermissionErrorHandler::onPermissionError(SimpleNet::Request *request)
{
    if (!request)
        return false;
    // Connected only on first parking, so a request parked twice does not collect duplicate
    // connections. The lambda uses the pointer merely as a key, and runs directly so that the
    // entry is gone before the address can be reused.
    if (!m_parked.contains(request))
        connect(request, &QObject::destroyed, this, [this, request] { m_parked.remove(request); },
                Qt::DirectConnection);
    m_parked.insert(request, false);
    if (!m_refreshing)
        emit doRefresh();
    // True means the request has been taken over: its outcome now depends on the token change or
    // the timeout.
    return true;
}

void OAuthPermissionErrorHandler::refreshAccessToken()
{
    if (m_refreshing)
        return;
    // Set before the flow is called, so that refusals arriving during the refresh park their
    // request without asking for another one.
    m_refreshing = true;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(RefreshTimeout);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::CoarseTimer);
        connect(m_timer, &QTimer::timeout, this, &OAuthPermissionErrorHandler::onTimeout, Qt::QueuedConnection);
    }
    if (m_flow)
        m_flow->refreshAccessToken();
    // Started even without a flow, since the timeout is then what releases the parked requests.
    m_timer->start();
}

// Parked requests are sent while m_refreshing is still true, so a refusal arriving during that
// loop does not emit doRefresh().
void OAuthPermissionErrorHandler::onTokenChanged()
{
    if (m_timer)
        m_timer->stop();
    if (!m_parked.isEmpty())
        request();
    // Every token change ends the refresh, also one whose parked requests are all gone.
    m_refreshing = false;
}

void OAuthPermissionErrorHandler::request()
{
    // Works on a copy because sending a request can run handlers that park or remove others, which
    // would invalidate an iterator over the live table.
    const QHash<SimpleNet::Request *, bool> snapshot = m_parked;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (it.value())
            continue;
        SimpleNet::Request *request = it.key();
        if (!request) {
            qWarning() << "OAuthPermissionErrorHandler request not found!";
            continue;
        }
        // A request destroyed by an earlier re-send's handlers has left the table.
        if (!m_parked.contains(request))
            continue;
        // Marked as sent again only if it really started; handle() relies on this mark to
        // recognise the final answer.
        if (request->request())
            m_parked.insert(request, true);
    }
}

void OAuthPermissionErrorHandler::onTimeout()
{
    // The timeout is delivered through the event loop, so a token may have arrived between the
    // timer firing and this call. The flag is then already false and nothing is failed.
    if (!m_refreshing)
        return;
    const QHash<SimpleNet::Request *, bool> snapshot = m_parked;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (it.value())
            continue;
        SimpleNet::Request *request = it.key();
        if (!request) {
            qWarning() << "OAuthPermissionErrorHandler request not found!";
            m_parked.remove(request);
            continue;
        }
        if (!m_parked.contains(request))
            continue;
        // Removed and disconnected before it is failed, so handlers that react to the failure, or
        // destroy the request, no longer find it in the table.
        m_parked.remove(request);
        disconnect(request, nullptr, this, nullptr);
        failRequest(request);
    }
    m_refreshing = false;
}

// ---- reply factory with the loopback listener ----

OAuthLoginReplyFactory::OAuthLoginReplyFactory(QObject *parent)
    : SimpleNet::OAuthReplyFactory(parent)
    , m_handler(new SimpleNet::OAuthHttpServerReplyHandler(QHostAddress(QStringLiteral("127.0.0.1")), 0, this))
{
    m_handler->setCallbackPath(QStringLiteral("brisa"));
    m_handler->setCallbackText(callbackText());
    connect(m_handler, &SimpleNet::OAuthHttpServerReplyHandler::error, this, &OAuthLoginReplyFactory::error);
    // Before the flow's own connection, too: the callback is known when the flow reports on it.
    connect(m_handler, &QAbstractOAuthReplyHandler::callbackReceived, this,
            [this](const QVariantMap &values) { m_callback = values; }, Qt::DirectConnection);
    // Before the flow's own connection: the answer is here when the flow announces granted().
    connect(m_handler, &QAbstractOAuthReplyHandler::tokensReceived, this,
            [this](const QVariantMap &tokens) {
                m_tokens = tokens;
                emit tokensChanged();
            },
            Qt::DirectConnection);
}

QString OAuthLoginReplyFactory::callbackText()
{
    return QStringLiteral("<script type=\"text/javascript\">document.title = \"Anmeldung – Bitte warten...\";</script>"
                          "<div style=\"margin-top: 30%;font-family: VantaWeb,sans-serif\">"
                          "<h1 align=\"center\">Bitte warten...</h1></div>");
}

// Rebinds everything to the new flow. The URLs and the client identifier may have been set before
// there was a flow, when the setters could only store them, so they are pushed again here.
void OAuthLoginReplyFactory::onAuthChanged()
{
    disconnect(m_statusLink);
    QAbstractOAuth2 *oauth = auth();
    if (!oauth) {
        m_flow = nullptr;
        return;
    }
    m_statusLink = connect(oauth, &QAbstractOAuth::statusChanged, this, &OAuthLoginReplyFactory::isGrantedChanged);
    auto *flow = qobject_cast<QOAuth2AuthorizationCodeFlow *>(oauth);
    // An OAuth client of another type stops the program: the endpoint setters used below belong to
    // the authorization code flow.
    if (!flow)
        qFatal("OAuthLoginReplyFactory using unsupported oauth2 client");
    m_flow = flow;
    flow->setReplyHandler(m_handler);
    onAuthUrlChanged();
    onTokenUrlChanged();
    onClientIdChanged();
}

// Stores the value, announces it and passes it to the flow if there is one. The token URL and
// client identifier setters work the same way, and an unchanged value does nothing.
void OAuthLoginReplyFactory::setAuthUrl(const QUrl &url)
{
    if (m_authUrl == url)
        return;
    m_authUrl = url;
    emit authUrlChanged();
    onAuthUrlChanged();
}

void OAuthLoginReplyFactory::setTokenUrl(const QUrl &url)
{
    if (m_tokenUrl == url)
        return;
    m_tokenUrl = url;
    emit tokenUrlChanged();
    onTokenUrlChanged();
}

void OAuthLoginReplyFactory::setClientId(const QString &clientId)
{
    if (m_clientId == clientId)
        return;
    m_clientId = clientId;
    emit clientIdChanged();
    onClientIdChanged();
}

void OAuthLoginReplyFactory::onAuthUrlChanged()
{
    if (m_flow)
        m_flow->setAuthorizationUrl(m_authUrl);
}

void OAuthLoginReplyFactory::onTokenUrlChanged()
{
    if (m_flow)
        m_flow->setAccessTokenUrl(m_tokenUrl);
}

void OAuthLoginReplyFactory::onClientIdChanged()
{
    if (m_flow)
        m_flow->setClientIdentifier(m_clientId);
}

bool OAuthLoginReplyFactory::isGranted() const
{
    // Every status but NotAuthenticated counts, so the result stays true while a granted token is
    // being refreshed.
    return auth() && auth()->status() != QAbstractOAuth::Status::NotAuthenticated;
}

bool OAuthLoginReplyFactory::isListening() const
{
    return m_handler && m_handler->isListening();
}

quint16 OAuthLoginReplyFactory::port() const
{
    return m_handler ? m_handler->port() : 0;
}

bool OAuthLoginReplyFactory::listen(const QHostAddress &address, quint16 port)
{
    return m_handler && m_handler->listen(address, port);
}

// Reports the resulting state: true when the listener is closed afterwards, also if it was not
// listening before.
bool OAuthLoginReplyFactory::stopListen()
{
    if (!m_handler)
        return false;
    m_handler->close();
    return !m_handler->isListening();
}

void OAuthLoginReplyFactory::classBegin() {}

void OAuthLoginReplyFactory::componentComplete()
{
    // An object not created by QML has no engine; the flow then keeps the network manager it has.
    QQmlEngine *engine = qmlEngine(this);
    if (auth() && engine && engine->networkAccessManager())
        auth()->setNetworkAccessManager(engine->networkAccessManager());
}

// ---- userinfo request ----

OAuthValidateRequest::OAuthValidateRequest(QObject *parent)
    : SimpleNet::JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
{
    // A virtual call from a constructor reaches this class's init(), not an override in a derived
    // class.
    init();
}

OAuthValidateRequest::OAuthValidateRequest(QNetworkAccessManager *network, QObject *parent)
    : SimpleNet::JSONRequest(network, parent)
{
}

void OAuthValidateRequest::setIsSecondAttempt(bool secondAttempt)
{
    if (m_secondAttempt == secondAttempt)
        return;
    m_secondAttempt = secondAttempt;
    emit secondAttemptChanged();
}

void OAuthValidateRequest::init()
{
    setName(QStringLiteral("OAuthValidateRequest"));
    setRequestType(Get);
    setResponseRequired(true);
    setKeepResponse(true);
    SimpleNet::JSONRequest::init();
}

} // namespace ZelkoApp
