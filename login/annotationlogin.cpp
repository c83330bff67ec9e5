/*
 * Signs one product in at the annotation service in three steps, each started by the one before.
 * load() reads the product's XML file, requestBridgeCookie() fetches a session id, and login()
 * posts both together with the Basic credentials. The two requests are asynchronous:
 * onBridgeDone() stores the session id as login token and calls login(), and onLoginDone() turns
 * the answer into success() or error(). autoLoad() starts the chain by itself once per object; a
 * caller may also start with login(), which catches up on whatever step has not been done yet.
 */
#include "annotationlogin.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "networkstatus.h"
#include "paths.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QQmlEngine>

namespace ZelkoApp {

namespace {

// Takes the URL by value, so the configured member keeps its own path and only the copy is
// changed.
QUrl withPath(QUrl url, const QString &path)
{
    url.setPath(path);
    return url;
}

// A JSON value as text; a number gives its digits (17 gives "17").
QString text(const QJsonValue &value)
{
    return value.toVariant().toString();
}

} // namespace

AnnotationLogin::AnnotationLogin(QObject *parent)
    : QObject(parent)
{
    const QString userKey = QStringLiteral("annotationBasicAuthUser");
    const QString passwordKey = QStringLiteral("annotationBasicAuthPassword");
    // The shared settings win; without them a temporary base configuration supplies the same five
    // values. They are copied here once, and only the bridge URL is read again later.
    if (const ApplicationSettings *settings = ApplicationSettings::instance()) {
        m_annotationUrl = settings->annotationUrl();
        m_basicAuthUser = settings->getApi(userKey);
        m_basicAuthPassword = settings->getApi(passwordKey);
        m_bridgeUrl = settings->bridgeUrl();
        m_userAgent = settings->useragent();
    } else {
        const ApplicationSettingsBase configuration;
        m_annotationUrl = configuration.annotationUrl();
        m_basicAuthUser = configuration.getApi(userKey);
        m_basicAuthPassword = configuration.getApi(passwordKey);
        m_bridgeUrl = configuration.bridgeUrl();
        m_userAgent = configuration.useragent();
    }
}

AnnotationLogin::~AnnotationLogin() = default;

void AnnotationLogin::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    autoLoad();
}

void AnnotationLogin::init() { autoLoad(); }

void AnnotationLogin::onActiveChanged() { autoLoad(); }

// Runs once per object: the attempt counts even when load() fails, so later calls do nothing.
// While inactive it returns without using up that attempt.
void AnnotationLogin::autoLoad()
{
    if (!m_active || m_initialised)
        return;
    // m_active is tested again because load() emits signals, and a handler may have switched the
    // object off meanwhile.
    if (load() && m_annoconnectPossible && m_active)
        requestBridgeCookie();
    m_initialised = true;
}

void AnnotationLogin::setKivoId(const QString &kivoId)
{
    if (m_kivoId == kivoId)
        return;
    m_kivoId = kivoId;
    emit kivoIdChanged();
}

QObject *AnnotationLogin::status() const { return m_status.data(); }

void AnnotationLogin::setStatus(QObject *status)
{
    // An object of another type casts to null and is treated like no status at all.
    auto *networkStatus = qobject_cast<Tamo::MobileComponents::NetworkStatus *>(status);
    if (m_status == networkStatus)
        return;
    m_status = networkStatus;
    emit statusChanged();
}

void AnnotationLogin::setNetwork(QNetworkAccessManager *network) { m_network = network; }

void AnnotationLogin::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AnnotationLogin::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

// Without a status object, or after it has been destroyed, the login counts as offline.
bool AnnotationLogin::isOnline() const
{
    return m_status && m_status.data()->online();
}

bool AnnotationLogin::mayConnect() const
{
    return m_active && isOnline();
}

void AnnotationLogin::classBegin() {}

void AnnotationLogin::componentComplete()
{
    // A network manager set beforehand is kept; the one of the QML engine is only the fallback. An
    // object created outside QML has no engine and must be given its manager through setNetwork().
    if (!m_network) {
        if (QQmlEngine *engine = qmlEngine(this))
            m_network = engine->networkAccessManager();
    }
    // This load leaves m_initialised alone, so a later init() still loads again and can ask the
    // bridge.
    if (mayConnect())
        load();
}

QString AnnotationLogin::descriptionFile() const
{
    return QStringLiteral("%1/produkt.xml").arg(Paths::kivo(m_kivoId));
}

// Every check comes before the first assignment, so a failed load keeps the earlier data and the
// loaded flag. It reads the file synchronously and needs neither the network nor an active object.
bool AnnotationLogin::load()
{
    if (m_kivoId.isEmpty()) {
        qWarning("AnnotationLogin can't load without kivo id");
        return false;
    }
    // The id names the product's folder: one plain path segment only.
    if (!Paths::isSafeSegment(m_kivoId)) {
        qWarning() << "AnnotationLogin kivo id is no folder name:" << m_kivoId;
        return false;
    }
    const QString path = descriptionFile();
    if (!QFileInfo::exists(path)) {
        qWarning() << "AnnotationLogin product info not found" << path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("AnnotationLogin couldn't open file");
        return false;
    }
    QDomDocument document;
    if (!document.setContent(&file)) {
        qCritical() << "AnnotationLogin couldn't load document" << path << m_kivoId;
        return false;
    }
    const QDomElement root = document.documentElement();
    // The search covers all levels below the root and takes the first match. With no match item(0)
    // is a null node, which the next test catches.
    const QDomElement block = root.elementsByTagName(QStringLiteral("annotation_server")).item(0).toElement();
    if (block.isNull()) {
        qWarning() << "AnnotationLogin no server in product info" << m_kivoId;
        return false;
    }
    // Looks at direct children only; a missing one gives an empty text and does not fail the load.
    const auto child = [&block](const char *name) { return block.firstChildElement(QLatin1String(name)).text(); };
    m_version = child("version");
    m_serviceId = child("service_id");
    m_serviceKey = child("service_key");
    m_bookshelfId = child("bookshelf_id");
    m_mandantId = child("mandant_id");
    // A missing block or element ends up as false here, since null elements yield empty text;
    // nothing but the exact text "true" allows the connection.
    const QDomElement options = root.elementsByTagName(QStringLiteral("protect_options")).item(0).toElement();
    m_annoconnectPossible =
        options.firstChildElement(QStringLiteral("annoconnect_possible")).text() == QLatin1String("true");
    // The fields are filled before either signal goes out, so handlers read the new values. A
    // repeated load emits dataChanged() again, but not loadedChanged().
    setLoaded(true);
    emit dataChanged();
    return true;
}

// Returns true only if the POST was started; the outcome then arrives through success() or
// error(). False does not always mean the end: without a token the bridge is asked first, and
// onBridgeDone() calls this method again.
bool AnnotationLogin::login()
{
    if (m_busy)
        return false;
    if (!mayConnect())
        return false;
    if (!m_loaded) {
        qWarning("AnnotationLogin load before login required");
        if (!load())
            return false;
    }

    // Shared exit for a login that could not be sent. It always returns false, so callers can
    // return its result directly, and it emits error() only while online.
    const auto notStarted = [this] {
        qCritical("AnnotationLogin couldn't request login");
        if (isOnline())
            emit error(QStringLiteral("AL/LR: 0"), QStringLiteral("Invalid Login Token"));
        return false;
    };
    // Without both credentials no request of the login is sent.
    if (m_basicAuthUser.isEmpty() || m_basicAuthPassword.isEmpty()) {
        qWarning("AnnotationLogin needs the deployment settings annotationBasicAuthUser and "
                 "annotationBasicAuthPassword");
        return notStarted();
    }

    // Once a token is stored, later logins skip the bridge and go straight to the POST.
    if (m_loginToken.isEmpty()) {
        qWarning("AnnotationLogin can't login without login token");
        if (!requestBridgeCookie())
            emit error(QStringLiteral("401"), QStringLiteral("Missing bridge token"));
        return false;
    }

    auto *request = new SimpleNet::JSONRequest(this);
    // The global handler's settings would add the bearer token; its reply factory and 401 handler stay.
    request->setSettings(nullptr);
    request->setName(QStringLiteral("AnnotationLoginRequest"));
    request->setNetwork(m_network);
    request->setRequestType(SimpleNet::Request::Post);
    request->setResponseRequired(true);
    request->setKeepResponse(true);
    request->setUseragent(m_userAgent);
    request->setCookies(false);
    request->setCache(false);
    request->setUrl(withPath(m_annotationUrl, QStringLiteral("/annotation/rest/login")));
    // HTTP Basic credentials as UTF-8, whatever the locale.
    const QByteArray credentials = (m_basicAuthUser + QLatin1Char(':') + m_basicAuthPassword).toUtf8().toBase64();
    request->addHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credentials);

    QJsonObject body;
    body.insert(QStringLiteral("version"), m_version);
    body.insert(QStringLiteral("dienstId"), m_kivoId);
    body.insert(QStringLiteral("dienstPassword"), m_serviceKey);
    body.insert(QStringLiteral("loginToken"), m_loginToken);
    body.insert(QStringLiteral("bookshelfId"), m_bookshelfId);
    body.insert(QStringLiteral("mandant"), m_mandantId);

    // Stored before the request starts, because onLoginDone() accepts only the sender that matches
    // this pointer.
    m_loginRequest = request;
    connect(request, &SimpleNet::Request::done, this, &AnnotationLogin::onLoginDone);
    // A refused start is undone completely: the signal is cut off first so that onLoginDone()
    // can't run for it, and busy has not been set yet.
    if (!request->requestJson(body)) {
        disconnect(request, nullptr, this, nullptr);
        m_loginRequest = nullptr;
        request->deleteLater();
        return notStarted();
    }
    setBusy(true);
    return true;
}

// Tells two kinds of failure apart. A request that did not finish is reported as "AL/LR" with the
// HTTP status; an answer other than "success" is reported as "AL/L" with the service's own code,
// so a messageCode of 17 gives "AL/L: 17". While offline, failures are only logged.
void AnnotationLogin::onLoginDone()
{
    setBusy(false);
    SimpleNet::JSONRequest *request = m_loginRequest;
    // sender() is set only while a signal is being delivered, so a direct call ends here, as does
    // a signal from a request that is no longer the current one.
    if (!request || sender() != request) {
        qCritical("Annologin Invalid Request on RequestDone!");
        return;
    }
    // Cleared, like the busy flag, before success() or error() goes out, so that a handler can
    // start the next login() from there.
    m_loginRequest = nullptr;
    if (request->hasFinished()) {
        const QJsonObject answer = request->document().object();
        if (answer.value(QStringLiteral("responseMessage")).toString() == QLatin1String("success")) {
            emit success(text(answer.value(QStringLiteral("userSSO"))), text(answer.value(QStringLiteral("userId"))));
        } else {
            const QString code = text(answer.value(QStringLiteral("messageCode")));
            const QString message = text(answer.value(QStringLiteral("errorMessage")));
            qCritical() << "AnnotationLogin login failed:" << code << message;
            if (isOnline())
                emit error(QStringLiteral("AL/L: %1").arg(code), message);
        }
    } else {
        qCritical() << "AnnotationLogin request failed:" << request->statusCode() << request->errorMessage();
        if (isOnline())
            emit error(QStringLiteral("AL/LR: %1").arg(request->statusCode()), request->errorMessage());
    }
    // Deletion has to wait for the event loop, since the request is still emitting done() at this
    // point.
    request->deleteLater();
}

// True means only that the request was started. It does not set busy.
bool AnnotationLogin::requestBridgeCookie()
{
    if (!mayConnect())
        return false;
    // The shared settings are asked anew each time, so a bridge URL changed since construction
    // takes effect; the stored one serves when there are no settings.
    QUrl bridge = m_bridgeUrl;
    if (const ApplicationSettings *settings = ApplicationSettings::instance())
        bridge = settings->bridgeUrl();
    auto *request = new BridgeRequest(m_network, this);
    request->setUseragent(m_userAgent);
    request->setUrl(withPath(bridge, QStringLiteral("/session")));
    // The lambda carries its own request, so no member has to track it. With this object as
    // context, the connection ends when the object is destroyed.
    connect(request, &SimpleNet::Request::done, this, [this, request] { onBridgeDone(request); });
    if (!request->request()) {
        disconnect(request, nullptr, this, nullptr);
        request->deleteLater();
        return false;
    }
    return true;
}

void AnnotationLogin::onBridgeDone(BridgeRequest *request)
{
    request->deleteLater();
    if (request->hasFinished()) {
        m_loginToken = request->cookie();
        // An empty token must not reach login(), which would ask the bridge again and could go
        // round without end.
        if (!m_loginToken.isEmpty())
            login();
        else
            emit error(QStringLiteral("401"), QStringLiteral("Missing bridge token"));
        return;
    }
    // A status of 0 ends with the log entry alone, without error(). A 503, for example, is
    // reported as "AL/B: 503".
    const int status = request->statusCode();
    qWarning() << "AnnotationLogin bridge request failed" << status << request->errorMessage();
    // An answer of the bridge that holds no usable session id: the same case as no session id at all.
    if (status >= 200 && status < 300 && request->requestError() == SimpleNet::Request::NoResponse)
        emit error(QStringLiteral("401"), QStringLiteral("Missing bridge token"));
    else if (status != 0)
        emit error(QStringLiteral("AL/B: %1").arg(status), request->errorMessage());
}

} // namespace ZelkoApp
