/*
 * Carries one HTTP request at a time from its settings to exactly one kind of outcome. The sending
 * methods meet in send(), which builds the network request, limits redirects, obtains a reply and
 * passes it to setReply(). When the reply finishes, onReplyFinished() stores the results and
 * onDone() lets the handler take over or chooses between failed, aborted and finished. The failure
 * and abort marks steer that choice, so they are set before a reply is aborted. A handler may also
 * park the request, which then waits for a new send, abort() or failRequest(). Results stay until
 * reset(), which the next send runs itself.
 */
#include "linkedobject.h"
#include "request.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QTimer>
#include <QtQml>

namespace SimpleNet {

namespace {

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool carriesCredentials(const QNetworkRequest &request)
{
    return request.hasRawHeader("Authorization") || request.hasRawHeader("Proxy-Authorization")
        || request.hasRawHeader("Cookie");
}

// The redirect policy Qt applies to request, as Qt 5.15 decides it: the policy attribute, else
// the follow-redirects attribute, else the manager's policy.
QNetworkRequest::RedirectPolicy appliedPolicy(const QNetworkRequest &request, QNetworkRequest::RedirectPolicy managers)
{
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    if (policy.isValid())
        return static_cast<QNetworkRequest::RedirectPolicy>(policy.toInt());
    const QVariant follow = request.attribute(QNetworkRequest::FollowRedirectsAttribute);
    if (follow.isValid())
        return follow.toBool() ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy;
    return managers;
}

} // namespace

Request::Request(QObject *parent)
    : QObject(parent)
{
    if (auto *parentRequest = qobject_cast<Request *>(parent)) {
        if (parentRequest->network())
            setNetwork(parentRequest->network());
    }
    // Within a constructor this runs the base version even if a subclass has its own. The parent's
    // manager is set first, so the global handler already finds it.
    init();
}

Request::Request(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
{
    // init() is not run here, so the global handler does not see the request until a subclass runs
    // it.
    if (network)
        setNetwork(network);
}

Request::~Request()
{
    if (m_reply) {
        // A reply destroyed mid-transfer must not call back into a request being destroyed.
        disconnect(m_reply, nullptr, this, nullptr);
        delete m_reply.data();
    }
    GlobalRequestHandler::destroy(this);
}

// ---- set-up ----

void Request::init()
{
    if (!m_globalSeen) {
        m_globalSeen = true;
        // The hooks are compared before and after the global handler runs, so only those it
        // attached are remembered and can be taken back later.
        RequestSettings *settings = m_settings;
        ReplyFactory *factory = m_factory;
        RequestErrorHandler *handler = m_handler;
        GlobalRequestHandler::init(this);
        m_globalSettings = m_settings != settings ? m_settings.data() : nullptr;
        m_globalFactory = m_factory != factory ? m_factory.data() : nullptr;
        m_globalHandler = m_handler != handler ? m_handler.data() : nullptr;
        return;
    }
    // A subclass's own init() after the base constructor's: the handler has seen the request already.
    // When the subclass opts out, take back what the handler attached on its first look.
    if (m_requestFlags & DontGlobalHandle) {
        // A hook that was replaced since the first look is not the remembered one and stays.
        if (m_globalSettings && m_settings == m_globalSettings)
            setSettings(nullptr);
        if (m_globalFactory && m_factory == m_globalFactory)
            setFactory(nullptr);
        if (m_globalHandler && m_handler == m_globalHandler)
            setHandler(nullptr);
    }
    // Forgotten after the second look, so a further init() takes nothing away.
    m_globalSettings = nullptr;
    m_globalFactory = nullptr;
    m_globalHandler = nullptr;
}

void Request::classBegin() {}

void Request::componentComplete()
{
    // A manager set earlier wins over the engine's. An object without an engine of its own tries
    // that of its parent.
    if (!m_network) {
        QQmlEngine *engine = qmlEngine(this);
        if (!engine && parent())
            engine = qmlEngine(parent());
        if (engine)
            m_network = engine->networkAccessManager();
    }
    updateReady();
}

// ---- state ----

void Request::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
    updateReady();
}

void Request::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void Request::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
    updateUseable();
}

void Request::setProgress(int progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

void Request::updateUseable()
{
    // The abort mark counts besides the status, so both setStatus() and the places that change the
    // mark must come through here.
    const bool useable = m_status == Idle && !m_abortedMark;
    if (m_useable == useable)
        return;
    m_useable = useable;
    emit useableChanged();
}

void Request::updateReady()
{
    // A kept reply blocks readiness even when the request is no longer busy; reset() has to
    // release it before the next send.
    setReady(!m_busy && !m_reply && m_url.isValid() && m_network);
}

void Request::setSettings(RequestSettings *settings)
{
    setLinkedObject(this, m_settings, m_settingsLink, settings, &Request::settingsChanged);
}

void Request::setFactory(ReplyFactory *factory)
{
    setLinkedObject(this, m_factory, m_factoryLink, factory, &Request::factoryChanged);
}

void Request::setHandler(RequestErrorHandler *handler)
{
    setLinkedObject(this, m_handler, m_handlerLink, handler, &Request::handlerChanged);
}

void Request::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    setObjectName(QStringLiteral("SimpleNet::Request_%1").arg(name));
}

void Request::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
    updateReady();
}

void Request::setRequestType(int type)
{
    // An unsupported type is ignored without a signal and the old one stays.
    if (m_requestType == type || !isTypeSupported(type))
        return;
    m_requestType = type;
    emit typeChanged();
}

void Request::setRequestFlags(int flags)
{
    if (m_requestFlags == flags)
        return;
    m_requestFlags = flags;
    emit flagsChanged();
}

void Request::setNetwork(QNetworkAccessManager *network)
{
    // Null is ignored, so a manager can be exchanged but not taken away through this setter.
    if (!network || m_network == network)
        return;
    m_network = network;
    emit networkChanged();
    updateReady();
}

// Covers the setters that just store a new value and signal a real change. One that needs a
// further step, as setUrl() needs updateReady(), is written out.
#define SIMPLENET_SETTER(Setter, member, Type, signal)                                                         \
    void Request::Setter(Type value)                                                                           \
    {                                                                                                          \
        if (member == value)                                                                                   \
            return;                                                                                            \
        member = value;                                                                                        \
        emit signal();                                                                                         \
    }

SIMPLENET_SETTER(setCache, m_cache, bool, cacheChanged)
SIMPLENET_SETTER(setBackground, m_background, bool, backgroundChanged)
SIMPLENET_SETTER(setUseragent, m_useragent, const QString &, useragentChanged)
SIMPLENET_SETTER(setResponseRequired, m_responseRequired, bool, responseRequiredChanged)
SIMPLENET_SETTER(setRequired, m_required, bool, requiredChanged)
SIMPLENET_SETTER(setKeepResponse, m_keepResponse, bool, keepResponseChanged)
SIMPLENET_SETTER(setKeepPayload, m_keepPayload, bool, keepPayloadChanged)
SIMPLENET_SETTER(setKeepReply, m_keepReply, bool, keepReplyChanged)
SIMPLENET_SETTER(setCookies, m_cookies, bool, cookiesChanged)
SIMPLENET_SETTER(setRedirects, m_redirects, QNetworkRequest::RedirectPolicy, redirectsChanged)
SIMPLENET_SETTER(setUpdateProgress, m_updateProgress, bool, updateProgressChanged)
SIMPLENET_SETTER(setTimeoutInterval, m_timeoutInterval, int, timeoutIntervalChanged)
SIMPLENET_SETTER(setPayload, m_payload, const QByteArray &, payloadChanged)
SIMPLENET_SETTER(setContentType, m_contentType, const QString &, contentTypeChanged)
SIMPLENET_SETTER(setRequestError, m_requestError, RequestError, requestErrorChanged)
SIMPLENET_SETTER(setNetworkError, m_networkError, QNetworkReply::NetworkError, networkErrorChanged)
SIMPLENET_SETTER(setStatusCode, m_statusCode, int, statusCodeChanged)
SIMPLENET_SETTER(setErrorMessage, m_errorMessage, const QString &, errorMessageChanged)
SIMPLENET_SETTER(setCustomError, m_customError, int, customErrorChanged)

#undef SIMPLENET_SETTER

void Request::setHeader(const QHash<QByteArray, QByteArray> &header)
{
    if (m_header == header)
        return;
    m_header = header;
    emit headerChanged();
}

QString Request::errorMessage() const
{
    // error() supplies the text as long as no message was set.
    return m_errorMessage.isEmpty() ? error() : m_errorMessage;
}

// ---- source link ----

void Request::setSource(Request *source)
{
    if (m_source == source)
        return;
    // Asked before anything is touched, so a refusal leaves the old source and its connections in
    // place.
    if (!OnSourceChanged(m_source, source))
        return;
    // Cuts every connection from the old source to this request, including those a subclass made
    // itself.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &Request::finished, this, [this] { OnSourceFinished(); });
        connect(source, &Request::failed, this, [this] { OnSourceFailed(); });
        connect(source, &Request::aborted, this, [this] { OnSourceAborted(); });
        connect(source, &Request::progressChanged, this, [this](int progress) { OnSourceProgressChanged(progress); });
        connect(source, &QObject::destroyed, this, [this] { emit sourceChanged(); });
    }
    emit sourceChanged();
}

bool Request::OnSourceChanged(Request *, Request *) { return true; }
void Request::OnSourceFinished() {}
void Request::OnSourceFailed() {}
void Request::OnSourceAborted() {}
void Request::OnSourceProgressChanged(int) {}

bool Request::sourceBusy() const { return m_source ? m_source->isBusy() : false; }
Request::Status Request::sourceStatus() const { return m_source ? m_source->status() : Unknown; }
int Request::sourceProgress() const { return m_source ? m_source->progress() : 0; }
QString Request::sourceName() const { return m_source ? m_source->name() : QString(); }
QUrl Request::sourceUrl() const { return m_source ? m_source->url() : QUrl(); }

// ---- headers ----

void Request::addHeader(const QByteArray &name, const QByteArray &value)
{
    // Replaces a value stored under the same name. Unlike setHeader(), this does not emit
    // headerChanged().
    m_header.insert(name, value);
}

void Request::addHeader(const QString &name, const QString &value)
{
    addHeader(name.toUtf8(), value.toUtf8());
}

void Request::resetHeader()
{
    m_header.clear();
}

void Request::addBasicAuth(const QString &user, const QString &password)
{
    // The two-argument arg() fills both places in one pass, so a user name that contains %2 is
    // left intact. For example, user and pass give user:pass, encoded as dXNlcjpwYXNz.
    const QByteArray credentials = QStringLiteral("%1:%2").arg(user, password).toLocal8Bit().toBase64();
    addHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credentials);
}

void Request::addBearerAuth(const QString &token)
{
    addHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
}

qint64 Request::contentLength(QNetworkReply *reply)
{
    // Zero can mean no reply, no length header or an empty body.
    return reply ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() : 0;
}

bool Request::isTypeSupported(int type) const
{
    return type == Get || type == Post || type == Head;
}

bool Request::resetSettings()
{
    // Refused during a send. The redirect policy, the timeouts, keepReply, keepPayload, the flags,
    // the manager and the hooks are not reset.
    if (m_busy)
        return false;
    setUrl(QUrl());
    if (isTypeSupported(Get))
        setRequestType(Get);
    setPayload(QByteArray());
    setContentType(QString());
    setCache(false);
    setBackground(false);
    setUseragent(QString());
    setResponseRequired(false);
    resetHeader();
    setRequired(false);
    setKeepResponse(true);
    setCookies(true);
    setUpdateProgress(true);
    return true;
}

bool Request::resetAll()
{
    return reset() && resetSettings();
}

// ---- sending ----

bool Request::request()
{
    // The results of the previous send (a kept reply among them) must not block this one.
    if (!m_busy && !m_useable)
        reset();
    // reset() releases a kept reply without refreshing the ready state, so it is worked out again
    // before the send is refused.
    if (!m_ready)
        updateReady();
    if (!m_ready)
        return false;
    switch (m_requestType) {
    case Get:
        return get();
    case Post:
        return post(m_payload, m_contentType);
    case Head:
        return head();
    default:
        return false;
    }
}

bool Request::get()
{
    // The stored payload and content type are left out but not cleared.
    return send(Get, QByteArray(), QString());
}

bool Request::post(const QJsonValue &value)
{
    // Accepts objects and arrays; a string, number, bool or null returns false before any state
    // changes.
    QByteArray data;
    if (value.isObject())
        data = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        data = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        return false;
    return post(data, QStringLiteral("application/json"));
}

bool Request::post(const QByteArray &data, const QString &contentType)
{
    return send(Post, data, contentType);
}

bool Request::head()
{
    return send(Head, QByteArray(), QString());
}

bool Request::send(RequestType type, const QByteArray &data, const QString &contentType)
{
    // Repeated from request() because get(), post() and head() can be called directly.
    if (!m_busy && !m_useable) {
        reset();
        updateReady();
    }
    if (!m_ready || !m_network)
        return false;
    // Sending again ends the wait of a request that a handler had parked.
    m_parked = false;
    setBusy(true);
    setStatus(Busy);
    // Must be settled before the hooks run: OAuthReplyFactory::create() chooses its call by
    // requestType(). So get() on a Post request also changes the stored type.
    if (m_requestType != type) {
        m_requestType = type;
        emit typeChanged();
    }

    QNetworkRequest networkRequest;
    if (!setupRequest(m_url, contentType, &networkRequest)) {
        abandonSend();
        return false;
    }
    // Runs after setupRequest(), so that headers and redirect attributes added there are taken
    // into account.
    guardRedirects(&networkRequest);

    QNetworkReply *reply = nullptr;
    if (m_factory) {
        reply = type == Post ? m_factory->create(this, &networkRequest, data) : m_factory->create(this, &networkRequest);
    } else {
        switch (type) {
        case Get: reply = m_network->get(networkRequest); break;
        case Post: reply = m_network->post(networkRequest, data); break;
        case Head: reply = m_network->head(networkRequest); break;
        default: break;
        }
    }
    // A factory refuses a send by returning null.
    if (!reply) {
        abandonSend();
        return false;
    }
    if (!redirectsGuarded(reply)) {
        // Ended before any answer can arrive, so no redirect is followed; the outcome comes on
        // the next turn of the event loop, as for any send.
        qWarning().noquote() << "Request" << m_name
                             << "with credentials ended: its access manager follows redirects to any origin";
        reply->abort();
        reply->deleteLater();
        // setReply() was not reached, so the request stays busy without a reply until the queued
        // call ends it. The condition there skips a request that has meanwhile ended, been parked
        // or received a reply.
        setRequestError(CouldNotFollowRedirect);
        QMetaObject::invokeMethod(this, [this] {
            if (m_busy && !m_reply && !m_parked)
                failRequest();
        }, Qt::QueuedConnection);
        return true;
    }
    setReply(reply);
    // setReply() calls the virtual onReplyChanged(), where a subclass may already have dropped the
    // reply, so the member is read again.
    return m_reply != nullptr;
}

// A send that a hook refused leaves the request idle and sendable.
void Request::abandonSend()
{
    // No failed() or done() follows; the caller learns of the refusal from the false result. Idle
    // comes first, so slots of busyChanged() already find the request useable.
    setStatus(Idle);
    setBusy(false);
}

void Request::guardRedirects(QNetworkRequest *networkRequest)
{
    // With an Authorization header, NoLessSafeRedirectPolicy is narrowed to
    // SameOriginRedirectPolicy. UserVerifiedRedirectPolicy stays, and onReplyRedirected() compares
    // the origins instead. Any entry in m_header counts as a credential whatever its name, since a
    // key may travel under a custom one.
    QNetworkRequest::RedirectPolicy policy = appliedPolicy(
        *networkRequest, m_network ? m_network->redirectPolicy() : QNetworkRequest::ManualRedirectPolicy);

    // Credentials never travel to another origin: a followed redirect must stay on the request's own.
    const bool credentials = carriesCredentials(*networkRequest) || !m_header.isEmpty();
    m_sameOriginOnly = credentials && policy != QNetworkRequest::ManualRedirectPolicy;
    if (m_sameOriginOnly && policy == QNetworkRequest::NoLessSafeRedirectPolicy)
        policy = QNetworkRequest::SameOriginRedirectPolicy;
    // Stated explicitly, so that a manager which switches redirects on for the requests it is
    // given cannot widen it: the policy attribute outranks the follow-redirects attribute.
    if (credentials)
        networkRequest->setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    // Kept for onReplyRedirected(), which has to know whether Qt is waiting for a decision.
    m_sendPolicy = policy;
}

// What counts is the request the reply carries, after the manager (or a reply factory) had it.
bool Request::redirectsGuarded(const QNetworkReply *reply)
{
    const QNetworkRequest sent = reply->request();
    if (!carriesCredentials(sent) && m_header.isEmpty())
        return true;
    // If the reply's request has credentials and FollowRedirectsAttribute set to true but no
    // policy attribute, this gives NoLessSafeRedirectPolicy, and send() ends the reply.
    const QNetworkRequest::RedirectPolicy policy = appliedPolicy(sent, QNetworkRequest::ManualRedirectPolicy);
    if (policy == QNetworkRequest::NoLessSafeRedirectPolicy)
        return false;
    // The manager or factory may have changed the policy that guardRedirects() stated, so later
    // decisions go by the one the reply carries.
    m_sendPolicy = policy;
    m_sameOriginOnly = policy != QNetworkRequest::ManualRedirectPolicy;
    return true;
}

bool Request::setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest)
{
    if (!networkRequest)
        return false;
    networkRequest->setUrl(url);
    if (!contentType.isEmpty())
        networkRequest->setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The settings object replaces the default set-up below: cache, cookies, user agent and
    // m_header are not applied here when one is attached. The content type is already in place by
    // then.
    if (m_settings)
        return m_settings->setupRequest(this, networkRequest, nullptr);
    return setupRequest(networkRequest);
}

bool Request::setupRequest(QNetworkRequest *networkRequest)
{
    if (!networkRequest)
        return false;
    if (m_cache) {
        networkRequest->setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        networkRequest->setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    } else {
        networkRequest->setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest->setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    // Manual keeps the manager's cookie jar out of both directions: its cookies are not sent and
    // received ones are not stored.
    const QNetworkRequest::LoadControl cookies = m_cookies ? QNetworkRequest::Automatic : QNetworkRequest::Manual;
    networkRequest->setAttribute(QNetworkRequest::CookieLoadControlAttribute, cookies);
    networkRequest->setAttribute(QNetworkRequest::CookieSaveControlAttribute, cookies);
    // ManualRedirectPolicy is not written to the request, so in that case the manager's own policy
    // applies, as appliedPolicy() works out.
    if (m_redirects != QNetworkRequest::ManualRedirectPolicy)
        networkRequest->setAttribute(QNetworkRequest::RedirectPolicyAttribute, m_redirects);
    networkRequest->setPriority(m_background ? QNetworkRequest::LowPriority : QNetworkRequest::HighPriority);
    networkRequest->setAttribute(QNetworkRequest::BackgroundRequestAttribute, m_background);
    if (!m_useragent.isEmpty())
        networkRequest->setHeader(QNetworkRequest::UserAgentHeader, m_useragent);
    // Comes last, so an entry such as User-Agent or Content-Type replaces the value set above.
    for (auto it = m_header.constBegin(); it != m_header.constEnd(); ++it)
        networkRequest->setRawHeader(it.key(), it.value());
    return true;
}

// ---- the reply ----

void Request::setReply(QNetworkReply *reply)
{
    if (m_reply == reply)
        return;
    // The old reply may be in the middle of its own signal, hence deleteLater(). One that was
    // given another parent belongs to that parent and is left alone.
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        if (m_reply->parent() == this)
            m_reply->deleteLater();
    }
    m_reply = reply;
    // The counts belong to one reply; -1 stands for an unknown length and switches off the
    // completeness check in onReplyFinished().
    m_received = 0;
    m_expected = -1;
    if (reply) {
        reply->setParent(this);
        connect(reply, &QNetworkReply::finished, this, &Request::replyFinished);
        // Connected even when updateProgress is off, because onReplyFinished() needs the byte
        // counts to detect a truncated body.
        connect(reply, &QNetworkReply::downloadProgress, this, &Request::replyReceived);
    }
    watchTransfer(reply);
    onReplyChanged();
    updateReady();
}

void Request::setTransferTimeout(int milliseconds)
{
    if (m_transferTimeout == milliseconds)
        return;
    // Changing from 0 to a limit during a send starts nothing, since no timer is active; the limit
    // then applies from the next reply.
    m_transferTimeout = milliseconds;
    // A send under way waits by the new limit from now on.
    if (m_transferTimer && m_transferTimer->isActive()) {
        if (milliseconds > 0)
            m_transferTimer->start(milliseconds);
        else
            m_transferTimer->stop();
    }
    emit transferTimeoutChanged();
}

void Request::watchTransfer(QNetworkReply *reply)
{
    // Cleared for each reply, or a timeout of the last send would be reported for this one. A
    // limit of zero or less means no watch, and a finished reply has nothing left to wait for.
    m_timedOut = false;
    if (!reply || m_transferTimeout <= 0 || reply->isFinished()) {
        if (m_transferTimer)
            m_transferTimer->stop();
        return;
    }
    if (!m_transferTimer) {
        m_transferTimer = new QTimer(this);
        m_transferTimer->setSingleShot(true);
        m_transferTimer->setTimerType(Qt::PreciseTimer);
        connect(m_transferTimer, &QTimer::timeout, this, &Request::onTransferStalled);
    }
    // The limit measures silence and not the total time: with 30000 ms, a download that delivers a
    // part every 20 seconds does not time out.
    m_transferTimer->setInterval(m_transferTimeout);
    // Every sign of life restarts the wait: headers, each part of the body, each part sent.
    const auto alive = [this, reply] {
        if (reply == m_reply && m_transferTimer)
            m_transferTimer->start();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, alive);
    connect(reply, &QNetworkReply::downloadProgress, this, alive);
    connect(reply, &QNetworkReply::uploadProgress, this, alive);
    m_transferTimer->start();
}

void Request::onTransferStalled()
{
    if (!m_reply || m_reply->isFinished())
        return;
    qWarning().noquote() << "Request" << m_name << "received nothing for" << m_transferTimeout << "ms; ended";
    // Neither mark is set, so checkRequestFailed() treats the end as a network failure and not as
    // an abort by the caller.
    m_timedOut = true;
    // The reply finishes inside abort(); the finish step reports TimeoutError.
    m_reply->abort();
}

void Request::onReplyChanged()
{
    // Also called after the reply has been dropped, so overrides must expect a null reply.
    if (!m_reply)
        return;
    connect(m_reply, &QNetworkReply::redirected, this, &Request::replyRedirected, Qt::UniqueConnection);
    if (m_updateProgress)
        connect(m_reply, &QNetworkReply::downloadProgress, this, &Request::replyProgressChanged, Qt::UniqueConnection);
}

void Request::replyFinished()
{
    // Ignores a signal from a reply that is no longer the current one; a direct call has no sender
    // and passes. The three slots below use the same test.
    if (sender() && sender() != m_reply)
        return;
    onReplyFinished();
}

void Request::replyProgressChanged(qint64 received, qint64 total)
{
    if (sender() && sender() != m_reply)
        return;
    onProgressChanged(received, total);
}

void Request::replyReceived(qint64 received, qint64 total)
{
    if (sender() && sender() != m_reply)
        return;
    m_received = received;
    m_expected = total;
}

void Request::replyRedirected(const QUrl &url)
{
    if (sender() && sender() != m_reply)
        return;
    onReplyRedirected(url);
}

void Request::onProgressChanged(qint64 received, qint64 total)
{
    // Qt reports -1 for an unknown length, and zero would divide by zero; the progress then stays
    // where it was. Otherwise the percentage is cut to a whole number: 999 of 1000 bytes give 99.
    if (total <= 0)
        return;
    setProgress(static_cast<int>(static_cast<double>(received) / static_cast<double>(total) * 100.0));
}

void Request::onReplyRedirected(const QUrl &url)
{
    // Under the other policies Qt follows or refuses by itself and needs no answer from here.
    if (m_sendPolicy != QNetworkRequest::UserVerifiedRedirectPolicy || !url.isValid())
        return;
    // The target is compared with m_url, the address first asked for, and not with the previous
    // hop.
    if ((m_sameOriginOnly && !sameOrigin(url, m_url)) || !allowRedirect()) {
        // Set before fail(), because the reply finishes inside it. checkRequestFailed() returns on
        // the failure mark first and so keeps this error.
        setRequestError(CouldNotFollowRedirect);
        fail();
    }
}

bool Request::allowRedirect()
{
    if (!m_reply)
        return false;
    // Under UserVerifiedRedirectPolicy, Qt follows the redirect only once this signal is emitted.
    emit m_reply->redirectAllowed();
    return true;
}

// Turns the raw end of a transfer into stored results. If 1000 bytes were announced and 600
// arrived without an error, the result becomes RemoteHostClosedError. HEAD answers and the codes
// 204 and 304 are exempt, because they have no body even when a length is given.
void Request::onReplyFinished()
{
    if (m_transferTimer)
        m_transferTimer->stop();
    // From here on abort() returns false for this send, so a slot of the signals below cannot end
    // it a second time.
    setStatus(AboutToFinish);
    setProgress(100);
    QNetworkReply *reply = m_reply;
    const int statusCode = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    QNetworkReply::NetworkError error = reply ? reply->error() : QNetworkReply::NoError;
    // The abort in onTransferStalled() leaves a cancel error on the reply, which would hide the
    // real cause.
    if (m_timedOut)
        error = QNetworkReply::TimeoutError;
    // The connection closed before the announced body was complete: never a whole answer.
    if (error == QNetworkReply::NoError && m_expected > 0 && m_received < m_expected
        && reply->operation() != QNetworkAccessManager::HeadOperation && statusCode != 204 && statusCode != 304)
        error = QNetworkReply::RemoteHostClosedError;
    // Code, error and response must all be stored before onDone(), since the handler and the
    // checks read them.
    setStatusCode(statusCode);
    setNetworkError(error);
    // Takes just what is still unread; bytes that a subclass read while they arrived are not in
    // the response.
    m_response = reply && reply->isOpen() && reply->bytesAvailable() > 0 ? reply->readAll() : QByteArray();
    onDone();
}

void Request::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cutting the connections first keeps late signals of the old reply away. Telling
    // onReplyChanged() is left to the callers.
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;
    if (m_transferTimer)
        m_transferTimer->stop();
    if (reply->parent() == this)
        reply->deleteLater();
}

void Request::releaseReply()
{
    if (!m_reply)
        return;
    dropReply();
    onReplyChanged();
}

// ---- the outcome ----

void Request::onDone()
{
    // On true the handler's choice has been carried out already, or the request is parked and no
    // outcome is due yet.
    if (checkRequestHandler())
        return;
    // Comes before the outcome, so slots of finished(), failed() and aborted() find the request no
    // longer busy.
    finishRequest();
    // Failure is tested before abort because fail() works through abort() and leaves both marks
    // set.
    if (checkRequestFailed())
        onFailed();
    else if (checkRequestAborted())
        onAborted();
    else
        onFinished();
    cleanupRequest();
    emit done();
}

bool Request::checkRequestHandler()
{
    if (!m_handler)
        return false;
    switch (m_handler->handle(this, m_failureMark, m_abortedMark)) {
    case RequestErrorHandler::None:
        return false;
    case RequestErrorHandler::Failed:
        finishRequest();
        onFailed();
        emit done();
        return true;
    case RequestErrorHandler::Aborted:
        finishRequest();
        onAborted();
        emit done();
        return true;
    case RequestErrorHandler::Finished:
        finishRequest();
        onFinished();
        emit done();
        return true;
    case RequestErrorHandler::Handled:
        // No outcome signal or done() goes out for a parked request until it is sent again or
        // ended.
        m_parked = true;
        return true;
    }
    return false;
}

bool Request::checkRequestFailed()
{
    if (m_failureMark)
        return true;
    // Our own abort after the server said 200 is an abort; every other network error is a failure,
    // a body cut short after 200 among them.
    const bool ownAbortAfterOk =
        m_abortedMark && m_statusCode == 200 && m_networkError == QNetworkReply::OperationCanceledError;
    // An abort() after a 200 header is not counted as an error here. One made before any header
    // arrived has status 0 and ends as a failure with NetworkOrStatusCode.
    if (!ownAbortAfterOk && isError(m_networkError, m_statusCode)) {
        setRequestError(NetworkOrStatusCode);
        return true;
    }
    if (m_responseRequired && m_response.isEmpty()) {
        setRequestError(NoResponse);
        return true;
    }
    return false;
}

bool Request::checkRequestAborted()
{
    return m_abortedMark;
}

bool Request::isError(QNetworkReply::NetworkError networkError, int) const
{
    // The status code is not consulted, because Qt already reports HTTP errors such as 404 as
    // network errors.
    return networkError != QNetworkReply::NoError;
}

void Request::finishRequest()
{
    m_parked = false;
    setBusy(false);
    if (!m_keepReply && m_reply) {
        dropReply();
        onReplyChanged();
        // setBusy() worked out the ready state while the reply was still attached, so it has to be
        // refreshed.
        updateReady();
    }
}

void Request::failRequest()
{
    // Neither the handler nor the checks are asked, so requestError stays as the caller left it.
    // This suits a parked request and the send that was ended without a reply.
    finishRequest();
    onFailed();
    cleanupRequest();
    emit done();
}

void Request::cleanupRequest()
{
    // Runs after the outcome signal and before done(): slots of finished() can still read the
    // response, slots of done() no longer can when it is not kept.
    if (!m_keepResponse)
        m_response.clear();
    if (!m_keepPayload)
        m_payload.clear();
}

void Request::onFinished()
{
    // The status changes before the signal, so slots read the final one. Overrides that judge the
    // answer, as in JSONRequest, call this for a success and onFailed() otherwise.
    setStatus(Finished);
    emit finished();
}

void Request::onFailed()
{
    setStatus(Failed);
    emit failed();
}

void Request::onAborted()
{
    setStatus(Aborted);
    emit aborted();
}

// ---- abort, fail, reset ----

bool Request::abort()
{
    if (m_parked && !m_abortedMark) {
        endParked();
        return true;
    }
    if (!m_busy || m_status == AboutToFinish || isAborted() || !m_reply)
        return false;
    // The reply finishes inside its abort(), so the mark has to be there already for
    // checkRequestAborted(), and the outcome signals have gone out by the time this returns.
    m_abortedMark = true;
    updateUseable();
    m_reply->abort();
    return true;
}

// A request that a handler took over has no reply to abort: end it here with the answer it had.
void Request::endParked()
{
    // The stored answer still decides: a request parked on a 401 has a network error and ends with
    // failed(), while one parked without an error ends with aborted().
    m_abortedMark = true;
    updateUseable();
    finishRequest();
    if (checkRequestFailed())
        onFailed();
    else if (checkRequestAborted())
        onAborted();
    else
        onFinished();
    cleanupRequest();
    emit done();
}

bool Request::fail()
{
    // The mark must be set before the reply is aborted: the reply finishes inside abort().
    const bool marked = m_failureMark;
    m_failureMark = true;
    if (abort())
        return true;
    // Nothing was there to end, so the old mark is restored; otherwise it would turn a later
    // answer into a failure.
    m_failureMark = marked;
    return false;
}

bool Request::reset()
{
    // Clears the results of a send but keeps URL, payload and headers; resetAll() clears those
    // too.
    if (m_busy)
        return false;
    // The marks go first, because setStatus() derives the useable state from them. The separate
    // updateUseable() is needed when the status was Idle already.
    m_abortedMark = false;
    m_failureMark = false;
    m_parked = false;
    setStatus(Idle);
    updateUseable();
    setProgress(0);
    setRequestError(NoError);
    setNetworkError(QNetworkReply::NoError);
    setStatusCode(0);
    setErrorMessage(QString());
    setCustomError(0);
    m_response.clear();
    releaseReply();
    return true;
}

} // namespace SimpleNet
