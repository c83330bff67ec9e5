/*
 * Signs a user in with the OAuth authorization-code flow and PKCE, and keeps the tokens in a
 * session file. login() first tries to restore that file and otherwise sends the browser to the
 * identity server, which calls back to a local listener. New tokens lead to onGranted(), which
 * loads the user from the ID token, marks the session validated and saves it. Other events can run
 * while files or requests are being handled, so m_session goes up when a session ends and results
 * begun under an older number are discarded. The busy, m_saving and m_loggingOut flags keep steps
 * from overlapping.
 */
#include "oauthlogin.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "networkstatus.h"
#include "request.h"
#include "secureio.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace ZelkoApp {

namespace {

// Both the endpoints and the expected issuer are built on this path, so a change here also changes
// which ID tokens are accepted.
const QString RealmPath = QStringLiteral("/auth/realms/ruv");

// Works on a copy, so the configured address stays as it is. setPath() replaces the whole path:
// scheme, host and port are kept, but a path in the base address is lost.
QUrl withPath(QUrl url, const QString &path)
{
    url.setPath(path);
    return url;
}

// Seconds since the epoch from a token's number claim, bounded so that converting and comparing
// it cannot overflow (a claim such as 17e18 is beyond 64 bits).
qint64 epochSeconds(const QJsonValue &value)
{
    constexpr double Bound = 4611686018427387904.0; // 2^62
    // A claim that is missing or not a number counts as 0, the start of 1970. A claim of 17e18 is
    // cut to 2^62.
    const double seconds = value.toDouble(0);
    // NaN compares false with both bounds, and converting it to an integer is undefined.
    if (std::isnan(seconds))
        return 0;
    return qint64(qBound(-Bound, seconds, Bound));
}

} // namespace

OAuthLogin::OAuthLogin(QObject *parent)
    : LoginMethod(parent)
{
    QUrl ssoUrl;
    // Without an ApplicationSettings instance the addresses come from the deployment settings, and
    // the user agent keeps its initial value.
    if (const ApplicationSettings *settings = ApplicationSettings::instance()) {
        m_identityServerUrl = settings->keycloakUrl();
        ssoUrl = settings->ssoUrl();
        m_userAgent = settings->useragent();
    } else {
        m_identityServerUrl = DeploymentSettings::current().keycloakHost;
        ssoUrl = DeploymentSettings::current().ssoHost;
    }
    m_logoutPageUrl = withPath(ssoUrl, QStringLiteral("/logout"));

    // The id is the low 32 bits of this object's address: 0x7f0012345678 gives 0x12345678. Errors
    // carry it so that the registry can find the messages added below.
    setErrorSourceId(int(quint32(quintptr(this))));
    ErrorSource source;
    source.id = errorSourceId();
    source.name = QStringLiteral("OAuthLogin");
    source.messages.insert(SaveUserError, {tr("Ein unbekannter Fehler ist aufgetreten."), tr("OA/SU: %1")});
    source.messages.insert(LoadFromTokenError, {tr("Bitte überprüfen Sie Ihre Internetverbindung."), tr("OA/LFT: %1")});
    source.messages.insert(LoginFailedError,
                           {tr("Anmeldung nicht möglich.<br>Bitte überprüfen Sie Ihre Internetverbindung."), tr("OA/L: %1")});
    source.messages.insert(HttpServerError, {tr("Ein unbekannter Fehler ist aufgetreten."), tr("OA/HS: %1")});
    if (ErrorHandler *registry = ErrorHandler::instance()) {
        registry->add(source);
        // QOverload picks the signal with three ints, because LoginMethod also has a getter named
        // error().
        connect(this, QOverload<int, int, int>::of(&LoginMethod::error), registry, &ErrorHandler::handle);
    }

    // Both objects must exist before the connections below, where preferences() is a sender.
    setUser(new User(this));
    setPreferences(new UserPreferences(this));

    m_flow = new OAuthFlow(this);
    m_flowNetwork = new OAuthFlowNetwork(this);
    m_flow->setNetworkAccessManager(m_flowNetwork);
    // Qt calls this function before it sends a request of the flow, which lets handleAuthRequest()
    // add the PKCE values.
    m_flow->setModifyParametersFunction(
        [this](QAbstractOAuth::Stage stage, QVariantMap *parameters) { handleAuthRequest(stage, parameters); });
    m_flow->setScope(scope());
    m_flow->setUserAgent(m_userAgent);

    m_settings = new OAuthRequestSettings(this);
    m_settings->setAuth(m_flow);
    m_factory = new OAuthLoginReplyFactory(this);
    m_factory->setAuth(m_flow);

    createVerifier();

    m_factory->setAuthUrl(endpoint(QStringLiteral("auth")));
    m_factory->setTokenUrl(endpoint(QStringLiteral("token")));
    m_factory->setClientId(clientId());

    m_permissionHandler = new OAuthPermissionErrorHandler(m_flow, this);
    m_globalHandler = new OAuthGlobalRequestHandler(this);
    m_globalHandler->setSettings(m_settings);
    m_globalHandler->setHandler(m_permissionHandler);

    connect(m_factory, &OAuthLoginReplyFactory::error, this, &OAuthLogin::onFactoryError);
    connect(m_factory->handler(), &SimpleNet::OAuthHttpServerReplyHandler::answerHandled, this,
            &OAuthLogin::onTokenAnswerHandled);
    connect(preferences(), &UserPreferences::dirtyChanged, this, &OAuthLogin::onPreferencesDirty);
    // grant() opens no browser itself. The flow hands out the address, and whoever listens to
    // browser() has to open it.
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, &LoginMethod::browser);
    connect(m_flow, &QAbstractOAuth::granted, this, &OAuthLogin::onGranted);
    connect(m_flow, &QAbstractOAuth2::error, this, &OAuthLogin::onFlowError);
    connect(m_flow, &QAbstractOAuth::tokenChanged, this, &OAuthLogin::onTokenChanged);
}

OAuthLogin::~OAuthLogin()
{
    // The id comes from this object's address, which a later object may get, so the entry must not
    // stay in the registry.
    if (ErrorHandler *registry = ErrorHandler::instance())
        registry->remove(errorSourceId());
}

QString OAuthLogin::verifierAlphabet()
{
    // These 66 characters are the ones PKCE allows in a verifier; none of them needs
    // percent-encoding.
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
}

// For "token" the path becomes the realm path followed by /protocol/openid-connect/token.
QUrl OAuthLogin::endpoint(const QString &name) const
{
    return withPath(m_identityServerUrl, RealmPath + QStringLiteral("/protocol/openid-connect/") + name);
}

// acceptIdToken() compares this text exactly with the "iss" claim, so even an added slash at the
// end would make it refuse the ID token.
QString OAuthLogin::issuer() const
{
    return withPath(m_identityServerUrl, RealmPath).toString();
}

// ---- PKCE and the flow's parameters ----

QString OAuthLogin::randomText(int length)
{
    static const QString alphabet = verifierAlphabet();
    QRandomGenerator *random = QRandomGenerator::system();
    QString text;
    text.reserve(length);
    // Scales a 32-bit random number to an index by multiplying and keeping the upper half:
    // 0x80000000 * 66 >> 32 is 33, the letter h. The largest number gives 65, the last character,
    // so the index cannot run past the end.
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(int((quint64(random->generate()) * quint64(alphabet.size())) >> 32)));
    return text;
}

// Verifier and challenge belong together and are replaced together. The challenge is the SHA-256
// of the verifier in base64url: 32 bytes give 43 characters once the padding is left off.
void OAuthLogin::createVerifier()
{
    m_verifier = randomText(VerifierLength);
    m_challenge = QString::fromLatin1(QCryptographicHash::hash(m_verifier.toUtf8(), QCryptographicHash::Sha256)
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void OAuthLogin::handleAuthRequest(QAbstractOAuth::Stage stage, QVariantMap *parameters)
{
    if (!parameters)
        return;
    // No client secret is sent; the code verifier shows instead that the token request comes from
    // the one who started the authorization.
    parameters->remove(QStringLiteral("client_secret"));
    switch (stage) {
    case QAbstractOAuth::Stage::RequestingAuthorization:
        // A new pair for this authorization. The verifier must then stay unchanged until the code
        // is exchanged, or the server will refuse it.
        createVerifier();
        parameters->insert(QStringLiteral("code_challenge"), m_challenge);
        parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        break;
    case QAbstractOAuth::Stage::RequestingAccessToken:
        if (m_verifier.isEmpty())
            qCritical("OAuthLogin no verifier set");
        parameters->insert(QStringLiteral("code_verifier"), m_verifier);
        break;
    case QAbstractOAuth::Stage::RefreshingAccessToken:
        // The client id tells the server whose refresh token this is, since no secret identifies
        // the client.
        if (!parameters->contains(QStringLiteral("client_id")))
            parameters->insert(QStringLiteral("client_id"), m_factory->clientId());
        break;
    default:
        break;
    }
}

// ---- login, update, logout ----

bool OAuthLogin::login(const QVariantMap &)
{
    if (busy())
        return false;
    // True means that a restore has succeeded or is waiting for its refresh, so no browser is
    // needed; loggedIn may follow later.
    if (loadUser())
        return true;
    if (!isOnline()) {
        setBusy(false);
        return false;
    }
    return startAuthorization();
}

bool OAuthLogin::startAuthorization()
{
    if (!m_factory->isListening()) {
        // Port 0 lets the system choose a free port, and the loopback address keeps the listener
        // unreachable from other machines.
        if (!m_factory->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
            onError(HttpServerError, ListenError);
            return false;
        }
        if (!m_factory->isListening()) {
            onError(HttpServerError, NotListeningError);
            return false;
        }
    }
    // A fresh state for every authorization request; the flow checks it on the callback. The
    // flow takes the scope of each token answer as its own: ask for the full one every time.
    m_flow->setState(randomText(43));
    m_flow->setScope(scope());
    m_flow->grant();
    // Remembered because onGranted() closes the listener, and update() and the runtime token
    // request open it again on the same port.
    m_listenerPort = m_factory->port();
    return true;
}

bool OAuthLogin::listenAgain(quint16 port)
{
    if (!m_factory->listen(QHostAddress(QStringLiteral("127.0.0.1")), port)) {
        onError(HttpServerError, ListenError);
        return false;
    }
    if (!m_factory->isListening()) {
        onError(HttpServerError, NotListeningError);
        return false;
    }
    return true;
}

void OAuthLogin::update()
{
    // Port 0 means that no authorization has been started yet, so there is no listener to restore.
    if (!m_factory || m_listenerPort == 0)
        return;
    // The old socket has to be closed first, since the same port is bound again. A login page
    // opened earlier can then still reach the callback.
    if (m_factory->isListening())
        m_factory->stopListen();
    listenAgain(m_listenerPort);
}

void OAuthLogin::endSessionWork()
{
    // Token requests under way belong to the ending session: their answers must not arrive.
    m_flowNetwork->dropPending();
    m_flow->stopWaiting();
    if (m_pendingContinuation) {
        // Otherwise a grant that waited for busy to end would run onGranted() for a session that
        // is over.
        disconnect(m_pendingContinuation);
        m_pendingContinuation = QMetaObject::Connection();
    }
}

bool OAuthLogin::logout()
{
    if (busy())
        qCritical("OAuthLogin logging out while busy!");
    // Raised before anything else, so that a save, a file read or a validation still under way
    // sees that its session has ended.
    ++m_session;
    endSessionWork();

    if (isOnline()) {
        auto *request = new SimpleNet::Request(this);
        request->setNetwork(network());
        request->setKeepResponse(true);
        request->setRequestType(SimpleNet::Request::Post);
        request->setContentType(QStringLiteral("application/x-www-form-urlencoded"));
        request->setFactory(nullptr);
        const QUrl url = endpoint(QStringLiteral("logout"));
        if (!m_flow->token().isEmpty() && OAuthRequestSettings::mayCarryToken(url))
            request->addBearerAuth(m_flow->token());
        request->setUrl(url);
        // The values are percent-encoded because a character such as & or + has its own meaning in
        // a form body: "a+b" is sent as "a%2Bb".
        const QByteArray body = "client_id=" + QUrl::toPercentEncoding(m_factory->clientId())
            + "&refresh_token=" + QUrl::toPercentEncoding(m_flow->refreshToken())
            + "&token_type_hint=refresh_token";
        request->setPayload(body);
        // Runs whether the server accepted the logout or not: the local session ends either way.
        // The flags are reset before clearUser() emits loggedOut, so a listener finds the object
        // idle and can log in again.
        connect(request, &SimpleNet::Request::done, this, [this, request] {
            m_loggingOut = false;
            setBusy(false);
            clearUser();
            request->deleteLater();
        });
        if (request->request()) {
            // Until the answer comes, this flag makes onGranted() drop late tokens.
            m_loggingOut = true;
            setBusy(true);
            return true;
        }
        // The request did not start, so its handler is cut off and the local clean-up below takes
        // its place.
        disconnect(request, nullptr, this, nullptr);
        request->deleteLater();
    }
    clearUser();
    return true;
}

// ---- the granted step and the flow's signals ----

void OAuthLogin::onGranted()
{
    // Reached again through busyChanged, or by another grant while one was waiting. Removing the
    // link here keeps at most one continuation alive.
    if (m_pendingContinuation) {
        disconnect(m_pendingContinuation);
        m_pendingContinuation = QMetaObject::Connection();
        qWarning("OAuthLogin continue login");
    }
    if (m_loggingOut) {
        // The session is ending; an answer that arrives now cannot bring it back.
        qWarning("OAuthLogin token answer during logout dropped");
        return;
    }
    if (busy()) {
        qWarning("OAuthLogin already busy – waiting");
        // Validation or another step is still running. The next busyChanged enters this method
        // again, which checks the flag anew.
        m_pendingContinuation = connect(this, &LoginMethod::busyChanged, this, &OAuthLogin::onGranted);
        return;
    }
    // Tokens that name no acceptable user end the session, on the server too when it can be
    // reached.
    if (!loadFromToken()) {
        logout();
        return;
    }
    // Must come before saveUser(), which refuses to write while nobody is logged in.
    setState(Validated);
    // A refresh made for a product page is not a new login; its result is reported at the end of
    // this method instead.
    if (!m_runtimeRequestPending)
        emit loggedIn();
    if (!saveUser())
        qCritical("OAuthLogin couldn't save user!");
    // The callback has done its work, so the local port is closed until a later request needs it.
    m_factory->stopListen();
    if (m_factory->isListening())
        onError(HttpServerError, StopListenError);
    if (m_runtimeRequestPending) {
        // Cleared before the signal, so that a receiver may ask for another token at once.
        m_runtimeRequestPending = false;
        emit zelkoRuntimeAccessTokenReady(credentials().value(QStringLiteral("access_token")).toString(),
                                          QStringLiteral("200 OK"));
    }
}

void OAuthLogin::onFlowError(const QString &error, const QString &errorDescription, const QUrl &uri)
{
    // The flow reports an error callback before it checks the state: one that does not answer the
    // current authorization request is not the identity server's and is ignored.
    if (m_factory->lastCallback().value(QStringLiteral("state")).toString() != m_flow->state()) {
        qWarning("OAuthLogin error callback with a foreign state ignored");
        return;
    }
    if (m_runtimeRequestPending) {
        m_runtimeRequestPending = false;
        emit zelkoRuntimeAccessTokenReady(errorDescription, error);
    }
    qWarning() << "OAuthLogin error:" << error << errorDescription << uri;
    onError(HttpServerError, FlowError);
}

void OAuthLogin::onTokenChanged(const QString &token)
{
    // This is how a cached session becomes a validated one: the link in onStatusChanged()
    // refreshes when the network returns, the new token arrives here, and validate() asks the
    // server about it.
    if (state() == Cached && isOnline()) {
        // An emptied token (the session ending) has nothing to validate.
        if (!token.isEmpty())
            validate();
        return;
    }
    // The server may replace the refresh token with every refresh, so new tokens go to disk at
    // once and do not wait for the next regular save.
    if (!token.isEmpty() && isLoggedIn())
        saveUser();
}

void OAuthLogin::onStatusChanged()
{
    // Without this, a replaced status object would go on triggering refreshes.
    disconnect(m_onlineLink);
    if (!status())
        return;
    m_onlineLink = connect(status(), &Tamo::MobileComponents::NetworkStatus::onlineChanged, this, [this] {
        // Only a session restored without the server needs this; a validated one is left alone
        // when the network comes back.
        if (state() == Cached && isOnline())
            m_flow->refreshAccessToken();
    });
}

void OAuthLogin::onPreferencesDirty()
{
    // saveUser() calls setDirty(false) itself; the check on dirty() keeps that change from
    // starting another save.
    if (preferences()->dirty() && isLoggedIn())
        saveUser();
}

void OAuthLogin::onFactoryError(int code)
{
    qWarning() << "OAuthLogin reply error:" << code;
    // Network errors below 200 mean no HTTP answer came (unreachable, refused, timed out). A refresh
    // of a live session that got none keeps the session; the next refresh may succeed.
    const bool answered = code > 200;
    if (!answered && !m_flow->refreshToken().isEmpty()) {
        refreshUnanswered();
        return;
    }
    logout();
}

void OAuthLogin::onTokenAnswerHandled()
{
    // The flow waits for tokens that an answer without them (a captive portal's page, an error
    // object under status 200, a status line Qt cannot read) never brings: that is no answer.
    if (m_flow->status() != QAbstractOAuth::Status::RefreshingToken || m_flowNetwork->pendingCount() > 0)
        return;
    qWarning("OAuthLogin token answer without tokens");
    // Without a refresh token there is no session to keep, and only the waiting has to end.
    if (m_flow->refreshToken().isEmpty()) {
        m_flow->stopWaiting();
        return;
    }
    refreshUnanswered();
}

void OAuthLogin::refreshUnanswered()
{
    // The status goes back first, so that a listener of the error can already start a new refresh.
    m_flow->stopWaiting();
    onError(HttpServerError, FlowError);
    // A product page that waits for a token must get some answer, and an empty token with "404"
    // tells it that there is none.
    if (m_runtimeRequestPending) {
        m_runtimeRequestPending = false;
        emit zelkoRuntimeAccessTokenReady(QString(), QStringLiteral("404"));
    }
    if (state() == Unknown && user()->isValid()) {
        // A restore that wanted to refresh: the user is signed in from the session file.
        setState(Cached);
        emit loggedIn();
    }
}

void OAuthLogin::onError(OAuthError error, OAuthHttpServerErrorCode code)
{
    LoginMethod::onError(int(error), int(code));
}

void OAuthLogin::onError(OAuthError error, LoginError code)
{
    LoginMethod::onError(int(error), int(code));
}

// ---- validation and the product pages' token ----

bool OAuthLogin::validate()
{
    // When the server cannot be asked, the session keeps its state and the result is true: no
    // check is not a failed check.
    if (!status() || !apiNetworkStatus() || !isOnline() || !apiNetworkStatus()->isKnown())
        return true;
    auto *request = new OAuthValidateRequest(this);
    request->setNetwork(network());
    request->setUrl(endpoint(QStringLiteral("userinfo")));
    // Copied into the handler, which compares it with the current number to notice a logout that
    // happened in between.
    const quint64 session = m_session;
    connect(request, &SimpleNet::Request::done, this, [this, request, session] {
        if (session != m_session) {
            // The session this validation belonged to has ended.
            if (!m_loggingOut)
                setBusy(false);
            request->deleteLater();
            return;
        }
        setBusy(false);
        if (request->hasFinished()) {
            request->deleteLater();
            setState(Validated);
            emit loggedIn();
            saveUser();
            return;
        }
        // One failure may be a passing network fault, so the same request is sent once more. After
        // a second failure the session is cleared and the browser login starts.
        if (!request->isSecondAttempt()) {
            request->reset();
            if (request->request()) {
                request->setIsSecondAttempt(true);
                setBusy(true);
                return;
            }
        }
        request->deleteLater();
        clearUser();
        startAuthorization();
    });
    // If the request cannot even start, no done signal is expected, so the failure is handled here
    // at once.
    if (!request->request()) {
        disconnect(request, nullptr, this, nullptr);
        request->deleteLater();
        clearUser();
        startAuthorization();
        return false;
    }
    setBusy(true);
    return true;
}

void OAuthLogin::requestZelkoRuntimeAccessToken()
{
    // Other states have no token confirmed by the server; the call then ends without a signal.
    if (!m_flow || !m_factory || state() != Validated)
        return;
    if (!isOnline()) {
        emit zelkoRuntimeAccessTokenReady(QString(), QStringLiteral("404"));
        return;
    }
    // A request already pending will emit the signal, and its answer serves this caller too.
    if (busy() || m_runtimeRequestPending)
        return;
    // onGranted() closed the listener after the last grant, so it is opened again on the
    // remembered port.
    if (!m_factory->isListening())
        listenAgain(m_listenerPort);
    // Set before the refresh starts, because onGranted() and refreshUnanswered() use it to tell
    // whether a page is waiting.
    m_runtimeRequestPending = true;
    m_flow->refreshAccessToken();
}

bool OAuthLogin::validateZelkoRuntimeAccessToken() const
{
    const QJsonObject claims = decode(m_flow->token());
    if (claims.isEmpty())
        return false;
    const qint64 exp = epochSeconds(claims.value(QStringLiteral("exp")));
    return exp - 10 < QDateTime::currentSecsSinceEpoch();
}

// ---- tokens and the session file ----

QJsonObject OAuthLogin::decode(const QString &token)
{
    if (token.isEmpty()) {
        qCritical("OAuthLogin no token, can't load data");
        return QJsonObject();
    }
    // A token has three parts joined by dots. Empty parts are kept and counted, so "a..c" passes
    // this check and is refused below for its empty payload, while "a.b" fails here.
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3) {
        qCritical("OAuthLogin token is invalid, can't load data");
        return QJsonObject();
    }
    const auto fromBase64Url = [](const QString &part) {
        // Tokens use the URL alphabet with - and _, which Qt's default decoding would skip,
        // garbling the bytes.
        return QByteArray::fromBase64(part.toUtf8(), QByteArray::Base64UrlEncoding);
    };
    const QByteArray header = fromBase64Url(parts.at(0));
    const QByteArray payload = fromBase64Url(parts.at(1));
    if (header.isEmpty() || payload.isEmpty()) {
        qCritical("OAuthLogin token-data is invalid, can't load data");
        return QJsonObject();
    }
    // Broken JSON and JSON that is not an object both give an empty object here, so one check
    // covers them.
    const QJsonObject claims = QJsonDocument::fromJson(payload).object();
    if (claims.isEmpty()) {
        qCritical("OAuthLogin token-payload is invalid, can't load data");
        return QJsonObject();
    }
    // Claims without a subject name nobody: taken as they are, they would give a signed-in user
    // the claims of another.
    const QJsonValue subject = claims.value(QStringLiteral("sub"));
    if (!subject.isString() || subject.toString().isEmpty()) {
        qCritical("OAuthLogin token names no subject, can't load data");
        return QJsonObject();
    }
    return claims;
}

bool OAuthLogin::acceptIdToken(const QJsonObject &claims, bool checkExpiry) const
{
    if (claims.value(QStringLiteral("iss")).toString() != issuer()) {
        qWarning("OAuthLogin ID token from another issuer");
        return false;
    }
    const QJsonValue aud = claims.value(QStringLiteral("aud"));
    // The audience may be one string or a list. A value of another type becomes an empty list,
    // which leaves the decision to "azp".
    bool forClient = aud.isString() ? aud.toString() == clientId()
                                    : aud.toArray().contains(QJsonValue(clientId()));
    // A token whose audience names another service is still accepted if "azp" says it was issued
    // to this client.
    forClient = forClient || claims.value(QStringLiteral("azp")).toString() == clientId();
    if (!forClient) {
        qWarning("OAuthLogin ID token for another client");
        return false;
    }
    if (checkExpiry) {
        const QJsonValue exp = claims.value(QStringLiteral("exp"));
        // A missing or non-numeric expiry is refused, and so is one equal to the current second.
        if (!exp.isDouble() || epochSeconds(exp) <= QDateTime::currentSecsSinceEpoch()) {
            qWarning("OAuthLogin ID token expired");
            return false;
        }
    }
    return true;
}

bool OAuthLogin::loadFromToken(const QString &idToken)
{
    const QJsonObject claims = decode(idToken);
    // Checked before the user is touched, so a refused token leaves the present record as it was.
    if (claims.isEmpty() || !acceptIdToken(claims, false))
        return false;
    // The raw token is kept because saveUser() stores it as "usertoken", from which the next start
    // rebuilds the user.
    user()->setToken(idToken);
    user()->fromJson(claims);
    preferences()->fromJson(claims.value(QStringLiteral("preferences")).toObject());
    return user()->isValid();
}

bool OAuthLogin::loadFromToken()
{
    if (!m_flow) {
        qCritical("OAuthLogin no oauth client, can't load user");
        return false;
    }
    const QVariantMap tokens = m_factory->tokens();
    if (tokens.isEmpty()) {
        qWarning("OAuthLogin tokens are empty");
        return false;
    }
    // onGranted() later takes the access token for the product pages from these credentials.
    setCredentials(tokens);
    const QString idToken = tokens.value(QStringLiteral("id_token")).toString();
    // A token just received must also be unexpired; a stored one is not held to that.
    const QJsonObject claims = decode(idToken);
    if (claims.isEmpty() || !acceptIdToken(claims, true))
        return false;
    return loadFromToken(idToken);
}

bool OAuthLogin::loadUser()
{
    if (busy()) {
        qWarning("OAuthLogin already busy");
        return false;
    }
    if (!QFileInfo::exists(path())) {
        qCritical() << "OAuthLogin user file not found" << path();
        return false;
    }
    noError();
    // Unknown marks a restore in progress. It keeps onTokenChanged() from validating when the
    // token is set below, and tells refreshUnanswered() that it may fall back to Cached.
    setStateQuietly(Unknown);
    // Session number and tokens are noted now, because other events can change them while the file
    // is read.
    const quint64 session = m_session;
    const QString tokenBefore = m_flow->token();
    const QString refreshTokenBefore = m_flow->refreshToken();
    const QJsonObject stored = SecureIO::readFromDisk(path(), true);
    if (session != m_session) {
        qWarning("OAuthLogin session ended while the session file was read");
        return false;
    }
    if (m_flow->token() != tokenBefore || m_flow->refreshToken() != refreshTokenBefore) {
        // A token answer arrived while the file was read (an earlier restore's refresh): its tokens
        // are newer than the file's, and the provider has already refused the file's refresh token.
        qWarning("OAuthLogin tokens changed while the session file was read");
        return true;
    }
    if (stored.isEmpty()) {
        qWarning() << "OAuthLogin cached user is invalid" << path();
        return false;
    }
    const QString token = stored.value(QStringLiteral("token")).toString();
    if (token.isEmpty()) {
        qWarning("OAuthLogin cached token is invalid");
        return false;
    }
    const QString userToken = stored.value(QStringLiteral("usertoken")).toString();
    if (userToken.isEmpty()) {
        qWarning("OAuthLogin user token is invalid");
        return false;
    }
    if (!loadFromToken(userToken)) {
        onError(LoadFromTokenError, AppError);
        return false;
    }
    // Only a file that has been accepted gives the flow its tokens.
    m_flow->setRefreshToken(stored.value(QStringLiteral("refreshtoken")).toString());
    // Set after the refresh token because setToken() emits tokenChanged, and its receivers should
    // find both tokens matching.
    m_flow->setToken(token);
    // Comes after loadFromToken(), which has already applied the preferences in the ID token, so
    // the ones saved on this device are applied last.
    preferences()->fromJson(stored.value(QStringLiteral("preferences")).toObject());

    // Online, loggedIn waits for the refresh: onGranted() emits it, or refreshUnanswered() if no
    // answer comes. Offline, the stored user is signed in right away.
    if (isOnline() && apiNetworkStatus() && apiNetworkStatus()->isKnown()) {
        m_flow->refreshAccessToken();
    } else if (user()->isValid()) {
        setState(Cached);
        emit loggedIn();
    }
    return true;
}

bool OAuthLogin::saveUser()
{
    if (!isLoggedIn())
        return false;
    if (m_saving) {
        // The running save writes again with the newest values once it is done.
        m_saveAgain = true;
        return true;
    }
    noError();
    m_saving = true;
    bool written = false;
    bool ended = false;
    do {
        // Reset before the values are collected, so a request made during the write survives until
        // the loop condition. Two requests during one write cause a single further pass.
        m_saveAgain = false;
        const quint64 session = m_session;
        QJsonObject prefs;
        preferences()->toJson(prefs);
        // Cleared before the write and not after it, so that a change made meanwhile marks the
        // preferences dirty again and is not lost.
        preferences()->setDirty(false);
        const QJsonObject object{
            {QStringLiteral("preferences"), prefs},
            {QStringLiteral("token"), m_flow->token()},
            {QStringLiteral("refreshtoken"), m_flow->refreshToken()},
            {QStringLiteral("usertoken"), user()->token()},
        };
        written = SecureIO::saveToDisk(path(), object, true);
        ended = session != m_session;
        if (ended) {
            // The session ended while the file was encrypted: it must not outlive it.
            QFile::remove(path());
            written = false;
            // If somebody has logged in again during the write, the removal above may have taken
            // the new session's file as well, so another pass writes it.
            m_saveAgain = m_saveAgain || isLoggedIn();
        }
    } while (m_saveAgain && isLoggedIn());
    m_saving = false;
    // A write cut short by the end of the session is intended and is not reported as an error.
    if (!written && !ended)
        onError(SaveUserError, AppError);
    return written;
}

bool OAuthLogin::clearUser()
{
    ++m_session;
    endSessionWork();
    // A product page's request of the ended session gets no answer; the next login emits loggedIn.
    m_runtimeRequestPending = false;
    if (m_flow) {
        // Emptying the token emits tokenChanged, but onTokenChanged() neither validates nor saves
        // an empty token, so the file is not written again.
        m_flow->setToken(QString());
        m_flow->setRefreshToken(QString());
        m_flow->resetToUnauthenticated();
    }
    user()->clear();
    preferences()->clear();
    if (!path().isEmpty()) {
        // Gone before loggedOut is emitted: a listener that calls login() at once would otherwise
        // restore the ended session from the file.
        QFile::remove(path());
        // An interrupted save's copy holds the refresh token too.
        SecureIO::removeLeftovers(path());
    }
    // Set after the data is cleared, so that receivers of stateChanged do not find the old user.
    setState(Invalid);
    emit browser(m_logoutPageUrl);
    emit loggedOut();
    return true;
}

void OAuthLogin::finishSessionWork(int msecs)
{
    QElapsedTimer clock;
    clock.start();
    // The timer has no slot; its event wakes the loop below. Without it, WaitForMoreEvents could
    // sleep past the limit when nothing else happens.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(msecs);
    QEventLoop loop;
    // Events are processed until the save and the open replies are done or msecs have passed, and
    // the conditions are tested again after each wake-up. With msecs 0 the loop body never runs.
    while ((m_saving || m_flowNetwork->pendingCount() > 0) && clock.elapsed() < msecs)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace ZelkoApp
