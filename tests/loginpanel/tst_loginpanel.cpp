// The login panel with the application's own start-up objects and the real web engine, against a
// loopback page server: queued addresses, the error page, the offline card and the layout rules.

#include "deploymentsettings.h"
#include "login.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "startup.h"
#include "testhttpserver.h"
#include "webtools.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace WebTools;
using Tamo::MobileComponents::NetworkStatus;

namespace {

// Points at the server on main's stack, set before the tests run and valid until they end.
TestHttpServer *s_server = nullptr;
// The "/" route reads this at each request, so a test switches the verdict by assigning it before
// the next probe. It is process-wide and cleanup() does not reset it.
int s_probeStatus = 200; // the reachability probe's answer

// The title element matters: the panel's header shows it once the page is visible.
QByteArray page(const QByteArray &title)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title
           + "</h1></body></html>";
}

// A port on which nothing listens.
quint16 closedPort()
{
    // Without a port argument the system picks a free one. The socket closes when probe leaves
    // scope, so the returned number belongs to a port just released, and connecting to it fails
    // quickly instead of hanging.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one view, one panel and
// the server's request counts. Later tests build on earlier ones: pendingAddressRules() starts
// from the page announcedAddressIsLoaded() opened and expects its single request. Moving a slot or
// adding a load of /signin shifts those numbers.
class TstLoginPanel : public QObject
{
    Q_OBJECT

    QQuickView *m_view = nullptr;
    // This item and the two below belong to the view's scene. They are looked up once in
    // initTestCase() and die with m_view.
    QQuickItem *m_root = nullptr;
    QQuickItem *m_panel = nullptr;
    QQuickItem *m_webView = nullptr; // the loader
    NetworkStatus *m_status = nullptr;

    // Read from the loader at each call. It is null until the loader has created its item, which
    // is why initTestCase() waits for it.
    QObject *engineView() const { return m_webView->property("item").value<QObject *>(); }
    QString viewUrl() const { return m_webView->property("url").toString(); }
    QQuickItem *item(const char *name) const { return findItem(m_panel, QString::fromLatin1(name)); }

    // Waits for the address first and the visibility second, because the url can already be set
    // while the page is still loading and the view hidden. A failed wait returns from this helper,
    // not from the calling test.
    void waitUntilShown(const QString &url)
    {
        QTRY_COMPARE_WITH_TIMEOUT(viewUrl(), url, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_webView->isVisible(), 20000);
    }

private slots:
    void initTestCase()
    {
        m_status = ZelkoApp::processObjects().networkStatus;
        QVERIFY(m_status);
        m_view = new QQuickView;
        // Comes before setSource(), which builds the scene from a local file at once; the status
        // check on the line after it relies on that.
        Tamo::MobileComponents::setupView(m_view, nullptr);
        m_view->setSource(QUrl::fromLocalFile(QStringLiteral(BRISA_SOURCE_DIR "/tests/loginpanel/host.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().value(0).toString()));
        m_view->resize(1000, 700);
        m_view->show();
        // Clicks and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_root = m_view->rootObject();
        m_panel = findItem(m_root, QStringLiteral("loginPopup"));
        QVERIFY(m_panel);
        m_webView = item("loginWebView");
        QVERIFY(m_webView);
        QTRY_VERIFY(engineView());
    }

    // Deleted here rather than at process exit, so the scene goes while the application object in
    // main still exists.
    void cleanupTestCase() { delete m_view; }

    // Runs after each test function and each data row, failed ones included, so a test may leave
    // the panel hidden or resized. The loaded page and loginUrl stay as they are, because later
    // tests continue from them.
    void cleanup()
    {
        m_status->change(QVariant());
        m_status->setBusy(false);
        m_panel->setProperty("hideView", false);
        m_panel->setProperty("hide", false);
        m_view->resize(1000, 700);
    }

    void shownWhileNobodyIsLoggedIn()
    {
        QVERIFY(m_panel->property("active").toBool());
        QVERIFY(m_panel->isVisible());
        QVERIFY(m_panel->property("opened").toBool());
        // Nothing loaded yet: the header names the firm, the view and its reload icon are hidden.
        QCOMPARE(viewUrl(), QString());
        QVERIFY(!m_webView->isVisible());
        QCOMPARE(item("loginTitle")->property("text").toString(), QStringLiteral("Zelko Verlag - Login"));
        QVERIFY(!item("loginReload")->isVisible());
        QCOMPARE(item("loginContainer")->property("pageName").toString(), QStringLiteral("loginpage"));

        // Left set on purpose; cleanup() shows the panel again.
        m_panel->setProperty("hide", true);
        QVERIFY(!m_panel->isVisible());
        QVERIFY(!m_panel->property("opened").toBool());
    }

    void announcedAddressIsLoaded()
    {
        ZelkoApp::Login *login = ZelkoApp::processObjects().login;
        const QUrl url = s_server->url(QStringLiteral("/signin?state=abc"));
        // The two checks that follow do not wait, so the panel has to react within the emit: it
        // stores the address in loginUrl, and the queue is empty again because the view took the
        // address at once.
        emit login->browser(url);
        QCOMPARE(m_webView->property("loginUrl").toString(), url.toString());
        QCOMPARE(m_webView->property("pending").toString(), QString());
        // The server counts by path, so the query does not matter here: /signin?state=abc counts
        // as /signin.
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/signin"), 1, 20000);
        waitUntilShown(url.toString());
        // While the view is shown, the header carries the page's title and the reload icon.
        QTRY_COMPARE(item("loginTitle")->property("text").toString(), QStringLiteral("Anmelden"));
        QVERIFY(isShown(item("loginReload")));
        QVERIFY(!item("offlineCard")->isVisible());
    }

    void pendingAddressRules()
    {
        const QString current = s_server->url(QStringLiteral("/signin?state=abc")).toString();
        waitUntilShown(current);
        // The signal is declared in QML and has no C++ member to point at, hence the string form.
        // Created after the page is shown, so earlier changes are not counted.
        QSignalSpy pendingChanged(m_webView, SIGNAL(pendingChanged()));

        // The address already shown: nothing loads and the text stays queued.
        m_webView->setProperty("pending", current);
        // A load that must not happen cannot be waited for. The pause gives a wrong request time
        // to reach the server, where the count would rise from 1 to 2.
        QTest::qWait(300);
        QCOMPARE(m_webView->property("pending").toString(), current);
        QCOMPARE(pendingChanged.count(), 1);
        // The same text again changes nothing.
        m_webView->setProperty("pending", current);
        QCOMPARE(pendingChanged.count(), 1);
        QTest::qWait(300);
        QCOMPARE(s_server->count("/signin"), 1);

        // Another address loads and empties the queue.
        const QString other = s_server->url(QStringLiteral("/other")).toString();
        m_webView->setProperty("pending", other);
        // Checked without waiting: the queue is emptied while the property is being set, before
        // the page arrives.
        QCOMPARE(m_webView->property("pending").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/other"), 1, 20000);
        waitUntilShown(other);

        // clear() asks for the empty page.
        QMetaObject::invokeMethod(m_panel, "clear");
        QTRY_COMPARE(viewUrl(), QStringLiteral("about:blank"));
    }

    void addressQueuedBeforeTheViewExists()
    {
        // A web view given its address at creation loads it once its view has loaded.
        const QString url = s_server->url(QStringLiteral("/early")).toString();
        // Uses the running view's engine, so the second web view gets the same QML setup as the
        // panel's.
        QQmlComponent component(m_view->engine());
        component.setData("import QtQuick 2.15\nimport \"qrc:/qml\"\nItem { width: 300; height: 200\n"
                          "  property alias web: web\n  WebView { id: web; pending: \"" + url.toUtf8() + "\" } }",
                          QUrl(QStringLiteral("qrc:/earlyhost.qml")));
        // The unique_ptr keeps ownership and destroys the host at the end of the test. create()
        // returns null when the QML has an error, and errorString() then names it.
        std::unique_ptr<QObject> host(component.create());
        QVERIFY2(host, qPrintable(component.errorString()));
        auto hostItem = qobject_cast<QQuickItem *>(host.get());
        // Sets the visual parent, which brings the item into the window; it does not transfer
        // ownership.
        hostItem->setParentItem(m_root);
        // Stacks the item beneath the panel, so it cannot cover what the other checks look at.
        hostItem->setZ(-1);
        QObject *web = host->property("web").value<QObject *>();
        QTRY_COMPARE_WITH_TIMEOUT(web->property("url").toString(), url, 20000);
        QCOMPARE(web->property("pending").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/early"), 1, 20000);
    }

    void failedLoadShowsTheErrorPage()
    {
        QSignalSpy errors(m_webView, SIGNAL(error(QVariant,QString)));
        // Same path as the real sign-in page but on a dead port, so this request never shows up in
        // the server's count.
        const QString failing = QStringLiteral("http://127.0.0.1:%1/signin").arg(closedPort());
        m_webView->setProperty("pending", failing);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
        const QString message = errors.first().at(1).toString();
        QVERIFY2(!message.isEmpty(), "the error carries the engine's text");
        QVERIFY(errors.first().at(0).toInt() != 0);

        // The error page stands in the view with the engine's text in its slot.
        QObject *view = engineView();
        // The error page loads asynchronously. Once its message element exists, the single reads
        // below can run without retries.
        QVERIFY(waitForScript(view, QStringLiteral("!!document.getElementById('kc-error-message')")));
        QCOMPARE(runJavaScript(view, QStringLiteral("document.title")).toString(), QStringLiteral("Zelko Verlag"));
        QCOMPARE(runJavaScript(view, QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("de"));
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelector('h2').textContent")).toString(),
                 QStringLiteral("Es ist ein Fehler aufgetreten."));
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelector('#kc-error-message p.instruction').textContent"))
                     .toString(),
                 message);
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelector('meta[name=robots]').content")).toString(),
                 QStringLiteral("noindex, nofollow"));
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelector('img').alt")).toString(),
                 QStringLiteral("Zelko Verlag"));
        // An image also counts as complete when loading it failed; a natural width above 0 shows
        // that the logo was really decoded.
        QVERIFY(waitForScript(view, QStringLiteral("document.querySelector('img').complete && "
                                                   "document.querySelector('img').naturalWidth > 0")));
        QTRY_VERIFY_WITH_TIMEOUT(m_webView->isVisible(), 20000);

        // The reload icon asks for the last announced sign-in address again.
        const int before = s_server->count("/signin");
        // Setting pending did not touch loginUrl, so the icon returns to the address with
        // state=abc from announcedAddressIsLoaded(), not to the dead port.
        click(item("loginReload"));
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/signin"), before + 1, 20000);
        waitUntilShown(s_server->url(QStringLiteral("/signin?state=abc")).toString());
    }

    void errorTextIsEscaped_data()
    {
        QTest::addColumn<QString>("text");
        // If this ran as markup, the title would become 'owned', which the last check of the test
        // would catch.
        QTest::newRow("markup") << QStringLiteral("<script>document.title='owned'</script><b>fett</b>");
        QTest::newRow("attribute breakout") << QStringLiteral("\"><img src=x onerror=\"document.title='owned'\">");
        // The ready-made &amp; must appear as those five characters. Text inserted without
        // escaping would show a single & there.
        QTest::newRow("entities and quotes") << QStringLiteral("a & b 'c' &amp; \"d\"");
        // These have a meaning in JavaScript's replace() and in QString::arg(). A template filled
        // through either could swallow or repeat parts of the text.
        QTest::newRow("replacement patterns") << QStringLiteral("$& $1 $$ %1 %2");
    }

    void errorTextIsEscaped()
    {
        QFETCH(QString, text);
        QObject *view = engineView();
        QVariant html;
        // A QML function with untyped parameters takes and returns QVariant, so the argument types
        // must match exactly for the call to be found.
        QVERIFY(QMetaObject::invokeMethod(view, "errorPage", Q_RETURN_ARG(QVariant, html), Q_ARG(QVariant, text)));
        QVERIFY(QMetaObject::invokeMethod(view, "loadHtml", Q_ARG(QString, html.toString()), Q_ARG(QUrl, QUrl())));
        // Turns the text into a JavaScript literal. QJsonDocument holds an array or an object at
        // the top, not a bare string, so the text is wrapped and the script takes element 0: a
        // becomes ["a"][0]. One arg() call does not rescan what it inserts, so the row with %1
        // stays whole.
        const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
        // The page holds exactly the text, as text.
        QVERIFY2(waitForScript(view, QStringLiteral("(function() { var e = document.getElementById('kc-error-message');"
                                                    " return !!e && e.textContent === %1[0]; })()")
                                         .arg(literal)),
                 qPrintable(runJavaScript(view, QStringLiteral("document.body ? document.body.innerHTML : ''")).toString()));
        // The one element is the instruction paragraph. Unescaped, the markup row would add a
        // script and a b element and give 3.
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelectorAll('#kc-error-message *').length")).toInt(), 1);
        // The one match is the logo, so the page has no script and no image from the text.
        QCOMPARE(runJavaScript(view, QStringLiteral("document.querySelectorAll('script, img').length")).toInt(), 1);
        // An image's onerror handler runs later, after its load fails, so the title is read after
        // a pause.
        QTest::qWait(100);
        QCOMPARE(runJavaScript(view, QStringLiteral("document.title")).toString(), QStringLiteral("Zelko Verlag"));
    }

    void offlineCard()
    {
        // The probe's verdict turns the application offline.
        s_probeStatus = 503;
        // The 503 is set before the check is forced, because the route reads the status when the
        // request arrives.
        m_status->enable();
        m_status->forceCheck();
        QTRY_VERIFY_WITH_TIMEOUT(!m_status->online(), 10000);
        QTRY_VERIFY(isShown(item("offlineCard")));
        QVERIFY(!m_webView->isVisible());
        QVERIFY(!item("loginReload")->isVisible());
        QCOMPARE(item("loginTitle")->property("text").toString(), QStringLiteral("Zelko Verlag - Login"));
        QCOMPARE(item("offlineTitle")->property("text").toString(),
                 QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
        QCOMPARE(item("offlineText")->property("text").toString(),
                 QStringLiteral("Eine Neu-Anmeldung ist nur mit einer aktiven Internetverbindung möglich."));
        QCOMPARE(item("offlineTitle")->property("font").value<QFont>().pixelSize(), 20);
        QVERIFY(item("offlineTitle")->property("font").value<QFont>().bold());
        QCOMPARE(item("offlineText")->property("font").value<QFont>().pixelSize(), 18);
        QQuickItem *logo = item("offlineLogo");
        QCOMPARE(logo->property("status").toInt(), 1); // Image.Ready
        QCOMPARE(QSizeF(logo->width(), logo->height()), QSizeF(100, 50));
        QQuickItem *card = item("offlineCard");
        QQuickItem *body = item("loginBody");
        QCOMPARE(card->width(), body->width() - 40);
        // At 1000 x 700 the container is 560 high and the header takes 40, so the body has 520 and
        // the card about 226.
        QCOMPARE(card->height(), body->height() / 2.3);

        // The retry button below the card forces a network check: the probe asks the server.
        QQuickItem *retry = item("offlineRetry");
        QVERIFY(isShown(retry));
        QCOMPARE(QSizeF(retry->width(), retry->height()), QSizeF(60, 60));
        // Both points are mapped into the body, so the button's top edge can be compared with the
        // card's bottom edge; touching is allowed.
        QVERIFY(retry->mapToItem(body, QPointF(0, 0)).y() >= card->mapToItem(body, QPointF(0, card->height())).y());
        // Counts HEAD requests alone, which keeps page loads out, and is read before the click so
        // that exactly one more is expected.
        const int probes = s_server->count("/", "HEAD");
        click(retry);
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/", "HEAD"), probes + 1, 10000);
        // The card is hidden while a probe runs, so its visibility is checked after the probe has
        // ended.
        QTRY_VERIFY(!m_status->busy());
        QVERIFY(item("offlineCard")->isVisible());

        // While a probe runs offline the panel is busy: no card, the busy indicator runs.
        m_status->setBusy(true);
        // Setting busy directly replaces a real probe, whose short run would make these checks a
        // matter of timing.
        QVERIFY(m_panel->property("busy").toBool());
        QVERIFY(!item("offlineCard")->isVisible());
        QVERIFY(!item("offlineRetry")->isVisible());
        QVERIFY(item("loginBusy")->property("running").toBool());
        m_status->setBusy(false);
        QVERIFY(item("offlineCard")->isVisible());
        QVERIFY(!item("loginBusy")->property("running").toBool());

        // The drawer rule leaves the card alone.
        m_panel->setProperty("hideView", true);
        QVERIFY(item("offlineCard")->isVisible());

        // Reachable again: the retry brings the view back.
        m_panel->setProperty("hideView", false);
        // Also needed by the tests that follow, which expect the view to be visible. hideView was
        // cleared first, as it would keep the view hidden even when online.
        s_probeStatus = 200;
        click(retry);
        QTRY_VERIFY_WITH_TIMEOUT(m_status->online(), 10000);
        QVERIFY(!item("offlineCard")->isVisible());
        QTRY_VERIFY(m_webView->isVisible());
    }

    void drawerHidesOnlyTheView()
    {
        // The page may still be coming back from the previous test. After this wait, the property
        // changes take effect at once and need no retries.
        QTRY_VERIFY_WITH_TIMEOUT(m_webView->isVisible(), 20000);
        m_panel->setProperty("hideView", true);
        QVERIFY(!m_webView->isVisible());
        QVERIFY(m_panel->isVisible());
        QVERIFY(isShown(item("loginHeader")));
        QVERIFY(isShown(item("loginContainer")));
        m_panel->setProperty("hideView", false);
        QVERIFY(m_webView->isVisible());
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSizeF>("container");
        // From a width of 630 up, the container is 630 wide and at most 560 high; a lower window
        // limits the height, as in the next row with 400.
        QTest::newRow("wide and tall") << QSize(1000, 700) << QSizeF(630, 560);
        QTest::newRow("wide and low") << QSize(1000, 400) << QSizeF(630, 400);
        QTest::newRow("exactly 630") << QSize(630, 700) << QSizeF(630, 560);
        // One pixel below the limit the container fills the whole window, in height too: 700
        // instead of 560.
        QTest::newRow("narrow") << QSize(629, 700) << QSizeF(629, 700);
        QTest::newRow("phone-sized") << QSize(360, 640) << QSizeF(360, 640);
    }

    void layout()
    {
        QFETCH(QSize, window);
        QFETCH(QSizeF, container);
        m_view->resize(window);
        // The window system may apply a resize later, so the geometry is read after the root item
        // has the new size.
        QTRY_COMPARE(QSizeF(m_root->width(), m_root->height()), QSizeF(window));
        QQuickItem *box = item("loginContainer");
        QCOMPARE(QSizeF(box->width(), box->height()), container);
        // Centred in the panel.
        const QPointF topLeft = box->mapToItem(m_panel, QPointF(0, 0));
        // At 1000 x 700 this is (185, 70); in a narrow window it is (0, 0).
        QCOMPARE(topLeft, QPointF((window.width() - container.width()) / 2, (window.height() - container.height()) / 2));
        QCOMPARE(item("loginHeader")->height(), 40.0);
        QCOMPARE(item("loginBody")->height(), container.height() - 40);
    }

    void reloadWithoutSignInAddressStartsTheLogin()
    {
        // An address that did not come from the login method, then the reload icon.
        m_webView->setProperty("loginUrl", QString());
        const QString other = s_server->url(QStringLiteral("/other?second")).toString();
        m_webView->setProperty("pending", other);
        waitUntilShown(other);
        // Created before the click, so the address the login announces is caught even if it comes
        // at once.
        QSignalSpy browser(ZelkoApp::processObjects().login, &ZelkoApp::Login::browser);
        click(item("loginReload"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.count(), 1, 10000);
        const QUrl authorization = browser.first().at(0).toUrl();
        QCOMPARE(authorization.path(), QStringLiteral("/auth/realms/ruv/protocol/openid-connect/auth"));
        // The login announces its address through the same signal as in
        // announcedAddressIsLoaded(), so the panel remembers it for the next reload.
        QCOMPARE(m_webView->property("loginUrl").toString(), authorization.toString());
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/auth/realms/ruv/protocol/openid-connect/auth"), 1, 20000);
    }
};

int main(int argc, char *argv[])
{
    ZelkoApp::appInit();
    // Null restores Qt's default handler. It stands after appInit(), so a handler installed there
    // does not stay in force.
    qInstallMessageHandler(nullptr); // this test shows its log output
    QGuiApplication app(argc, argv);
    // Declared after the application object, so its sockets have an event loop and are destroyed
    // before it.
    TestHttpServer server;
    if (!server.listen())
        return 3;
    // Answers with the current s_probeStatus at each request, unlike the fixed answers of the
    // routes below.
    server.route("/", [](const TestHttpServer::Request &, QTcpSocket *socket) {
        TestHttpServer::respond(socket, s_probeStatus, QByteArray(), "text/html");
    });
    // These paths share one page and title, so tests tell them apart by address and request count.
    for (const QByteArray &path : {QByteArray("/signin"), QByteArray("/other"), QByteArray("/early"),
                                   QByteArray("/auth/realms/ruv/protocol/openid-connect/auth")})
        server.route(path, 200, page("Anmelden"), "text/html; charset=utf-8");
    s_server = &server;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = server.url();
    deployment.keycloakHost = server.url();
    // Made current before appSetup(), so the start-up objects find the loopback server as their
    // host from the beginning.
    DeploymentSettings::setCurrent(deployment);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    TstLoginPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_loginpanel.moc"
