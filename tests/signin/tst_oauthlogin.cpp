// The OAuth login against the real identity-server peer: the test plays the browser.
#include "applicationsettings.h"
#include "customsecurity.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "jsonrequest.h"
#include "keypairs.h"
#include "login.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "oidcpeer.h"
#include "paths.h"
#include "secureio.h"
#include "testhttpserver.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

using namespace ZelkoApp;
using Tamo::MobileComponents::NetworkStatus;

namespace {

// Every log line of the run, to prove that no secret reaches one.
QStringList s_messages;
// The message handler runs on whichever thread logs, so both the handler and the check in
// cleanup() take this lock before touching the list.
QMutex s_messagesLock;
// Kept so that captured lines still reach the normal output and cleanupTestCase() can put the
// handler back.
QtMessageHandler s_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The inner scope releases the lock before the previous handler runs. The mutex is not
        // recursive, so a handler that logged something itself would otherwise deadlock here.
        QMutexLocker lock(&s_messagesLock);
        s_messages.append(message);
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

QString formValue(const QString &body, const QString &key)
{
    // Percent escapes are decoded, so values compare directly with the strings the application
    // holds. A missing key gives an empty string, which the callers treat as no value.
    return QUrlQuery(body).queryItemValue(key, QUrl::FullyDecoded);
}

QString bearerOf(const QJsonObject &logEntry)
{
    const QString header = logEntry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString();
    // "Bearer " has seven characters, hence mid(7). A missing header or another scheme gives an
    // empty string, not the raw header.
    return header.startsWith(QLatin1String("Bearer ")) ? header.mid(7) : QString();
}

QString base64Url(const QByteArray &data)
{
    // The URL-safe alphabet without "=" padding is the form that both token parts and PKCE
    // challenges use, so this helper serves makeToken() as well as the challenge comparison.
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An unsigned JSON Web Token with the given claims (the application does not check signatures).
QString makeToken(const QJsonObject &claims)
{
    // The result has the three dot-separated parts that the application expects of a token. The
    // last part is a constant and signs nothing, so tests can change claims freely without a key.
    return base64Url(R"({"alg":"RS256","typ":"JWT"})") + QLatin1Char('.')
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2ln");
}

// A request that opts out of the global hooks, as the catalogue request does.
class OptOutRequest : public SimpleNet::JSONRequest
{
public:
    // While a base constructor runs, virtual calls do not reach this class, so the constructor
    // calls init() itself to get the override below.
    explicit OptOutRequest(QObject *parent)
        : SimpleNet::JSONRequest(parent)
    {
        init();
    }

protected:
    void init() override
    {
        // The flag is set first so that it is already in place when the base class initialises the
        // request.
        setRequestFlags(DontGlobalHandle);
        SimpleNet::JSONRequest::init();
    }
};

} // namespace

// The identity server peer and the two web servers live for the whole run, while the network
// status and the login are rebuilt for each test. A typical test signs in, plants a fault in the
// peer or marks a token stale, triggers the login, and then reads the peer's request log and the
// recorded authorization headers. Destroying and remaking the login over the same session file
// plays an application restart.
class TestOAuthLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void verifierAndParameters();
    void interactiveSignIn();
    void everyAuthorizationAsksFullScope();
    void forgedErrorCallbackIgnored();
    void idTokenChecks_data();
    void idTokenChecks();
    void decodeNeedsSubject_data();
    void decodeNeedsSubject();
    void accessTokenExpiry_data();
    void accessTokenExpiry();
    void answerWithoutSubjectEndsSession_data();
    void answerWithoutSubjectEndsSession();
    void restoreFromSessionFile_data();
    void restoreFromSessionFile();
    void restartWithoutVerdictIsCached();
    void restartOfflineThenOnline();
    void retryAfterUnauthorized();
    void secondUnauthorizedFails();
    void parkedRequestDeletedBeforeToken();
    void hungRefreshFailsParkedRequests();
    void tokensOnlyForPublisherHosts();
    void refreshFailure_data();
    void refreshFailure();
    void unusableRefreshAnswerEnds_data();
    void unusableRefreshAnswerEnds();
    void logout_data();
    void logout();
    void lateAnswersAfterLogout();
    void logoutWhileCachedSessionRefreshes();
    void pageToken();
    void pageTokenPendingClearedAtLogout();
    void savesFollowTheSession();

private:
    void makeLogin();
    void destroyLogin();
    bool signIn();
    bool canSetOnline() const;
    void setOnline(bool online);
    bool makeVerdictKnown();
    QJsonArray tokenRequests(const QString &grantType);
    SimpleNet::JSONRequest *serviceRequest(const QUrl &url);
    static QList<QPair<const char *, QJsonObject>> unusableTokenAnswers();
    // The path is the same for every login of the run, which is what lets a login made after
    // destroyLogin() find the session of the one before. Tests that need a fresh interactive
    // sign-in remove the file first.
    QString sessionPath() const { return Paths::data(QStringLiteral("autologin.dat")); }

    QTemporaryDir m_keysDir;
    OidcPeer m_peer;
    TestHttpServer m_service; // a publisher host (the main web server)
    TestHttpServer m_foreign; // not a publisher host
    ErrorHandler *m_errors = nullptr;
    ApplicationSettings *m_settings = nullptr;
    NetworkStatus *m_status = nullptr;
    // Owns the method below as its parent. Both pointers are null between destroyLogin() and
    // makeLogin().
    Login *m_login = nullptr;
    OAuthLogin *m_method = nullptr;
    // Access tokens that the service answers with 401 although the identity server issued them. A
    // refreshed token is not in the list and therefore gets through.
    QStringList m_staleTokens;
    bool m_alwaysUnauthorized = false;
    // One entry for each request that reached the service route, in order of arrival, with an
    // empty entry for a request without the header. Tests use the size as the number of sends.
    QList<QByteArray> m_serviceAuthorizations;
    QList<QByteArray> m_foreignAuthorizations;
};

void TestOAuthLogin::initTestCase()
{
    // Installed before anything else starts, so that lines logged during the setup are captured
    // too.
    s_previousHandler = qInstallMessageHandler(captureMessage);

    QVERIFY(m_keysDir.isValid());
    // The session file is encrypted with this key pair. It lives in a temporary directory that is
    // removed with the test object, so it has to outlast every login made here.
    const KeyPair keys = generateKeyPair(m_keysDir.path(), QStringLiteral("session"), 2048);
    QVERIFY(keys.isValid());

    QString error;
    QVERIFY2(m_peer.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error), qPrintable(error));

    QVERIFY(m_service.listen());
    QVERIFY(m_foreign.listen());
    // The network status is pointed at this server's root in init(), so the reachability probe
    // needs an answer here before it can reach a verdict.
    m_service.route("/", 200, QByteArray(), "text/html");
    m_service.route("/api/items", [this](const TestHttpServer::Request &request, QTcpSocket *socket) {
        const QByteArray authorization = request.headers.value("authorization");
        m_serviceAuthorizations.append(authorization);
        const QString token = QString::fromUtf8(authorization).mid(7);
        // Three cases give 401: the switch for a service that refuses everything, a request
        // without a bearer token, and a token listed as stale. The header is recorded before this
        // decision, so refused sends count as well.
        if (m_alwaysUnauthorized || !authorization.startsWith("Bearer ") || m_staleTokens.contains(token))
            TestHttpServer::respond(socket, 401, R"({"error":"invalid_token"})");
        else
            TestHttpServer::respond(socket, 200, R"({"items":[]})");
    });
    // Answers 200 with or without a token. A token sent here by mistake would therefore go
    // unnoticed in the answer and shows only in the recorded headers.
    m_foreign.route("/api/items", [this](const TestHttpServer::Request &request, QTcpSocket *socket) {
        m_foreignAuthorizations.append(request.headers.value("authorization"));
        TestHttpServer::respond(socket, 200, R"({"items":[]})");
    });

    DeploymentSettings deployment = DeploymentSettings::defaults();
    // Naming the first server in the deployment is what makes it a publisher host. The second
    // server is not named there, and tokensOnlyForPublisherHosts() relies on that difference.
    deployment.ssoHost = m_service.url(QString());
    deployment.keycloakHost = m_peer.baseUrl();
    deployment.publicKeyFile = keys.publicKey;
    deployment.privateKeyFile = keys.privateKey;
    // Made current before the settings object and the first login exist, so that nothing created
    // afterwards starts out with the default hosts.
    DeploymentSettings::setCurrent(deployment);

    m_errors = new ErrorHandler();
    m_settings = new ApplicationSettings();
    QVERIFY(QDir().mkpath(Paths::data()));
    // The security object is pointed at the data directory only after that directory has been
    // created. The check after it makes the run stop here, not in some later save, when the public
    // key is not found.
    CustomSecurity::instance()->setFileLocation(Paths::data());
    QVERIFY(CustomSecurity::instance()->hasPublicKey());
}

void TestOAuthLogin::cleanupTestCase()
{
    // Normally does nothing, because cleanup() has already deleted the login and deleting a null
    // pointer is allowed. It matters when a test's cleanup returned early.
    destroyLogin();
    m_peer.stop();
    delete m_settings;
    delete m_errors;
    // Restored last, so that messages from tearing down the peer and the settings still pass
    // through the capturing handler.
    qInstallMessageHandler(s_previousHandler);
}

void TestOAuthLogin::init()
{
    // A session left by the test before would make login() restore it instead of asking for the
    // browser.
    QFile::remove(sessionPath());
    // Faults carry a count and stay until used up, so one that a test did not consume would hit
    // the first matching request of the next test.
    m_peer.clearFaults();
    m_peer.clearLog();
    m_staleTokens.clear();
    m_alwaysUnauthorized = false;
    m_serviceAuthorizations.clear();
    m_foreignAuthorizations.clear();
    {
        QMutexLocker lock(&s_messagesLock);
        s_messages.clear();
    }
    // A new object for each test means that its probe has no verdict yet. restoreFromSessionFile()
    // and restartWithoutVerdictIsCached() depend on that state.
    m_status = new NetworkStatus();
    m_status->apiNetworkStatus()->setUrl(m_service.url(QString()));
    // Sets the manual override, which answers without probing. The tests therefore start online
    // while the reachability verdict is still unknown.
    if (canSetOnline())
        setOnline(true);
    makeLogin();
}

void TestOAuthLogin::cleanup()
{
    // No log line of the test holds a token, a code, a verifier or the session file's text.
    QStringList secrets;
    // The secrets come from three places: what the peer received, what the live login still holds,
    // and the text of the session file. The peer's log is needed because codes and replaced tokens
    // are no longer held by the login at this point.
    for (const QJsonValue &value : m_peer.log()) {
        const QJsonObject entry = value.toObject();
        const QString body = entry.value(QStringLiteral("body")).toString();
        for (const char *key : {"code", "refresh_token", "code_verifier", "token"})
            secrets << formValue(body, QString::fromLatin1(key));
        secrets << bearerOf(entry);
        const QUrlQuery query(entry.value(QStringLiteral("query")).toString());
        secrets << query.queryItemValue(QStringLiteral("code_challenge"));
    }
    if (m_method) {
        secrets << m_method->auth()->token() << m_method->auth()->refreshToken() << m_method->user()->token()
                << m_method->verifier();
        for (const QVariant &value : m_method->credentials())
            secrets << value.toString();
    }
    // The beginning of the file is enough, as a log line that printed the file's text would
    // contain it. After a logout there is no file and nothing is added.
    QFile file(sessionPath());
    if (file.open(QIODevice::ReadOnly))
        secrets << QString::fromLatin1(file.readAll().left(64));
    // Every string contains the empty string, so a single empty entry would make the check below
    // fail for any message.
    secrets.removeAll(QString());
    {
        QMutexLocker lock(&s_messagesLock);
        for (const QString &message : qAsConst(s_messages)) {
            for (const QString &secret : qAsConst(secrets)) {
                // Values shorter than eight characters could match harmless text by chance. The
                // word "refresh_token" is a parameter name and may appear in a log line.
                if (secret.size() >= 8 && secret != QLatin1String("refresh_token"))
                    QVERIFY2(!message.contains(secret), qPrintable(QStringLiteral("a log line holds a secret: ") + message.left(80)));
            }
        }
    }
    // The login goes before the network status, because the method was given a pointer to it in
    // makeLogin().
    destroyLogin();
    delete m_status;
    m_status = nullptr;
}

void TestOAuthLogin::makeLogin()
{
    m_login = new Login();
    m_method = new OAuthLogin(m_login);
    // The path and the network status are set before the method becomes active, so it is fully set
    // up by the time the facade connects to it. The order is the same for a first start and for a
    // restart.
    m_method->setPath(sessionPath());
    m_method->setStatus(m_status);
    m_login->setActive(m_method);
}

void TestOAuthLogin::destroyLogin()
{
    // Deletes the method too, as it is a child of the login. Without a logout the session file
    // stays on disk, so this stands for closing the application.
    delete m_login;
    m_login = nullptr;
    m_method = nullptr;
}

bool TestOAuthLogin::canSetOnline() const
{
    // The slot is looked up by its normalised signature. Where it does not exist, the online state
    // cannot be steered, and tests skip or return before their offline parts.
    return m_status->metaObject()->indexOfMethod("change(QVariant)") >= 0;
}

void TestOAuthLogin::setOnline(bool online)
{
    // A failing check returns from this helper only: the test is marked as failed, but the caller
    // goes on running.
    QVERIFY(QMetaObject::invokeMethod(m_status, "change", Q_ARG(QVariant, QVariant(online))));
    QCOMPARE(m_status->online(), online);
}

bool TestOAuthLogin::makeVerdictKnown()
{
    // A manual override answers without probing: clear it, then force the first probe.
    QMetaObject::invokeMethod(m_status, "change", Q_ARG(QVariant, QVariant()));
    // The calls start the probe but do not wait for it. Afterwards the manual override is gone, so
    // tests that need to be offline must call setOnline(false) after this helper and not before.
    QMetaObject::invokeMethod(m_status, "enable");
    QMetaObject::invokeMethod(m_status, "forceCheck");
    QElapsedTimer timer;
    timer.start();
    // Waits in steps of 20 ms for up to ten seconds. qWait() keeps the event loop running, without
    // which the probe's answer could not be delivered.
    while (!m_status->apiNetworkStatus()->isKnown() && timer.elapsed() < 10000)
        QTest::qWait(20);
    return m_status->apiNetworkStatus()->isKnown();
}

// Runs the interactive sign-in: the page the login asks for, the provider's form, the redirect to
// the loopback listener.
bool TestOAuthLogin::signIn()
{
    // The spies exist before login() is called, because the browser signal is emitted during that
    // call; the check right after it does not wait.
    QSignalSpy browser(m_login, &Login::browser);
    QSignalSpy ended(m_method, &LoginMethod::loggedOut);
    // The string form with its argument list selects the three-argument overload of the error
    // signal.
    QSignalSpy failed(m_method, SIGNAL(error(int,int,int)));
    if (!m_login->login())
        return false;
    if (browser.isEmpty())
        return false;
    QString error;
    // Plays the user at the provider's form and returns the redirect without following it. An
    // empty URL means that the form step failed, with the reason in error.
    const QUrl redirect = m_peer.signIn(browser.last().at(0).toUrl(), &error);
    if (redirect.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Following the redirect hands the code to the loopback listener. The page comes back before
    // the code has been exchanged, so its 200 says nothing yet about the sign-in.
    const OidcPeer::Response page = m_peer.send("GET", redirect);
    if (page.status != 200 || !page.body.contains("Bitte warten..."))
        return false;
    // Until the sign-in is through or has ended: a refused answer ends the session.
    QTest::qWaitFor([&] { return m_method->state() == LoginMethod::Validated || !ended.isEmpty() || !failed.isEmpty(); },
                    30000);
    // The wait may have ended by success, refusal or time-out. The state alone decides, so the
    // last two both return false.
    return m_method->state() == LoginMethod::Validated;
}

QJsonArray TestOAuthLogin::tokenRequests(const QString &grantType)
{
    QJsonArray matching;
    for (const QJsonValue &entry : m_peer.log(m_peer.realmPath(QStringLiteral("token")))) {
        // Code exchanges and refreshes go to the same endpoint and differ only in this form field.
        // Since the log accumulates, tests that count requests clear it first or include the
        // earlier ones in the expected number.
        if (formValue(entry.toObject().value(QStringLiteral("body")).toString(), QStringLiteral("grant_type")) == grantType)
            matching.append(entry);
    }
    return matching;
}

// Token-endpoint answers that Qt's flow cannot turn into tokens, as peer faults.
QList<QPair<const char *, QJsonObject>> TestOAuthLogin::unusableTokenAnswers()
{
    // Each entry is a row name and a fault that still lacks "path" and "count"; the callers add
    // both. The first two answers have status 200, so the status alone would not reveal that they
    // hold no tokens.
    return {
        {"captive portal page", QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                            {QStringLiteral("status"), 200},
                                            {QStringLiteral("contentType"), QStringLiteral("text/html; charset=utf-8")},
                                            {QStringLiteral("body"), QStringLiteral("<html><body><form action=\"/login\">"
                                                                                    "WLAN-Anmeldung</form></body></html>")}}},
        {"error object with 200", QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                              {QStringLiteral("status"), 200},
                                              {QStringLiteral("body"), R"({"error":"invalid_grant"})"}}},
        {"malformed status line", QJsonObject{{QStringLiteral("action"), QStringLiteral("raw")},
                                              {QStringLiteral("raw"), QStringLiteral("HTTP/1.1 0 76\r\n\r\n")}}},
    };
}

SimpleNet::JSONRequest *TestOAuthLogin::serviceRequest(const QUrl &url)
{
    // Uses the login's own network manager, so that the sign-in's token handling applies to the
    // request. The test object is the parent as a fallback, but callers delete the request before
    // cleanup() destroys the login and its network manager.
    auto *request = new SimpleNet::JSONRequest(this);
    request->setNetwork(m_login->network());
    request->setUrl(url);
    return request;
}

void TestOAuthLogin::verifierAndParameters()
{
    const QString alphabet = OAuthLogin::verifierAlphabet();
    // PKCE allows letters, digits and four punctuation characters: 26 + 26 + 10 + 4 = 66. The
    // length of 96 checked below lies within the permitted 43 to 128 characters.
    QCOMPARE(alphabet.size(), 66);
    QSet<QString> verifiers;
    for (int i = 0; i < 20; ++i) {
        m_method->createVerifier();
        const QString verifier = m_method->verifier();
        QCOMPARE(verifier.size(), 96);
        for (const QChar c : verifier)
            QVERIFY(alphabet.contains(c));
        const QString challenge = m_method->challenge();
        // A SHA-256 hash has 32 bytes, or 256 bits. At 6 bits per character that needs 43
        // characters, and the 44th would be the padding that is left out.
        QCOMPARE(challenge.size(), 43);
        QVERIFY(!challenge.contains(QLatin1Char('=')));
        QCOMPARE(challenge, base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
        verifiers.insert(verifier);
    }
    // Twenty calls must give twenty different verifiers; a set drops duplicates, so one repeated
    // value would lower the count.
    QCOMPARE(verifiers.size(), 20);

    // Parameter maps: the secret never leaves, the refresh names the client.
    QVariantMap refresh{{QStringLiteral("client_secret"), QString()}, {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    m_method->handleAuthRequest(QAbstractOAuth::Stage::RefreshingAccessToken, &refresh);
    QVERIFY(!refresh.contains(QStringLiteral("client_secret")));
    QCOMPARE(refresh.value(QStringLiteral("client_id")).toString(), QStringLiteral("corvapp"));
    // A client id already in the map is kept; the application's own is filled in only where none
    // is given.
    QVariantMap own{{QStringLiteral("client_id"), QStringLiteral("other")}};
    m_method->handleAuthRequest(QAbstractOAuth::Stage::RefreshingAccessToken, &own);
    QCOMPARE(own.value(QStringLiteral("client_id")).toString(), QStringLiteral("other"));
    // The exchange carries the verifier of the latest createVerifier() call, which must be the one
    // behind the challenge in the authorization request. Otherwise the server refuses the code.
    QVariantMap exchange{{QStringLiteral("client_secret"), QStringLiteral("x")}};
    m_method->handleAuthRequest(QAbstractOAuth::Stage::RequestingAccessToken, &exchange);
    QCOMPARE(exchange.value(QStringLiteral("code_verifier")).toString(), m_method->verifier());
    QVERIFY(!exchange.contains(QStringLiteral("client_secret")));
}

void TestOAuthLogin::interactiveSignIn()
{
    QSignalSpy browser(m_login, &Login::browser);
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 1);
    const QUrl first = browser.at(0).at(0).toUrl();
    // The listener has to be up by the time the browser URL is announced, because the redirect
    // address in that URL names its port.
    QVERIFY(m_method->factory()->isListening());
    QVERIFY(m_method->factory()->port() != 0);

    // The authorization request.
    QCOMPARE(first.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(first.port(), int(m_peer.port()));
    QCOMPARE(first.path(), m_peer.realmPath(QStringLiteral("auth")));
    const QUrlQuery query(first);
    QCOMPARE(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    QCOMPARE(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("corvapp"));
    // The two scopes are separated by an encoded space, so the value has to be fully decoded
    // before it is compared.
    QCOMPARE(query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("offline_access openid"));
    const QUrl redirectUri(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QCOMPARE(redirectUri.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(redirectUri.port(), int(m_method->factory()->port()));
    QCOMPARE(redirectUri.path(), QStringLiteral("/brisa"));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")), m_method->challenge());
    // The URL is visible in the browser, so it must not carry a client secret, not even an empty
    // one.
    QVERIFY(!query.hasQueryItem(QStringLiteral("client_secret")));
    const QString firstState = query.queryItemValue(QStringLiteral("state"));
    QVERIFY(firstState.size() >= 32);

    // A second authorization request has its own challenge and state.
    QVERIFY(m_login->login());
    QCOMPARE(browser.count(), 2);
    const QUrlQuery second(browser.at(1).at(0).toUrl());
    QVERIFY(second.queryItemValue(QStringLiteral("code_challenge")) != query.queryItemValue(QStringLiteral("code_challenge")));
    QVERIFY(second.queryItemValue(QStringLiteral("state")) != firstState);

    // A forged callback (here: the first request's state) exchanges no code.
    QUrl forged(QStringLiteral("http://127.0.0.1:%1/brisa").arg(m_method->factory()->port()));
    // The state is a real one but belongs to the replaced request. The listener still answers 200,
    // so the proof is that no request reaches the token endpoint.
    forged.setQuery(QStringLiteral("code=forged-code-123&state=") + firstState);
    QCOMPARE(m_peer.send("GET", forged).status, 200);
    // Gives a wrongly started exchange time to arrive; checking at once would pass even if one
    // were on its way.
    QTest::qWait(300);
    QCOMPARE(m_peer.log(m_peer.realmPath(QStringLiteral("token"))).size(), 0);
    QVERIFY(m_method->state() != LoginMethod::Validated);

    // The real sign-in of the latest request.
    QString error;
    const QUrl redirect = m_peer.signIn(browser.at(1).at(0).toUrl(), &error);
    QVERIFY2(redirect.isValid(), qPrintable(error));
    QCOMPARE(redirect.path(), QStringLiteral("/brisa"));
    const OidcPeer::Response page = m_peer.send("GET", redirect);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("Bitte warten..."));
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Validated, 30000);
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(m_login->isLoggedIn());

    const QJsonArray exchanges = tokenRequests(QStringLiteral("authorization_code"));
    QCOMPARE(exchanges.size(), 1);
    const QString exchangeBody = exchanges.at(0).toObject().value(QStringLiteral("body")).toString();
    // Proves that the exchange used the verifier of the second request, since each login() call
    // made a new one and the first was discarded.
    QCOMPARE(formValue(exchangeBody, QStringLiteral("code_verifier")), m_method->verifier());
    QVERIFY(!exchangeBody.contains(QLatin1String("client_secret")));

    // The user from the ID token.
    User *user = m_login->user();
    QCOMPARE(user->userId(), OidcPeer::demoSubject());
    QCOMPARE(user->displayName(), QStringLiteral("Dana Demo"));
    QCOMPARE(user->email(), QStringLiteral("demo@kivo.test"));
    QCOMPARE(user->customerNumber(), QStringLiteral("KD-100482"));
    QCOMPARE(int(user->attributes()), int(User::Lehrer));
    // The facade's token is the ID token, not the access token held by the flow. The session file
    // keeps them apart too, as "usertoken" and "token".
    QCOMPARE(m_login->token(), m_method->credentials().value(QStringLiteral("id_token")).toString());

    // The session file in the encrypted container format, private to the user.
    QVERIFY(QFileInfo::exists(sessionPath()));
    // Neither the group nor others may read the file, as it holds the tokens of the session.
    QCOMPARE(QFileInfo(sessionPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QFile file(sessionPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray hex = file.readAll();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(QString::fromLatin1(hex)).hasMatch());
    // The file is hexadecimal text around a JSON array. The access token must not appear readable
    // in the decoded container; it comes out only through SecureIO with decryption, as checked
    // next.
    const QByteArray container = QByteArray::fromHex(hex);
    QVERIFY(QJsonDocument::fromJson(container).isArray());
    QVERIFY(!container.contains(m_method->auth()->token().toUtf8()));
    const QJsonObject stored = SecureIO::readFromDisk(sessionPath(), true);
    QCOMPARE(stored.value(QStringLiteral("token")).toString(), m_method->auth()->token());
    QCOMPARE(stored.value(QStringLiteral("refreshtoken")).toString(), m_method->auth()->refreshToken());
    QCOMPARE(stored.value(QStringLiteral("usertoken")).toString(), user->token());
    QCOMPARE(stored.value(QStringLiteral("preferences")).toObject(),
             QJsonDocument::fromJson(R"({"previousSortRole":266,"previousSortOrder":0,"showDemos":true})").object());
    QVERIFY(!m_method->auth()->refreshToken().isEmpty());

    // The listener is closed.
    QVERIFY(!m_method->factory()->isListening());
    // Sending the used redirect again gets no HTTP answer at all, which the helper reports as
    // status 0.
    QVERIFY(m_peer.send("GET", redirect, QByteArray(), QByteArray(), 2000).status == 0);
}

// The scope of every authorization request, also after a token answer granted less.
void TestOAuthLogin::everyAuthorizationAsksFullScope()
{
    // Searches from the newest announcement backwards and skips pages other than the authorization
    // endpoint, because a logout announces its own page through the same signal. An empty result
    // means that no authorization was requested yet, which the wait at the end of the test uses.
    const auto scopeOf = [](const QSignalSpy &browser) {
        for (int i = browser.count() - 1; i >= 0; --i) {
            const QUrl url = browser.at(i).at(0).toUrl();
            if (url.path().endsWith(QLatin1String("/auth")))
                return QUrlQuery(url).queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
        }
        return QString();
    };
    const QString full = QStringLiteral("offline_access openid");

    // A sign-in after logout.
    QVERIFY(signIn());
    QVERIFY(m_login->logout());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    // The end of the session and the end of the busy phase are waited for separately, so that the
    // next login() starts from an idle method.
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 30000);
    {
        QSignalSpy browser(m_login, &Login::browser);
        QVERIFY(m_login->login());
        QCOMPARE(scopeOf(browser), full);
    }
    // A session restored offline whose validation fails twice starts a new authorization.
    destroyLogin();
    // Without the file the new login signs in interactively and leaves a complete session, which
    // the offline restart below then restores.
    QFile::remove(sessionPath());
    makeLogin();
    QVERIFY(signIn());
    if (!canSetOnline())
        return;
    destroyLogin();
    // The order matters: this call clears the manual override, so going offline has to follow it.
    // The login is then made while offline and comes up as Cached without any request.
    QVERIFY(makeVerdictKnown());
    setOnline(false);
    makeLogin();
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    // The fault lasts for exactly two userinfo requests, so both validation attempts fail with
    // 503. The log check below confirms that a new authorization starts after the second, not
    // after the first.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("userinfo"))},
                             {QStringLiteral("action"), QStringLiteral("status")},
                             {QStringLiteral("status"), 503},
                             {QStringLiteral("body"), R"({"error":"unavailable"})"},
                             {QStringLiteral("count"), 2}}));
    QSignalSpy browser(m_login, &Login::browser);
    setOnline(true);
    QTRY_VERIFY_WITH_TIMEOUT(!scopeOf(browser).isEmpty(), 10000);
    QCOMPARE(m_peer.log(m_peer.realmPath(QStringLiteral("userinfo"))).size(), 2);
    QCOMPARE(scopeOf(browser), full);
}

// A callback to the listener whose state is not the current request's is ignored, whatever it
// carries; the identity server's own error callback is still reported.
void TestOAuthLogin::forgedErrorCallbackIgnored()
{
    // Counts what would be shown to the user. A forged callback must leave it at zero.
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    QVERIFY(signIn());
    // The listener is closed after the sign-in, so its port is asked for here and used once the
    // pending token request has opened it again.
    const quint16 port = m_method->listenerPort();
    const auto callback = [port](const QString &query) {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/brisa").arg(port));
        url.setQuery(query);
        return url;
    };

    // A product page's token request is pending while the forged callback arrives.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("delay")},
                             {QStringLiteral("ms"), 1500},
                             {QStringLiteral("count"), 1}}));
    QSignalSpy answers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    m_login->requestZelkoRuntimeAccessToken();
    QVERIFY(m_method->isRuntimeRequestPending());
    QTRY_VERIFY_WITH_TIMEOUT(m_method->factory()->isListening(), 30000);
    // One callback has a wrong state, the next none at all. Both get the ordinary page, and
    // neither may cancel the pending request, which still ends with "200 OK".
    QCOMPARE(m_peer.send("GET", callback(QStringLiteral("error=access_denied&error_description=forged&state=wrong"))).status, 200);
    QCOMPARE(m_peer.send("GET", callback(QStringLiteral("error=access_denied&error_description=forged"))).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 10000);
    QCOMPARE(answers.at(0).at(1).toString(), QStringLiteral("200 OK"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_method->state(), LoginMethod::Validated);

    // During an interactive sign-in: the forged one is ignored, the real one raises the popup.
    destroyLogin();
    QFile::remove(sessionPath());
    makeLogin();
    QSignalSpy browser(m_login, &Login::browser);
    QVERIFY(m_login->login());
    // Read from the announced URL, just as the identity server would learn it. The last callback
    // of this test is accepted because it returns this value.
    const QString state = QUrlQuery(browser.last().at(0).toUrl()).queryItemValue(QStringLiteral("state"));
    const quint16 interactivePort = m_method->factory()->port();
    QUrl forged(QStringLiteral("http://127.0.0.1:%1/brisa").arg(interactivePort));
    forged.setQuery(QStringLiteral("error=access_denied&error_description=forged&state=wrong"));
    QCOMPARE(m_peer.send("GET", forged).status, 200);
    QTest::qWait(200);
    QCOMPARE(errors.count(), 0);
    QUrl real = forged;
    // Differs from the forged URL in its state and description only, so it is the matching state
    // that makes the error count.
    real.setQuery(QStringLiteral("error=access_denied&error_description=denied&state=") + state);
    QCOMPARE(m_peer.send("GET", real).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
    QCOMPARE(errors.at(0).at(4).toString(), QStringLiteral("OA/HS: 0"));
}

void TestOAuthLogin::idTokenChecks_data()
{
    QTest::addColumn<QJsonObject>("claims"); // merged into the answer's ID token; null removes a claim
    QTest::addColumn<bool>("accepted");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("another issuer") << QJsonObject{{QStringLiteral("iss"), QStringLiteral("http://127.0.0.1:1/auth/realms/ruv")}} << false;
    // The "azp" claim has to go as well, because an authorized party naming the client is accepted
    // by itself, as the last row shows.
    QTest::newRow("another audience") << QJsonObject{{QStringLiteral("aud"), QStringLiteral("other")}, {QStringLiteral("azp"), QJsonValue()}} << false;
    // Five seconds past the expiry is already too late, so any tolerance for clock differences
    // must be smaller than that.
    QTest::newRow("expired") << QJsonObject{{QStringLiteral("exp"), now - 5}} << false;
    QTest::newRow("no expiry") << QJsonObject{{QStringLiteral("exp"), QJsonValue()}} << false;
    QTest::newRow("no subject") << QJsonObject{{QStringLiteral("sub"), QJsonValue()}} << false;
    QTest::newRow("empty subject") << QJsonObject{{QStringLiteral("sub"), QString()}} << false;
    QTest::newRow("numeric subject") << QJsonObject{{QStringLiteral("sub"), 42}} << false;
    // A signed 64-bit integer ends near 9.2e18, so 17e18 does not fit. It must count as far in the
    // future instead of wrapping round into the past; the negative value in the next row must
    // count as past.
    QTest::newRow("expiry beyond 64 bits") << QJsonObject{{QStringLiteral("exp"), 17e18}} << true;
    QTest::newRow("expiry before 64 bits") << QJsonObject{{QStringLiteral("exp"), -17e18}} << false;
    // The audience may be a list, and it is enough that the client is one of the entries.
    QTest::newRow("audience list naming the client") << QJsonObject{{QStringLiteral("aud"), QJsonArray{QStringLiteral("x"), QStringLiteral("corvapp")}}} << true;
    QTest::newRow("authorized party naming the client") << QJsonObject{{QStringLiteral("aud"), QStringLiteral("x")}, {QStringLiteral("azp"), QStringLiteral("corvapp")}} << true;
}

void TestOAuthLogin::idTokenChecks()
{
    QFETCH(QJsonObject, claims);
    QFETCH(bool, accepted);
    // The count of one changes the answer to the code exchange and leaves later answers alone. The
    // claims are merged into the ID token, so everything else in it stays as the peer issues it.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("idtoken")},
                             {QStringLiteral("count"), 1},
                             {QStringLiteral("claims"), claims}}));
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QSignalSpy loggedOut(m_login, &Login::loggedOut);
    const bool signedIn = signIn();
    QCOMPARE(signedIn, accepted);
    if (accepted) {
        QCOMPARE(loggedIn.count(), 1);
        QVERIFY(QFileInfo::exists(sessionPath()));
    } else {
        // A refused ID token ends the whole sign-in: no session file, no access token left in the
        // flow and no valid user. Keeping the access token from the same answer would leave a
        // session without an identity.
        QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
        QCOMPARE(loggedIn.count(), 0);
        QVERIFY(loggedOut.count() >= 1);
        QVERIFY(!QFileInfo::exists(sessionPath()));
        QVERIFY(m_method->auth()->token().isEmpty());
        QVERIFY(!m_method->user()->isValid());
    }
}

void TestOAuthLogin::decodeNeedsSubject_data()
{
    QTest::addColumn<QJsonValue>("subject"); // undefined: no claim
    QTest::addColumn<bool>("decoded");
    QTest::newRow("text") << QJsonValue(QStringLiteral("u-1")) << true;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("empty text") << QJsonValue(QString()) << false;
    QTest::newRow("number") << QJsonValue(7) << false;
    QTest::newRow("null") << QJsonValue() << false;
    QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("u-1")}}) << false;
}

void TestOAuthLogin::decodeNeedsSubject()
{
    QFETCH(QJsonValue, subject);
    QFETCH(bool, decoded);
    QJsonObject claims{{QStringLiteral("iss"), m_peer.issuer()}, {QStringLiteral("name"), QStringLiteral("N")}};
    // Undefined stands for no claim at all. It is kept apart from null, which is inserted and has
    // to be refused as well.
    if (!subject.isUndefined())
        claims.insert(QStringLiteral("sub"), subject);
    // An announced message that does not arrive fails the test, so this also proves that the
    // refusal is logged. It covers one message, hence the second announcement before
    // loadFromToken().
    if (!decoded)
        QTest::ignoreMessage(QtCriticalMsg, "OAuthLogin token names no subject, can't load data");
    // decode() reports a refusal as an empty object, not through a separate flag, so callers must
    // test for emptiness before using the claims.
    QCOMPARE(OAuthLogin::decode(makeToken(claims)).isEmpty(), !decoded);
    if (!decoded) {
        QTest::ignoreMessage(QtCriticalMsg, "OAuthLogin token names no subject, can't load data");
        QVERIFY(!m_method->loadFromToken(makeToken(claims)));
    }
}

void TestOAuthLogin::accessTokenExpiry_data()
{
    QTest::addColumn<double>("exp"); // seconds from now, or absolute when beyond 1e17
    QTest::addColumn<bool>("expiring");
    QTest::newRow("in an hour") << 3600.0 << false;
    // Five seconds of remaining life already count as expiring, while an hour does not. The token
    // is thus replaced shortly before it runs out, not after a request has failed.
    QTest::newRow("in five seconds") << 5.0 << true;
    QTest::newRow("an hour ago") << -3600.0 << true;
    QTest::newRow("beyond 64 bits") << 17e18 << false;
    QTest::newRow("before 64 bits") << -17e18 << true;
    QTest::newRow("largest double") << 1.7976931348623157e308 << false;
}

void TestOAuthLogin::accessTokenExpiry()
{
    QFETCH(double, exp);
    QFETCH(bool, expiring);
    // Small values are offsets, so 3600 becomes now plus one hour. The huge ones are used as they
    // stand; adding the current time to them would make no difference to the case.
    const double when = qAbs(exp) > 1e17 ? exp : double(QDateTime::currentSecsSinceEpoch()) + exp;
    m_method->auth()->setToken(makeToken({{QStringLiteral("sub"), QStringLiteral("u-1")}, {QStringLiteral("exp"), when}}));
    // The result is true when the token has to be replaced, so it is compared with expiring and
    // not with its opposite.
    QCOMPARE(m_method->validateZelkoRuntimeAccessToken(), expiring);
}

void TestOAuthLogin::answerWithoutSubjectEndsSession_data()
{
    QTest::addColumn<bool>("pageToken"); // the refresh for a product page, else an ordinary one
    QTest::addColumn<QJsonValue>("subject");
    // Both roads use the same token endpoint but wait for the answer differently: the page's
    // request has a pending flag and an answer signal, the ordinary refresh has neither. Each must
    // end the session by itself.
    for (const bool page : {false, true}) {
        const char *road = page ? "page token" : "refresh";
        QTest::addRow("%s, no subject", road) << page << QJsonValue();
        QTest::addRow("%s, empty subject", road) << page << QJsonValue(QString());
        QTest::addRow("%s, numeric subject", road) << page << QJsonValue(42);
    }
}

// A signed-in user never takes the claims of a token that names no subject.
void TestOAuthLogin::answerWithoutSubjectEndsSession()
{
    QFETCH(bool, pageToken);
    QFETCH(QJsonValue, subject);
    QVERIFY(signIn());
    // The name and e-mail are ones the demo user does not have. If they showed up afterwards, the
    // claims would have been taken over before the subject was checked.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("idtoken")},
                             {QStringLiteral("count"), 1},
                             {QStringLiteral("claims"), QJsonObject{{QStringLiteral("sub"), subject},
                                                                    {QStringLiteral("name"), QStringLiteral("Mallory")},
                                                                    {QStringLiteral("email"), QStringLiteral("m@x.test")}}}}));
    QSignalSpy answers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    QSignalSpy loggedOut(m_login, &Login::loggedOut);
    if (pageToken)
        m_login->requestZelkoRuntimeAccessToken();
    else
        m_method->auth()->refreshAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(loggedOut.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    QVERIFY(!m_login->user()->isValid());
    QVERIFY(m_login->user()->displayName() != QLatin1String("Mallory"));
    QVERIFY(m_login->user()->email() != QLatin1String("m@x.test"));
    QVERIFY(!QFileInfo::exists(sessionPath()));
    // The session is gone, so the waiting page gets no answer, neither a token nor a "404".
    QCOMPARE(answers.count(), 0);
}

void TestOAuthLogin::restoreFromSessionFile_data()
{
    QTest::addColumn<QByteArray>("content"); // JSON written encrypted; "raw:" prefix: written as is
    QTest::addColumn<bool>("restored");
    QTest::addColumn<int>("error");

    const QString issuer = m_peer.issuer();
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 3600;
    // Builds the same four entries that a save writes. The preferences differ from the defaults in
    // all three values, so a restore that ignored them would be noticed.
    const auto file = [](const QString &token, const QString &userToken) {
        return QJsonDocument(QJsonObject{{QStringLiteral("token"), token},
                                         {QStringLiteral("refreshtoken"), QStringLiteral("stored-refresh")},
                                         {QStringLiteral("usertoken"), userToken},
                                         {QStringLiteral("preferences"),
                                          QJsonObject{{QStringLiteral("previousSortRole"), 258},
                                                      {QStringLiteral("previousSortOrder"), 1},
                                                      {QStringLiteral("showDemos"), false}}}})
            .toJson(QJsonDocument::Compact);
    };
    // The expiry lies an hour back. A stored ID token is normally past its short life at the next
    // start, so a restore must accept it, unlike the interactive sign-in in idTokenChecks().
    const QJsonObject good{{QStringLiteral("iss"), issuer}, {QStringLiteral("aud"), QStringLiteral("corvapp")},
                           {QStringLiteral("sub"), QStringLiteral("u-1")}, {QStringLiteral("name"), QStringLiteral("N")},
                           {QStringLiteral("exp"), past}};
    QJsonObject noSub = good;
    noSub.remove(QStringLiteral("sub"));
    // A customer number can serve as user id in the user record, so this row makes sure that it
    // does not replace the missing subject here.
    noSub.insert(QStringLiteral("customerNumber"), QStringLiteral("K-9"));
    QJsonObject otherIssuer = good;
    otherIssuer.insert(QStringLiteral("iss"), QStringLiteral("https://elsewhere.example/auth/realms/ruv"));

    QTest::newRow("expired ID token still restores") << file(QStringLiteral("stored-access"), makeToken(good)) << true << 0;
    QTest::newRow("claims without sub") << file(QStringLiteral("stored-access"), makeToken(noSub)) << false << 65;
    QTest::newRow("another issuer") << file(QStringLiteral("stored-access"), makeToken(otherIssuer)) << false << 65;
    QTest::newRow("two-part user token") << file(QStringLiteral("stored-access"), QStringLiteral("a.b")) << false << 65;
    // A missing token is treated as having no session and raises no error, whereas a user token
    // that is present but unusable reports 65.
    QTest::newRow("no access token") << file(QString(), makeToken(good)) << false << 0;
    QTest::newRow("no user token") << file(QStringLiteral("stored-access"), QString()) << false << 0;
    // The content is hexadecimal like a real session file but was not written by the encryption,
    // so reading it has to fail quietly.
    QTest::newRow("not decryptable") << QByteArray("raw:7b22746f6b656e223a2278227d") << false << 0;
}

void TestOAuthLogin::restoreFromSessionFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, restored);
    QFETCH(int, error);
    if (content.startsWith("raw:")) {
        QFile file(sessionPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Cuts off the four characters of "raw:" and writes the rest without encryption.
        file.write(content.mid(4));
    } else {
        QVERIFY(SecureIO::saveToDisk(sessionPath(), QJsonDocument::fromJson(content).object(), true));
    }
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    QSignalSpy tokenChanged(m_method->auth(), &QAbstractOAuth::tokenChanged);

    // Called directly, since login() would hide whether the restore itself succeeded.
    QCOMPARE(m_method->loadUser(), restored);
    if (restored) {
        // The probe has no verdict: restored as Cached at once, without any request.
        QCOMPARE(m_method->state(), LoginMethod::Cached);
        QCOMPARE(loggedIn.count(), 1);
        QCOMPARE(m_login->userId(), QStringLiteral("u-1"));
        // The flow gets its tokens back unchanged. The access token in the file is plain text and
        // not a token with claims, so a restore must not depend on decoding it.
        QCOMPARE(m_method->auth()->token(), QStringLiteral("stored-access"));
        QCOMPARE(m_method->auth()->refreshToken(), QStringLiteral("stored-refresh"));
        QCOMPARE(m_login->preferences()->kivoSortRole(), 258);
        QCOMPARE(m_login->preferences()->kivoShowDemos(), false);
        // Allows a stray refresh or validation time to reach the peer before the log is checked
        // for silence.
        QTest::qWait(200);
        QCOMPARE(m_peer.log().size(), 0);
    } else {
        QCOMPARE(loggedIn.count(), 0);
        QVERIFY(!m_method->isLoggedIn());
        // A rejected file gives the flow nothing, and stays until the next save or clear.
        QCOMPARE(tokenChanged.count(), 0);
        // The tokens may be handed to the flow only after the user token has been accepted.
        // Setting them earlier would emit tokenChanged and leave a rejected session half loaded.
        QVERIFY(m_method->auth()->token().isEmpty());
        QVERIFY(m_method->auth()->refreshToken().isEmpty());
        QVERIFY(QFileInfo::exists(sessionPath()));
        if (error) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(1).toInt(), error);
            QCOMPARE(errors.at(0).at(2).toInt(), 2);
            QCOMPARE(errors.at(0).at(4).toString(), QStringLiteral("OA/LFT: 2"));
        } else {
            QCOMPARE(errors.count(), 0);
        }
    }
}

void TestOAuthLogin::restartWithoutVerdictIsCached()
{
    QVERIFY(signIn());
    const QString accessToken = m_method->auth()->token();
    destroyLogin();
    m_peer.clearLog();
    // Confirms the starting point: online by override, but with no verdict from the probe. With a
    // verdict the restore would refresh at once and the peer's log would not stay empty.
    if (canSetOnline())
        QVERIFY(!m_status->apiNetworkStatus()->isKnown());

    makeLogin();
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(m_login->userId(), OidcPeer::demoSubject());
    QCOMPARE(m_method->auth()->token(), accessToken);
    QTest::qWait(300);
    QCOMPARE(m_peer.log().size(), 0);
    // Checked again after the wait, because a later second loggedIn would mean that the cached
    // session had been announced twice.
    QCOMPARE(loggedIn.count(), 1);
}

void TestOAuthLogin::restartOfflineThenOnline()
{
    if (!canSetOnline())
        QSKIP("needs the online state with its reachability probe");
    QVERIFY(signIn());
    const QString oldAccess = m_method->auth()->token();
    destroyLogin();
    // The verdict must be known before going offline. Only then does the later change to online
    // lead to a refresh instead of staying Cached.
    QVERIFY(makeVerdictKnown());
    setOnline(false);
    m_peer.clearLog();

    makeLogin();
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    QCOMPARE(loggedIn.count(), 1);
    QTest::qWait(300);
    QCOMPARE(m_peer.log().size(), 0);

    // Online: refresh, then validation at the userinfo endpoint with the new token.
    setOnline(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Validated, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 30000);
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 1);
    const QJsonArray userinfo = m_peer.log(m_peer.realmPath(QStringLiteral("userinfo")));
    QCOMPARE(userinfo.size(), 1);
    const QString newAccess = m_method->auth()->token();
    QVERIFY(newAccess != oldAccess);
    // Validation has to use the token from the refresh. Seeing the old one here would mean that
    // the two steps ran in the wrong order.
    QCOMPARE(bearerOf(userinfo.at(0).toObject()), newAccess);
    // Waits, since the save follows the token change and encrypts first. Without this save the
    // next start would restore tokens that have already been replaced.
    QTRY_COMPARE_WITH_TIMEOUT(SecureIO::readFromDisk(sessionPath(), true).value(QStringLiteral("token")).toString(), newAccess, 30000);
}

void TestOAuthLogin::retryAfterUnauthorized()
{
    QVERIFY(signIn());
    const QString stale = m_method->auth()->token();
    // The flow still believes the token to be good; only the service refuses it. The 401 is
    // therefore the sole reason for the refresh.
    m_staleTokens << stale;
    m_peer.clearLog();

    QList<SimpleNet::JSONRequest *> requests;
    QList<QSharedPointer<QSignalSpy>> finished;
    for (int i = 0; i < 3; ++i) {
        requests << serviceRequest(m_service.url(QStringLiteral("/api/items")));
        finished << QSharedPointer<QSignalSpy>::create(requests.last(), &SimpleNet::Request::finished);
    }
    for (SimpleNet::JSONRequest *request : requests)
        QVERIFY(request->request());

    for (const auto &spy : finished)
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, 10000);
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 1);
    const QString fresh = m_method->auth()->token();
    QVERIFY(fresh != stale);
    // Three requests are sent with the stale token, parked at their 401 and sent again after one
    // shared refresh: 3 + 3 = 6. The order below also proves that none was repeated before the new
    // token was there.
    QCOMPARE(m_serviceAuthorizations.size(), 6);
    const QByteArray staleHeader = "Bearer " + stale.toUtf8();
    const QByteArray freshHeader = "Bearer " + fresh.toUtf8();
    QCOMPARE(m_serviceAuthorizations.mid(0, 3), (QList<QByteArray>{staleHeader, staleHeader, staleHeader}));
    QCOMPARE(m_serviceAuthorizations.mid(3), (QList<QByteArray>{freshHeader, freshHeader, freshHeader}));
    // The handler must be back at rest. A refreshing flag left set would make later 401 answers
    // wait for a token that nobody requests.
    QVERIFY(!m_method->permissionHandler()->isRefreshing());
    QCOMPARE(m_method->permissionHandler()->parkedCount(), 0);
    qDeleteAll(requests);
}

void TestOAuthLogin::secondUnauthorizedFails()
{
    QVERIFY(signIn());
    // The service now refuses the refreshed token as well, so an unlimited retry would go round
    // forever. The expected course is one send, one refresh, one repeat and then failure with 401.
    m_alwaysUnauthorized = true;
    m_peer.clearLog();
    SimpleNet::JSONRequest *request = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    QSignalSpy failed(request, &SimpleNet::Request::failed);
    QVERIFY(request->request());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(request->statusCode(), 401);
    QCOMPARE(m_serviceAuthorizations.size(), 2);
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 1);
    // The session is not ended by a service's 401.
    QCOMPARE(m_method->state(), LoginMethod::Validated);
    delete request;
}

void TestOAuthLogin::parkedRequestDeletedBeforeToken()
{
    QVERIFY(signIn());
    m_staleTokens << m_method->auth()->token();
    // Half a second leaves time to see the request parked and delete it before the token arrives.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("delay")},
                             {QStringLiteral("ms"), 500},
                             {QStringLiteral("count"), 1}}));
    SimpleNet::JSONRequest *gone = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    QVERIFY(gone->request());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->permissionHandler()->parkedCount(), 1, 30000);
    delete gone;
    // Deleting a parked request must take it off the list at once. Otherwise the handler would
    // send a destroyed object again when the token comes.
    QCOMPARE(m_method->permissionHandler()->parkedCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(tokenRequests(QStringLiteral("refresh_token")).size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_staleTokens.contains(m_method->auth()->token()), 30000);
    // The end of the refresh has to clear this flag even though no parked request is left to be
    // sent again; the second half of the test depends on it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->permissionHandler()->isRefreshing(), 30000);

    // With nothing parked at the token change, a later 401 still gets its own refresh.
    m_staleTokens << m_method->auth()->token();
    SimpleNet::JSONRequest *later = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    QSignalSpy finished(later, &SimpleNet::Request::finished);
    QVERIFY(later->request());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
    // One refresh for the deleted request and one for the later one. The log has not been cleared
    // in between.
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 2);
    delete later;
}

void TestOAuthLogin::hungRefreshFailsParkedRequests()
{
    QVERIFY(signIn());
    m_staleTokens << m_method->auth()->token();
    // The token request is accepted but gets no answer, so the parked requests can end only by a
    // time limit.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("hang")},
                             {QStringLiteral("count"), 1}}));
    SimpleNet::JSONRequest *first = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    SimpleNet::JSONRequest *second = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    QSignalSpy firstFailed(first, &SimpleNet::Request::failed);
    QSignalSpy secondFailed(second, &SimpleNet::Request::failed);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(first->request());
    QVERIFY(second->request());
    QTRY_COMPARE_WITH_TIMEOUT(firstFailed.count(), 1, 14000);
    QTRY_COMPARE_WITH_TIMEOUT(secondFailed.count(), 1, 30000);
    // Together with the 14 seconds allowed above, this puts the limit for parked requests at about
    // ten seconds. They must neither fail at once nor wait for the transfer time-out.
    QVERIFY2(timer.elapsed() >= 9500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(first->statusCode(), 401);
    QVERIFY(!m_method->permissionHandler()->isRefreshing());
    delete first;
    delete second;

    // The hung refresh ends by the transfer time-out without an answer: the session stays, error 68.
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    // The refresh outlives the requests that waited for it: they had already failed when this spy
    // was created, and the error of the refresh itself comes later.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, OAuthFlowNetwork::TransferTimeout + 2000);
    QCOMPARE(errors.at(0).at(1).toInt(), 68);
    QCOMPARE(m_method->state(), LoginMethod::Validated);
    QVERIFY(QFileInfo::exists(sessionPath()));

    // A later 401 refreshes again and succeeds.
    SimpleNet::JSONRequest *later = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    QSignalSpy laterFinished(later, &SimpleNet::Request::finished);
    QVERIFY(later->request());
    QTRY_COMPARE_WITH_TIMEOUT(laterFinished.count(), 1, 10000);
    // The hung attempt and the successful one. The hung one must not keep the handler from
    // starting another.
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 2);
    delete later;
}

void TestOAuthLogin::tokensOnlyForPublisherHosts()
{
    QVERIFY(signIn());
    const QByteArray bearer = "Bearer " + m_method->auth()->token().toUtf8();

    SimpleNet::JSONRequest *publisher = serviceRequest(m_service.url(QStringLiteral("/api/items")));
    SimpleNet::JSONRequest *foreign = serviceRequest(m_foreign.url(QStringLiteral("/api/items")));
    // Goes to the same host as the first request, so the flag is the only reason for sending no
    // token.
    auto *optOut = new OptOutRequest(this);
    optOut->setNetwork(m_login->network());
    optOut->setUrl(m_service.url(QStringLiteral("/api/items")));
    QSignalSpy publisherDone(publisher, &SimpleNet::Request::done);
    QSignalSpy foreignDone(foreign, &SimpleNet::Request::done);
    QSignalSpy optOutFailed(optOut, &SimpleNet::Request::failed);
    QVERIFY(publisher->request());
    QVERIFY(foreign->request());
    QVERIFY(optOut->request());
    QTRY_COMPARE_WITH_TIMEOUT(publisherDone.count(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(foreignDone.count(), 1, 30000);
    // The opted-out request carries no token; its 401 is not taken over and ends it at once.
    QTRY_COMPARE_WITH_TIMEOUT(optOutFailed.count(), 1, 30000);
    QCOMPARE(optOut->statusCode(), 401);
    // The opted-out request ended with 401, yet no refresh was started for it.
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 0);

    QCOMPARE(m_foreignAuthorizations, QList<QByteArray>{QByteArray()});
    // Two requests reached the service, one with the token and one with an empty header. Their
    // order is not fixed, so the list is searched instead of compared by position.
    QCOMPARE(m_serviceAuthorizations.size(), 2);
    QVERIFY(m_serviceAuthorizations.contains(bearer));
    QVERIFY(m_serviceAuthorizations.contains(QByteArray()));
    // The user agent still comes from the flow, from the request's next send on.
    QCOMPARE(foreign->useragent(), m_settings->useragent());
    delete publisher;
    delete foreign;
    delete optOut;
}

void TestOAuthLogin::refreshFailure_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("kept");
    // Dropped twice: the access manager re-sends once on a closed keep-alive connection.
    QTest::newRow("connection dropped") << QJsonObject{{QStringLiteral("action"), QStringLiteral("drop")}, {QStringLiteral("count"), 2}} << true;
    // Here the identity server itself refuses the refresh, so the session cannot go on and is
    // ended. The rows marked true hold no such refusal.
    QTest::newRow("400 invalid_grant") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                                      {QStringLiteral("status"), 400},
                                                      {QStringLiteral("body"), R"({"error":"invalid_grant"})"}}
                                       << false;
    QTest::newRow("401 invalid_client") << QJsonObject{{QStringLiteral("action"), QStringLiteral("status")},
                                                       {QStringLiteral("status"), 401},
                                                       {QStringLiteral("body"), R"({"error":"invalid_client"})"}}
                                        << false;
    // Answers that hold no tokens count as no answer: the session stays and the next refresh goes out.
    for (const auto &[name, answer] : unusableTokenAnswers())
        QTest::newRow(name) << answer << true;
}

void TestOAuthLogin::refreshFailure()
{
    QFETCH(QJsonObject, fault);
    QFETCH(bool, kept);
    QVERIFY(signIn());
    fault.insert(QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token")));
    // The row with the dropped connection brings its own count of 2, which must not be
    // overwritten.
    if (!fault.contains(QStringLiteral("count")))
        fault.insert(QStringLiteral("count"), 1);
    QVERIFY(m_peer.addFault(fault));
    QSignalSpy errors(m_errors, &ErrorHandler::error);
    QSignalSpy loggedOut(m_login, &Login::loggedOut);
    const QString token = m_method->auth()->token();

    m_method->auth()->refreshAccessToken();
    if (kept) {
        // The session goes on with its old token, and the user learns of the failure through error
        // 68 without being logged out.
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
        QCOMPARE(errors.at(0).at(1).toInt(), 68);
        QCOMPARE(errors.at(0).at(4).toString(), QStringLiteral("OA/HS: 0"));
        QCOMPARE(m_method->state(), LoginMethod::Validated);
        QCOMPARE(m_method->auth()->token(), token);
        QVERIFY(QFileInfo::exists(sessionPath()));
        QCOMPARE(loggedOut.count(), 0);
        // The flow is not left waiting: the next refresh goes out and succeeds.
        m_peer.clearFaults();
        m_peer.clearLog();
        m_method->auth()->refreshAccessToken();
        QTRY_VERIFY_WITH_TIMEOUT(m_method->auth()->token() != token, 30000);
        QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 1);
        QCOMPARE(m_method->state(), LoginMethod::Validated);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(loggedOut.count(), 1, 30000);
        QVERIFY(!QFileInfo::exists(sessionPath()));
    }
}

void TestOAuthLogin::unusableRefreshAnswerEnds_data()
{
    QTest::addColumn<QJsonObject>("fault");
    for (const auto &[name, answer] : unusableTokenAnswers())
        QTest::newRow(name) << answer;
}

// The roads that wait for a refresh's end each get one when the answer holds no tokens.
void TestOAuthLogin::unusableRefreshAnswerEnds()
{
    QFETCH(QJsonObject, fault);
    fault.insert(QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token")));
    fault.insert(QStringLiteral("count"), 1);

    // A product page's token request is answered, and the next one gets a fresh token.
    QVERIFY(signIn());
    QVERIFY(m_peer.addFault(fault));
    QSignalSpy answers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    m_login->requestZelkoRuntimeAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 30000);
    // The page gets an answer at once, an empty token with "404", and the pending flag is cleared.
    // Otherwise the next request would join one that has already ended.
    QCOMPARE(answers.at(0), (QVariantList{QString(), QStringLiteral("404")}));
    QVERIFY(!m_method->isRuntimeRequestPending());
    QCOMPARE(m_method->state(), LoginMethod::Validated);
    m_login->requestZelkoRuntimeAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, 30000);
    QCOMPARE(answers.at(1).at(1).toString(), QStringLiteral("200 OK"));
    QCOMPARE(answers.at(1).at(0).toString(), m_method->auth()->token());

    // A restore that refreshes reaches a state: the user is signed in from the file, and the
    // next refresh validates the session.
    if (!canSetOnline())
        return;
    destroyLogin();
    // Clears the override and leaves the state to the probe, which reaches the local server. The
    // restored session therefore refreshes at once and runs into the fault planted below.
    QVERIFY(makeVerdictKnown());
    makeLogin();
    QVERIFY(m_peer.addFault(fault));
    m_peer.clearLog();
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(m_login->login());
    // The failed refresh must not leave the restore without a result: the stored user is taken
    // over as Cached. The next refresh, triggered by hand, then brings Validated.
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Cached, 30000);
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(m_login->userId(), OidcPeer::demoSubject());
    QVERIFY(QFileInfo::exists(sessionPath()));
    m_method->auth()->refreshAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Validated, 10000);
    // The refresh with the unusable answer and the one that succeeded; the log was cleared before
    // login().
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 2);
}

void TestOAuthLogin::logout_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("online") << true;
    QTest::newRow("offline") << false;
}

void TestOAuthLogin::logout()
{
    QFETCH(bool, online);
    if (!online && !canSetOnline())
        QSKIP("needs the online state with its reachability probe");
    QVERIFY(signIn());
    m_login->preferences()->setKivoSortRole(259);
    m_login->preferences()->setKivoShowDemos(false);
    // Waits until the changed preferences are on disk. The copies made below then hold the
    // complete session, and no save is still running when the logout starts.
    QTRY_COMPARE(SecureIO::readFromDisk(sessionPath(), true).value(QStringLiteral("preferences")).toObject()
                     .value(QStringLiteral("previousSortRole")).toInt(),
                 259);
    const QString refreshToken = m_method->auth()->refreshToken();
    const QString accessToken = m_method->auth()->token();
    // What an interrupted save leaves: a copy of the session, refresh token included.
    const QString leftover = sessionPath() + QStringLiteral(".Xq7bRt");
    // The first name ends in six characters like a temporary file's suffix, this one in four. The
    // logout has to remove the first and leave the second, so its clean-up must not delete
    // everything that starts with the session's name.
    const QString neighbour = sessionPath() + QStringLiteral(".keep");
    QVERIFY(QFile::copy(sessionPath(), leftover));
    QVERIFY(QFile::copy(sessionPath(), neighbour));
    m_peer.clearLog();
    if (!online)
        setOnline(false);

    // Both signals write to one list, which records their order: the logout page must be announced
    // before loggedOut.
    QStringList order;
    connect(m_login, &Login::browser, this, [&order](const QUrl &url) { order << url.toString(); });
    connect(m_login, &Login::loggedOut, this, [&order] { order << QStringLiteral("loggedOut"); });
    QVERIFY(m_login->logout());
    // Online, the logout waits for the revocation and is busy meanwhile. Offline there is nothing
    // to wait for.
    if (online)
        QVERIFY(m_method->busy());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    QVERIFY(!m_method->busy());
    QCOMPARE(order, (QStringList{m_service.url(QStringLiteral("/logout")).toString(), QStringLiteral("loggedOut")}));

    const QJsonArray revocations = m_peer.log(m_peer.realmPath(QStringLiteral("logout")));
    if (online) {
        QCOMPARE(revocations.size(), 1);
        const QJsonObject entry = revocations.at(0).toObject();
        QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(entry.value(QStringLiteral("body")).toString(),
                 QStringLiteral("client_id=corvapp&refresh_token=%1&token_type_hint=refresh_token").arg(refreshToken));
        QCOMPARE(entry.value(QStringLiteral("headers")).toObject().value(QStringLiteral("content-type")).toString(),
                 QStringLiteral("application/x-www-form-urlencoded"));
        QCOMPARE(bearerOf(entry), accessToken);
        // Asks the peer instead of trusting the request alone: the refresh token has really
        // stopped working on the server.
        QVERIFY(!m_peer.isRefreshTokenActive(refreshToken));
    } else {
        QCOMPARE(m_peer.log().size(), 0);
        // Offline no revocation can be sent, so the token stays active on the server. The local
        // session is removed all the same, as the checks below show for both rows.
        QVERIFY(m_peer.isRefreshTokenActive(refreshToken));
    }

    QVERIFY(!QFileInfo::exists(sessionPath()));
    QVERIFY(!QFileInfo::exists(leftover));
    // Proves that the neighbour survived and removes it, since no other step of the tests would
    // delete a file of this name.
    QVERIFY(QFile::remove(neighbour));
    UserPreferences *prefs = m_login->preferences();
    QCOMPARE(prefs->kivoSortRole(), 266);
    QCOMPARE(prefs->kivoSortOrder(), Qt::AscendingOrder);
    QCOMPARE(prefs->kivoShowDemos(), true);
    QVERIFY(!m_login->user()->isValid());
    QVERIFY(m_login->token().isEmpty());
    QVERIFY(m_method->auth()->token().isEmpty());
    QVERIFY(m_method->auth()->refreshToken().isEmpty());

    // A new interactive login works after the logout.
    if (!online)
        setOnline(true);
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(signIn());
    QCOMPARE(loggedIn.count(), 1);
}

void TestOAuthLogin::lateAnswersAfterLogout()
{
    QVERIFY(signIn());
    // A refresh whose answer comes late, after the session has ended.
    // The token answer arrives while the revocation is still under way, which is slower.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("delay")},
                             {QStringLiteral("ms"), 300},
                             {QStringLiteral("count"), 1}}));
    // The refresh is answered after 300 ms and the revocation after 1200 ms, so the new tokens
    // arrive in the middle of the logout. They must not revive the session or write the file
    // again.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("logout"))},
                             {QStringLiteral("action"), QStringLiteral("delay")},
                             {QStringLiteral("ms"), 1200},
                             {QStringLiteral("count"), 1}}));
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    m_method->auth()->refreshAccessToken();
    // The refresh has to be on its way before the logout starts; otherwise there would be no late
    // answer to test.
    QTRY_COMPARE_WITH_TIMEOUT(tokenRequests(QStringLiteral("refresh_token")).size(), 1, 30000);
    QVERIFY(m_login->logout());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    QTest::qWait(1500);
    QCOMPARE(m_method->state(), LoginMethod::Invalid);
    QCOMPARE(loggedIn.count(), 0);
    QVERIFY(!QFileInfo::exists(sessionPath()));
    QVERIFY(m_method->auth()->token().isEmpty());
    QVERIFY(!m_login->user()->isValid());

    if (!canSetOnline())
        return;
    // A validation whose answer comes after the logout.
    QVERIFY(signIn());
    destroyLogin();
    QVERIFY(makeVerdictKnown());
    setOnline(false);
    makeLogin();
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("userinfo"))},
                             {QStringLiteral("action"), QStringLiteral("delay")},
                             {QStringLiteral("ms"), 800},
                             {QStringLiteral("count"), 1}}));
    QSignalSpy loggedInAgain(m_login, &Login::loggedIn);
    setOnline(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.log(m_peer.realmPath(QStringLiteral("userinfo"))).size(), 1, 30000);
    QVERIFY(m_method->busy());
    // Offline, the logout ends at once without a revocation, so Invalid is checked below without
    // waiting. The validation, delayed by 800 ms, is then answered within the 1.5 seconds of
    // waiting.
    setOnline(false);
    QVERIFY(m_login->logout());
    QCOMPARE(m_method->state(), LoginMethod::Invalid);
    QTest::qWait(1500);
    QCOMPARE(m_method->state(), LoginMethod::Invalid);
    QCOMPARE(loggedInAgain.count(), 0);
    QVERIFY(!m_method->busy());
    QVERIFY(!QFileInfo::exists(sessionPath()));
}

void TestOAuthLogin::logoutWhileCachedSessionRefreshes()
{
    if (!canSetOnline())
        QSKIP("needs the online state with its reachability probe");
    QVERIFY(signIn());
    destroyLogin();
    QVERIFY(makeVerdictKnown());
    setOnline(false);
    makeLogin();
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    // Online: the refresh of the cached session hangs, and the user logs out meanwhile.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("hang")},
                             {QStringLiteral("count"), 1}}));
    // Cleared before going online, so that the counts below cover the refresh, the revocation and
    // any validation from this phase only.
    m_peer.clearLog();
    setOnline(true);
    QTRY_COMPARE_WITH_TIMEOUT(tokenRequests(QStringLiteral("refresh_token")).size(), 1, 30000);
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(m_login->logout());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 30000);
    QTest::qWait(300);
    // Emptying the token at the end of the session started no validation.
    QCOMPARE(m_peer.log(m_peer.realmPath(QStringLiteral("userinfo"))).size(), 0);
    QCOMPARE(m_peer.log(m_peer.realmPath(QStringLiteral("logout"))).size(), 1);
    QCOMPARE(loggedIn.count(), 0);
    QVERIFY(!QFileInfo::exists(sessionPath()));
}

void TestOAuthLogin::pageToken()
{
    // While Cached (restored, probe without verdict): no answer and no request.
    QVERIFY(signIn());
    destroyLogin();
    makeLogin();
    QVERIFY(m_login->login());
    QCOMPARE(m_method->state(), LoginMethod::Cached);
    m_peer.clearLog();
    QSignalSpy cachedAnswers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    // A cached session has not been confirmed, so its token is not handed to a page. The call is
    // ignored, not answered with "404".
    m_login->requestZelkoRuntimeAccessToken();
    QTest::qWait(300);
    QCOMPARE(cachedAnswers.count(), 0);
    QCOMPARE(m_peer.log().size(), 0);

    // Validated and online: two calls, one refresh, one answer with the fresh token.
    destroyLogin();
    QFile::remove(sessionPath());
    makeLogin();
    QVERIFY(signIn());
    m_peer.clearLog();
    const QString before = m_method->auth()->token();
    QSignalSpy answers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    // The second call arrives while the first is pending and joins it. The short wait below would
    // reveal a second answer.
    m_login->requestZelkoRuntimeAccessToken();
    m_login->requestZelkoRuntimeAccessToken();
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 30000);
    QTest::qWait(200);
    QCOMPARE(answers.count(), 1);
    QCOMPARE(tokenRequests(QStringLiteral("refresh_token")).size(), 1);
    const QString fresh = answers.at(0).at(0).toString();
    QVERIFY(!fresh.isEmpty());
    QVERIFY(fresh != before);
    QCOMPARE(fresh, m_method->auth()->token());
    QCOMPARE(answers.at(0).at(1).toString(), QStringLiteral("200 OK"));
    // A refresh for a page must not look like a new sign-in.
    QCOMPARE(loggedIn.count(), 0);
    QCOMPARE(m_method->state(), LoginMethod::Validated);

    // Offline: an empty token and "404" at once.
    if (!canSetOnline())
        return;
    setOnline(false);
    m_login->requestZelkoRuntimeAccessToken();
    // Answered before the call returns, so no waiting is needed.
    QCOMPARE(answers.count(), 2);
    QCOMPARE(answers.at(1), (QVariantList{QString(), QStringLiteral("404")}));
}

void TestOAuthLogin::pageTokenPendingClearedAtLogout()
{
    QVERIFY(signIn());
    // The page's refresh is refused by the token endpoint: the session ends with the request pending.
    QVERIFY(m_peer.addFault({{QStringLiteral("path"), m_peer.realmPath(QStringLiteral("token"))},
                             {QStringLiteral("action"), QStringLiteral("status")},
                             {QStringLiteral("status"), 400},
                             {QStringLiteral("body"), R"({"error":"invalid_grant"})"},
                             {QStringLiteral("count"), 1}}));
    QSignalSpy answers(m_method, &LoginMethod::zelkoRuntimeAccessTokenReady);
    m_login->requestZelkoRuntimeAccessToken();
    QVERIFY(m_method->isRuntimeRequestPending());
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    // The flag has to go with the session. If it stayed, the tokens of the next sign-in would be
    // taken for the answer to the old page request, and loggedIn would not be announced.
    QVERIFY(!m_method->isRuntimeRequestPending());

    // The next login is an ordinary one: it announces loggedIn and answers no old page request.
    QSignalSpy loggedIn(m_login, &Login::loggedIn);
    QVERIFY(signIn());
    QCOMPARE(loggedIn.count(), 1);
    QCOMPARE(answers.count(), 0);
}

void TestOAuthLogin::savesFollowTheSession()
{
    QVERIFY(signIn());
    UserPreferences *prefs = m_login->preferences();

    // Changes that arrive while a save encrypts end up on disk: the newest values win.
    QTimer::singleShot(0, this, [prefs] { prefs->setKivoShowDemos(false); });
    QTimer::singleShot(1, this, [prefs] { prefs->setKivoSortOrder(Qt::DescendingOrder); });
    // This change starts the first save. The two timers fire as soon as events are processed again
    // and change the other values, so the record becomes dirty anew and a further save must
    // follow.
    prefs->setKivoSortRole(261);
    QTRY_VERIFY_WITH_TIMEOUT(!prefs->dirty(), 30000);
    QTest::qWait(300);
    // All three values have to come from the newest state. A file holding 261 with the old order
    // or demo setting would mean that a change during the first save was lost.
    QTRY_COMPARE(SecureIO::readFromDisk(sessionPath(), true).value(QStringLiteral("preferences")).toObject(),
                 QJsonDocument::fromJson(R"({"previousSortRole":261,"previousSortOrder":1,"showDemos":false})").object());

    // A session cleared while a save encrypts leaves no file behind.
    QTimer::singleShot(0, m_method, [this] { m_method->clearUser(); });
    // Starts a save that the timer above overtakes by clearing the user. When the encryption is
    // finished, its result must be thrown away and not written.
    prefs->setKivoSortRole(262);
    QTRY_COMPARE_WITH_TIMEOUT(m_method->state(), LoginMethod::Invalid, 30000);
    QTest::qWait(500);
    QVERIFY(!QFileInfo::exists(sessionPath()));

    // Not logged in: nothing is written.
    QVERIFY(!m_method->saveUser());
    QVERIFY(!QFileInfo::exists(sessionPath()));
}

// Provides a main function with a QCoreApplication, whose event loop the servers, timers and
// network requests need. No display is required, as the test itself plays the browser.
QTEST_GUILESS_MAIN(TestOAuthLogin)
#include "tst_oauthlogin.moc"
