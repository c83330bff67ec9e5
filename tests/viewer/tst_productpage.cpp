// The product page in the real main window with the application's start-up objects and the real
// web engine: injected scripts and user data, the token hand-over, calls before the channel is
// ready, link rules, storage, the annotation login's results and closing. Products are copied into
// the test home; a loopback server stands for the web, a fake xdg-open for the system's handler.

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "kivodata.h"
#include "kivomanager.h"
#include "login.h"
#include "loginmethod.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "paths.h"
#include "startup.h"
#include "user.h"

#include "fakeopener.h"
#include "keypairs.h"
#include "oidcpeer.h"
#include "roadtools.h"
#include "testhttpserver.h"
#include "webtools.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace WebTools;

namespace {

using Road::get;
using Road::jsString;

// Set by main() to a server on its own stack before the tests run, and used without a null check
// by the page builders and cases. It must be listening by then, because probePage() and the
// deployment hosts take their addresses, port included, from url().
TestHttpServer *s_server = nullptr;
// Grows over the whole run and is not emptied between cases. A case that cares about its own lines
// remembers size() beforehand and looks at mid(first); the searches for "Uncaught" without that
// offset cover the cases before as well.
QStringList s_messages; // every log line of the run
QtMessageHandler s_previousHandler = nullptr;

// Stores the bare text first and then passes the message on, so the test library still prints it
// and applies its own treatment. The message type is not kept, so cases can match on wording but
// not on severity.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    s_messages.append(text);
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

// Copies the tree file by file and keeps the relative path by cutting off the length of from. With
// from "/p/main", the file "/p/main/img/a.svg" gives "/img/a.svg", which is appended to to. So
// from must come without a trailing slash, or the separator is lost. Empty folders are not
// created. A failing copy leaves this function early, but does not return from the calling case.
void copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy() refuses to overwrite. Removing the target first lets two packages go into
        // one folder, and lets the second child of the restart test prepare a home that the first
        // one has already filled.
        QFile::remove(target);
        QVERIFY2(QFile::copy(source, target), qPrintable(target));
    }
}

// Replaces the whole content and creates the folders above the file, so a product can be made up
// from a few calls without preparing its folder. As with copyFolder(), a failed check ends this
// helper and not its caller.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Tells the page that opened it what a frame sees, when asked.
const char *const s_reporter = R"JS(
window.__tokens = [];
if (typeof ZelkoRuntime !== "undefined")
  ZelkoRuntime.accessTokenCb = function (t, s) { window.__tokens.push([t, s]); };
window.addEventListener("message", function (e) {
  if (e.data !== "report") return;
  var rt = typeof ZelkoRuntime !== "undefined" ? ZelkoRuntime : null;
  parent.postMessage(JSON.stringify({
    name: window.__frameName, runtime: typeof ZelkoRuntime, client: typeof QWebChannel,
    channel: typeof window.qWebChannel, transport: typeof qt !== "undefined" && !!qt && !!qt.webChannelTransport,
    serviceId: rt ? rt.m_serviceID : null, userNumber: rt ? rt.m_userNumber : null,
    archives: rt ? (rt.__installedArchives === undefined ? "unset" : rt.__installedArchives) : null,
    tokens: window.__tokens }), "*");
});
)JS";

// Builds the probe's start page with the loopback addresses of this run, which is why it cannot be
// a constant. The replacement is case sensitive: the placeholder WEB is exchanged while the id
// "web" stays. The page asks for an access token while it is parsed, so each load of it in a main
// frame adds one request; the token cases count on that.
QByteArray probePage()
{
    return QByteArray(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Probe</title>
<script>
// What the document sees while it is parsed, before the start timers.
window.__early = { runtime: typeof ZelkoRuntime, client: typeof QWebChannel, channel: typeof window.qWebChannel,
                   userNumber: ZelkoRuntime.m_userNumber, storage: typeof Storage.prototype.dataStore };
window.__frames = {};
window.addEventListener("message", function (e) { var r = JSON.parse(e.data); window.__frames[r.name] = r; });
window.__tokens = [];
ZelkoRuntime.getUserAccessToken(function (t, s) { window.__tokens.push([t, s]); });
function askFrames() { for (var i = 0; i < frames.length; ++i) frames[i].postMessage("report", "*"); }
</script></head><body>
<a id="web" href="WEB">web</a>
<iframe id="local" src="frame.html"></iframe>
<iframe id="remote" src="REMOTE"></iframe>
</body></html>)HTML")
        .replace("WEB", s_server->url(QStringLiteral("/main-frame-target")).toString().toUtf8())
        .replace("REMOTE", s_server->url(QStringLiteral("/remote-frame")).toString().toUtf8());
}

// The name goes unescaped into a script string and into the body, so it has to be a plain word.
// The parent page files the frame's report under this name in window.__frames, which is how the
// cases find "local" and "remote".
QByteArray framePage(const char *name)
{
    return QByteArray("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>window.__frameName = \"") + name
           + "\";\n" + s_reporter + "</script></head><body>" + name + "</body></html>";
}

// A login method for tests: counts token requests; its answers are emitted by the test.
class TestLoginMethod : public ZelkoApp::LoginMethod
{
public:
    // Ready and validated from the start, so pages can ask for tokens without any sign-in. User
    // and preferences are created with this object as their parent.
    explicit TestLoginMethod(QObject *parent = nullptr)
        : LoginMethod(parent)
    {
        setUser(new ZelkoApp::User(this));
        setPreferences(new ZelkoApp::UserPreferences(this));
        setReady(true);
        setState(Validated);
    }
    // Set back to 0 by init(), so a case can compare it with the exact number of requests its own
    // pages made.
    int requests = 0;
    // Counts and logs but gives no answer. The case emits zelkoRuntimeAccessTokenReady itself and
    // so decides when the answer comes and what is in it. The log line has a second use: it marks
    // the place of the token request in the order of calls checked by
    // callsBeforeTheChannelIsReadyArriveOnceInOrder().
    void requestZelkoRuntimeAccessToken() override
    {
        ++requests;
        qInfo("TestLoginMethod token request");
    }
    bool login(const QVariantMap & = QVariantMap()) override { return false; }
};

// Created in main() as a child of the application's login object, so nothing here deletes it. It
// becomes the active method again before each case, because two cases switch to the real one.
TestLoginMethod *s_method = nullptr;
// Stays null in the child runs of the restart test, where no identity server is started. The one
// case that needs it checks for that first.
OidcPeer *s_peer = nullptr;

// A run of this program as a child with a home of its own: one step of the restart test.
const char *const s_stepVariable = "BRISA_PAGE_RESTART_STEP";

} // namespace

// One window and one set of application objects serve all cases, which run in the order of their
// declaration; init() brings the shell back to a known state in between. The helpers are protected
// because the restart steps derive from this class and use them, together with the inherited
// initTestCase(), init() and cleanupTestCase().
class TstProductPage : public QObject
{
    Q_OBJECT

protected:
    // Created in initTestCase() and deleted in cleanupTestCase(); m_root belongs to it and is gone
    // with it.
    QQuickView *m_view = nullptr;
    QQuickItem *m_root = nullptr;

    // Evaluates in the context of the shell's root item, so ids such as stackView and errorPopup
    // can be used directly. Values that arrive wrapped in a QJSValue are unwrapped, so the callers
    // can convert them like plain variants. A failing expression is logged as "eval failed" and
    // gives an invalid variant, which callers read as false, 0 or an empty string; look for that
    // line first when a result surprises.
    QVariant eval(const QString &js) const
    {
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    // The shell's navigation and back-key debounces have run out (their timers, not a guessed time).
    void waitPastDebounces() const
    {
        // Polls the two timers until both have stopped. A failure here is recorded but returns
        // only from this helper, so the calling case goes on.
        QTRY_VERIFY_WITH_TIMEOUT(!eval(QStringLiteral("backRequestDelay.running || justNavigated.running")).toBool(),
                                 10000);
    }

    // The cases count on 1 for the shell's first page alone, 2 with a product open and 3 with a
    // child page above the product.
    int depth() const { return eval(QStringLiteral("stackView.depth")).toInt(); }
    QQuickItem *currentPage() const { return eval(QStringLiteral("stackView.currentItem")).value<QQuickItem *>(); }
    static QObject *viewOf(QQuickItem *page) { return page->property("view").value<QObject *>(); }

    // Runs script in a page's main frame; the value comes back through JSON.
    static QJsonValue inPage(QQuickItem *page, const QString &script)
    {
        // The script is placed inside JSON.stringify(), so it must be a single expression and not
        // a statement. Cases that want several values ask for one array, which also makes sure
        // that they come from the same moment.
        const QVariant text = runJavaScript(viewOf(page), QStringLiteral("JSON.stringify(%1)").arg(script));
        // The brackets make a valid JSON document out of a bare value: the text "u-1" in quotes
        // becomes ["u-1"], and at(0) takes it out again. If the script gives undefined, the text
        // is empty, the array is [] and the result is an undefined QJsonValue, which equals none
        // of the expected values.
        return QJsonDocument::fromJson("[" + text.toString().toUtf8() + "]").array().at(0);
    }

    // The page is up once its channel is connected and its user data has arrived.
    static bool waitUntilReady(QQuickItem *page)
    {
        // The channel object alone would not do, as the user data arrives separately. m_serviceID
        // is empty until then and afterwards holds the product's id, so comparing it with the
        // page's kivoId covers both. jsString() turns the id into a script literal.
        return waitForScript(viewOf(page), QStringLiteral("!!window.qWebChannel && typeof ZelkoRuntime !== 'undefined'"
                                                          " && ZelkoRuntime.m_serviceID === %1")
                                               .arg(jsString(page->property("kivoId").toString())));
    }

    // Takes the shell's own way of opening a product and returns the page once it can be used:
    // channel and data present, stack transition over, debounce timers stopped. On failure it
    // returns null, and the QVERIFY in the case then stops that case; a page left on the stack is
    // removed by the next init().
    QQuickItem *open(const QString &kivoId, const QString &entrypoint = QStringLiteral("app.html"))
    {
        QVariant page;
        const QVariantMap props{{QStringLiteral("kivoId"), kivoId}, {QStringLiteral("entrypoint"), entrypoint}};
        // Functions written in QML take and return QVariant, so both arguments must be declared as
        // such or the call is not found.
        QMetaObject::invokeMethod(m_root, "openBrowserPage", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, props));
        auto item = page.value<QQuickItem *>();
        if (!item || !waitUntilReady(item))
            return nullptr;
        // The page can be ready while it is still moving in. Waiting for the stack keeps later
        // pushes, pops and clicks from falling into the running transition.
        if (!QTest::qWaitFor([this] { return !eval(QStringLiteral("stackView.busy")).toBool(); }, 10000))
            return nullptr;
        // A click in the page right away would land within the shell's navigation debounce.
        waitPastDebounces();
        return item;
    }

    // The store holds the product with that many packages installed.
    static void setInstalled(const QString &kivoId, ZelkoApp::KivoData::KivoStatus status)
    {
        ZelkoApp::KivoManager *store = ZelkoApp::processObjects().kivoManager;
        // Loading a list with just this id makes sure that the store has an entry for it, so the
        // status below has something to go to. Judging by what pages then report, NoPackage stands
        // for no archives, MainPackage for "1" and CompletePackage for "1" and "2".
        store->loadKivos(QJsonObject{{QStringLiteral("dienst_id"), kivoId}}, false);
        QVERIFY(store->kivos().value(kivoId));
        store->kivos().value(kivoId)->setStatus(status);
    }

    void setUser(const QJsonObject &claims)
    {
        // Clears first so that nothing of the previous user remains when a claim is left out. The
        // user "u-neu", for example, is set without attributes after one who had 8, and the page
        // must then report that this is no teacher.
        s_method->user()->clear();
        s_method->user()->fromJson(claims);
    }

    // Uses the element's own click() in the document instead of a mouse event, so the element need
    // not be in view and no position has to be worked out. An id that does not exist throws in the
    // page.
    void clickInPage(QQuickItem *page, const QString &id)
    {
        runJavaScript(viewOf(page), QStringLiteral("document.getElementById(%1).click()").arg(jsString(id)));
    }

    // The pictures go to the build tree for people to look at; no case compares them.
    QString screenshotFolder() const
    {
        const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/viewer/screenshots");
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // Products and server routes are laid out before the window exists, so they are there whatever
    // the shell reads at its start. The restart steps inherit this method and so prepare the same
    // products in the home they were given.
    void initTestCase()
    {
        // Above the test library's own handler, which it installs when the run starts.
        s_previousHandler = qInstallMessageHandler(recordMessage);
        // The demo product (both packages) and a probe product of the test.
        const QString demo = Paths::kivo(QStringLiteral("demo-bio-7"));
        // Both packages go into the same folder, so together they form one complete product.
        copyFolder(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/product/main"), demo);
        copyFolder(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/product/media"), demo);
        // The demo product once more, damaged: its description has an empty version.
        const QString damaged = Paths::kivo(QStringLiteral("demo-ohne-version"));
        copyFolder(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/product/main"), damaged);
        QFile description(damaged + QStringLiteral("/produkt.xml"));
        QVERIFY(description.open(QIODevice::ReadOnly));
        // The replacement needs exactly this text in the demo's description. If the demo gets
        // another version number, nothing is replaced, the copy stays intact and the case about
        // the damaged product waits in vain for its message.
        const QByteArray xml = description.readAll().replace("<version>1.0</version>", "<version></version>");
        description.close();
        writeFile(damaged + QStringLiteral("/produkt.xml"), xml);
        const QString probe = Paths::kivo(QStringLiteral("probe"));
        writeFile(probe + QStringLiteral("/app.html"), probePage());
        writeFile(probe + QStringLiteral("/frame.html"), framePage("local"));
        // The text is arbitrary, since no player opens it. linkRules() compares it byte for byte
        // with the copy that is handed to the system.
        writeFile(probe + QStringLiteral("/media.mp4"), "not really a film");
        writeFile(probe + QStringLiteral("/blatt"), "a sheet without extension");
        // The same reporting page as the local frame, but served over HTTP. Differences between
        // the two reports therefore come from where the page was loaded and not from its script.
        s_server->route("/remote-frame", 200, framePage("remote"), "text/html; charset=utf-8");
        // Exists so that a wrong navigation would succeed and be counted; the cases expect that
        // count to stay 0.
        s_server->route("/main-frame-target", 200, "<html><body>fetched</body></html>", "text/html");

        m_view = new QQuickView();
        ZelkoApp::viewSetup(m_view);
        // Cuts whatever is connected to the engine's quit signal. Otherwise a Qt.quit() from the
        // shell could end the program in the middle of the run.
        QObject::disconnect(m_view->engine(), &QQmlEngine::quit, nullptr, nullptr);
        m_view->showNormal();
        m_view->resize(1280, 800);
        // Exposure and activation are needed before the first case: screenshots need a window that
        // is drawn, and the Alt+Left key press needs one with the focus.
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view));
        m_root = m_view->rootObject();
        QVERIFY(m_root);
    }

    // Brings the shared state back before each case. The order matters: the timers run out first,
    // the pages are then closed and waited for, and the records of opened addresses, server
    // requests and token requests are cleared last, so that late effects of closing pages do not
    // count for the next case. The package status in the store is not reset here.
    void init()
    {
        waitPastDebounces();
        auto status = ZelkoApp::processObjects().networkStatus;
        status->change(true);
        // change(true) does not cover the forced offline mode, which is a separate switch. It can
        // only be toggled, so it has to be asked first.
        if (status->forceOffline())
            status->toggleForceOffline();
        ZelkoApp::processObjects().login->setActive(s_method);
        // The standard user of the cases. A value of attributes other than 0 makes the runtime
        // report a teacher, which is why the demo product shows "ja" under "lehrkraft".
        setUser(QJsonObject{{"sub", "u-1"}, {"customerNumber", "c-9"}, {"attributes", 8}});
        // pop(null) goes down to the first page of the stack however many lie above it. Closing
        // the pages and the popup takes time, hence the three waits that follow.
        eval(QStringLiteral("stackView.pop(null); errorPopup.close()"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!eval(QStringLiteral("errorPopup.visible")).toBool(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("stackView.busy")).toBool(), false, 20000);
        FakeOpener::clear();
        s_server->clearRequests();
        s_method->requests = 0;
    }

    void cleanupTestCase() { delete m_view; }

    void pageProperties()
    {
        // Set before the page is opened, because the list of archives "1, 2" checked at the end is
        // part of the data given to the page.
        setInstalled(QStringLiteral("demo-bio-7"), ZelkoApp::KivoData::CompletePackage);
        QQuickItem *page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        QCOMPARE(page->property("pageName").toString(), QStringLiteral("browserpage"));
        QCOMPARE(page->property("url").toString(),
                 QUrl::fromLocalFile(Paths::kivo(QStringLiteral("demo-bio-7"))).toString() + QStringLiteral("/app.html"));
        QCOMPARE(page->property("isPopup").toBool(), false);
        QCOMPARE(page->property("customerNumber").toString(), QStringLiteral("c-9"));
        // The toolbar is hidden, the view fills the page, no bar above it.
        QVERIFY(!eval(QStringLiteral("toolbar.visible")).toBool());
        QObject *view = viewOf(page);
        QCOMPARE(view->property("height").toReal(), page->height());
        QVERIFY(!findItem(page, QStringLiteral("popupBar"))->isVisible());
        // The view's settings and its four scripts, in order.
        QObject *settings = view->property("settings").value<QObject *>();
        for (const char *name : {"accelerated2dCanvasEnabled", "allowGeolocationOnInsecureOrigins",
                                 "allowRunningInsecureContent", "autoLoadIconsForPage", "javascriptCanAccessClipboard",
                                 "javascriptCanOpenWindows", "javascriptEnabled", "webGLEnabled", "pluginsEnabled",
                                 "localStorageEnabled", "localContentCanAccessFileUrls",
                                 "localContentCanAccessRemoteUrls"})
            QVERIFY2(settings->property(name).toBool(), name);
        QCOMPARE(eval(QStringLiteral("stackView.currentItem.view.userScripts.length")).toInt(), 4);
        QStringList sources;
        // The script objects are read through QML expressions by index, as that is how the view
        // offers its list. The order counts: the runtime and the channel client have to be there
        // before the two scripts that build on them.
        for (int i = 0; i < 4; ++i) {
            const QString script = QStringLiteral("stackView.currentItem.view.userScripts[%1]").arg(i);
            sources << eval(script + QStringLiteral(".sourceUrl")).toString();
            QCOMPARE(eval(script + QStringLiteral(".injectionPoint")).toInt(), 2); // document creation
            QCOMPARE(eval(script + QStringLiteral(".worldId")).toInt(), 0);        // main world
            QVERIFY(eval(script + QStringLiteral(".runOnSubframes")).toBool());
        }
        QCOMPARE(sources.mid(0, 2), (QStringList{QStringLiteral("qrc:/data/mergedRuntime.txt"),
                                                 QStringLiteral("qrc:/qtwebchannel/qwebchannel.js")}));
        // The last two scripts are recognised by a piece of their source, since their texts change
        // with the user and product. A whole comparison would need the values of this run.
        QVERIFY(eval(QStringLiteral("stackView.currentItem.view.userScripts[2].sourceCode")).toString()
                    .contains(QStringLiteral("setServiceID")));
        QVERIFY(eval(QStringLiteral("stackView.currentItem.view.userScripts[3].sourceCode")).toString()
                    .contains(QStringLiteral("window.qWebChannel = object")));
        // contains() on a string list compares whole entries, so this line has to match to the
        // letter, the number 6 included.
        QVERIFY(s_messages.contains(QStringLiteral("WebEngineView message: DocumentReady. Injecting login handling in line 6")));

        // The demo product shows the runtime's data.
        QVERIFY(waitForScript(view, QStringLiteral("document.getElementById('produkt').textContent === 'demo-bio-7'")));
        QCOMPARE(inPage(page, QStringLiteral("document.getElementById('nutzernummer').textContent")), QJsonValue("u-1"));
        QCOMPARE(inPage(page, QStringLiteral("document.getElementById('lehrkraft').textContent")), QJsonValue("ja"));
        QCOMPARE(inPage(page, QStringLiteral("document.getElementById('pakete').textContent")), QJsonValue("1, 2"));
        // Leaves time for the page to be painted before the picture is taken; no check depends on
        // it.
        QTest::qWait(200);
        m_view->grabWindow().save(screenshotFolder() + QStringLiteral("/demo-product.png"));
    }

    void scriptsInTheMainFrameAndInFrames()
    {
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // While parsed, the document had the runtime and the channel client, no channel and no data.
        const QJsonValue early = inPage(page, QStringLiteral("window.__early"));
        QVERIFY2(early == QJsonValue(QJsonObject{{"runtime", "function"}, {"client", "function"}, {"channel", "undefined"},
                                                 {"userNumber", ""}, {"storage", "function"}}),
                 QJsonDocument(QJsonArray{early}).toJson(QJsonDocument::Compact).constData());
        QObject *view = viewOf(page);
        // The comma expression asks the frames again on every poll and gives the value after the
        // comma. That is needed because a frame may not have loaded at the first question, and
        // answers arrive as messages after the script has ended. Repeated answers do no harm, as
        // they overwrite the entry of the same name.
        QVERIFY(waitForScript(view, QStringLiteral("askFrames(), !!window.__frames.local && !!window.__frames.remote")));
        // A local frame: its own runtime and the user's data, no transport and no channel.
        const QJsonObject local = inPage(page, QStringLiteral("window.__frames.local")).toObject();
        QCOMPARE(local.value("runtime"), QJsonValue("function"));
        QCOMPARE(local.value("client"), QJsonValue("function"));
        // The transport is what the channel client needs to reach the application. Without it a
        // frame has the runtime's functions but no connection behind them.
        QCOMPARE(local.value("transport"), QJsonValue(false));
        QCOMPARE(local.value("channel"), QJsonValue("undefined"));
        QCOMPARE(local.value("serviceId"), QJsonValue("probe"));
        QCOMPARE(local.value("userNumber"), QJsonValue("u-1"));
        // A web page in a frame: the runtime, but none of the user's data.
        const QJsonObject remote = inPage(page, QStringLiteral("window.__frames.remote")).toObject();
        QCOMPARE(remote.value("runtime"), QJsonValue("function"));
        QCOMPARE(remote.value("channel"), QJsonValue("undefined"));
        QCOMPARE(remote.value("serviceId"), QJsonValue(""));
        QCOMPARE(remote.value("userNumber"), QJsonValue(""));
        // The reporter writes "unset" when the field was not assigned at all, and null when there
        // is no runtime. The value here thus tells that the runtime is present and that the data
        // script left it alone.
        QCOMPARE(remote.value("archives"), QJsonValue("unset"));
        QCOMPARE(s_server->count("/remote-frame"), 1);
        // No script error anywhere.
        QCOMPARE(s_messages.filter(QStringLiteral("Uncaught")), QStringList());
    }

    void userDataArrivesUnchanged_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("customerNumber");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<int>("installed");
        QTest::addColumn<QJsonValue>("archivesSeen");
        QTest::newRow("plain, complete product") << "u-1" << "c-9" << 8 << int(ZelkoApp::KivoData::CompletePackage)
                                                 << QJsonValue(QJsonArray{"1", "2"});
        // These values would end a script string, or turn the rest of the line into a comment, if
        // they were pasted into the source as they are. The expected result is the same
        // characters, quotes and backslashes included.
        QTest::newRow("quotes and backslashes, main package")
            << "a\"b\\\"c'd\\" << "\");alert(1);//" << 0 << int(ZelkoApp::KivoData::MainPackage) << QJsonValue(QJsonArray{"1"});
        // Line ends, the two Unicode separators, a closing script tag and template characters each
        // have a meaning of their own in scripts or markup. With no package installed the page
        // must see an empty array, not null.
        QTest::newRow("line breaks and separators, nothing installed")
            << "zeile\neins\r\u2028\u2029</script>" << "${x}`$'\\n" << 0 << int(ZelkoApp::KivoData::NoPackage) << QJsonValue(QJsonArray());
    }

    void userDataArrivesUnchanged()
    {
        QFETCH(QString, userId);
        QFETCH(QString, customerNumber);
        QFETCH(int, attributes);
        QFETCH(int, installed);
        QFETCH(QJsonValue, archivesSeen);
        // The column holds the status as an int and is turned back into the enumeration here.
        // Status and user are both set before the page opens, so its first document already gets
        // them.
        setInstalled(QStringLiteral("probe"), ZelkoApp::KivoData::KivoStatus(installed));
        setUser(QJsonObject{{"sub", userId}, {"customerNumber", customerNumber}, {"attributes", attributes}});
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // All values come from one script call. getInstalledArchives() is given another name on
        // purpose: the answer is expected to be that of the open product. Teacher follows from
        // attributes != 0, so 8 gives true and 0 gives false.
        QCOMPARE(inPage(page, QStringLiteral("[ZelkoRuntime.m_userNumber, ZelkoRuntime.__userId, ZelkoRuntime.m_isTeacher,"
                                             " ZelkoRuntime.getInstalledArchives('other'), ZelkoRuntime.m_serviceID,"
                                             " ZelkoRuntime.m_shareUrl, ZelkoRuntime.isOnline()]")),
                 QJsonValue(QJsonArray{userId, customerNumber, attributes != 0, archivesSeen, "probe",
                                       ApplicationSettings::instance()->bridgeUrl().toString() + QStringLiteral("/probe/"),
                                       true}));
        QCOMPARE(s_messages.filter(QStringLiteral("Uncaught")), QStringList());

        // The script texts follow the values: the next document gets the new user.
        setUser(QJsonObject{{"sub", "u-neu"}, {"customerNumber", "c-neu"}});
        QMetaObject::invokeMethod(viewOf(page), "reload");
        // Waits for the new user's number and not merely for a ready page: the old document
        // already has the channel and the same product id, so waitUntilReady() could succeed
        // before the reload has begun.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("!!window.qWebChannel && ZelkoRuntime.m_userNumber === 'u-neu'")));
        QCOMPARE(inPage(page, QStringLiteral("[ZelkoRuntime.__userId, ZelkoRuntime.m_isTeacher]")),
                 QJsonValue(QJsonArray{"c-neu", false}));
        // init() leaves the package status as it is, so the case puts it back for those that
        // follow.
        setInstalled(QStringLiteral("probe"), ZelkoApp::KivoData::NoPackage);
    }

    void tokenAnswerReachesEveryMainFrameOnly()
    {
        QQuickItem *parentPage = open(QStringLiteral("probe"));
        QVERIFY(parentPage);
        QTRY_COMPARE_WITH_TIMEOUT(s_method->requests, 1, 20000); // the probe asks while it is parsed
        // A child page of the same product above it.
        const QString child = QUrl::fromLocalFile(Paths::kivo(QStringLiteral("probe"))).toString() + "/app.html#kind";
        // The fragment makes the address differ from the parent's while the file stays the same.
        // The child is therefore a probe too and sends a token request of its own, which takes the
        // count from 1 to 2.
        QMetaObject::invokeMethod(parentPage, "webEngineUrlRequest", Q_ARG(QVariant, child));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 3, 20000);
        QQuickItem *childPage = currentPage();
        QVERIFY(childPage != parentPage);
        QVERIFY(childPage->property("isPopup").toBool());
        QVERIFY(waitUntilReady(childPage));
        QTRY_COMPARE_WITH_TIMEOUT(s_method->requests, 2, 20000);
        QVERIFY(waitForScript(viewOf(childPage), QStringLiteral("askFrames(), !!window.__frames.local")));

        // Quotes, a backslash and a line break show whether the token is escaped properly on its
        // way into the script. The word "quoted" also serves as the search term for the log check
        // at the end.
        const QString token = QStringLiteral("eyJ.\"quoted\\'token\n");
        // One signal has to answer both open pages. Each is expected to call its callback once
        // with the pair of token and status, so window.__tokens holds a single entry.
        emit s_method->zelkoRuntimeAccessTokenReady(token, QStringLiteral("200 OK"));
        const QJsonValue expected(QJsonArray{QJsonArray{token, "200 OK"}});
        for (QQuickItem *page : {parentPage, childPage}) {
            QVERIFY(waitForScript(viewOf(page), QStringLiteral("window.__tokens.length === 1")));
            QCOMPARE(inPage(page, QStringLiteral("window.__tokens")), expected);
            // The frames kept a callback too; none was called.
            runJavaScript(viewOf(page), QStringLiteral("window.__frames = {}, askFrames()"));
            // The reports were emptied just before. Without that, an answer from the time before
            // the token would satisfy the wait and prove nothing.
            QVERIFY(waitForScript(viewOf(page), QStringLiteral("!!window.__frames.local && !!window.__frames.remote")));
            QCOMPARE(inPage(page, QStringLiteral("[window.__frames.local.tokens, window.__frames.remote.tokens]")),
                     QJsonValue(QJsonArray{QJsonArray(), QJsonArray()}));
        }
        // The token is in no log line.
        QCOMPARE(s_messages.filter(QStringLiteral("quoted")), QStringList());
    }

    void noTokenAnswerWhileTheSessionIsNotValidated()
    {
        // The real login method without a validated session.
        ZelkoApp::OAuthLogin *oauth = ZelkoApp::processObjects().oauthLogin;
        ZelkoApp::processObjects().login->setActive(oauth);
        // Guards the assumption of the case: with a validated session an answer would be right,
        // and the empty list checked below would mean nothing.
        QVERIFY(oauth->state() != ZelkoApp::LoginMethod::Validated);
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // The request went over the channel before this link did; what it caused has run by the time
        // a later script does.
        runJavaScript(viewOf(page), QStringLiteral("ZelkoRuntime.getUserAccessToken(function (t, s) {"
                                                   " window.__tokens.push([t, s]); }); ZelkoRuntime.handleLink('tel:1')"));
        // The tel: link serves as a marker. Calls pass through the channel in order, so once it
        // has arrived, the two token requests ahead of it have been handled.
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QStringLiteral("tel:1")}, 20000);
        QCOMPARE(inPage(page, QStringLiteral("window.__tokens")), QJsonValue(QJsonArray()));
    }

    void callsBeforeTheChannelIsReadyArriveOnceInOrder()
    {
        const QString kivo = QStringLiteral("early");
        writeFile(Paths::kivo(kivo) + QStringLiteral("/app.html"),
                  "<!DOCTYPE html><html><head><script>\n"
                  "window.__before = typeof window.qWebChannel;\n"
                  "ZelkoRuntime.handleLink('mailto:frueh@example.org');\n"
                  "ZelkoRuntime.getUserAccessToken(function () {});\n"
                  "ZelkoRuntime.login(function () {}, function () {});\n"
                  "ZelkoRuntime.exit();\n"
                  "</script></head><body>early</body></html>");
        const int first = s_messages.size();
        QVariant pushed;
        // No entry point is given here, so the page's own default has to lead to app.html.
        const QVariantMap props{{QStringLiteral("kivoId"), kivo}};
        // open() cannot be used, since the product closes itself with its last call and the page
        // may be gone before waitUntilReady() sees it ready.
        QMetaObject::invokeMethod(m_root, "openBrowserPage", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QVariant, props));
        QVERIFY(pushed.value<QQuickItem *>());
        // The last call closes the page.
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QStringLiteral("mailto:frueh@example.org")}, 20000);
        // One request and one opened address show that the waiting calls were sent once and not
        // repeated when the channel came up.
        QCOMPARE(s_method->requests, 1);
        QStringList order;
        // Picks out the log lines that stand for the first three calls and ignores the rest.
        // exit() needs no line of its own: its effect is the depth of 1 waited for above, and had
        // it gone first, the others would have had no page left.
        for (const QString &line : s_messages.mid(first)) {
            if (line.startsWith(QLatin1String("navigate ")) || line == QLatin1String("TestLoginMethod token request")
                || line == QLatin1String("Anno-Login requested"))
                order << line;
        }
        QCOMPARE(order, (QStringList{QStringLiteral("navigate mailto:frueh@example.org"),
                                     QStringLiteral("TestLoginMethod token request"),
                                     QStringLiteral("Anno-Login requested")}));
        QCOMPARE(s_messages.mid(first).filter(QStringLiteral("Uncaught")), QStringList());
    }

    void linkRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("opened"); // "" nothing, "copy" a private copy of the file, else as is
        QTest::addColumn<bool>("child");
        QTest::addColumn<QString>("errorTag");
        // Addresses inside the product are built from its folder in the test home, so the rows for
        // chapters and files fit whatever home the run has.
        const QString base = QUrl::fromLocalFile(Paths::kivo(QStringLiteral("probe"))).toString();
        QTest::newRow("empty") << "" << true << "" << false << "";
        QTest::newRow("web address") << "https://www.example.org/a?b=1" << true << "https://www.example.org/a?b=1"
                                     << false << "";
        // Offline, a web address is not handed on but answered with the error popup. The next row
        // expects the same for an address that begins with www and has no scheme.
        QTest::newRow("web address offline") << "https://www.example.org/a" << false << "" << false << "BPD/N: 0";
        QTest::newRow("www offline") << "www.example.org" << false << "" << false << "BPD/N: 0";
        QTest::newRow("chapter") << base + "/frame.html" << true << "" << true << "";
        // Chapters are local files, so they open without a network just as they do with one. The
        // same holds for the media file and the tel: row further down.
        QTest::newRow("chapter offline") << base + "/frame.html" << false << "" << true << "";
        // The query must not hide the ending .htm. The probe has no such file; the row checks that
        // a child page with this address appears, not that it loads.
        QTest::newRow("htm with query") << base + "/frame.htm?seite=2" << true << "" << true << "";
        QTest::newRow("media file") << base + "/media.mp4" << true << "copy" << false << "";
        QTest::newRow("media file offline") << base + "/media.mp4" << false << "copy" << false << "";
        // Without an ending the file is treated like media and handed to the system, not opened as
        // a chapter.
        QTest::newRow("file without extension") << base + "/blatt" << true << "copy" << false << "";
        QTest::newRow("another scheme") << "zoommtg://zoom.example/join?confno=1" << true
                                        << "zoommtg://zoom.example/join?confno=1" << false << "";
        QTest::newRow("mailto") << "mailto:a@example.org?subject=Hallo%20Welt" << true
                                << "mailto:a@example.org?subject=Hallo%20Welt" << false << "";
        QTest::newRow("tel") << "tel:+49301234" << false << "tel:+49301234" << false << "";
    }

    void linkRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, online);
        QFETCH(QString, opened);
        QFETCH(bool, child);
        QFETCH(QString, errorTag);
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // The network goes away after the page is up, so opening the product does not depend on
        // it. init() turns it on again before the next row.
        ZelkoApp::processObjects().networkStatus->change(online);
        const int first = s_messages.size();
        // The row with an empty address passes an invalid variant, which reaches the page as
        // undefined and not as an empty string.
        QMetaObject::invokeMethod(page, "webEngineUrlRequest", Q_ARG(QVariant, url.isEmpty() ? QVariant() : url));
        if (child) {
            QTRY_COMPARE_WITH_TIMEOUT(depth(), 3, 20000);
            QQuickItem *childPage = currentPage();
            QCOMPARE(childPage->property("url").toString(), url);
            QCOMPARE(childPage->property("kivoId").toString(), QStringLiteral("probe"));
            QVERIFY(childPage->property("isPopup").toBool());
        } else if (opened == QLatin1String("copy")) {
            // The name of the copy is not known beforehand, so the number of opened addresses is
            // waited for and the address itself is examined afterwards.
            QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened().size(), 1, 20000);
            const QString handed = FakeOpener::opened().first();
            const QString path = QDir::cleanPath(QUrl(handed).toLocalFile());
            QVERIFY2(!path.isEmpty() && path != QUrl(url).toLocalFile(), qPrintable(handed));
            // kivo() with an empty id gives the folder that holds the products. The copy has to
            // lie outside it, so that another program cannot change the installed product through
            // the path it was given.
            QVERIFY2(!path.startsWith(Paths::kivo(QString())), qPrintable(path));
            QFile copy(path);
            QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(path));
            QFile original(QUrl(url).toLocalFile());
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), original.readAll());
            // Masks out the bits that let group and others read or write and expects none of them.
            // A file with mode 0600 leaves nothing after the mask and passes; 0644 leaves two read
            // bits and fails.
            QCOMPARE(copy.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        } else if (!opened.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{opened}, 20000);
        }
        if (!errorTag.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(eval(QStringLiteral("errorPopup.visible")).toBool(), 20000);
            QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), errorTag);
        }
        if (url.isEmpty())
            QVERIFY(s_messages.mid(first).contains(QStringLiteral("Invalid url!")));
        // Nothing else happened: no other page, nothing else handed over, no popup unless asked.
        QTest::qWait(300);
        // Comes after a short wait, because something that should not happen cannot be polled for.
        // With a child the depth is 3, otherwise the product alone gives 2.
        QCOMPARE(depth(), child ? 3 : 2);
        if (opened.isEmpty())
            QCOMPARE(FakeOpener::opened(), QStringList());
        QCOMPARE(eval(QStringLiteral("errorPopup.visible")).toBool(), !errorTag.isEmpty());
    }

    void webAddressesInTheViewItself()
    {
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // The frame's web page loaded in place.
        QTRY_COMPARE_WITH_TIMEOUT(s_server->count("/remote-frame"), 1, 20000);
        // A link in the main frame to a web address: handed on, not fetched, the product stays.
        clickInPage(page, QStringLiteral("web"));
        const QString target = s_server->url(QStringLiteral("/main-frame-target")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{target}, 20000);
        // The local frame's element is part of the probe's markup, so finding it shows that the
        // product's document is still in the view.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("!!document.getElementById('local')")));
        // The address was handed to the system's handler and the view did not request it as well;
        // otherwise the page would open in two places.
        QCOMPARE(s_server->count("/main-frame-target"), 0);
        QCOMPARE(viewOf(page)->property("url").toUrl().scheme(), QStringLiteral("file"));

        // The same address asked for by the product's script as a new window.
        waitPastDebounces();
        // Forgets the first hand-over, since the same address is expected again and the comparison
        // is with the whole list. The wait before it keeps the second request out of the
        // navigation debounce.
        FakeOpener::clear();
        runJavaScript(viewOf(page), QStringLiteral("window.open(%1, '_blank')").arg(jsString(target)));
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{target}, 20000);
        QCOMPARE(s_server->count("/main-frame-target"), 0);
        // A web address asked for as a new window goes to the system, so no child page may have
        // been pushed for it.
        QCOMPARE(depth(), 2);
    }

    void demoLinksAndClosing()
    {
        QQuickItem *page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        // "Kapitel 2" opens in a new window: a child page with the grey bar.
        clickInPage(page, QStringLiteral("kapitel2"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 3, 20000);
        QQuickItem *child = currentPage();
        QVERIFY(child->property("isPopup").toBool());
        QVERIFY(waitUntilReady(child));
        QTRY_COMPARE_WITH_TIMEOUT(eval(QStringLiteral("stackView.busy")).toBool(), false, 20000); // pushed in full
        QQuickItem *bar = findItem(child, QStringLiteral("popupBar"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(bar), 20000);
        QCOMPARE(bar->height(), 48.0);
        QCOMPARE(bar->property("color").value<QColor>(), QColor(QStringLiteral("#999")));
        QQuickItem *close = findItem(child, QStringLiteral("popupClose"));
        QCOMPARE(close->width(), 48.0);
        QCOMPARE(close->property("source").toUrl(), QUrl(QStringLiteral("qrc:/img/icon_close.svg")));
        // The view begins where the 48 pixel bar ends, so the bar covers nothing of the page.
        QCOMPARE(viewOf(child)->property("y").toReal(), 48.0);
        // The chapter writes "Produkt: " before the id while the start page shows the id alone, so
        // this text proves that the second document is loaded and has its data.
        QVERIFY(waitForScript(viewOf(child), QStringLiteral("document.getElementById('produkt').textContent"
                                                            " === 'Produkt: demo-bio-7'")));
        QTest::qWait(200);
        m_view->grabWindow().save(screenshotFolder() + QStringLiteral("/child-page.png"));
        // The close button pops the child.
        click(close);
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 2, 20000);

        // Alt+Left pops a child as well, and the product's exit closes the product.
        clickInPage(page, QStringLiteral("kapitel2"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 3, 20000);
        QVERIFY(waitUntilReady(currentPage()));
        QTest::keyClick(m_view, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 2, 20000);
        // Compares the item itself: the product's page has stayed on the stack with its state and
        // was not opened afresh.
        QCOMPARE(currentPage(), page);
        waitPastDebounces();
        // The mailto link of the demo reaches the system unchanged.
        clickInPage(page, QStringLiteral("mail"));
        // The %20 has to stay as written. A decoded space or a second encoding to %2520 would both
        // make the lists differ.
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QStringLiteral("mailto:kundenservice@example.org?subject=Biologie%207")}, 20000);
        waitPastDebounces();
        clickInPage(page, QStringLiteral("beenden"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
    }

    void storageSurvivesReopeningPerUser()
    {
        QQuickItem *page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        // The demo has read its (empty) note.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizStatus').textContent !== ''")));
        // Fills in the note and presses the demo's own save button, so the whole way from the
        // product's script to the storage is used.
        runJavaScript(viewOf(page), QStringLiteral("document.getElementById('notizText').value = 'Mitose wiederholen';"
                                                   " document.getElementById('speichern').click()"));
        // The status is checked by its beginning, since more text may follow. Closing the page
        // before it appears could cut the saving short.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizStatus').textContent"
                                                           ".indexOf('Gespeichert') === 0")));
        eval(QStringLiteral("stackView.pop(null)"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);

        // Reopened: the note is there.
        page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        // The note is read after the page has loaded, so its text is waited for and not compared
        // at once.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizText').value"
                                                           " === 'Mitose wiederholen'")));
        eval(QStringLiteral("stackView.pop(null)"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);

        // Another user sees none of it; the first one sees it again.
        setUser(QJsonObject{{"sub", "u-2"}, {"customerNumber", "c-2"}});
        page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        // This status tells that the reading is over and has found nothing. The field is compared
        // only afterwards, because it would be empty before the reading as well.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizStatus').textContent"
                                                           " === 'Noch keine Notiz gespeichert.'")));
        QCOMPARE(inPage(page, QStringLiteral("document.getElementById('notizText').value")), QJsonValue(""));
        eval(QStringLiteral("stackView.pop(null)"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
        // Going back to the first user shows that the second visit neither removed nor replaced
        // the earlier note.
        setUser(QJsonObject{{"sub", "u-1"}, {"customerNumber", "c-9"}});
        page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizText').value"
                                                           " === 'Mitose wiederholen'")));
    }

    void annotationErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QJsonValue>("number");
        QTest::addColumn<bool>("popup");
        QTest::newRow("login request did not start") << "AL/LR: 0" << "Invalid Login Token" << QJsonValue(0) << true;
        // The page gets the number found in the code, here 17 out of "AL/L: 17", while the popup
        // shows the code in full. Without digits, as in "AL/X", the page gets null.
        QTest::newRow("refused by the service") << "AL/L: 17" << "x" << QJsonValue(17) << true;
        QTest::newRow("bridge failed") << "AL/B: 500" << "Internal Server Error" << QJsonValue(500) << true;
        QTest::newRow("no bridge token") << "401" << "Missing bridge token" << QJsonValue(401) << false;
        // This row and the next take apart the two reasons for staying quiet: the code 401 with
        // any message, and the message about the bridge token with any code. The row before them
        // has both at once.
        QTest::newRow("401 with another message") << "401" << "anders" << QJsonValue(401) << false;
        QTest::newRow("tag with the bridge message") << "AL/B: 503" << "Missing bridge token" << QJsonValue(503) << false;
        QTest::newRow("no number at all") << "AL/X" << "kaputt" << QJsonValue() << true;
    }

    void annotationErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QJsonValue, number);
        QFETCH(bool, popup);
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        // Replaces the runtime's error function with one that records its arguments, so the case
        // sees exactly what the application passes to the page.
        runJavaScript(viewOf(page), QStringLiteral("window.__errors = [];"
                                                   " ZelkoRuntime.__loginError = function (c, m) { __errors.push([c, m]); }"));
        QObject *annotation = page->findChild<QObject *>(QStringLiteral("annotationLogin"));
        QVERIFY(annotation);
        // Emits the object's signal by name, so each error can be produced without a service that
        // fails in that way.
        QVERIFY(QMetaObject::invokeMethod(annotation, "error", Q_ARG(QString, code), Q_ARG(QString, message)));
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("window.__errors.length === 1")));
        QCOMPARE(inPage(page, QStringLiteral("window.__errors[0]")), QJsonValue(QJsonArray{number, message}));
        if (popup) {
            QTRY_VERIFY_WITH_TIMEOUT(eval(QStringLiteral("errorPopup.visible")).toBool(), 20000);
            QCOMPARE(eval(QStringLiteral("errorPopup.errorCode")).toString(), code);
        } else {
            QTest::qWait(200);
            QVERIFY(!eval(QStringLiteral("errorPopup.visible")).toBool());
        }
    }

    void annotationSuccessAndDebugHooks()
    {
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        runJavaScript(viewOf(page), QStringLiteral("window.__results = []; ZelkoRuntime.login("
                                                   " function (d) { __results.push(['ok', d]); },"
                                                   " function (e) { __results.push(['failed', e]); })"));
        QTRY_VERIFY_WITH_TIMEOUT(s_messages.contains(QStringLiteral("Anno-Login requested")), 20000);
        QObject *annotation = page->findChild<QObject *>(QStringLiteral("annotationLogin"));
        // Taken before the success signal, so the search for the secret value covers the lines
        // written while it is delivered to the page.
        const int first = s_messages.size();
        QVERIFY(QMetaObject::invokeMethod(annotation, "success", Q_ARG(QString, QStringLiteral("SSO-GEHEIM-4711")),
                                          Q_ARG(QString, QStringLiteral("anno-7"))));
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("window.__results.length === 1")));
        QCOMPARE(inPage(page, QStringLiteral("[__results[0], ZelkoRuntime.isLoggedIn()]")),
                 QJsonValue(QJsonArray{QJsonArray{"ok", QJsonObject{{"userSSO", "SSO-GEHEIM-4711"}, {"userId", "anno-7"}}},
                                       true}));
        QCOMPARE(s_messages.mid(first).filter(QStringLiteral("SSO-GEHEIM")), QStringList());

        // The callbacks given to login() stay registered after the first answer: the two simulated
        // results reach them as well and bring the list from 1 to 3 entries. The order of these
        // two calls is the order expected below.
        QMetaObject::invokeMethod(m_root, "simulateLoginError");
        QMetaObject::invokeMethod(m_root, "simulateLoginSuccess");
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("window.__results.length === 3")));
        QCOMPARE(inPage(page, QStringLiteral("__results.slice(1)")),
                 QJsonValue(QJsonArray{QJsonArray{"failed", QJsonObject{{"code", 42}, {"message", "testMessage"}}},
                                       QJsonArray{"ok", QJsonObject{{"userSSO", "testUser"}, {"userId", "testId"}}}}));
    }

    void productMissingMessageClosesThePage_data()
    {
        QTest::addColumn<QString>("kivoId");
        QTest::addColumn<QByteArray>("signal"); // emitted by the test; empty: the item's own reading
        // The damaged copy is noticed by the page itself, so no signal is sent. The other row uses
        // an intact product and emits the signal by hand, which separates detecting the damage
        // from showing the message.
        QTest::newRow("description without version") << QStringLiteral("demo-ohne-version") << QByteArray();
        QTest::newRow("corrupt") << QStringLiteral("demo-bio-7") << QByteArray("corrupt");
    }

    void productMissingMessageClosesThePage()
    {
        QFETCH(QString, kivoId);
        QFETCH(QByteArray, signal);
        // Even the damaged product gets as far as a connected page, as open() would otherwise
        // return null. The message appears on top of that page.
        QQuickItem *page = open(kivoId);
        QVERIFY(page);
        QQuickItem *message = findItem(page, QStringLiteral("productMissing"));
        if (!signal.isEmpty()) {
            // Shows that the message is not there from the start, so that its later appearance is
            // due to the signal.
            QVERIFY(!message->isVisible());
            QObject *annotation = page->findChild<QObject *>(QStringLiteral("annotationLogin"));
            QVERIFY(QMetaObject::invokeMethod(annotation, signal.constData()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(isShown(message), 20000);
        QCOMPARE(message->property("text").toString(),
                 QStringLiteral("Brisa konnte Ihr Produkt nicht finden. \n\nBitte laden Sie es erneut herunter."));
        QCOMPARE(message->property("firstText").toString(), QStringLiteral("Zurück"));
        click(findItem(message, QStringLiteral("messageFirstButton")));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
    }

    void storageSurvivesRestart()
    {
        // Two runs of the application in turn, on one home: the first writes a note, the second reads it.
        QTemporaryDir home(Paths::tempRoot() + QStringLiteral("/restart-XXXXXX"));
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Creates the folders before the variables point to them, so the children find a complete
        // home and share nothing with the one of this run.
        for (const char *folder : {"data", "cache", "config", "tmp", "run"})
            QVERIFY(QDir(home.path()).mkpath(QLatin1String(folder)));
        // The runtime directory has to be accessible to its owner alone; this is what the XDG base
        // directory rules ask for, and Qt checks it.
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        for (const char *step : {"writeNote", "readNote"}) {
            QProcess child;
            // Replaces the value of the previous round. main() reads this variable, prepares the
            // smaller setup and runs just the slot with that name.
            environment.insert(QLatin1String(s_stepVariable), QLatin1String(step));
            child.setProcessEnvironment(environment);
            // The child's output appears in the log of this run, so a failed check inside it can
            // be read there.
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QLatin1String(step)});
            QVERIFY(child.waitForStarted());
            // Three minutes leave room for a complete start of window and web engine. The step's
            // name is the message, so the log tells which half failed.
            QVERIFY2(child.waitForFinished(180000), step);
            // Comes before the exit code, which means nothing after a crash. qExec() returns the
            // number of failures, so 0 says that the step passed.
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() == 0, step);
        }
    }

    void realTokenTheIdentityServerAccepts()
    {
        QVERIFY(s_peer && s_peer->isRunning());
        ZelkoApp::Login *login = ZelkoApp::processObjects().login;
        ZelkoApp::OAuthLogin *oauth = ZelkoApp::processObjects().oauthLogin;
        // The spy is set up before the method becomes active, since activating it may already ask
        // for the browser. login() is called only if that has not happened, so there is no second
        // sign-in alongside the first.
        QSignalSpy browser(login, &ZelkoApp::Login::browser);
        login->setActive(oauth);
        if (browser.isEmpty())
            login->login();
        QTRY_VERIFY_WITH_TIMEOUT(!browser.isEmpty(), 20000);
        // The sign-in as a browser would do it, up to the loopback listener.
        QString error;
        // Plays the browser's part with the address the application wanted to open. The result is
        // the redirect back to the application; fetching it delivers the answer that completes the
        // session.
        const QUrl redirect = s_peer->signIn(browser.last().at(0).toUrl(), &error);
        QVERIFY2(redirect.isValid(), qPrintable(error));
        get(redirect, QByteArray(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(oauth->state(), ZelkoApp::LoginMethod::Validated, 20000);

        // The probe asks for a token while it is parsed; the answer is a fresh token.
        QQuickItem *page = open(QStringLiteral("probe"));
        QVERIFY(page);
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("window.__tokens.length === 1"), 30000));
        const QJsonArray answer = inPage(page, QStringLiteral("window.__tokens[0]")).toArray();
        QCOMPARE(answer.at(1).toString(), QStringLiteral("200 OK"));
        const QString token = answer.at(0).toString();
        QVERIFY(!token.isEmpty());
        // The page must have received the token the application now holds, not one that was
        // replaced in the meantime.
        QCOMPARE(token, oauth->credentials().value(QStringLiteral("access_token")).toString());
        QByteArray body;
        const QUrl userinfo = s_peer->baseUrl().resolved(QUrl(s_peer->realmPath(QStringLiteral("userinfo"))));
        // The server itself judges the token: it answers 200 to the bearer and names the demo user
        // as its subject. Comparing strings alone would not show that the token is valid.
        QCOMPARE(get(userinfo, "Bearer " + token.toUtf8(), &body), 200);
        QCOMPARE(QJsonDocument::fromJson(body).object().value(QStringLiteral("sub")).toString(), OidcPeer::demoSubject());
        QCOMPARE(s_messages.filter(token), QStringList());
    }
};

// The steps of the restart test, run in child processes.
class TstRestartStep : public TstProductPage
{
    Q_OBJECT

private slots:
    // Runs in the first child after the inherited initTestCase() and init(), so the window, the
    // products and the user "u-1" are the same as in the parent's cases. It ends once the page is
    // closed, with the note confirmed as saved.
    void writeNote()
    {
        QQuickItem *page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        // A status that is not empty tells that the demo has finished its first reading. The text
        // is entered after that, so the reading cannot interfere with it.
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizStatus').textContent !== ''")));
        runJavaScript(viewOf(page), QStringLiteral("document.getElementById('notizText').value = 'Nach dem Neustart';"
                                                   " document.getElementById('speichern').click()"));
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizStatus').textContent"
                                                           ".indexOf('Gespeichert') === 0")));
        eval(QStringLiteral("stackView.pop(null)"));
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, 20000);
    }

    // Writes nothing itself. Nothing in this process has saved a note, so the expected text can
    // come only from what the first child left in the shared home. It depends on init() setting
    // the same user, as notes are kept per user.
    void readNote()
    {
        QQuickItem *page = open(QStringLiteral("demo-bio-7"));
        QVERIFY(page);
        QVERIFY(waitForScript(viewOf(page), QStringLiteral("document.getElementById('notizText').value"
                                                           " === 'Nach dem Neustart'")));
    }
};

// Prepares either the full run or, when the step variable is set, one step of the restart test.
// Hosts, keys and the login method must be in place before the first page opens, so the order is:
// application, server, deployment, start-up objects, opener, login method, tests. A return value
// of 3 stands for a setup that failed before any test ran.
int main(int argc, char *argv[])
{
    // Comes before the application object, as settings for the web engine have to be made before
    // it is constructed.
    ZelkoApp::appInit();
    qInstallMessageHandler(nullptr); // this test shows its log output
    QGuiApplication app(argc, argv);
    TestHttpServer server;
    // The server has to listen before its address is used, because the deployment hosts below
    // contain the port it was given.
    if (!server.listen())
        return 3;
    server.route("/", [](const TestHttpServer::Request &, QTcpSocket *socket) {
        TestHttpServer::respond(socket, 200, QByteArray(), "text/html");
    });
    s_server = &server;
    const QByteArray step = qgetenv(s_stepVariable);
    DeploymentSettings deployment = DeploymentSettings::defaults();
    // Points the hosts to the loopback server, so the run does not depend on the real services.
    // The normal run then replaces the identity server's address with that of the peer.
    deployment.ssoHost = server.url();
    deployment.keycloakHost = server.url();
    deployment.bridgeHost = server.url();
    // The identity-server peer, for one real token; the session file needs a key pair.
    OidcPeer peer;
    // Declared outside the block because the deployment keeps only the paths of the key files. The
    // folder has to exist until the tests are over and is removed when main() returns.
    QTemporaryDir keys;
    // The children of the restart test need no real token, so they skip the peer and the key pair,
    // which also makes them start faster.
    if (step.isEmpty()) {
        QString error;
        if (!peer.start(QStringLiteral(BRISA_SOURCE_DIR "/tests/peers/oidc"), &error)) {
            qWarning() << "identity-server peer:" << error;
            return 3;
        }
        s_peer = &peer;
        deployment.keycloakHost = peer.baseUrl();
        const KeyPair pair = generateKeyPair(keys.path(), QStringLiteral("page"), 2048);
        if (!pair.isValid())
            return 3;
        deployment.publicKeyFile = pair.publicKey;
        deployment.privateKeyFile = pair.privateKey;
    }
    // Has to come before appSetup(), so that the objects created there work with the loopback
    // hosts and not with the defaults.
    DeploymentSettings::setCurrent(deployment);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    FakeOpener::install(Paths::tempRoot());
    // Needs the login object, which is available through processObjects() after the setup. As its
    // child, the method stays alive during all tests.
    s_method = new TestLoginMethod(ZelkoApp::processObjects().login);
    ZelkoApp::processObjects().login->setActive(s_method);
    if (!step.isEmpty()) {
        TstRestartStep test;
        // The argument list is made up here and names a single slot, so the inherited cases do not
        // run in a child. In particular, the restart test does not start children of its own
        // there.
        return QTest::qExec(&test, QStringList{QString::fromLocal8Bit(argv[0]), QString::fromLatin1(step)});
    }
    TstProductPage test;
    // The command line is passed on, so single cases can be chosen by name and the test library's
    // options work.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productpage.moc"
