// The product page's annotation login and printing end to end: the real main window and page,
// the user signed in at the identity-server peer, the bridge and annotation-service peer, and a
// fake xdg-open for the system's handler.

#include "annotationpeer.h"
#include "deploymentsettings.h"
#include "fakeopener.h"
#include "keypairs.h"
#include "login.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "oidcpeer.h"
#include "paths.h"
#include "printmanager.h"
#include "startup.h"
#include "testhttpserver.h"
#include "webtools.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace WebTools;

namespace {

// Filled from initTestCase on and not emptied between tests, so cleanup also searches older lines
// for the secrets known by then. Only emptyVersionShowsTheMessageOnlineOnly takes entries out.
QStringList s_messages;
// Messages are handed on to this handler after recording, so the test's log output still appears.
QtMessageHandler s_previousHandler = nullptr;
// Both peers live on the stack of main, which sets these pointers before the tests start. They are
// borrowed, so nothing here deletes them.
OidcPeer *s_identity = nullptr;
AnnotationPeer *s_peer = nullptr;

// The same pair goes to the annotation peer and into the deployment settings, so both ends agree.
// The password holds a non-ASCII letter, so its Base64 form depends on the encoding.
const QString BasicUser = QStringLiteral("seiten-test");
const QString BasicPassword = QStringLiteral("Seiten-Pässwort-31f");
// The key the peer expects for both products registered with it. The product anno-falsch carries
// another one in its produkt.xml and is refused for that reason.
const QString ProductKey = QStringLiteral("seiten-schluessel-77");

// Keeps the bare text without type or context, so a search in s_messages compares against the
// message alone.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    s_messages.append(text);
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

// Creates the parent folders first, since QFile does not, and truncates, so a file left by an
// earlier run is replaced completely.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A product that logs in and prints when asked, and keeps what it was told.
void writeProduct(const QString &kivoId, const QString &version, const QString &key)
{
    const QString folder = Paths::kivo(kivoId);
    // Each callback appends a pair to __results, for example ["ok", data] or ["failed", error].
    // loginFromTheProduct reads that pair to learn both which callback ran and what it was given.
    writeFile(folder + QStringLiteral("/app.html"), R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>
window.__results = [];
function annoLogin() {
  ZelkoRuntime.login(function (d) { __results.push(["ok", d]); }, function (e) { __results.push(["failed", e]); });
}
</script></head><body><h1>Produkt</h1><img src="images/bild.png"></body></html>)HTML");
    // The two-argument arg() fills both places in one pass, so a percent sign in the version would
    // not be taken for a placeholder. A null version gives an empty version element, which is the
    // case of anno-leer.
    writeFile(folder + QStringLiteral("/produkt.xml"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><produkt><annotation_server>"
                             "<version>%1</version><service_id>S-1</service_id><service_key>%2</service_key>"
                             "<bookshelf_id>regal-1</bookshelf_id><mandant_id>zelko</mandant_id></annotation_server>"
                             "<protect_options><annoconnect_possible>true</annoconnect_possible></protect_options>"
                             "</produkt>")
                  .arg(version, key)
                  .toUtf8());
    // A real image file, because the page refers to images/bild.png and printReachesTheOpener
    // expects a copy of it in the temporary folder.
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    QDir().mkpath(folder + QStringLiteral("/images"));
    QVERIFY(image.save(folder + QStringLiteral("/images/bild.png")));
}

// Sends a GET and blocks in a local event loop until the reply finishes or 20 seconds pass.
// Without an HTTP answer the attribute is invalid and the result is 0.
int get(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // A redirect answer is reported as it is and not followed, so exactly the given address is
    // requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.get(request);
    // The spy is connected before the event loop runs again, so the finished signal cannot slip
    // past it.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    // The status has to be read while the reply still exists, as the next line deletes it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

} // namespace

// The tests share one window and one sign-in, both made in initTestCase. Before each test init
// brings the shell back to its first page and resets the peer and the opener, and after each test
// cleanup searches the log. A test therefore opens its own page and can count requests from zero.
class TstPageAnnotation : public QObject
{
    Q_OBJECT

    QQuickView *m_view = nullptr;
    // Owned by m_view. Its QML context is the one in which eval resolves ids such as stackView and
    // errorPopup.
    QQuickItem *m_root = nullptr;

    // Evaluates a QML expression in the context of the root item, which lets the tests read and
    // drive the shell without extra C++ access to it.
    QVariant eval(const QString &js) const
    {
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        // An error is only logged. The returned variant is then invalid and reads as false, 0 or
        // an empty text, so the comparison in the calling test has to notice it.
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        // Script values may arrive wrapped in a QJSValue. Unwrapping them lets callers use toBool,
        // toInt and toString directly.
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    static QObject *viewOf(QQuickItem *page) { return page->property("view").value<QObject *>(); }

    // Brings a value out of the page as JSON text, so that objects and arrays keep their structure
    // on the way to C++.
    static QJsonValue inPage(QQuickItem *page, const QString &script)
    {
        const QVariant text = runJavaScript(viewOf(page), QStringLiteral("JSON.stringify(%1)").arg(script));
        // The brackets make a valid document out of a plain value: true becomes [true], and at(0)
        // gives back true. An empty text becomes [] and yields an undefined value.
        return QJsonDocument::fromJson("[" + text.toString().toUtf8() + "]").array().at(0);
    }

    // Opens a product through the shell's own function and returns once the page can be used. A
    // null result means that no page was made or a wait ran out, so callers check it first.
    QQuickItem *open(const QString &kivoId)
    {
        QVariant page;
        const QVariantMap props{{QStringLiteral("kivoId"), kivoId}, {QStringLiteral("entrypoint"), QStringLiteral("app.html")}};
        // QML functions take and return QVariant, so both the argument and the result have to be
        // declared as such for the call to match.
        QMetaObject::invokeMethod(m_root, "openBrowserPage", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, props));
        auto item = page.value<QQuickItem *>();
        if (!item)
            return nullptr;
        // The page is ready only when the web channel exists and the runtime knows its product,
        // for anno-gut when m_serviceID equals 'anno-gut'. A login or print asked for earlier
        // could find no runtime.
        if (!waitForScript(viewOf(item), QStringLiteral("!!window.qWebChannel && typeof ZelkoRuntime !== 'undefined'"
                                                        " && ZelkoRuntime.m_serviceID === '%1'").arg(kivoId)))
            return nullptr;
        // The page transition has to end as well, since the tests go on to look at popups and
        // items of the shell.
        if (!QTest::qWaitFor([this] { return !eval(QStringLiteral("stackView.busy")).toBool(); }, 10000))
            return nullptr;
        return item;
    }

    // The product asks for the login and waits for its answer.
    QJsonArray loginFromTheProduct(QQuickItem *page)
    {
        // The login is answered later through callbacks, so this call only starts it and the wait
        // below polls for the pair. Each test opens a fresh page, where __results begins empty.
        runJavaScript(viewOf(page), QStringLiteral("annoLogin()"));
        // On a timeout the caller gets an empty array, whose elements are undefined, and its
        // comparison fails.
        if (!waitForScript(viewOf(page), QStringLiteral("window.__results.length === 1"), 30000))
            return {};
        return inPage(page, QStringLiteral("window.__results[0]")).toArray();
    }

private slots:
    void initTestCase()
    {
        // Installed before the sign-in, so the log lines of the login are among those that cleanup
        // searches.
        s_previousHandler = qInstallMessageHandler(recordMessage);
        // Three cases: a matching key, a key that differs from the registered one, and an empty
        // version. The last product is not registered with the peer.
        writeProduct(QStringLiteral("anno-gut"), QStringLiteral("1.0"), ProductKey);
        writeProduct(QStringLiteral("anno-falsch"), QStringLiteral("1.0"), QStringLiteral("falscher-schluessel"));
        writeProduct(QStringLiteral("anno-leer"), QString(), ProductKey);
        QVERIFY(s_peer->setProducts(QJsonObject{
            {"anno-gut", QJsonObject{{"key", ProductKey}, {"bookshelf", "regal-1"}, {"mandant", "zelko"}}},
            {"anno-falsch", QJsonObject{{"key", ProductKey}, {"bookshelf", "regal-1"}, {"mandant", "zelko"}}}}));

        m_view = new QQuickView();
        ZelkoApp::viewSetup(m_view);
        // Drops all connections of the engine's quit signal, so that a quit from QML does not end
        // the test run.
        QObject::disconnect(m_view->engine(), &QQmlEngine::quit, nullptr, nullptr);
        m_view->showNormal();
        m_view->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_root = m_view->rootObject();
        QVERIFY(m_root);

        // Signed in for real, so that the bridge gets a token the identity server accepts.
        ZelkoApp::processObjects().networkStatus->change(true);
        ZelkoApp::Login *login = ZelkoApp::processObjects().login;
        ZelkoApp::OAuthLogin *oauth = ZelkoApp::processObjects().oauthLogin;
        // The spy has to exist before login() is called, or the first address meant for the
        // browser could be missed.
        QSignalSpy browser(login, &ZelkoApp::Login::browser);
        login->login();
        // The shell may start the login again meanwhile; a superseded page is signed in afresh.
        for (int attempt = 0; attempt < 3 && oauth->state() != ZelkoApp::LoginMethod::Validated; ++attempt) {
            // The first round waits for an address. In later rounds the list is already filled,
            // and last() takes the newest one.
            QTRY_VERIFY_WITH_TIMEOUT(!browser.isEmpty(), 20000);
            // Remembers how many addresses were known before signing in. With 1 seen, a second
            // signal makes the count 2, ends the wait below early and sends the loop round again
            // with the new address.
            const int seen = browser.count();
            QString error;
            // The peer plays the user at the sign-in page and returns the address a browser would
            // be sent to next. Requesting it with get() does the browser's part.
            const QUrl redirect = s_identity->signIn(browser.last().at(0).toUrl(), &error);
            QVERIFY2(redirect.isValid(), qPrintable(error));
            get(redirect);
            QTest::qWaitFor([&] { return oauth->state() == ZelkoApp::LoginMethod::Validated || browser.count() > seen; },
                            20000);
        }
        // The loop also ends after three rounds without success, so the outcome is decided here.
        QTRY_COMPARE_WITH_TIMEOUT(oauth->state(), ZelkoApp::LoginMethod::Validated, 20000);
    }

    void init()
    {
        // The wait comes before the pop below, which is itself a navigation.
        QTest::qWait(300); // past the shell's debounces of navigation and back
        // The offline row of emptyVersionShowsTheMessageOnlineOnly leaves the network state
        // switched off, so it is set again for each test.
        ZelkoApp::processObjects().networkStatus->change(true);
        // pop(null) unwinds the stack to its bottom item, which is why a depth of 1 is expected
        // next.
        eval(QStringLiteral("stackView.pop(null); errorPopup.close()"));
        QTRY_COMPARE(eval(QStringLiteral("stackView.depth")).toInt(), 1);
        QTRY_VERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());
        QTRY_COMPARE(eval(QStringLiteral("stackView.busy")).toBool(), false);
        // A fault added by one test must not reach the next, and the log has to start empty
        // because tests compare its size with exact numbers.
        s_peer->clearFaults();
        s_peer->clearLog();
        FakeOpener::clear();
    }

    void cleanup()
    {
        // No log line holds the credentials, a session id, a userSSO, the service key or a token.
        QStringList secrets = s_peer->secrets();
        // Besides the plain password this adds the Base64 form of user:password, as a Basic
        // authorization header carries it, built from UTF-8 bytes.
        secrets << BasicPassword << QString::fromLatin1((BasicUser + QLatin1Char(':') + BasicPassword).toUtf8().toBase64())
                << ProductKey << ZelkoApp::processObjects().oauthLogin->auth()->token();
        // Every text contains the empty string, so an empty entry, such as a token not yet there,
        // would make the search below fail on any message.
        secrets.removeAll(QString());
        for (const QString &message : qAsConst(s_messages)) {
            for (const QString &secret : qAsConst(secrets))
                QVERIFY2(!message.contains(secret), qPrintable(QStringLiteral("a log line holds a secret: ") + message.left(120)));
        }
    }

    // Runs inside qExec, so the window goes while the application object in main still exists.
    void cleanupTestCase() { delete m_view; }

    void loginReachesTheProduct()
    {
        QQuickItem *page = open(QStringLiteral("anno-gut"));
        QVERIFY(page);
        const QJsonArray result = loginFromTheProduct(page);
        QCOMPARE(result.at(0).toString(), QStringLiteral("ok"));
        const QJsonObject data = result.at(1).toObject();
        QCOMPARE(data.value("userId").toString(), OidcPeer::demoSubject());
        // The peer lists the values it handed out, so this shows that the product received one of
        // them unchanged.
        QVERIFY(s_peer->secrets().contains(data.value("userSSO").toString()));
        QVERIFY(inPage(page, QStringLiteral("ZelkoRuntime.isLoggedIn()")).toBool());
        QVERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());
        // One request at each server: a repeated login or a second session request would make the
        // size 2.
        QCOMPARE(s_peer->log(QStringLiteral("bridge")).size(), 1);
        QCOMPARE(s_peer->log(QStringLiteral("annotation")).size(), 1);
    }

    void refusalShowsThePopup()
    {
        QQuickItem *page = open(QStringLiteral("anno-falsch"));
        QVERIFY(page);
        const QJsonArray result = loginFromTheProduct(page);
        // The product gets the code as a number, while the popup shows the same 23 behind a
        // prefix.
        QCOMPARE(result, (QJsonArray{"failed", QJsonObject{{"code", 23}, {"message", "Zugangsdaten des Produkts ungültig"}}}));
        QTRY_VERIFY(eval(QStringLiteral("errorPopup.visible")).toBool());
        QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), QStringLiteral("AL/L: 23"));
    }

    void missingSessionIdWithoutPopup()
    {
        // Added after init has cleared the faults. The product is the one whose login succeeds
        // elsewhere, so the fault alone makes the difference.
        QVERIFY(s_peer->addFault(QJsonObject{{"server", "bridge"}, {"path", "/session"}, {"action", "nosession"}}));
        QQuickItem *page = open(QStringLiteral("anno-gut"));
        QVERIFY(page);
        const QJsonArray result = loginFromTheProduct(page);
        QCOMPARE(result, (QJsonArray{"failed", QJsonObject{{"code", 401}, {"message", "Missing bridge token"}}}));
        // The page opens the popup in the same step in which it tells the product.
        QVERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());
        // Without a session id the login stops at the bridge, and the annotation service is not
        // asked.
        QCOMPARE(s_peer->log(QStringLiteral("annotation")).size(), 0);
    }

    void emptyVersionShowsTheMessageOnlineOnly_data()
    {
        // The one flag is both the network state and the expected result. The online row has to
        // come first for the removal at the end of the test to matter to the offline row.
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << true;
        QTest::newRow("offline") << false;
    }

    void emptyVersionShowsTheMessageOnlineOnly()
    {
        QFETCH(bool, online);
        // Set before the page is opened, because the version is checked while the page is being
        // made.
        ZelkoApp::processObjects().networkStatus->change(online);
        QQuickItem *page = open(QStringLiteral("anno-leer"));
        QVERIFY(page);
        QQuickItem *message = findItem(page, QStringLiteral("productMissing"));
        QVERIFY(message);
        // The file is read while the page is made: the message is up by now, or never.
        if (online)
            QTRY_VERIFY(isShown(message));
        else
            QVERIFY(!isShown(message));
        // The log line is expected exactly when the message is shown.
        QCOMPARE(s_messages.contains(QStringLiteral("!Annologin.version")), online);
        // Removed so that the offline row does not find the line of the online row.
        s_messages.removeAll(QStringLiteral("!Annologin.version"));
    }

    void printReachesTheOpener()
    {
        QQuickItem *page = open(QStringLiteral("anno-gut"));
        QVERIFY(page);
        runJavaScript(viewOf(page), QStringLiteral("ZelkoRuntime.print(document.body.innerHTML)"));
        const QString file = Printmanager::PrintmanagerBase::printFile();
        // Comparing the whole list also shows that the file was opened only once. The wait is
        // needed because the request passes from the page through the shell to another process.
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)},
                                  20000);
        QFile printed(file);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(printed.readAll());
        QVERIFY(text.startsWith(QLatin1String("<html><head><meta http-equiv=\"Content-Type\"")));
        QVERIFY(text.contains(QStringLiteral("<h1>Produkt</h1>")));
        // The page's images/bild.png has become an address in the temporary folder, and the check
        // below makes sure that the copy is there.
        QVERIFY(text.contains(QStringLiteral("src=\"file://localhost/%1/bild.png\"").arg(Paths::tempRoot())));
        QVERIFY(QFileInfo::exists(Paths::temp(QStringLiteral("bild.png"))));
    }
};

int main(int argc, char *argv[])
{
    // Called before the application object is created, so this order has to be kept.
    ZelkoApp::appInit();
    qInstallMessageHandler(nullptr); // this test shows its log output
    QGuiApplication app(argc, argv);
    TestHttpServer server;
    // A failed setup ends with 3 before any test has run.
    if (!server.listen())
        return 3;
    // Stands in for the host set as ssoHost and answers with an empty page.
    server.route("/", [](const TestHttpServer::Request &, QTcpSocket *socket) {
        TestHttpServer::respond(socket, 200, QByteArray(), "text/html");
    });
    OidcPeer identity;
    AnnotationPeer peer;
    QString error;
    if (!identity.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error)) {
        qWarning() << "identity-server peer:" << error;
        return 3;
    }
    // The annotation peer is given the identity server's userinfo address, which ties the two
    // peers to the same sign-in.
    const QUrl userinfo = identity.baseUrl().resolved(QUrl(identity.realmPath(QStringLiteral("userinfo"))));
    if (!peer.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/annotation"), BasicUser, BasicPassword, userinfo, &error)) {
        qWarning() << "annotation peer:" << error;
        return 3;
    }
    s_identity = &identity;
    s_peer = &peer;
    // The folder is removed when this object goes, so it has to live as long as the tests that use
    // the key files.
    QTemporaryDir keys;
    const KeyPair pair = generateKeyPair(keys.path(), QStringLiteral("page"), 2048);
    if (!pair.isValid())
        return 3;
    // Starts from the defaults and replaces only the hosts, credentials and key files that this
    // test provides itself.
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = server.url();
    deployment.keycloakHost = identity.baseUrl();
    deployment.bridgeHost = peer.bridgeUrl();
    deployment.annotationHost = peer.annotationUrl();
    deployment.annotationBasicAuthUser = BasicUser;
    deployment.annotationBasicAuthPassword = BasicPassword;
    deployment.publicKeyFile = pair.publicKey;
    deployment.privateKeyFile = pair.privateKey;
    // The settings are made current before appSetup, so that the application is set up with the
    // peers' addresses.
    DeploymentSettings::setCurrent(deployment);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    FakeOpener::install(Paths::tempRoot());
    TstPageAnnotation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageannotation.moc"
