// The annotation login of a product against the bridge and annotation-service peer, with the user
// signed in at the identity-server peer so that a bearer token exists.
#include "annotationlogin.h"
#include "annotationpeer.h"
#include "applicationsettings.h"
#include "customsecurity.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "keypairs.h"
#include "login.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "oidcpeer.h"
#include "paths.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace ZelkoApp;
using Tamo::MobileComponents::NetworkStatus;

namespace {

// Log lines since the current test began: captureMessage() adds them, init() empties the list, and
// logHolds() and cleanup() search it.
QStringList s_messages;
// Messages can be logged from other threads than the test's, so each access to the list takes this
// lock.
QMutex s_messagesLock;
QtMessageHandler s_previousHandler = nullptr;

// Keeps a copy of the line and then passes it on, so the usual test output stays complete.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&s_messagesLock);
        s_messages.append(message);
    }
    // Runs after the inner block has released the lock, so the list is not blocked while the other
    // handler writes.
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// Finds the text as part of any line logged since init(); the order and number of hits do not
// matter.
bool logHolds(const QString &text)
{
    QMutexLocker lock(&s_messagesLock);
    // qAsConst keeps the loop from detaching, and so copying, the shared list.
    for (const QString &message : qAsConst(s_messages)) {
        if (message.contains(text))
            return true;
    }
    return false;
}

// Credentials outside Latin-1 and ASCII: they must arrive as UTF-8 whatever the locale.
const QString BasicUser = QStringLiteral("anno-nutzer-ö");
// The euro sign has no place in ISO-8859-1, and "ö" is the byte F6 there but C3 B6 in UTF-8.
// Encoding through the locale would therefore send other bytes, and the peer would not report the
// credentials as "ok".
const QString BasicPassword = QStringLiteral("Pässwort-€-9f3k2");
const QString ProductId = QStringLiteral("kivo-anno-1");
const QString ProductKey = QStringLiteral("svc-key-7d1e99");

// The defaults describe the product that init() registers at the peer, so a test names just the
// value it wants to be different.
QByteArray productXml(const QString &version, const QString &key = ProductKey, const QString &serviceId = QStringLiteral("S-4711"))
{
    // The markers follow the order of the XML (version, id, key), which is not the order of the
    // parameters. Passing the three values in one arg() call replaces them in a single pass, so a
    // value that itself holds a marker is left as it is.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<produkt><titel>Mathe 5</titel>"
                          "<annotation_server><version>%1</version><service_id>%2</service_id>"
                          "<service_key>%3</service_key><bookshelf_id>bs-12</bookshelf_id>"
                          "<mandant_id>m-3</mandant_id></annotation_server>"
                          "<protect_options><annoconnect_possible>true</annoconnect_possible></protect_options>"
                          "</produkt>\n")
        .arg(version, serviceId, key)
        .toUtf8();
}

// Creates the folders on the way and replaces an existing file. True means that the file opened
// and took all bytes; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Places the XML where a product with this id keeps its description, so a second call for the same
// id replaces the first file.
bool writeProduct(const QString &kivoId, const QByteArray &xml)
{
    return writeFile(Paths::kivo(kivoId) + QStringLiteral("/produkt.xml"), xml);
}

// Builds the expected wording with the request class itself, so the tests check which error is
// reported rather than its exact text. For HTTP 500 that is "Interner Serverfehler (401)".
QString requestText(int networkError, int status)
{
    // The cast picks the constructor that takes a network manager. None is needed, as error() with
    // three arguments works from those values and the fixed texts.
    SimpleNet::Request texts(static_cast<QNetworkAccessManager *>(nullptr));
    return texts.error(SimpleNet::Request::NetworkOrStatusCode, networkError, status);
}

} // namespace

// QtTest calls initTestCase() once, then init() and cleanup() around each test and each data row,
// and cleanupTestCase() at the end. The servers and the sign-in are shared by the whole run
// because they are costly; the item under test, the faults, the logs and the captured messages
// start afresh.
class TestAnnotationLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // QtTest pairs a slot ending in _data with the test of the same name and runs that test once
    // per row.
    void descriptionFile_data();
    void descriptionFile();
    void failedLoadKeepsEarlierData();
    void itemFromQml();
    void bridgeAnswers_data();
    void bridgeAnswers();
    void loginRoad();
    void activationConnects_data();
    void activationConnects();
    void answers_data();
    void answers();
    void wrongCredentials();
    void missingCredentials();
    void offline();
    void oneLoginAtATime();
    void noCredentialsAcrossOrigins();

private:
    // Kept out of the slots section, since QtTest would run a private slot without arguments as a
    // test.
    bool signIn();
    void setOnline(bool online);
    void rebuildSettings(const QString &user, const QString &password);
    AnnotationLogin *makeItem(const QString &kivoId, QNetworkAccessManager *network = nullptr);
    QJsonObject only(const QString &server);

    // Holds the session key pair, whose paths go into the deployment settings. The folder is
    // deleted with this object, so it has to last as long as the fixture.
    QTemporaryDir m_keysDir;
    OidcPeer m_identity;
    AnnotationPeer m_peer;
    // Stands in for the main host and is also the address the network status gets as its URL.
    TestHttpServer m_main;
    QNetworkAccessManager m_network;
    // The valid settings. rebuildSettings() alters a copy, so the right credentials can be
    // restored from here.
    DeploymentSettings m_deployment;
    ErrorHandler *m_errors = nullptr;
    ApplicationSettings *m_settings = nullptr;
    NetworkStatus *m_status = nullptr;
    Login *m_login = nullptr;
    OAuthLogin *m_method = nullptr;
    // Holds one item at a time: makeItem() deletes the previous one before it returns the new one.
    std::unique_ptr<AnnotationLogin> m_item;
};

// The order matters: servers first, because their addresses go into the deployment settings, then
// the objects that work with those settings, and the sign-in last. A failed check ends this
// function, and QtTest then skips the tests.
void TestAnnotationLogin::initTestCase()
{
    s_previousHandler = qInstallMessageHandler(captureMessage);
    // A locale whose encoding cannot hold the credentials.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));

    QVERIFY(m_keysDir.isValid());
    const KeyPair keys = generateKeyPair(m_keysDir.path(), QStringLiteral("session"), 2048);
    QVERIFY(keys.isValid());

    QString error;
    QVERIFY2(m_identity.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error), qPrintable(error));
    // The identity server must already run, since its address is part of the userinfo URL handed
    // to the other peer.
    const QUrl userinfo = m_identity.baseUrl().resolved(QUrl(m_identity.realmPath(QStringLiteral("userinfo"))));
    QVERIFY2(m_peer.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/annotation"), BasicUser, BasicPassword, userinfo, &error),
             qPrintable(error));
    QVERIFY(m_main.listen());
    m_main.route("/", 200, QByteArray(), "text/html");

    m_deployment = DeploymentSettings::defaults();
    m_deployment.ssoHost = m_main.url(QString());
    m_deployment.keycloakHost = m_identity.baseUrl();
    m_deployment.bridgeHost = m_peer.bridgeUrl();
    m_deployment.annotationHost = m_peer.annotationUrl();
    m_deployment.annotationBasicAuthUser = BasicUser;
    m_deployment.annotationBasicAuthPassword = BasicPassword;
    m_deployment.publicKeyFile = keys.publicKey;
    m_deployment.privateKeyFile = keys.privateKey;
    // Set before ApplicationSettings is built; rebuildSettings() keeps to the same order when it
    // changes the credentials.
    DeploymentSettings::setCurrent(m_deployment);

    m_errors = new ErrorHandler();
    m_settings = new ApplicationSettings();
    QVERIFY(QDir().mkpath(Paths::data()));
    CustomSecurity::instance()->setFileLocation(Paths::data());

    m_status = new NetworkStatus();
    m_status->apiNetworkStatus()->setUrl(m_main.url(QString()));
    // The state is set by hand, so the tests do not depend on when a connection check would
    // finish.
    setOnline(true);
    m_login = new Login();
    m_method = new OAuthLogin(m_login);
    m_method->setPath(Paths::data(QStringLiteral("autologin.dat")));
    m_method->setStatus(m_status);
    m_login->setActive(m_method);
    QVERIFY(signIn());
    // Without a token the bridge request would carry no bearer header and the login tests would
    // fail for the wrong reason.
    QVERIFY(!m_method->auth()->token().isEmpty());
}

// Takes things down from user to used: the item before the login and status it works with, the
// login before the status, and the settings after the peers. The message handler goes back last,
// so messages from the teardown still pass through it.
void TestAnnotationLogin::cleanupTestCase()
{
    m_item.reset();
    delete m_login;
    delete m_status;
    m_peer.stop();
    m_identity.stop();
    delete m_settings;
    delete m_errors;
    qInstallMessageHandler(s_previousHandler);
}

// Brings the peers back to a known state, whatever the previous test left behind, even if it broke
// off halfway.
void TestAnnotationLogin::init()
{
    m_peer.clearFaults();
    m_peer.clearLog();
    // The service knows this one product. A file with another id or key is therefore refused,
    // which some rows of answers_data() use.
    QVERIFY(m_peer.setProducts(QJsonObject{
        {ProductId, QJsonObject{{"key", ProductKey}, {"bookshelf", "bs-12"}, {"mandant", "m-3"}}}}));
    setOnline(true);
    // Taken after setOnline(): a message logged on this thread while the lock is held would wait
    // for it in captureMessage() for ever.
    QMutexLocker lock(&s_messagesLock);
    s_messages.clear();
}

void TestAnnotationLogin::cleanup()
{
    // Goes before the search, so lines logged while the item is destroyed are searched as well.
    m_item.reset();
    // Runs after failed tests too, so a password swapped by one test does not reach the next.
    if (m_settings->getApi(QStringLiteral("annotationBasicAuthPassword")) != BasicPassword)
        rebuildSettings(BasicUser, BasicPassword);
    // No log line holds a credential (plain or encoded), a session id, a service key, a userSSO or a token.
    QStringList secrets = m_peer.secrets();
    // Basic authentication sends "user:password" in Base64. Both the UTF-8 and the Latin-1 form
    // are searched for, since each can be decoded back to the credentials.
    secrets << BasicPassword << QString::fromLatin1((BasicUser + QLatin1Char(':') + BasicPassword).toUtf8().toBase64())
            << QString::fromLatin1((BasicUser + QLatin1Char(':') + BasicPassword).toLatin1().toBase64()) << ProductKey
            << m_method->auth()->token() << m_method->auth()->refreshToken();
    // An empty string is contained in every message, so an empty token left in the list would make
    // each test fail.
    secrets.removeAll(QString());
    QMutexLocker lock(&s_messagesLock);
    for (const QString &message : qAsConst(s_messages)) {
        for (const QString &secret : qAsConst(secrets))
            QVERIFY2(!message.contains(secret), qPrintable(QStringLiteral("a log line holds a secret: ") + message.left(120)));
    }
}

// Plays the user's part: login() announces the page through browser(), the identity peer signs in
// there, and the redirect it returns is fetched as a browser would do. True is returned once the
// method has reached Validated.
bool TestAnnotationLogin::signIn()
{
    // Created before login(), because the signal is expected during that call; it is checked
    // straight afterwards without waiting.
    QSignalSpy browser(m_login, &Login::browser);
    if (!m_login->login() || browser.isEmpty())
        return false;
    QString error;
    const QUrl redirect = m_identity.signIn(browser.last().at(0).toUrl(), &error);
    if (redirect.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (m_identity.send("GET", redirect).status != 200)
        return false;
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms for up to 20 seconds; qWait() keeps the event loop running so that replies
    // get handled. The QTRY macros do not fit, as they leave the function with a plain return and
    // this one has to return a bool.
    while (m_method->state() != LoginMethod::Validated && timer.elapsed() < 20000)
        QTest::qWait(20);
    // Read again because the loop also ends when the time is up.
    return m_method->state() == LoginMethod::Validated;
}

void TestAnnotationLogin::setOnline(bool online)
{
    // Called by name with a QVariant, so a missing or renamed method shows up as a failed check at
    // run time, not as a compile error. When a check fails here, just this helper returns; the
    // calling test goes on but is marked as failed.
    QVERIFY(QMetaObject::invokeMethod(m_status, "change", Q_ARG(QVariant, QVariant(online))));
    QCOMPARE(m_status->online(), online);
}

// Replaces the settings object, since a changed deployment is brought in by building a new one.
// Call it before makeItem(), as the credential tests do. The pointer m_settings is new afterwards,
// so no earlier copy of it may be used.
void TestAnnotationLogin::rebuildSettings(const QString &user, const QString &password)
{
    DeploymentSettings deployment = m_deployment;
    deployment.annotationBasicAuthUser = user;
    deployment.annotationBasicAuthPassword = password;
    DeploymentSettings::setCurrent(deployment);
    delete m_settings;
    m_settings = new ApplicationSettings();
}

// Sets by hand what a QML file would set, without loading anything. The item belongs to m_item:
// the pointer is valid until the next makeItem() or cleanup() and must not be deleted by the
// caller. Without a network argument the shared manager is used.
AnnotationLogin *TestAnnotationLogin::makeItem(const QString &kivoId, QNetworkAccessManager *network)
{
    m_item.reset(new AnnotationLogin());
    m_item->setNetwork(network ? network : &m_network);
    m_item->setStatus(m_status);
    m_item->setKivoId(kivoId);
    return m_item.get();
}

// The one request the peer's server received since the test began.
QJsonObject TestAnnotationLogin::only(const QString &server)
{
    const QJsonArray entries = m_peer.log(server);
    // Returning an empty object makes the caller's next comparison fail, with the real number of
    // requests in the log, instead of reading past the end of the list.
    if (entries.size() != 1) {
        qWarning("%s has %d requests", qPrintable(server), int(entries.size()));
        return {};
    }
    return entries.at(0).toObject();
}

// ---- the description file ----

void TestAnnotationLogin::descriptionFile_data()
{
    // The folder is separate from the id so that a file can be left out (empty folder) or stored
    // under another name than the one asked for.
    QTest::addColumn<QString>("kivoId");
    QTest::addColumn<QString>("folder"); // where the file is written, below the products' folder
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serviceId");
    QTest::addColumn<bool>("annoconnect");

    const QByteArray full = productXml(QStringLiteral("2.1"));
    QTest::newRow("block with version") << "p-full" << "p-full" << full << true << "2.1" << "S-4711" << true;
    // Expects 3 and "A": the 9 sits one level too deep, the 4 belongs to the second block, and "B"
    // is the second service_id. "TRUE" does not count as true, so the last value is false.
    QTest::newRow("first block anywhere below the root, first children only")
        << "p-nested" << "p-nested"
        << QByteArray("<produkt><meta><x><annotation_server><group><version>9</version></group>"
                      "<service_id>A</service_id><service_id>B</service_id><version>3</version>"
                      "</annotation_server></x></meta><annotation_server><version>4</version></annotation_server>"
                      "<protect_options><annoconnect_possible>TRUE</annoconnect_possible></protect_options></produkt>")
        << true << "3" << "A" << false;
    QTest::newRow("empty version still loads")
        << "p-empty" << "p-empty"
        << QByteArray("<produkt><annotation_server><version/><service_id>S</service_id></annotation_server></produkt>")
        << true << "" << "S" << false;
    QTest::newRow("missing elements are empty")
        << "p-bare" << "p-bare" << QByteArray("<produkt><annotation_server/></produkt>") << true << "" << "" << false;
    // The search covers what lies below the root, so a block that is itself the root is not found.
    QTest::newRow("block as the root element")
        << "p-root" << "p-root" << QByteArray("<annotation_server><version>1</version></annotation_server>") << false
        << "" << "" << false;
    QTest::newRow("no block") << "p-none" << "p-none" << QByteArray("<produkt><titel>x</titel></produkt>") << false
                              << "" << "" << false;
    QTest::newRow("broken XML") << "p-broken" << "p-broken" << QByteArray("<produkt><annotation_server><version>1")
                                << false << "" << "" << false;
    QTest::newRow("no file") << "p-missing" << "" << QByteArray() << false << "" << "" << false;
    QTest::newRow("empty id") << "" << "p-unused" << full << false << "" << "" << false;
    // For this id and the next, a complete file is written under the same name, so the refusal has
    // to come from the id and not from a missing file.
    QTest::newRow("id leaving the folder") << ".." << ".." << full << false << "" << "" << false;
    QTest::newRow("id with a separator") << "a/b" << "a/b" << full << false << "" << "" << false;
}

void TestAnnotationLogin::descriptionFile()
{
    QFETCH(QString, kivoId);
    QFETCH(QString, folder);
    QFETCH(QByteArray, xml);
    QFETCH(bool, loads);
    QFETCH(QString, version);
    QFETCH(QString, serviceId);
    QFETCH(bool, annoconnect);

    if (!folder.isEmpty())
        QVERIFY(writeProduct(folder, xml));
    AnnotationLogin *item = makeItem(kivoId);
    // The spies start after makeItem(), so they count what load() signals and not what setting the
    // id may have caused.
    QSignalSpy data(item, &AnnotationLogin::dataChanged);
    QSignalSpy loadedChanged(item, &AnnotationLogin::loadedChanged);
    QCOMPARE(item->load(), loads);
    QCOMPARE(item->loaded(), loads);
    // A successful load signals once, a failed one not at all, so bindings are not re-evaluated
    // for nothing.
    QCOMPARE(data.count(), loads ? 1 : 0);
    QCOMPARE(loadedChanged.count(), loads ? 1 : 0);
    QCOMPARE(item->version(), version);
    QCOMPARE(item->serviceId(), serviceId);
    // Compared just after a successful load; the failing rows make no statement about this flag.
    if (loads)
        QCOMPARE(item->annoconnectPossible(), annoconnect);
    // Reads the value through the meta-object as QML does, which proves that the property exists
    // under this name.
    QCOMPARE(item->property("version").toString(), version);
}

void TestAnnotationLogin::failedLoadKeepsEarlierData()
{
    QVERIFY(writeProduct(QStringLiteral("p-keep"), productXml(QStringLiteral("2.1"))));
    AnnotationLogin *item = makeItem(QStringLiteral("p-keep"));
    QSignalSpy data(item, &AnnotationLogin::dataChanged);
    QVERIFY(item->load());

    // Two ways to fail: XML that breaks off, and well-formed XML without the block. In both cases
    // the item stays loaded and keeps the 2.1 data.
    for (const QByteArray &bad : {QByteArray("<produkt><annotation_server>"), QByteArray("<produkt/>")}) {
        QVERIFY(writeProduct(QStringLiteral("p-keep"), bad));
        QVERIFY(!item->load());
        QVERIFY(item->loaded());
        QCOMPARE(item->version(), QStringLiteral("2.1"));
        QCOMPARE(item->serviceId(), QStringLiteral("S-4711"));
        // The 1 stems from the good load above; a failed load must not announce data.
        QCOMPARE(data.count(), 1);
    }
    QVERIFY(logHolds(QStringLiteral("AnnotationLogin no server in product info")));

    // A failure is not final: the next good file replaces the old values and raises the signal
    // count from 1 to 2.
    QVERIFY(writeProduct(QStringLiteral("p-keep"), productXml(QStringLiteral("3.0"))));
    QVERIFY(item->load());
    QCOMPARE(item->version(), QStringLiteral("3.0"));
    QCOMPARE(data.count(), 2);
}

void TestAnnotationLogin::itemFromQml()
{
    QVERIFY(writeProduct(QStringLiteral("p-qml"), productXml(QStringLiteral("1.5"))));
    // Module name and version must match the import line in the QML text below.
    qmlRegisterType<AnnotationLogin>("hollin.Mobile.ZelkoApp", 1, 0, "AnnotationLogin");
    QQmlEngine engine;
    // Has to be set before create(), because the status binding looks this name up while the
    // object is being built.
    engine.rootContext()->setContextProperty(QStringLiteral("onlineState"), m_status);
    QQmlComponent component(&engine);
    component.setData("import hollin.Mobile.ZelkoApp 1.0\nAnnotationLogin { kivoId: \"p-qml\"; status: onlineState }",
                      QUrl());
    for (const bool online : {true, false}) {
        setOnline(online);
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The cast gives null if QML created some other type, which the next check reports.
        auto *item = qobject_cast<AnnotationLogin *>(object.get());
        QVERIFY(item);
        // Complete: the engine's manager, and the file read only while online.
        QCOMPARE(item->network(), engine.networkAccessManager());
        QCOMPARE(item->status(), static_cast<QObject *>(m_status));
        QCOMPARE(item->loaded(), online);
        QCOMPARE(item->version(), online ? QStringLiteral("1.5") : QString());
        // Something that is no network status is stored as none.
        item->setStatus(&engine);
        QVERIFY(!item->status());
        QVERIFY(!item->login());
    }
    // Neither reading the file while the object completes nor login() without a status may contact
    // a peer.
    QCOMPARE(m_peer.log().size(), 0);
}

// ---- the bridge request ----

void TestAnnotationLogin::bridgeAnswers_data()
{
    // The error is stored as an int, so the enum need not be registered as a meta type for the
    // data table.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<int>("requestError");

    QTest::newRow("session id") << 200 << QByteArray(R"({"sessionId":"abc-1"})") << true << 0;
    QTest::newRow("no session id") << 200 << QByteArray(R"({"other":"x"})") << false << int(SimpleNet::Request::NoResponse);
    QTest::newRow("empty session id") << 200 << QByteArray(R"({"sessionId":""})") << false << int(SimpleNet::Request::NoResponse);
    // The id must be a string; a number is not converted but treated like a missing id.
    QTest::newRow("number for session id") << 200 << QByteArray(R"({"sessionId":5})") << false << int(SimpleNet::Request::NoResponse);
    QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false << int(SimpleNet::Request::NoResponse);
    // The body would be valid, yet the status decides: the id is dropped and the error is
    // NetworkOrStatusCode, not NoResponse.
    QTest::newRow("error status") << 503 << QByteArray(R"({"sessionId":"abc-2"})") << false
                                  << int(SimpleNet::Request::NetworkOrStatusCode);
}

void TestAnnotationLogin::bridgeAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, finishes);
    QFETCH(int, requestError);

    // A plain server instead of the peer, so that each row can dictate status and body exactly.
    TestHttpServer server;
    QVERIFY(server.listen());
    server.route("/session", status, body);
    // Both constructors are tried, as each has to run the same initialisation.
    for (const bool withNetwork : {false, true}) {
        server.clearRequests();
        BridgeRequest *request = withNetwork ? new BridgeRequest(&m_network, this) : new BridgeRequest(this);
        // The request also has this test object as parent. That does not lead to a double delete,
        // because a QObject leaves its parent's list when it is destroyed.
        std::unique_ptr<BridgeRequest> owner(request);
        // Its own initialisation ran: the global handler's hooks are there.
        QCOMPARE(request->settings(), m_method->requestSettings());
        QCOMPARE(request->handler(), m_method->permissionHandler());
        QCOMPARE(request->name(), QStringLiteral("BridgeRequest"));
        // Needed for the constructor that took no manager; for the other it sets the same one
        // again.
        request->setNetwork(&m_network);
        request->setUrl(server.url(QStringLiteral("/session")));
        QSignalSpy done(request, &SimpleNet::Request::done);
        QVERIFY(request->request());
        QVERIFY(done.wait(10000));
        QCOMPARE(request->hasFinished(), finishes);
        QCOMPARE(int(request->requestError()), requestError);
        QCOMPARE(request->cookie(), finishes ? QStringLiteral("abc-1") : QString());
        // One request in each case: an answer that cannot be used is not asked for a second time.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(server.requests().at(0).headers.value("accept"), QByteArray("application/json"));
    }
}

// ---- the login against the peers ----

void TestAnnotationLogin::loginRoad()
{
    // The file's service id differs from the product's: the product's goes to the service.
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"), ProductKey, QStringLiteral("OTHER-ID"))));
    AnnotationLogin *item = makeItem(ProductId);
    QSignalSpy success(item, &AnnotationLogin::success);
    QSignalSpy error(item, &AnnotationLogin::error);
    QSignalSpy busy(item, &AnnotationLogin::busyChanged);

    // The return value says whether the login request itself was started. Without a session id the
    // bridge is asked first, so the result is false, and the login follows by itself once the id
    // is there.
    QVERIFY(!item->login()); // the bridge first
    QTRY_COMPARE_WITH_TIMEOUT(success.count(), 1, 20000);
    QCOMPARE(error.count(), 0);
    // Two changes, on and off: the way over the bridge and the login that follows count as one
    // busy period.
    QCOMPARE(busy.count(), 2);
    QVERIFY(!item->busy());

    const QJsonObject bridge = only(QStringLiteral("bridge"));
    QCOMPARE(bridge.value("path").toString(), QStringLiteral("/session"));
    // The peer's verdict on the token. It is needed because the log shows the header just in
    // masked form.
    QVERIFY(bridge.value("bearerAccepted").toBool());
    const QJsonObject bridgeHeaders = bridge.value("headers").toObject();
    QCOMPARE(bridgeHeaders.value("authorization").toString(), QStringLiteral("Bearer <masked>"));
    QCOMPARE(bridgeHeaders.value("accept").toString(), QStringLiteral("application/json"));

    const QJsonObject login = only(QStringLiteral("annotation"));
    QCOMPARE(login.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(login.value("path").toString(), QStringLiteral("/annotation/rest/login"));
    QCOMPARE(login.value("credentials").toString(), QStringLiteral("ok"));
    QVERIFY(login.value("sessionKnown").toBool());
    QVERIFY(login.value("keyMatches").toBool());
    const QJsonObject headers = login.value("headers").toObject();
    QCOMPARE(headers.value("authorization").toString(), QStringLiteral("Basic <masked>"));
    // No cookie header goes out to the service; the login data travels in the JSON body checked
    // below.
    QVERIFY(!headers.contains("cookie"));
    QCOMPARE(headers.value("user-agent").toString(), m_settings->useragent());
    QVERIFY(headers.value("content-type").toString().startsWith(QLatin1String("application/json")));
    const QJsonObject body = QJsonDocument::fromJson(login.value("body").toString().toUtf8()).object();
    // Compares the whole object, so an extra or missing field fails too, and dienstId has to be
    // ProductId and not the OTHER-ID of the file. The outer parentheses keep the macro from
    // splitting the braces at their commas.
    QCOMPARE(body, (QJsonObject{{"version", "2.1"}, {"dienstId", ProductId}, {"dienstPassword", "<masked>"},
                                {"loginToken", "<masked>"}, {"bookshelfId", "bs-12"}, {"mandant", "m-3"}}));

    // The peer's values.
    const QStringList secrets = m_peer.secrets();
    QVERIFY(secrets.contains(success.at(0).at(0).toString()));
    QCOMPARE(success.at(0).at(1).toString(), OidcPeer::demoSubject());
    QCOMPARE(item->loginToken().isEmpty(), false);

    // A later login keeps the session: no bridge request.
    QVERIFY(item->login());
    QVERIFY(item->busy());
    QTRY_COMPARE_WITH_TIMEOUT(success.count(), 2, 20000);
    QCOMPARE(m_peer.log(QStringLiteral("bridge")).size(), 1);
    QCOMPARE(m_peer.log(QStringLiteral("annotation")).size(), 2);
    QCOMPARE(error.count(), 0);
}

void TestAnnotationLogin::activationConnects_data()
{
    QTest::addColumn<QString>("annoconnect");
    QTest::addColumn<bool>("connects");
    QTest::newRow("allowed") << "true" << true;
    QTest::newRow("not allowed") << "false" << false;
}

// Turned active again, the item loads its file and, when the file allows it, logs in by itself.
void TestAnnotationLogin::activationConnects()
{
    QFETCH(QString, annoconnect);
    QFETCH(bool, connects);
    QByteArray xml = productXml(QStringLiteral("2.1"));
    // The row "true" leaves the XML as it is; "false" turns the permission off. The angle brackets
    // tie the replacement to this one element.
    xml.replace("<annoconnect_possible>true<", "<annoconnect_possible>" + annoconnect.toUtf8() + '<');
    QVERIFY(writeProduct(ProductId, xml));
    AnnotationLogin *item = makeItem(ProductId);
    QSignalSpy success(item, &AnnotationLogin::success);
    QSignalSpy active(item, &AnnotationLogin::activeChanged);
    // An item starts out active, so nothing changes here; the automatic load needs a real switch
    // from inactive to active.
    item->setActive(true); // no change: nothing happens
    QCOMPARE(active.count(), 0);
    QVERIFY(!item->loaded());
    item->setActive(false);
    item->setActive(true);
    QCOMPARE(active.count(), 2);
    QVERIFY(item->loaded());
    QVERIFY(item->initialised());
    if (connects) {
        QTRY_COMPARE_WITH_TIMEOUT(success.count(), 1, 20000);
    } else {
        // Checked right after the activation: without the permission not even the bridge is asked.
        QVERIFY(item->findChildren<SimpleNet::Request *>().isEmpty());
    }
    // Only once per item.
    item->setActive(false);
    item->setActive(true);
    // Waits until no request object is left before the logs are counted, so a login wrongly
    // started by the second activation would be seen.
    QTRY_VERIFY_WITH_TIMEOUT(item->findChildren<SimpleNet::Request *>().isEmpty(), 20000);
    QCOMPARE(m_peer.log(QStringLiteral("bridge")).size(), connects ? 1 : 0);
    QCOMPARE(m_peer.log(QStringLiteral("annotation")).size(), connects ? 1 : 0);
}

void TestAnnotationLogin::answers_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("kivoId");
    QTest::addColumn<QString>("fileKey");
    QTest::addColumn<QString>("code"); // empty: no signal at all
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("logins"); // login requests the service gets
    QTest::addColumn<bool>("exact"); // false: the network layer may send a dropped request once more

    const QJsonObject none;
    // Status and body enter the fault just when they are given; 0 and a null pointer leave them
    // out.
    const auto bridge = [](const char *action, int status = 0, const char *body = nullptr) {
        QJsonObject fault{{"server", "bridge"}, {"path", "/session"}, {"action", action}};
        if (status)
            fault.insert("status", status);
        if (body)
            fault.insert("body", body);
        return fault;
    };
    const auto service = [](const char *action, int status = 0) {
        QJsonObject fault{{"server", "annotation"}, {"path", "/annotation/rest/login"}, {"action", action}};
        if (status)
            fault.insert("status", status);
        return fault;
    };
    // The prefix of the code tells the stage: "AL/L" is a refusal in the service's answer, "AL/LR"
    // a login request that failed, "AL/B" a failed bridge request. Here the bridge hands out an id
    // the service has not seen, so the bridge step works and the login is refused with 17.
    QTest::newRow("refused, numeric code: unknown session")
        << bridge("nosession", 0, R"({"sessionId":"never-handed-out"})") << ProductId << ProductKey << "AL/L: 17"
        << "Sitzung unbekannt" << 1 << true;
    QTest::newRow("refused, text code: unknown product")
        << none << QStringLiteral("kivo-unknown") << ProductKey << "AL/L: PRODUCT_UNKNOWN" << "Produkt unbekannt" << 1 << true;
    QTest::newRow("refused: wrong service key")
        << none << ProductId << QStringLiteral("wrong-key") << "AL/L: 23" << "Zugangsdaten des Produkts ungültig" << 1 << true;
    QTest::newRow("HTTP 500") << service("status", 500) << ProductId << ProductKey << "AL/LR: 500"
                              << requestText(QNetworkReply::InternalServerError, 500) << 1 << true;
    // Without an answer there is no HTTP status, so the code ends in 0 and the text comes from the
    // network error alone.
    QTest::newRow("no answer") << service("drop") << ProductId << ProductKey << "AL/LR: 0"
                               << requestText(QNetworkReply::RemoteHostClosedError, 0) << 1 << false;
    QTest::newRow("bridge error status") << bridge("status", 503) << ProductId << ProductKey << "AL/B: 503"
                                         << requestText(QNetworkReply::ServiceUnavailableError, 503) << 0 << true;
    // No login request is expected in this and the following bridge rows: without a session id the
    // service is not contacted.
    QTest::newRow("bridge without sessionId") << bridge("nosession") << ProductId << ProductKey << "401"
                                              << "Missing bridge token" << 0 << true;
    QTest::newRow("bridge with empty sessionId") << bridge("nosession", 0, R"({"sessionId":""})") << ProductId
                                                 << ProductKey << "401" << "Missing bridge token" << 0 << true;
    QTest::newRow("bridge answers no JSON") << bridge("nonjson") << ProductId << ProductKey << "401"
                                            << "Missing bridge token" << 0 << true;
    // An empty code stands for silence: a bridge connection that breaks off is logged, but raises
    // no error signal.
    QTest::newRow("bridge without answer") << bridge("drop") << ProductId << ProductKey << "" << "" << 0 << false;
}

void TestAnnotationLogin::answers()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, kivoId);
    QFETCH(QString, fileKey);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, logins);
    QFETCH(bool, exact);

    if (!fault.isEmpty())
        QVERIFY(m_peer.addFault(fault));
    QVERIFY(writeProduct(kivoId, productXml(QStringLiteral("2.1"), fileKey)));
    AnnotationLogin *item = makeItem(kivoId);
    QSignalSpy success(item, &AnnotationLogin::success);
    QSignalSpy error(item, &AnnotationLogin::error);

    QVERIFY(!item->login());
    // The request object exists as soon as login() returns, so the wait below for its
    // disappearance cannot succeed too early.
    QCOMPARE(item->findChildren<BridgeRequest *>().size(), 1);
    if (code.isEmpty()) {
        // The bridge request ends (and is released) without a word to the product.
        QTRY_VERIFY_WITH_TIMEOUT(item->findChildren<BridgeRequest *>().isEmpty(), 20000);
        QVERIFY(logHolds(QStringLiteral("AnnotationLogin bridge request failed")));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QCOMPARE(error.at(0).at(0).toString(), code);
        QCOMPARE(error.at(0).at(1).toString(), message);
    }
    // Lets everything come to rest before counting, so a second error signal or a late extra
    // request would still be noticed.
    QTRY_VERIFY_WITH_TIMEOUT(!item->busy() && item->findChildren<SimpleNet::Request *>().isEmpty(), 20000);
    QCOMPARE(error.count(), code.isEmpty() ? 0 : 1);
    QCOMPARE(success.count(), 0);
    const int bridges = m_peer.log(QStringLiteral("bridge")).size();
    const int sent = m_peer.log(QStringLiteral("annotation")).size();
    if (exact) {
        QCOMPARE(bridges, 1);
        QCOMPARE(sent, logins);
    } else {
        // After a dropped connection the network layer may repeat the request, so one or two
        // bridge requests are allowed. For the login the range is logins to twice that: 1 to 2 for
        // a dropped login, and exactly 0 for a dropped bridge.
        QVERIFY(bridges >= 1 && bridges <= 2);
        QVERIFY(sent >= logins && sent <= logins * 2);
    }
}

void TestAnnotationLogin::wrongCredentials()
{
    rebuildSettings(BasicUser, QStringLiteral("falsches-Passwort-1"));
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"))));
    AnnotationLogin *item = makeItem(ProductId);
    QSignalSpy error(item, &AnnotationLogin::error);
    QVERIFY(!item->login());
    // Longer than elsewhere, because a token refresh and a second try lie before the error.
    QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 30000);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("AL/LR: 401"));
    // The text reads "Authentifizierung erforderlich (204)", with Qt's number for what HTTP calls
    // 401.
    QCOMPARE(error.at(0).at(1).toString(), requestText(QNetworkReply::AuthenticationRequiredError, 401));
    // The 401 handler stays: one fresh access token, one more try, both refused.
    const QJsonArray logins = m_peer.log(QStringLiteral("annotation"));
    QCOMPARE(logins.size(), 2);
    for (const QJsonValue &entry : logins)
        QCOMPARE(entry.toObject().value("credentials").toString(), QStringLiteral("wrong"));
    // Checked here because the list in cleanup() holds the valid password, not this one.
    QVERIFY(!logHolds(QStringLiteral("falsches-Passwort-1")));
}

void TestAnnotationLogin::missingCredentials()
{
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"))));
    // Each half of the credentials is left out once; either gap has to stop the login.
    for (const bool userMissing : {true, false}) {
        rebuildSettings(userMissing ? QString() : BasicUser, userMissing ? BasicPassword : QString());
        AnnotationLogin *item = makeItem(ProductId);
        QSignalSpy error(item, &AnnotationLogin::error);
        QVERIFY(!item->login());
        // The error comes during the call itself, so no waiting is needed: the credentials are
        // checked before the bridge is asked.
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("AL/LR: 0"));
        QCOMPARE(error.at(0).at(1).toString(), QStringLiteral("Invalid Login Token"));
        QVERIFY(logHolds(QStringLiteral("annotationBasicAuthUser")));
        QVERIFY(!item->busy());
    }
    // Neither peer heard anything in either round.
    QCOMPARE(m_peer.log().size(), 0);
}

void TestAnnotationLogin::offline()
{
    // The wrong key makes sure that the delayed answer further down is a refusal, which would
    // raise an error signal while online.
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"), QStringLiteral("wrong-key"))));
    AnnotationLogin *item = makeItem(ProductId);
    QSignalSpy success(item, &AnnotationLogin::success);
    QSignalSpy error(item, &AnnotationLogin::error);

    setOnline(false);
    // Offline, both calls return false and start nothing, and no error is signalled for it.
    QVERIFY(!item->login());
    QVERIFY(!item->requestBridgeCookie());
    item->setActive(false);
    item->setActive(true); // the automatic load: the file only, no bridge while offline
    QVERIFY(item->loaded());
    QVERIFY(item->findChildren<SimpleNet::Request *>().isEmpty());
    QCOMPARE(error.count(), 0);

    // A refusal that arrives after the network went away is only logged.
    setOnline(true);
    // The delay of 1500 ms leaves time to go offline between the arrival of the request and its
    // answer.
    QVERIFY(m_peer.addFault(QJsonObject{{"server", "annotation"}, {"path", "/annotation/rest/login"}, {"action", "delay"}, {"ms", 1500}}));
    QVERIFY(!item->login());
    // Waits until the service has logged the request; going offline earlier could stop the login
    // before it was sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.log(QStringLiteral("annotation")).size(), 1, 20000);
    QVERIFY(item->busy());
    setOnline(false);
    QTRY_VERIFY_WITH_TIMEOUT(!item->busy(), 20000);
    QVERIFY(logHolds(QStringLiteral("AnnotationLogin login failed:")));
    QCOMPARE(error.count(), 0);
    QCOMPARE(success.count(), 0);
    // The one request belongs to the online part; the offline calls above added none.
    QCOMPARE(m_peer.log(QStringLiteral("bridge")).size(), 1);
}

void TestAnnotationLogin::oneLoginAtATime()
{
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"))));
    AnnotationLogin *item = makeItem(ProductId);
    QSignalSpy success(item, &AnnotationLogin::success);
    // This first login fetches the session id, so the calls below go straight to the service and
    // meet in the same request.
    QVERIFY(!item->login());
    QTRY_COMPARE_WITH_TIMEOUT(success.count(), 1, 20000);

    // Keeps the next login open for a second, so the two further calls surely fall into its
    // running time.
    QVERIFY(m_peer.addFault(QJsonObject{{"server", "annotation"}, {"path", "/annotation/rest/login"}, {"action", "delay"}, {"ms", 1000}}));
    QVERIFY(item->login());
    QVERIFY(!item->login());
    QVERIFY(!item->login());
    QTRY_COMPARE_WITH_TIMEOUT(success.count(), 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(item->findChildren<SimpleNet::Request *>().isEmpty(), 20000);
    // Two in total: the first login and the delayed one. The two refused calls neither sent
    // anything nor were queued for later.
    QCOMPARE(m_peer.log(QStringLiteral("annotation")).size(), 2);
    QCOMPARE(m_peer.log(QStringLiteral("bridge")).size(), 1);
}

void TestAnnotationLogin::noCredentialsAcrossOrigins()
{
    // A manager that follows redirects: the request layer keeps credentials on their own origin.
    QNetworkAccessManager following;
    // With this policy Qt itself would follow a redirect that does not lead from https to http, so
    // the manager does not stop it.
    following.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QVERIFY(writeProduct(ProductId, productXml(QStringLiteral("2.1"))));

    for (const QString &server : {QStringLiteral("annotation"), QStringLiteral("bridge")}) {
        m_peer.clearLog();
        const QString path = server == QLatin1String("bridge") ? QStringLiteral("/session") : QStringLiteral("/annotation/rest/login");
        QVERIFY(m_peer.addFault(QJsonObject{{"server", server}, {"path", path}, {"action", "redirect"}, {"count", 1}}));
        AnnotationLogin *item = makeItem(ProductId, &following);
        QSignalSpy error(item, &AnnotationLogin::error);
        QVERIFY(!item->login());
        // A redirect that is not followed ends the request, and its status 307 appears in the
        // code.
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 20000);
        QCOMPARE(error.at(0).at(0).toString(),
                 server == QLatin1String("bridge") ? QStringLiteral("AL/B: 307") : QStringLiteral("AL/LR: 307"));
        // Nothing reached the other origin.
        const QString other = server == QLatin1String("bridge") ? QStringLiteral("annotation") : QStringLiteral("bridge");
        // Compares paths instead of expecting an empty log, because in the annotation round the
        // bridge has rightly received its own /session request. A followed redirect would show up
        // as the redirected path on the other server.
        for (const QJsonValue &entry : m_peer.log(other))
            QVERIFY2(entry.toObject().value("path").toString() != path, qPrintable(other));
    }
}

// Starts without a GUI application, so no display is needed. The include below brings in the moc
// output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestAnnotationLogin)
#include "tst_annotationlogin.moc"
