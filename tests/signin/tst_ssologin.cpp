// The e-mail sign-in method against the loopback sign-in peer, which decrypts with openssl.
#include "applicationsettings.h"
#include "customsecurity.h"
#include "deploymentsettings.h"
#include "jsonrequest.h"
#include "keypairs.h"
#include "lockedfolder.h"
#include "networkstatus.h"
#include "paths.h"
#include "secureio.h"
#include "ssologin.h"
#include "ssologinrequest.h"
#include "ssopeer.h"
#include "ssopublickeyrequest.h"

#include <QDirIterator>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZelkoApp;
using Tamo::MobileComponents::NetworkStatus;

namespace {

// Log lines collected since the last clear in init(). Qt can call the message handler from more
// than one thread, so s_lock guards access to the list.
QStringList s_messages;
QMutex s_lock;
// The handler that was active before initTestCase(). capture() passes each message on to it, so
// normal test output is kept, and cleanupTestCase() puts it back.
QtMessageHandler s_previous = nullptr;

// The inner block releases s_lock before the message is passed on. QMutex is not recursive by
// default, so a previous handler that logged something itself would otherwise deadlock here.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&s_lock);
        s_messages.append(message);
    }
    if (s_previous)
        s_previous(type, context, message);
}

// Returns a copy taken under the lock, so a caller can filter or loop over it while new messages
// are still being added.
QStringList messages()
{
    QMutexLocker lock(&s_lock);
    return s_messages;
}

const QString Email = QStringLiteral("lehrerin@example.org");
const QByteArray Password = "Geheim 123";

// Both the peer's answer and the stored user files are built from these claims. That is why tests
// expect customer number 4711 after a sign-in and user id user-7 after a load.
QJsonObject claimsFor(const QString &email)
{
    return {{QStringLiteral("sub"), QStringLiteral("user-7")},
            {QStringLiteral("email"), email},
            {QStringLiteral("customerNumber"), QStringLiteral("4711")},
            {QStringLiteral("displayName"), QStringLiteral("Frau Muster")}};
}

// Puts a fixed bearer header on every request it sees, as the OAuth login's handler does.
class TokenHandler : public SimpleNet::GlobalRequestHandler
{
public:
    void initRequest(SimpleNet::Request *request) override
    {
        request->addHeader(QByteArray("Authorization"), QByteArray("Bearer held-token"));
    }
};

} // namespace

// Runs the sign-in method through key fetch, sign-in and stored-user loading. Peer, settings and
// network manager live for the whole run, while each test or data row gets a new NetworkStatus and
// SsoLogin from init(). What carries over between methods is therefore only what lies on disk or
// in the peer, and init() clears the parts that tests rely on being absent.
class TestSsoLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void keyFetchedSavedThenReadOffline();
    void keyAnswerFaults_data();
    void keyAnswerFaults();
    void saveKeyIsAtomic();
    void credentialsArriveExactly_data();
    void credentialsArriveExactly();
    void errorPairs_data();
    void errorPairs();
    void loginWithoutDataOrStoredUser();
    void loadUserCases_data();
    void loadUserCases();
    void noBearerTokenOnEitherRequest();
    void noPasswordMaterialLoggedOrStored();

private:
    void makeMethod();
    void setOnline(bool online);
    bool waitForKey();
    // The session file given to the method through setPath(). loadUserCases() writes it by hand,
    // and noPasswordMaterialLoggedOrStored() expects it not to exist.
    QString userPath() const { return Paths::data(QStringLiteral("ssologin.dat")); }

    // Declared before m_peer, so it is destroyed after it and the folder outlives the peer that
    // was started on it.
    QTemporaryDir m_keysDir;
    SsoPeer m_peer;
    ApplicationSettings *m_settings = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    NetworkStatus *m_status = nullptr;
    SsoLogin *m_method = nullptr;
};

void TestSsoLogin::initTestCase()
{
    s_previous = qInstallMessageHandler(capture);
    QVERIFY(m_keysDir.isValid());
    QString error;
    QVERIFY2(m_peer.start(m_keysDir.path(), 2048, &error), qPrintable(error));
    m_peer.setAccount(Email, Password, claimsFor(Email));

    // A second key pair, separate from the one the peer signs in with. It is only named in the
    // deployment settings as the public and private key file.
    const KeyPair fileKeys = generateKeyPair(m_keysDir.path(), QStringLiteral("files"), 2048);
    QVERIFY(fileKeys.isValid());
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = m_peer.baseUrl();
    deployment.publicKeyFile = fileKeys.publicKey;
    deployment.privateKeyFile = fileKeys.privateKey;
    // The deployment has to be current before ApplicationSettings is built. The comparison below
    // proves that the sign-in address is the loopback peer and not the default host.
    DeploymentSettings::setCurrent(deployment);
    m_settings = new ApplicationSettings();
    QCOMPARE(m_settings->ssoUrl(), m_peer.baseUrl());
    QVERIFY(QDir().mkpath(Paths::data()));
    CustomSecurity::instance()->setFileLocation(Paths::data());
    QVERIFY(CustomSecurity::instance()->hasPublicKey());
    m_network = new QNetworkAccessManager(this);
}

// cleanup() has already deleted and nulled the method and status, so those deletes normally do
// nothing. The network manager goes with its parent, this object. The message handler is restored
// last, so the deletions are still captured.
void TestSsoLogin::cleanupTestCase()
{
    delete m_method;
    delete m_status;
    delete m_settings;
    qInstallMessageHandler(s_previous);
}

void TestSsoLogin::init()
{
    // Runs before every test and every data row. A key file left by an earlier row would be read
    // from disk, and the tests that count key requests or expect no key would then see the wrong
    // state.
    QFile::remove(SsoLogin::keyPath());
    QFile::remove(userPath());
    m_peer.reset();
    // Set again each time because credentialsArriveExactly() and
    // noPasswordMaterialLoggedOrStored() replace the account.
    m_peer.setAccount(Email, Password, claimsFor(Email));
    {
        // The lock must end with this block. The objects created below may log, and capture()
        // would then wait for a mutex its own thread already holds.
        QMutexLocker lock(&s_lock);
        s_messages.clear();
    }
    m_status = new NetworkStatus();
    m_status->apiNetworkStatus()->setUrl(m_peer.baseUrl());
    setOnline(true);
    makeMethod();
}

// The method goes before the status object it was given. Nulling the pointers matters because
// makeMethod() and cleanupTestCase() delete them again.
void TestSsoLogin::cleanup()
{
    delete m_method;
    m_method = nullptr;
    delete m_status;
    m_status = nullptr;
}

// Called in the middle of a test, this acts like a restart of the program: state in memory is
// gone, files stay. It does not call the method's init(), so the new object has no key yet, and
// signal spies must be created after it.
void TestSsoLogin::makeMethod()
{
    delete m_method;
    m_method = new SsoLogin();
    m_method->setPath(userPath());
    m_method->setNetwork(m_network);
    m_method->setStatus(m_status);
}

// QCOMPARE returns only from this helper. On a mismatch the test is marked as failed, but the
// calling function carries on.
void TestSsoLogin::setOnline(bool online)
{
    m_status->change(QVariant(online));
    QCOMPARE(m_status->online(), online);
}

// Starts the method and runs the event loop until it is ready. Gives false after 10 seconds, so
// callers wrap it in QVERIFY.
bool TestSsoLogin::waitForKey()
{
    m_method->init();
    return QTest::qWaitFor([this] { return m_method->ready(); }, 10000);
}

void TestSsoLogin::keyFetchedSavedThenReadOffline()
{
    QVERIFY(waitForKey());
    QCOMPARE(m_peer.keyRequests(), 1);
    QFile saved(SsoLogin::keyPath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), m_peer.publicKeyPem());
    // The method can be ready while its request object still awaits deletion. Requests are
    // children of the method, so the test passes if none is left or if the last one goes while the
    // event loop runs.
    QVERIFY(m_method->findChildren<SsoPublicKeyRequest *>().isEmpty() || QTest::qWaitFor([this] {
        return m_method->findChildren<SsoPublicKeyRequest *>().isEmpty();
    }));

    // Offline the next run reads the saved key, asks nobody, and can sign in once online again.
    setOnline(false);
    makeMethod();
    m_method->init();
    // Checked straight after init() with no event loop in between, so the key must have been read
    // from disk within the call. The request count staying at 1 confirms it.
    QVERIFY(m_method->ready());
    QVERIFY(m_method->hasKey());
    QCOMPARE(m_peer.keyRequests(), 1);
    setOnline(true);
    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    QVERIFY(m_method->login({{QStringLiteral("email"), Email}, {QStringLiteral("password"), QString::fromUtf8(Password)}}));
    QVERIFY(loggedIn.wait(10000));
    QCOMPARE(m_method->state(), LoginMethod::Validated);
}

void TestSsoLogin::keyAnswerFaults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errorCode"); // 0: no error pair, only no key
    // The body carries a non-empty key, so code 1 comes from the status and not from a missing
    // key.
    QTest::newRow("server error") << 500 << QByteArray(R"({"key":"x"})") << 1;
    QTest::newRow("empty object") << 200 << QByteArray("{}") << 1;
    QTest::newRow("empty key") << 200 << QByteArray(R"({"key":""})") << 1;
    // Has the frame of a PEM key but no usable content. The method sets no error for it, yet must
    // neither become ready nor save it.
    QTest::newRow("not a key") << 200 << QByteArray(R"({"key":"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"})") << 0;
}

void TestSsoLogin::keyAnswerFaults()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errorCode);
    m_peer.setKeyAnswer(status, body);
    QSignalSpy errors(m_method, &LoginMethod::errorCodeChanged);
    m_method->init();
    // ready() never turns true in these rows, so the disappearance of the request object is the
    // sign that the answer has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(m_method->findChildren<SsoPublicKeyRequest *>().isEmpty(), 10000);
    QVERIFY(!m_method->ready());
    QVERIFY(!m_method->hasKey());
    QCOMPARE(m_method->error(), errorCode ? int(LoginMethod::NetworkError) : 0);
    QCOMPARE(m_method->errorCode(), errorCode);
    QVERIFY(!QFile::exists(SsoLogin::keyPath()));
}

// Saves a good key, then tries an empty one and one that cannot be written. Both must fail and
// leave the first key byte for byte as it was.
void TestSsoLogin::saveKeyIsAtomic()
{
    const QByteArray old = m_peer.publicKeyPem();
    QVERIFY(m_method->saveKey(old));
    QVERIFY(!m_method->saveKey(QByteArray()));
    {
        LockedFolder locked(Paths::data());
        if (!locked.isActive())
            QSKIP("cannot keep files from being created here");
        // The longer content would show up in the comparison below if the existing file had been
        // overwritten or partly written.
        QVERIFY(!m_method->saveKey(old + QByteArray(4096, 'x')));
    }
    // Exactly one such line: the locked folder causes it, while the empty key is refused without
    // it.
    QVERIFY(messages().filter(QStringLiteral("SsoLogin couldn't open key file")).size() == 1);
    QFile file(SsoLogin::keyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    // The pattern also matches hidden files and names that extend the key file's, so a leftover
    // temporary file beside it would raise the count above 1.
    QVERIFY(QDir(Paths::data()).entryList({QStringLiteral("key.pubkey*")}, QDir::Files | QDir::Hidden).size() == 1);
}

void TestSsoLogin::credentialsArriveExactly_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("autologin");
    QTest::newRow("plain") << Email << QStringLiteral("Geheim123") << false;
    QTest::newRow("plus and ampersand") << QStringLiteral("a+b&c@example.org") << QStringLiteral("p+w&x=1") << true;
    QTest::newRow("percent and equals") << QStringLiteral("x=y%41@example.org") << QStringLiteral("%20%%3D==") << false;
    // The password begins with a space, which must not be trimmed, and the umlauts must arrive as
    // UTF-8 bytes.
    QTest::newRow("spaces and umlauts") << QStringLiteral("jörg müller@beispiel.de") << QStringLiteral(" Grüße aus Köln ß ") << false;
}

void TestSsoLogin::credentialsArriveExactly()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, autologin);
    m_peer.setAccount(email, password.toUtf8(), claimsFor(email));
    QVERIFY(waitForKey());

    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    QVERIFY(m_method->login({{QStringLiteral("email"), email},
                             {QStringLiteral("password"), password},
                             {QStringLiteral("autologin"), autologin}}));
    QVERIFY(m_method->busy());
    // The first sign-in is still waiting for its answer, so a second call must be refused. The
    // single sign-in counted at the peer below shows that nothing more was sent.
    QVERIFY(!m_method->login({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
    QVERIFY(loggedIn.wait(10000));
    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(!m_method->busy());
    QCOMPARE(m_method->state(), LoginMethod::Validated);
    QCOMPARE(m_method->user()->email(), email);
    QCOMPARE(m_method->user()->customerNumber(), QStringLiteral("4711"));

    QCOMPARE(m_peer.signIns().size(), 1);
    const SsoPeer::SignIn &seen = m_peer.signIns().first();
    QCOMPARE(seen.contentType, QByteArray("application/x-www-form-urlencoded"));
    // Exactly two fields, e-mail first. The autologin flag is not sent as a field, even in the row
    // that sets it to true.
    QCOMPARE(seen.fields.size(), 2);
    QCOMPARE(seen.fields.at(0).first, QStringLiteral("email"));
    QCOMPARE(seen.fields.at(1).first, QStringLiteral("password"));
    QCOMPARE(seen.email, email);
    QCOMPARE(seen.password, password.toUtf8());

    // The request goes once its answer is handled.
    QTRY_VERIFY_WITH_TIMEOUT(m_method->findChildren<SsoLoginRequest *>().isEmpty(), 5000);
}

// Each row gives a fault, the peer's answer, and the expected outcome. "started" is the return
// value of login(); where it is false, no request may reach the peer and status and body are
// unused.
void TestSsoLogin::errorPairs_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("autologin");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    const QByteArray claims = QJsonDocument(claimsFor(Email)).toJson(QJsonDocument::Compact);
    // errorPairs() switches on these values as plain numbers, from Answer = 0 to OfflineWithUser =
    // 6. Inserting or reordering a name here means changing the cases there too.
    enum { Answer = 0, Offline, NoKey, EmptyEmail, EmptyPassword, LongPassword, OfflineWithUser };
    QTest::newRow("empty answer") << int(Answer) << 200 << QByteArray() << false << true << 8 << 2;
    QTest::newRow("empty object") << int(Answer) << 200 << QByteArray("{}") << false << true << 8 << 2;
    QTest::newRow("array instead of claims") << int(Answer) << 200 << QByteArray("[1]") << false << true << 4 << 5;
    // Not an error, but not a sign-in either: the pair stays 0 and 0, loggedIn is not emitted and
    // the state stays Unknown.
    QTest::newRow("claims without subject") << int(Answer) << 200 << QByteArray(R"({"email":"a@b.de"})") << false << true << 0 << 0;
    QTest::newRow("401") << int(Answer) << 401 << QByteArray(R"({"error":"x"})") << false << true << 8 << 401;
    QTest::newRow("401 with autologin") << int(Answer) << 401 << claims << true << true << 8 << 401;
    QTest::newRow("302 without autologin") << int(Answer) << 302 << claims << false << true << 8 << 302;
    // Same answer as the row above. Only autologin decides whether a 302 counts as an error or its
    // claims are accepted; 401 and 500 stay errors with autologin too.
    QTest::newRow("302 with autologin is an answer") << int(Answer) << 302 << claims << true << true << 0 << 0;
    QTest::newRow("500 with autologin") << int(Answer) << 500 << claims << true << true << 8 << 500;
    QTest::newRow("offline") << int(Offline) << 0 << QByteArray() << false << false << 8 << 8;
    QTest::newRow("offline with a user at hand: no error") << int(OfflineWithUser) << 0 << QByteArray() << false << false << 0 << 0;
    QTest::newRow("no key") << int(NoKey) << 0 << QByteArray() << false << false << 2 << 1;
    QTest::newRow("empty e-mail") << int(EmptyEmail) << 0 << QByteArray() << false << false << 32 << 4;
    QTest::newRow("empty password") << int(EmptyPassword) << 0 << QByteArray() << false << false << 32 << 4;
    // 300 characters are 300 bytes here, while a 2048-bit key encrypts at most 2048 / 8 = 256
    // bytes in one block. login() returns false without setting an error pair.
    QTest::newRow("password too long for the key") << int(LongPassword) << 0 << QByteArray() << false << false << 0 << 0;
}

void TestSsoLogin::errorPairs()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, autologin);
    QFETCH(bool, started);
    QFETCH(int, error);
    QFETCH(int, code);

    QVariantMap data{{QStringLiteral("email"), Email},
                     {QStringLiteral("password"), QString::fromUtf8(Password)},
                     {QStringLiteral("autologin"), autologin}};
    // Skipping the wait is what creates the "no key" case: init() removed the saved key, and
    // makeMethod() does not load one.
    if (fault != 2)
        QVERIFY(waitForKey());
    m_peer.server().clearRequests();
    switch (fault) {
    case 0: m_peer.setSignInAnswer(status, body); break;
    case 1: setOnline(false); break;
    case 3: data.insert(QStringLiteral("email"), QString()); break;
    case 4: data.insert(QStringLiteral("password"), QString()); break;
    case 5: data.insert(QStringLiteral("password"), QString(300, QLatin1Char('p'))); break;
    // Puts a user into memory before going offline. login() still returns false, but unlike the
    // plain offline row it reports no error.
    case 6: m_method->user()->fromJson(claimsFor(Email)); setOnline(false); break;
    default: break;
    }

    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    QCOMPARE(m_method->login(data), started);
    if (started) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 10000);
        QCOMPARE(m_peer.signIns().size(), 1);
    } else {
        QCOMPARE(m_peer.server().count(SsoPeer::SignInPath), 0);
    }
    QCOMPARE(m_method->error(), error);
    QCOMPARE(m_method->errorCode(), code);
    // An error-free answer is not enough; the claims must also name a subject. "claims without
    // subject" has error 0 but no "sub" in its body, so zero loggedIn signals are expected.
    const bool signedIn = started && error == 0 && body.contains("sub");
    QCOMPARE(loggedIn.count(), signedIn ? 1 : 0);
    // An answer without claims signs out.
    QCOMPARE(m_method->state(), signedIn ? LoginMethod::Validated : code == 5 ? LoginMethod::Invalid : LoginMethod::Unknown);
    if (fault == 2) // without a key the method asks for one
        QTRY_VERIFY_WITH_TIMEOUT(m_method->ready(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_method->findChildren<SsoLoginRequest *>().isEmpty(), 5000);
}

// With an empty map login() falls back to the stored user. init() removed that file, so the load
// fails, both messages appear once and nothing is sent.
void TestSsoLogin::loginWithoutDataOrStoredUser()
{
    QVERIFY(waitForKey());
    QVERIFY(!m_method->login(QVariantMap()));
    QVERIFY(messages().filter(QStringLiteral("SsoLogin user file not found")).size() == 1);
    QVERIFY(messages().filter(QStringLiteral("SsoLogin couldn't load user, can't login")).size() == 1);
    QCOMPARE(m_peer.server().count(SsoPeer::SignInPath), 0);
}

void TestSsoLogin::loadUserCases_data()
{
    QTest::addColumn<QJsonObject>("session"); // empty: no file
    QTest::addColumn<QString>("folder");      // where userData.dat is written
    QTest::addColumn<QJsonObject>("userData"); // empty: no file
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("cached");

    const QString future = QDateTime::currentDateTime().addDays(3).toString();
    const QString past = QDateTime::currentDateTime().addSecs(-60).toString();
    const QJsonObject good{{QStringLiteral("user"), claimsFor(Email)},
                           {QStringLiteral("previousSortRole"), 258},
                           {QStringLiteral("showDemos"), false}};
    // A null date leaves valid_date out altogether, which separates "date missing" from "date
    // unreadable". The customer number is always written, even when empty.
    const auto session = [](const QString &date, const QString &customer) {
        QJsonObject object{{QStringLiteral("customerNumber"), customer}};
        if (!date.isNull())
            object.insert(QStringLiteral("valid_date"), date);
        return object;
    };
    // Having no session file is the normal first start, so the load fails without an error code.
    QTest::newRow("no file") << QJsonObject() << QString() << QJsonObject() << false << 0 << false;
    QTest::newRow("valid") << session(future, QStringLiteral("4711")) << QStringLiteral("4711") << good << true << 0 << true;
    QTest::newRow("date missing") << session(QString(), QStringLiteral("4711")) << QStringLiteral("4711") << good << false << 6 << false;
    QTest::newRow("date unreadable") << session(QStringLiteral("soon"), QStringLiteral("4711")) << QStringLiteral("4711") << good << false << 6 << false;
    QTest::newRow("too old") << session(past, QStringLiteral("4711")) << QStringLiteral("4711") << good << false << 6 << false;
    QTest::newRow("no customer number") << session(future, QString()) << QStringLiteral("4711") << good << false << 7 << false;
    // The user file really is written at this path outside the customer's folder. Code 7 therefore
    // comes from refusing the customer number, not from a file that is absent.
    QTest::newRow("customer number leaves the folder") << session(future, QStringLiteral("../outside")) << QStringLiteral("../outside") << good << false << 7 << false;
    QTest::newRow("customer number with a separator") << session(future, QStringLiteral("a/b")) << QStringLiteral("a/b") << good << false << 7 << false;
    QTest::newRow("no user file") << session(future, QStringLiteral("4711")) << QString() << QJsonObject() << false << 7 << false;
    // The stored user has an e-mail but no subject. loadUser() returns true here although it sets
    // code 7, emits no loggedIn and leaves the state Unknown, so the return value alone does not
    // mean a user was loaded.
    QTest::newRow("invalid user") << session(future, QStringLiteral("4711")) << QStringLiteral("4711")
                                  << QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), Email}}}}
                                  << true << 7 << false;
}

void TestSsoLogin::loadUserCases()
{
    QFETCH(QJsonObject, session);
    QFETCH(QString, folder);
    QFETCH(QJsonObject, userData);
    QFETCH(bool, result);
    QFETCH(int, code);
    QFETCH(bool, cached);

    QTemporaryDir root(Paths::data() + QStringLiteral("/users-XXXXXX"));
    QVERIFY(root.isValid());
    if (!session.isEmpty())
        QVERIFY(SecureIO::saveToDisk(userPath(), session, true));
    const QString userFile = Paths::data(folder + QStringLiteral("/userData.dat"));
    if (!userData.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(userFile).absolutePath()));
        QVERIFY(SecureIO::saveToDisk(userFile, userData, true));
    }

    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    // The load finishes within the call, so the signal count and state are checked without
    // waiting.
    QCOMPARE(m_method->loadUser(), result);
    QCOMPARE(m_method->errorCode(), code);
    QCOMPARE(m_method->error(), code ? int(LoginMethod::AppError) : 0);
    QCOMPARE(loggedIn.count(), cached ? 1 : 0);
    QCOMPARE(m_method->state(), cached ? LoginMethod::Cached : LoginMethod::Unknown);
    if (cached) {
        QCOMPARE(m_method->user()->userId(), QStringLiteral("user-7"));
        QCOMPARE(m_method->preferences()->kivoSortRole(), 258);
        QCOMPARE(m_method->preferences()->kivoShowDemos(), false);
    }
    // init() does not remove user files. One left under 4711 would be found by the later "no user
    // file" row.
    if (!userData.isEmpty())
        QFile::remove(userFile);
}

void TestSsoLogin::noBearerTokenOnEitherRequest()
{
    TokenHandler handler;
    // The handler is global and lives on this function's stack, so it has to be unset before the
    // function ends.
    SimpleNet::GlobalRequestHandler::setInstance(&handler);

    // A request the handler sees carries the token ...
    auto *control = new SimpleNet::JSONRequest(this);
    control->setNetwork(m_network);
    control->setUrl(m_peer.server().url(QStringLiteral("/control")));
    QSignalSpy controlDone(control, &SimpleNet::Request::done);
    // Only completion matters, not the answer. Without this control, a handler that was never
    // called would make the missing header on the other requests look like a pass.
    QVERIFY(control->request());
    QVERIFY(controlDone.wait(10000));

    // ... the method's two never do.
    QVERIFY(waitForKey());
    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    QVERIFY(m_method->login({{QStringLiteral("email"), Email}, {QStringLiteral("password"), QString::fromUtf8(Password)}}));
    QVERIFY(loggedIn.wait(10000));
    SimpleNet::GlobalRequestHandler::setInstance(nullptr);
    delete control;

    int seen = 0;
    for (const TestHttpServer::Request &request : m_peer.server().requests()) {
        const bool ours = request.path == SsoPeer::KeyPath || request.path == SsoPeer::SignInPath;
        // value() gives an empty array for a header that is absent, which is what the key and
        // sign-in requests must show.
        QCOMPARE(request.headers.value("authorization"), ours ? QByteArray() : QByteArray("Bearer held-token"));
        QCOMPARE(request.headers.contains("cookie"), false);
        seen += ours ? 1 : 0;
    }
    // One key request and one sign-in. The count keeps the loop from passing when neither was
    // recorded.
    QCOMPARE(seen, 2);
}

void TestSsoLogin::noPasswordMaterialLoggedOrStored()
{
    QVERIFY(waitForKey());
    // A signed-in run, a refused one and a failed one.
    QSignalSpy loggedIn(m_method, &LoginMethod::loggedIn);
    const QVariantMap good{{QStringLiteral("email"), Email}, {QStringLiteral("password"), QString::fromUtf8(Password)}};
    QVERIFY(m_method->login(good));
    QVERIFY(loggedIn.wait(10000));
    // The account now has another password, so the same credentials are refused with 401.
    m_peer.setAccount(Email, "another", claimsFor(Email));
    QVERIFY(m_method->login(good));
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 10000);
    QCOMPARE(m_method->errorCode(), 401);
    m_peer.setSignInAnswer(500, "oops");
    QVERIFY(m_method->login(good));
    QTRY_VERIFY_WITH_TIMEOUT(!m_method->busy(), 10000);

    // Gathers every form in which the password could turn up: the plain text, the field value each
    // sign-in delivered, that value percent-encoded, and the raw request body.
    QStringList secrets{QString::fromUtf8(Password)};
    for (const SsoPeer::SignIn &signIn : m_peer.signIns()) {
        for (const auto &field : signIn.fields) {
            if (field.first == QLatin1String("password"))
                secrets << field.second << QString::fromLatin1(QUrl::toPercentEncoding(field.second));
        }
    }
    for (const TestHttpServer::Request &request : m_peer.server().requests()) {
        if (request.path == SsoPeer::SignInPath)
            secrets << QString::fromLatin1(request.body);
    }
    // One plain password, two forms of the field for each of three sign-ins, and three bodies: 1 +
    // 6 + 3 = 10. A lower count would mean the searches below look for too little.
    QCOMPARE(secrets.size(), 1 + 3 * 2 + 3);

    const QStringList lines = messages();
    // An empty log would pass the search without proving anything.
    QVERIFY(!lines.isEmpty());
    for (const QString &secret : qAsConst(secrets)) {
        for (const QString &line : lines)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    QDirIterator files(QStandardPaths::writableLocation(QStandardPaths::HomeLocation), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Files over 4 MiB and files that cannot be opened are passed over, so the search does not
        // cover them.
        if (file.size() > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QString &secret : qAsConst(secrets))
            QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
    // The data passed to login() had no autologin entry, and the successful sign-in must not leave
    // a session file behind.
    QVERIFY(!QFile::exists(userPath()));
}

// Creates a QCoreApplication, which provides the event loop the network requests and waits need
// without a display.
QTEST_GUILESS_MAIN(TestSsoLogin)
#include "tst_ssologin.moc"
