// The native product page with the application's modules, in a harness root that stands for the
// main window and records what the page asks of it; the page's signals come from its view.

#include "kivowebview.h"
#include "login.h"
#include "loginmethod.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "paths.h"
#include "startup.h"
#include "user.h"
#include "userpreferences.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

namespace {

// Filled during the whole run and not emptied between cases: one warning fails the cleanup of its
// own case and of those after it.
QStringList s_pageWarnings;
QtMessageHandler s_previousHandler = nullptr;

// Notes warnings and worse whose text names the page's file, then passes every message on. The
// forwarding matters: the test library's own handler sits behind this one, and
// QTest::ignoreMessage works only if that handler sees the messages.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QLatin1String("BrowserPage.qml")))
        s_pageWarnings << text;
    if (s_previousHandler)
        s_previousHandler(type, context, text);
}

// Platform views set whether they can go back; the test does it through that protected setter.
struct ViewAccess : ZelkoApp::KivoWebView
{
    using KivoWebView::setCanGoBack;
};

void setCanGoBack(ZelkoApp::KivoWebView *view, bool value)
{
    // Named through ViewAccess, the protected member is accessible, yet the pointer's type is that
    // of a KivoWebView member. It can therefore be applied to the page's view, which is no
    // ViewAccess, without a cast.
    auto setter = &ViewAccess::setCanGoBack;
    (view->*setter)(value);
}

// A login that is ready from the start, with an empty user and preferences, and that never signs
// anybody in. It counts token requests and does not answer them; a test emits the answer signal
// itself when it wants one.
class TestLoginMethod : public ZelkoApp::LoginMethod
{
public:
    explicit TestLoginMethod(QObject *parent = nullptr)
        : LoginMethod(parent)
    {
        setUser(new ZelkoApp::User(this));
        setPreferences(new ZelkoApp::UserPreferences(this));
        setReady(true);
    }
    int requests = 0;
    void requestZelkoRuntimeAccessToken() override { ++requests; }
    bool login(const QVariantMap & = QVariantMap()) override { return false; }
};

// Offers the functions and ids that the page calls on the main window. Each call becomes one line
// of text in calls, and the tests compare these lines exactly, so a changed format here changes
// the expectations below. closeBrowserPage only records: the page stays on the stack, which lets a
// test go on to ask a closed page again. openBrowserPage really pushes a page and returns it.
const char *const s_harness = R"QML(
import QtQuick 2.15
import QtQuick.Controls 2.15
import hollin.Mobile.ApplicationInfo 1.0

Item {
    id: root
    width: 800; height: 600
    property var calls: []
    property Component browserPage: Qt.createComponent("qrc:/qml/BrowserPage.qml")
    signal simulateLoginSuccess()
    signal simulateLoginError()

    function record(text) { calls.push(text) }
    function take() { var c = calls; calls = []; return c }
    function navigate(url) { record("navigate " + url) }
    function openBrowserPage(props) { record("open " + JSON.stringify(props)); return stackView.push(browserPage, props) }
    function closeBrowserPage() { record("close") }
    function handleError(message, tag) { record("handleError " + tag + " | " + message) }
    // As the main window does on the back key: the page's answer decides.
    function back() {
        var request = { handled: false }
        stackView.currentItem.backRequested(request)
        return request.handled
    }
    function fullscreen() { return ApplicationInfo.fullscreen }
    function setFullscreen(on) { ApplicationInfo.fullscreen = on }

    QtObject {
        id: errorPopup
        function networkError(tag) { root.record("networkError " + tag) }
        function qmlError(tag) { root.record("qmlError " + tag) }
    }
    QtObject {
        id: kivoFilter
        function invalidateFilter() { root.record("invalidateFilter") }
    }
    StackView { id: stackView; objectName: "stackView"; anchors.fill: parent; initialItem: Item {} }
}
)QML";

} // namespace

// Runs each case on a fresh page, while the window, engine, harness and login are built once and
// shared. What a case changes in the shared objects lasts beyond it unless init() resets it or the
// case puts it back, as with the user's data.
class TstBrowserPage : public QObject
{
    Q_OBJECT

    QQuickView *m_view = nullptr;
    QQmlEngine *m_engine = nullptr;
    QQuickItem *m_root = nullptr;
    TestLoginMethod *m_method = nullptr;
    // Guarded, since popping the stack can destroy the page and one case deletes it outright;
    // view() then returns null.
    QPointer<QQuickItem> m_page;

    // Evaluates JavaScript with the harness root as scope, so its functions and the id stackView
    // are reachable by name. An error is only logged and gives an invalid variant, which the
    // caller's comparison has to catch. Arrays come back as a QJSValue and are unwrapped, or
    // toStringList() in take() would find nothing.
    QVariant eval(const QString &js) const
    {
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    // Hands out the recorded calls and empties the record, so a comparison covers just what
    // happened since the last take().
    QStringList take() const { return eval(QStringLiteral("take()")).toStringList(); }
    ZelkoApp::KivoWebView *view() const
    {
        return m_page ? qobject_cast<ZelkoApp::KivoWebView *>(m_page->property("webview").value<QObject *>()) : nullptr;
    }
    // Changes the process-wide status object that the page's view follows, not a copy for the
    // test.
    void setOnline(bool online) const { ZelkoApp::processObjects().networkStatus->change(online); }

private slots:
    void initTestCase()
    {
        // Installed before the page is compiled, so that warnings from loading it count too.
        s_previousHandler = qInstallMessageHandler(recordMessage);
        // The page's full-screen flag lives on the application's view.
        m_view = new QQuickView();
        Tamo::MobileComponents::setupView(m_view, nullptr);
        m_engine = m_view->engine();
        QQmlComponent harness(m_engine);
        harness.setData(s_harness, QUrl(QStringLiteral("qrc:/tests/harness.qml")));
        QObject *object = harness.create();
        QVERIFY2(object, qPrintable(harness.errorString()));
        m_root = qobject_cast<QQuickItem *>(object);
        QVERIFY(m_root);
        // Sets the visual parent only, which puts the harness into the window's scene; it does not
        // hand over ownership.
        m_root->setParentItem(m_view->contentItem());

        // The page compiles against the application's own modules, without a warning.
        auto *component = m_root->property("browserPage").value<QQmlComponent *>();
        // A component from a qrc URL loads synchronously, so it is ready or failed by now and
        // needs no waiting.
        QVERIFY(component);
        QVERIFY2(component->isReady(), qPrintable(component->errorString()));

        // Must be active before init() makes the first page. The same object stays active for all
        // cases, so its counter and user carry over.
        m_method = new TestLoginMethod(this);
        ZelkoApp::processObjects().login->setActive(m_method);
    }

    void init()
    {
        // The network state and the full-screen flag are reset before the page exists, because an
        // earlier case may have ended offline or in full screen.
        setOnline(true);
        eval(QStringLiteral("setFullscreen(false)"));
        QVariant page = eval(QStringLiteral("openBrowserPage({ kivoId: 'svc-1' })"));
        m_page = page.value<QQuickItem *>();
        QVERIFY(m_page);
        QVERIFY(view());
        // Drops the "open" line that pushing this page has just recorded, so the case starts with
        // an empty record.
        take();
    }

    void cleanup()
    {
        // Returns to the initial item without a transition and takes any child pages along. The
        // warnings are checked after this, so those raised while the page leaves the stack count
        // as well.
        eval(QStringLiteral("stackView.pop(null, StackView.Immediate)"));
        QCOMPARE(s_pageWarnings, QStringList());
    }

    void bindingsAndTheStartTimer()
    {
        ZelkoApp::KivoWebView *v = view();
        QCOMPARE(v->kivoId(), QStringLiteral("svc-1"));
        QCOMPARE(v->serviceID(), QStringLiteral("svc-1"));
        // The two checks together ask for exactly one slash before the id: ".../svc-1" passes,
        // "...//svc-1" does not.
        QVERIFY2(v->shareUrl().endsWith(QLatin1String("/svc-1")), qPrintable(v->shareUrl()));
        QVERIFY(!v->shareUrl().contains(QLatin1String("//svc-1")));
        QVERIFY(v->online());
        setOnline(false);
        QVERIFY(!v->online());
        setOnline(true);
        QVERIFY(v->online());

        // Hidden with a busy indicator until the product has loaded.
        QVERIFY(m_page->property("loading").toBool());
        QVERIFY(!v->isVisible());
        // The base URL may be set only after the page was made, so this runs the event loop until
        // it is there.
        QTRY_VERIFY(!v->baseUrl().isEmpty());
        QVERIFY2(v->baseUrl().toString().endsWith(QLatin1String("svc-1")), qPrintable(v->baseUrl().toString()));
        // The inert base view never finishes loading by itself; the signal is emitted by hand, and
        // its effects are visible at once because the call is direct.
        emit v->finished(QUrl("file:///p/app.html"));
        QVERIFY(!m_page->property("loading").toBool());
        QVERIFY(v->isVisible());
    }

    // Walks down the order of precedence on one page: full screen, the view's own history,
    // closing, and at last not handled. Each step removes the condition that decided the step
    // before.
    void backHandlingInItsOrder()
    {
        ZelkoApp::KivoWebView *v = view();
        QSignalSpy closed(v, &ZelkoApp::KivoWebView::closed);
        // Full screen: only marked handled.
        eval(QStringLiteral("setFullscreen(true)"));
        // The view could go back as well, so this shows that full screen comes first. The flag has
        // to be still set afterwards: the page claims the key but does not leave full screen.
        setCanGoBack(v, true);
        QVERIFY(eval(QStringLiteral("back()")).toBool());
        QVERIFY(eval(QStringLiteral("fullscreen()")).toBool());

        // The view goes back while it can.
        eval(QStringLiteral("setFullscreen(false)"));
        // Still able to go back, now without full screen: the request is handled, but nothing is
        // closed or recorded.
        QVERIFY(eval(QStringLiteral("back()")).toBool());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(take(), QStringList());

        // Then the view is asked to close; the page goes once it has.
        setCanGoBack(v, false);
        // One request runs the whole chain: the view emits closed, and the page answers with
        // "close" and then "invalidateFilter".
        QVERIFY(eval(QStringLiteral("back()")).toBool());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(take(), (QStringList{"close", "invalidateFilter"}));

        // Closed: the main window takes the request.
        QVERIFY(!eval(QStringLiteral("back()")).toBool());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(take(), QStringList());
        QVERIFY(!eval(QStringLiteral("fullscreen()")).toBool());
    }

    void closedIsActedOnOnce()
    {
        // The second signal must add nothing. Otherwise the record would hold the pair of calls
        // twice, and the main window would be asked to close a page that is already going.
        emit view()->closed();
        emit view()->closed();
        QCOMPARE(take(), (QStringList{"close", "invalidateFilter"}));
    }

    void fullScreenFlagAndDestruction()
    {
        emit view()->fullscreen(true);
        QVERIFY(eval(QStringLiteral("fullscreen()")).toBool());
        emit view()->fullscreen(false);
        QVERIFY(!eval(QStringLiteral("fullscreen()")).toBool());
        // Switched on again so that only the page's destruction can clear the flag.
        emit view()->fullscreen(true);
        eval(QStringLiteral("stackView.pop(null, StackView.Immediate)"));
        // Popping may leave the deletion for later. If the page is already gone, the guarded
        // pointer is null and the delete does nothing.
        delete m_page.data();
        QVERIFY(!eval(QStringLiteral("fullscreen()")).toBool());
    }

    void links_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("popup");

        QTest::newRow("web online") << true << "https://example.org/a" << false;
        QTest::newRow("web offline") << false << "https://example.org/a" << true;
        QTest::newRow("plain http offline") << false << "http://example.org" << true;
        QTest::newRow("www offline") << false << "www.example.org" << true;
        QTest::newRow("file offline") << false << "file:///p/video.mp4" << false;
        QTest::newRow("mail offline") << false << "mailto:a@example.org" << false;
    }

    void links()
    {
        QFETCH(bool, online);
        QFETCH(QString, link);
        QFETCH(bool, popup);

        setOnline(online);
        // Has to be set before the signal. It is also a check: the case fails if the page does not
        // print this line.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Link activated: " + link));
        emit view()->linkActivated(link);
        QStringList expected;
        if (popup)
            expected << QStringLiteral("networkError BP/N: 0");
        // The main window refuses web addresses offline by itself; the page hands on every link.
        expected << "navigate " + link;
        // The order counts: the error popup comes first, then the link is passed on, even when
        // offline.
        QCOMPARE(take(), expected);
    }

    void newWindowOpensAChildPage()
    {
        // Offline a web address brings the network error, but the child page is opened all the
        // same.
        setOnline(false);
        emit view()->newWindow(QUrl("https://example.org/w"));
        // JSON.stringify keeps the order in which the properties were set, so this text also fixes
        // the order kivoId, url, isPopup.
        QCOMPARE(take(), (QStringList{"networkError BP/N: 0",
                                       "open {\"kivoId\":\"svc-1\",\"url\":\"https://example.org/w\",\"isPopup\":true}"}));
        // The child is now on top of the stack, while m_page and view() still mean the page that
        // opened it.
        auto *child = eval(QStringLiteral("stackView.currentItem")).value<QQuickItem *>();
        QVERIFY(child && child != m_page);
        QVERIFY(child->property("isPopup").toBool());
        QCOMPARE(child->property("url").toString(), QStringLiteral("https://example.org/w"));
        QVERIFY(child->findChild<QQuickItem *>(QStringLiteral("popupBar"))->isVisible());
        QVERIFY(!m_page->findChild<QQuickItem *>(QStringLiteral("popupBar"))->isVisible());

        setOnline(true);
        // A local file while online: the window opens with no network error before it.
        emit view()->newWindow(QUrl("file:///p/chapter2.html"));
        QCOMPARE(take(), (QStringList{"open {\"kivoId\":\"svc-1\",\"url\":\"file:///p/chapter2.html\",\"isPopup\":true}"}));
    }

    // Code 0 selects the message about synchronising without a connection. Any other code, also a
    // negative one, goes into the tag of the general message: 42 gives "handleError QML/W: 42 |
    // ...".
    void errors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");

        const QString sync = QStringLiteral(
            "handleError QML/Sync: 0 | Ihre Anmerkungen und Notizen konnten nicht synchronisiert werden, da keine "
            "Internetverbindung besteht.");
        const QString unknown = QStringLiteral(
            "handleError QML/W: %1 | Ein unbekannter Fehler ist aufgetreten. Bitte versuchen Sie es später noch "
            "einmal.");
        QTest::newRow("offline sync") << 0 << sync;
        QTest::newRow("other") << 42 << unknown.arg(42);
        QTest::newRow("negative") << -3 << unknown.arg(-3);
    }

    void errors()
    {
        QFETCH(int, code);
        QFETCH(QString, expected);
        // The view's own text must not appear in the expected line; the page picks its message by
        // the code alone.
        emit view()->error(QStringLiteral("the view's own text"), code);
        QCOMPARE(take(), QStringList{expected});
    }

    void tokensGoBetweenTheViewAndTheActiveLogin()
    {
        // Compared as a difference, because the login object and its counter are shared by all
        // cases.
        const int before = m_method->requests;
        emit view()->zelkoRuntimeAccessTokenRequested();
        emit view()->zelkoRuntimeAccessTokenRequested();
        QCOMPARE(m_method->requests, before + 2);
        // Every answer reaches the view, also one nobody asked for.
        emit m_method->zelkoRuntimeAccessTokenReady(QStringLiteral("tok\"1"), QStringLiteral("200 OK"));
        emit m_method->zelkoRuntimeAccessTokenReady(QString(), QStringLiteral("404"));
        // The inert view takes the answers; a wrong call would show as a page warning.
    }

    void userDataFollowsTheSignedInUser()
    {
        ZelkoApp::KivoWebView *v = view();
        QSignalSpy userData(v, &ZelkoApp::KivoWebView::userDataChanged);
        ZelkoApp::User *user = m_method->user();
        // The two ids differ on purpose of the check: both userId and userNumber have to come from
        // "sub", not from "customerNumber".
        user->fromJson(QJsonObject{{"sub", "u-7"}, {"customerNumber", "c9"},
                                   {"attributes", QJsonObject{{"is_teacher", true}}}});
        emit user->dataChanged();
        QCOMPARE(v->userId(), QStringLiteral("u-7"));
        QCOMPARE(v->userNumber(), QStringLiteral("u-7"));
        QVERIFY(v->isTeacher());
        // A lower bound, since the setters for the number and the teacher flag each announce
        // userDataChanged on every call, changed or not.
        QVERIFY(userData.count() >= 2);

        // Besides checking that the view is emptied too, this leaves the shared user blank for the
        // cases that follow.
        user->clear();
        emit user->dataChanged();
        QCOMPARE(v->userId(), QString());
        QVERIFY(!v->isTeacher());
    }

    // The number is what follows the tag, or the whole text if there is no tag: "AL/X: 503" gives
    // 503 and "401" gives 401.
    void annotationErrorNumbers_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("number");
        QTest::newRow("tag with number") << "AL/LR: 0" << 0;
        QTest::newRow("plain status") << "401" << 401;
        QTest::newRow("tag with status") << "AL/X: 503" << 503;
    }

    void annotationErrorNumbers()
    {
        QFETCH(QString, code);
        QFETCH(int, number);
        // Makes a quoted JavaScript string out of the code: the array is written as ["401"], then
        // the first and last characters are cut off, which leaves "401" with its quotes and any
        // escapes.
        QCOMPARE(eval(QStringLiteral("stackView.currentItem.errorNumber(%1)").arg(
                          QString::fromUtf8(QJsonDocument(QJsonArray{code}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
                     .toInt(),
                 number);
    }

    void annotationLoginResults()
    {
        QObject *annotation = m_page->findChild<QObject *>(QStringLiteral("annotationLogin"));
        QVERIFY(annotation);
        QCOMPARE(annotation->property("kivoId").toString(), QStringLiteral("svc-1"));
        QVERIFY(annotation->property("active").toBool());
        QCOMPARE(annotation->property("status").value<QObject *>(),
                 static_cast<QObject *>(ZelkoApp::processObjects().networkStatus));

        // The annotation login is reached as a plain QObject, so its signals are raised by name.
        QVERIFY(QMetaObject::invokeMethod(annotation, "success", Q_ARG(QString, "sso"), Q_ARG(QString, "id7")));
        QVERIFY(QMetaObject::invokeMethod(annotation, "error", Q_ARG(QString, "AL/LR: 0"), Q_ARG(QString, "weg")));
        QVERIFY(QMetaObject::invokeMethod(annotation, "error", Q_ARG(QString, "401"),
                                          Q_ARG(QString, "Missing bridge token")));
        QVERIFY(QMetaObject::invokeMethod(annotation, "error", Q_ARG(QString, "AL/X: 5"),
                                          Q_ARG(QString, "Missing bridge token")));
        // Of the four results only the error with number 0 reaches the popup. The success and both
        // errors with the text "Missing bridge token" leave no trace.
        QCOMPARE(take(), QStringList{"qmlError AL/LR: 0"});

        // A description file without a version: the product-missing message, whose button closes.
        QObject *missing = m_page->findChild<QObject *>(QStringLiteral("productMissing"));
        QVERIFY(!missing->property("isOpen").toBool());
        QVERIFY(QMetaObject::invokeMethod(annotation, "dataChanged"));
        QVERIFY(missing->property("isOpen").toBool());
        QVERIFY(QMetaObject::invokeMethod(missing, "doAction"));
        // This button records "close" alone, without the "invalidateFilter" that follows when the
        // view itself closes.
        QCOMPARE(take(), QStringList{"close"});
    }

    void loginRequestGoesToTheAnnotationLogin()
    {
        // Offline the annotation login refuses at once, without a request.
        setOnline(false);
        // The two expected messages are the whole check: the case fails if either of them does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, "Anno-Login requested");
        QTest::ignoreMessage(QtWarningMsg, "Annologin failed...");
        emit view()->loginRequested();
    }

};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Qt derives per-application locations and settings from these names, so they are set before
    // the paths are prepared.
    QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
    QCoreApplication::setApplicationName(QStringLiteral("brisa"));
    Paths::ensurePaths();
    // The QML types have to be registered before initTestCase compiles the harness and the page,
    // whose imports depend on them.
    Tamo::MobileComponents::registerTypes();
    ZelkoApp::registerTypes();
    TstBrowserPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserpage.moc"
