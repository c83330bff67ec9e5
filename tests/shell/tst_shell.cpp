// The main window driven through its QML objects: navigation, back, static pages, sizes, errors,
// refresh while offline, update notices. A fake xdg-open records what is handed to the system.

#include "applicationsettings.h"
#include "errorhandler.h"
#include "login.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "paths.h"
#include "remotesettings.h"
#include "startup.h"

#include "fakeopener.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>


// Loads the application's real main window once and lets each case act on it as a user or the
// system would: calling QML functions, sending input or changing the process-wide objects. The
// helpers find items by object name or evaluate expressions in the main file's context, then wait
// for animation, page loading or debouncing to settle before a case reads properties back. Window,
// root item and process objects are shared by all cases, so init() restores a common starting
// state first. What it does not restore, such as the window size or registered error sources, the
// case that changes it puts back itself. Cases check effects through QML properties, the addresses
// recorded by FakeOpener, or the engine's quit signal.
class TstShell : public QObject
{
    Q_OBJECT

    QQuickView *m_view = nullptr;
    // Owned by the view and valid from initTestCase() until cleanupTestCase() deletes the view.
    // The lookup, evaluation and call helpers all use it without a null check.
    QQuickItem *m_root = nullptr;

    // Searches the whole tree below the root by objectName. Many callers read a property from the
    // result at once, so the warning is what tells which name was missing.
    QObject *find(const char *name) const
    {
        QObject *object = m_root->findChild<QObject *>(QLatin1String(name));
        if (!object)
            qWarning("no object named %s", name);
        return object;
    }

    // Runs a QML expression in the main file's own scope, where its ids are visible.
    QVariant eval(const QString &js) const
    {
        // The root's context resolves ids such as stackView or errorPopup, while the root as scope
        // object resolves its own properties and functions.
        QQmlExpression expression(qmlContext(m_root), m_root, js);
        const QVariant result = expression.evaluate();
        if (expression.hasError())
            qWarning() << "eval failed:" << js << expression.error().toString();
        // Script values are unwrapped into plain variants, so callers can use toBool(), toString()
        // or value<QObject *>() whichever form the engine returned.
        return result.canConvert<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    }

    // Untyped QML functions take and return QVariant in the meta-object system, so the argument is
    // passed as QVariant whatever it holds. The view lives in this thread, so the function has
    // finished when this returns.
    QVariant call(const char *function, const QVariant &argument) const
    {
        QVariant result;
        QMetaObject::invokeMethod(m_root, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        return result;
    }

    // Even a QML function that returns nothing is registered with a QVariant result, so the call
    // supplies a place for it and discards it.
    void call(const char *function) const
    {
        QVariant result;
        QMetaObject::invokeMethod(m_root, function, Q_RETURN_ARG(QVariant, result));
    }

    // Scene and window coordinates coincide in a QQuickView, so the item's mapped centre can be
    // clicked directly. A failed check here marks the test as failed but returns from this helper
    // alone.
    void clickItem(QQuickItem *item)
    {
        QVERIFY(item);
        // Positioners lay out and popups scale in over the next frames: click once the item
        // stands still between two rendered frames.
        QPointF centre(-1, -1);
        // Needs two successive looks with the same centre. If the centre reads y = 300, then 320,
        // then 320, the third look succeeds. The grab forces a frame on every look, so layout and
        // animation get a chance to move the item in between.
        QVERIFY(QTest::qWaitFor([&] {
            m_view->grabWindow();
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            const bool still = item->isVisible() && item->width() > 0 && item->height() > 0 && now == centre;
            centre = now;
            return still;
        }, 20000));
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // Sets the state on the OAuth object and reads it back from the login object. The comparison
    // has no wait, so login has to follow the state change synchronously.
    void setLoggedIn(bool in)
    {
        ZelkoApp::processObjects().oauthLogin->setState(in ? ZelkoApp::LoginMethod::Validated
                                                           : ZelkoApp::LoginMethod::Invalid);
        QCOMPARE(ZelkoApp::processObjects().login->isLoggedIn(), in);
    }

    // The opened flag flips as soon as the drawer is toggled, while openedAmount runs from 0 to 1
    // with the slide. Cases use the flag for the decision and the amount for the end of the
    // movement.
    bool drawerOpen() const { return find("navigationDrawer")->property("opened").toBool(); }

    // Expects a closed drawer, because the call is a toggle and would close an open one. It
    // returns only once the slide has ended, so items inside have their final positions.
    void openDrawer()
    {
        call("toggleNavigationDrawer");
        QVERIFY(drawerOpen());
        QTRY_COMPARE_WITH_TIMEOUT(find("navigationDrawer")->property("openedAmount").toReal(), 1.0, 20000);
    }

    // The web view item of the current static page.
    QObject *staticView() const
    {
        // Goes through the current page, so after one static page replaces another the new page's
        // view is found. The result is null if the page has no web view or its loader has not
        // created one yet.
        QObject *loader = eval(QStringLiteral("stackView.currentItem")).value<QObject *>();
        loader = loader ? loader->findChild<QObject *>(QStringLiteral("staticWebView")) : nullptr;
        return loader ? loader->property("item").value<QObject *>() : nullptr;
    }

    // Returns an empty string while the document is loading, so waiting for a title also waits for
    // the load to finish.
    QString staticTitle() const
    {
        QObject *view = staticView();
        return view && !view->property("loading").toBool() ? view->property("title").toString() : QString();
    }

    // The centre of a document element, in window coordinates.
    QPoint elementCentre(const QString &selector)
    {
        // The page answers asynchronously, so the result needs a QML object to land in. This one
        // starts with an empty text, which the wait below uses as its "no answer yet" sign.
        QObject *result = eval(QStringLiteral("Qt.createQmlObject('import QtQml 2.15; QtObject { property string text }', root)"))
                              .value<QObject *>();
        // Scrolling comes first because client rectangles are relative to the visible viewport.
        // The first rectangle is used since a link wrapped over two lines has two boxes, and the
        // middle of their union may miss the text. A box at x 40 and 100 wide gives x 90. The
        // selector sits inside single quotes, so it must not contain any.
        const QString js = QStringLiteral(
            "stackView.currentItem.children[0].children[0].item.runJavaScript("
            "\"var e = document.querySelector('%1'); e.scrollIntoView(); var r = e.getClientRects()[0];"
            " JSON.stringify({x: r.x + r.width / 2, y: r.y + r.height / 2})\", function(r) { holder.text = r })");
        // A child context keeps the main file's ids visible and adds holder. It has to live until
        // the wait below is over, because the callback looks up holder when the page answers.
        QQmlContext context(qmlContext(m_root));
        context.setContextProperty(QStringLiteral("holder"), result);
        QQmlExpression expression(&context, m_root, js.arg(selector));
        expression.evaluate();
        if (expression.hasError())
            qWarning() << expression.error().toString();
        // On timeout the null point is returned, which callers can test with isNull().
        if (!QTest::qWaitFor([&] { return !result->property("text").toString().isEmpty(); }, 10000))
            return {};
        const QJsonObject rect = QJsonDocument::fromJson(result->property("text").toString().toUtf8()).object();
        auto view = qobject_cast<QQuickItem *>(staticView());
        // The rectangle is relative to the web view, so it is mapped from that item. The child
        // path in the script above must therefore lead to the same view that staticView() finds.
        const QPointF scene = view->mapToScene(QPointF(rect.value("x").toDouble(), rect.value("y").toDouble()));
        delete result;
        return scene.toPoint();
    }

    // A click the web engine takes as the user's own.
    void userClick(const QPoint &point)
    {
        // Press and release are sent separately, with pauses, because the web engine handles input
        // in another process and needs time to register the pointer's position before the button
        // changes.
        QTest::mouseMove(m_view, point);
        QTest::qWait(100);
        QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, point);
        QTest::qWait(50);
        QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, point);
    }

    // The navigation and back-key debounces have run out (their timers, not a guessed time).
    void waitPastDebounces() const
    {
        // Both timers are checked, so either a navigate or a back request can follow. Cases need
        // this between two such calls unless they test the dropping itself.
        QTRY_VERIFY_WITH_TIMEOUT(!eval(QStringLiteral("backRequestDelay.running || justNavigated.running")).toBool(),
                                 10000);
    }

    void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(BRISA_BINARY_DIR "/tests/shell/screenshots");
        QDir().mkpath(folder);
        // Gives running transitions time to finish, so the picture shows the settled state.
        QTest::qWait(400);
        const QImage shot = m_view->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private slots:
    void initTestCase()
    {
        m_view = new QQuickView();
        ZelkoApp::viewSetup(m_view);
        // Quitting would end the test run; the quit request is observed instead.
        QObject::disconnect(m_view->engine(), &QQmlEngine::quit, nullptr, nullptr);
        m_view->showNormal();
        m_view->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        // Keyboard handling that depends on focus, such as Escape in a popup, needs an active
        // window, so the cases cannot start before activation is confirmed.
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_view));
        m_root = m_view->rootObject();
        QVERIFY(m_root);
        // The window system applies the resize later, and the root item then follows the view.
        // 1280 is the width that later cases expect to start from.
        QTRY_COMPARE_WITH_TIMEOUT(m_root->width(), 1280.0, 20000);
    }

    void init()
    {
        // Each case starts on the product list, online, logged out, with nothing open.
        waitPastDebounces();
        // Changes made by an earlier case are undone here rather than at its end, so a case that
        // stopped early at a failed check leaves nothing behind for the next one.
        setLoggedIn(false);
        auto status = ZelkoApp::processObjects().networkStatus;
        // Online by the manual override: the test machine's own state does not matter.
        status->change(true);
        // The call is a toggle, so the flag is checked first. refreshWhileOffline() leaves it set
        // and relies on this to lift it.
        if (status->forceOffline())
            status->toggleForceOffline();
        // Popping to null unwinds the stack to its bottom page, however many pages a case has
        // pushed.
        eval(QStringLiteral("stackView.pop(null); errorPopup.close(); updatePopup.close(); quitMessage.close();"
                            " logoutMessage.close(); pleaseWaitMessage.close(); navigationDrawer.close()"));
        // Waits on visible rather than opened, since a popup stays visible during its closing
        // transition and could still cover the item a case wants to click.
        QTRY_VERIFY_WITH_TIMEOUT(!find("errorPopup")->property("visible").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!find("updatePopup")->property("visible").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!find("quitMessage")->property("visible").toBool(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(find("navigationDrawer")->property("openedAmount").toReal(), 0.0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(find("stackView")->property("busy").toBool(), false, 20000);
        FakeOpener::clear();
    }

    void startupSwitchesTheProbeOn()
    {
        // The system proxy's first reload enabled the reachability probe.
        QVERIFY(ZelkoApp::processObjects().networkStatus->isEnabled());
        // The bottom page counts, so a depth of 1 means that nothing has been pushed on top of it.
        QCOMPARE(find("stackView")->property("depth").toInt(), 1);
    }

    void navigateDropsASecondCallWithin100ms()
    {
        call("navigate", QStringLiteral("https://one.example.test/a"));
        call("navigate", QStringLiteral("https://two.example.test/b"));
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QStringLiteral("https://one.example.test/a")}, 20000);
        // Five times the debounce interval: a second call that was merely postponed would have
        // been recorded by now.
        QTest::qWait(500);
        QCOMPARE(FakeOpener::opened(), QStringList{QStringLiteral("https://one.example.test/a")});
        // Dropped, not delayed: after the debounce the next call goes through.
        waitPastDebounces();
        call("navigate", QStringLiteral("https://three.example.test/c"));
        // The second record is the third address, which shows that the dropped one did not turn up
        // later either.
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened().size(), 2, 20000);
        QCOMPARE(FakeOpener::opened().last(), QStringLiteral("https://three.example.test/c"));
    }

    void navigateOffline_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        QTest::newRow("http") << QStringLiteral("http://shop.example.test/") << true;
        QTest::newRow("https") << QStringLiteral("https://shop.example.test/info?x=1") << true;
        // Stands for a file whose path is known only at run time, so the case swaps in the real
        // address.
        QTest::newRow("local file") << QStringLiteral("LOCAL") << false;
    }

    void navigateOffline()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        // The directory and the file in it are removed when the case returns.
        QTemporaryDir source(Paths::tempRoot() + QStringLiteral("/doc-XXXXXX"));
        if (address == QLatin1String("LOCAL")) {
            QFile file(source.filePath(QStringLiteral("Arbeitsblatt 1.pdf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4 worksheet");
            file.close();
            // The expected digest further down is computed from this exact string, so navigate()
            // and the check have to see the same spelling of the address.
            address = QUrl::fromLocalFile(file.fileName()).toString();
        }
        ZelkoApp::processObjects().networkStatus->change(false);
        call("navigate", address);
        QObject *popup = find("errorPopup");
        if (refused) {
            QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
            QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("QML/NAV: 0"));
            QCOMPARE(popup->property("errorLabel").toString(), QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
            // An opening that still followed the error message would be recorded within this time.
            QTest::qWait(500);
            QVERIFY(FakeOpener::opened().isEmpty());
            return;
        }
        // Copied into the external folder under the digest of its address, then handed over.
        const QString copy = Paths::external() + QLatin1Char('/')
            + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex())
            + QStringLiteral(".pdf");
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened().size(), 1, 20000);
        QCOMPARE(QUrl(FakeOpener::opened().first()).toLocalFile(), QStringLiteral("/") + copy);
        QFile handed(copy);
        QVERIFY(handed.open(QIODevice::ReadOnly));
        QCOMPARE(handed.readAll(), QByteArray("%PDF-1.4 worksheet"));
        QVERIFY(!popup->property("opened").toBool());
    }

    // Walks through the order in which a back request is consumed: an open drawer closes, then the
    // current page may handle it, then the page is popped, and only on the bottom page is quitting
    // offered. Each step also checks that the later ones did not happen.
    void backGoesDrawerPageHandlerPopQuit()
    {
        QObject *quit = find("quitMessage");
        QObject *stack = find("stackView");

        openDrawer();
        call("backRequest");
        QVERIFY(!drawerOpen());
        QVERIFY(!quit->property("isOpen").toBool());

        waitPastDebounces();
        // The test page counts the requests it receives and answers through event.handled, so one
        // page can play both the accepting and the declining case.
        eval(QStringLiteral("stackView.push(Qt.createQmlObject('import QtQuick 2.15; Item { objectName: \"ownBack\";"
                            " property bool handles: true; property int seen: 0; signal backRequested(var event);"
                            " onBackRequested: { seen++; event.handled = handles } }', root))"));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 2, 20000);
        QObject *page = eval(QStringLiteral("stackView.currentItem")).value<QObject *>();
        call("backRequest");
        QCOMPARE(page->property("seen").toInt(), 1);
        QCOMPARE(stack->property("depth").toInt(), 2);

        waitPastDebounces();
        // The same page now declines. It still sees the request, so seen reaches 2, but the stack
        // goes on to pop it.
        page->setProperty("handles", false);
        call("backRequest");
        // Reading the page after the pop works because StackView does not destroy an item that was
        // pushed as a ready-made object.
        QCOMPARE(page->property("seen").toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 1, 20000);
        QVERIFY(!quit->property("isOpen").toBool());

        waitPastDebounces();
        call("backRequest");
        QVERIFY(quit->property("isOpen").toBool());
        QCOMPARE(quit->property("text").toString(), QStringLiteral("Möchten Sie Brisa wirklich Beenden?"));
        QCOMPARE(quit->property("firstText").toString(), QStringLiteral("Beenden"));
        QCOMPARE(quit->property("secondText").toString(), QStringLiteral("Zurück"));

        // "Beenden" asks the engine to quit.
        QSignalSpy quitRequested(m_view->engine(), &QQmlEngine::quit);
        // isOpen is already true right after the request, but the button can be clicked only once
        // the message is on screen.
        QTRY_VERIFY_WITH_TIMEOUT(quit->property("visible").toBool(), 20000);
        auto first = quit->findChild<QQuickItem *>(QStringLiteral("messageFirstButton"));
        clickItem(first);
        QTRY_COMPARE_WITH_TIMEOUT(quitRequested.count(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!quit->property("visible").toBool(), 20000);
    }

    // The first request closes the drawer and starts the debounce. The drawer is reopened with the
    // bare toggle, because openDrawer() waits for the slide and could use up the 250 ms. The
    // second request is then ignored and the drawer stays open, until the timers have run out and
    // a third one closes it.
    void backWithin250msIsSwallowed()
    {
        openDrawer();
        call("backRequest");
        QVERIFY(!drawerOpen());
        call("toggleNavigationDrawer");
        call("backRequest");
        QVERIFY(drawerOpen());
        waitPastDebounces();
        call("backRequest");
        QVERIFY(!drawerOpen());
    }

    void backOnTheListAsksToQuit_data()
    {
        QTest::addColumn<bool>("loggedIn");
        // 0 calls the QML function directly, 1 sends keys and 2 uses the mouse.
        QTest::addColumn<int>("how");
        QTest::newRow("logged out, call") << false << 0;
        QTest::newRow("logged in, call") << true << 0;
        QTest::newRow("Alt+Left") << false << 1;
        QTest::newRow("mouse back button") << true << 2;
    }

    void backOnTheListAsksToQuit()
    {
        QFETCH(bool, loggedIn);
        QFETCH(int, how);
        setLoggedIn(loggedIn);
        if (how == 0) {
            call("backRequest");
        } else if (how == 1) {
            // Plain Left and Alt+Shift+Left are not the back key.
            QTest::keyClick(m_view, Qt::Key_Left);
            QTest::keyClick(m_view, Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier);
            // Gives a wrongly accepted key time to open the message. Neither key may start the
            // back debounce, or the real Alt+Left just after this would be swallowed.
            QTest::qWait(100);
            QVERIFY(!find("quitMessage")->property("isOpen").toBool());
            QTest::keyClick(m_view, Qt::Key_Left, Qt::AltModifier);
        } else {
            QTest::mouseClick(m_view, Qt::BackButton, Qt::NoModifier, QPoint(300, 300));
        }
        QTRY_VERIFY_WITH_TIMEOUT(find("quitMessage")->property("isOpen").toBool(), 20000);
    }

    void staticPageReplacesAndOpensWebLinksOutside()
    {
        QObject *stack = find("stackView");
        openDrawer();
        clickItem(qobject_cast<QQuickItem *>(find("drawerAgb")));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 2, 20000);
        QVERIFY(!drawerOpen());
        QTRY_COMPARE_WITH_TIMEOUT(staticTitle(), QStringLiteral("AGB"), 20000);
        // The menu button is disabled as long as a static page covers the list, and the end of
        // this case checks that it comes back.
        QVERIFY(!find("menuButton")->property("enabled").toBool());
        saveScreenshot(QStringLiteral("static-page"));

        call("openStaticPage", QStringLiteral("help"));
        // The depth is 2 both before and after the replacement, so it cannot show when the change
        // is complete. The end of the stack's transition can.
        QTRY_COMPARE_WITH_TIMEOUT(find("stackView")->property("busy").toBool(), false, 20000);
        QCOMPARE(stack->property("depth").toInt(), 2);
        QCOMPARE(eval(QStringLiteral("stackView.currentItem.fileName")).toString(), QStringLiteral("help"));
        QTRY_COMPARE_WITH_TIMEOUT(staticTitle(), QStringLiteral("Hilfe"), 20000);
        const QString helpUrl = staticView()->property("url").toString();
        QVERIFY2(helpUrl.endsWith(QLatin1String("/Resources/help.html")), qPrintable(helpUrl));

        // A web link goes to the system browser; the document stays.
        const QPoint web = elementCentre(QStringLiteral("#apache"));
        QVERIFY(!web.isNull());
        userClick(web);
        QTRY_COMPARE_WITH_TIMEOUT(FakeOpener::opened(), QStringList{QStringLiteral("https://www.apache.org/licenses/LICENSE-2.0")}, 20000);
        // Leaves time for a mistaken navigation inside the view to show in its url, and lets the
        // next link pass the navigate debounce.
        waitPastDebounces();
        QCOMPARE(staticView()->property("url").toString(), helpUrl);

        // A link to another document replaces it in place.
        const QPoint local = elementCentre(QStringLiteral("nav a:nth-child(4)"));
        userClick(local);
        QTRY_COMPARE_WITH_TIMEOUT(staticTitle(), QStringLiteral("Datenschutz"), 20000);
        QCOMPARE(stack->property("depth").toInt(), 2);
        // Still just the licence link, so the local document was not handed to the system as well.
        QCOMPARE(FakeOpener::opened().size(), 1);

        clickItem(m_root->findChild<QQuickItem *>(QStringLiteral("staticBack")));
        QTRY_COMPARE_WITH_TIMEOUT(stack->property("depth").toInt(), 1, 20000);
        QVERIFY(find("menuButton")->property("enabled").toBool());
    }

    // A unit is kept up to and including 1024 and changes just above it: 1024 stays in bytes,
    // while 1025 / 1024 is about 1.001 and gives 1 KB. Values are rounded to whole numbers, so
    // 1572864 / 1048576 = 1.5 becomes 2 MB. MB is the largest unit, so 5 GiB reads 5.120 MB. The
    // dot is the German thousands separator from the locale set in main().
    void formatFileSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << QStringLiteral("0 B");
        QTest::newRow("1024 stays in bytes") << 1024.0 << QStringLiteral("1.024 B");
        QTest::newRow("1025") << 1025.0 << QStringLiteral("1 KB");
        QTest::newRow("1 MiB") << 1048576.0 << QStringLiteral("1.024 KB");
        QTest::newRow("1048577") << 1048577.0 << QStringLiteral("1 MB");
        QTest::newRow("rounded") << 1572864.0 << QStringLiteral("2 MB");
        QTest::newRow("gigabytes stay in MB") << 5368709120.0 << QStringLiteral("5.120 MB");
    }

    void formatFileSize()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        QCOMPARE(call("formatFileSize", size).toString(), text);
    }

    void registryErrorsReachThePopup()
    {
        // Messages are keyed by error number, each with a label and a code template. handle(4711,
        // 2, 997) picks entry 2 and puts 997 in place of %1, giving "ST/N: 997".
        ZelkoApp::ErrorSource source;
        source.id = 4711;
        source.name = QStringLiteral("ShellTest");
        source.messages.insert(2, {QStringLiteral("Die Produktliste ist nicht verfügbar."), QStringLiteral("ST/N: %1")});
        source.messages.insert(3, {QStringLiteral("Der Download ist fehlgeschlagen."), QStringLiteral("ST/D: %1")});
        QVERIFY(ZelkoApp::ErrorHandler::instance()->add(source));

        QObject *popup = find("errorPopup");
        ZelkoApp::ErrorHandler::instance()->handle(4711, 2, 997);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
        QCOMPARE(popup->property("errorLabel").toString(), QStringLiteral("Die Produktliste ist nicht verfügbar."));
        QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("ST/N: 997"));
        QCOMPARE(popup->property("title").toString(), QStringLiteral("Achtung"));
        auto codeLine = popup->findChild<QObject *>(QStringLiteral("errorCodeLine"));
        QVERIFY(codeLine);
        QCOMPARE(codeLine->property("text").toString(), QStringLiteral("Fehlercode: <i>ST/N: 997</i>"));

        // A second error while open fills in the newer message and stays open.
        ZelkoApp::ErrorHandler::instance()->handle(4711, 3, 12);
        // Compared without waiting: an open popup takes over the new texts during the handle()
        // call.
        QCOMPARE(popup->property("errorLabel").toString(), QStringLiteral("Der Download ist fehlgeschlagen."));
        QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("ST/D: 12"));
        QVERIFY(popup->property("opened").toBool());
        saveScreenshot(QStringLiteral("error-popup"));

        // Escape closes it.
        QTest::keyClick(m_view, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("opened").toBool(), 20000);
        // The handler is a process-wide instance, and init() does not clear its sources.
        ZelkoApp::ErrorHandler::instance()->remove(4711);
    }

    void errorLinksGoThroughNavigate()
    {
        // A link in a message runs navigate(), so a web link is refused offline.
        ZelkoApp::processObjects().networkStatus->change(false);
        eval(QStringLiteral("errorPopup.remoteMessage('Mehr dazu <a href=\"https://info.example.test/\">hier</a>.')"));
        QObject *popup = find("errorPopup");
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
        QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("RM: 1"));
        auto text = popup->findChild<QQuickItem *>(QStringLiteral("errorMessage"));
        QVERIFY(text);
        QTRY_VERIFY_WITH_TIMEOUT(text->height() > 0, 20000);
        // Invoking a signal by name emits it, which stands in for a click on the link without
        // having to locate it in the rich text. The code then changes from "RM: 1" to navigate()'s
        // own.
        QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("https://info.example.test/")));
        QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("QML/NAV: 0"));
        waitPastDebounces();
        QVERIFY(FakeOpener::opened().isEmpty());
    }

    // Both controls show the same label when offline, so the code is what tells which path raised
    // the error.
    void refreshWhileOffline_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tag");
        QTest::newRow("toolbar") << QStringLiteral("toolbarRefresh") << QStringLiteral("QML/P: 5");
        QTest::newRow("drawer") << QStringLiteral("drawerRefresh") << QStringLiteral("QML/N: 100");
    }

    void refreshWhileOffline()
    {
        QFETCH(QString, control);
        QFETCH(QString, tag);
        // Needed because the drawer's refresh entry is disabled while logged out.
        setLoggedIn(true);
        // Forced offline: the online binding keeps its last value, every check answers offline.
        ZelkoApp::processObjects().networkStatus->toggleForceOffline();
        if (control == QLatin1String("drawerRefresh"))
            openDrawer();
        auto item = m_root->findChild<QQuickItem *>(control);
        QVERIFY(item);
        QTRY_VERIFY_WITH_TIMEOUT(item->isVisible(), 20000);
        clickItem(item);
        QObject *popup = find("errorPopup");
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
        QCOMPARE(popup->property("errorCode").toString(), tag);
        QCOMPARE(popup->property("errorLabel").toString(), QStringLiteral("Bitte überprüfen Sie Ihre Internetverbindung!"));
    }

    void loggedOutToolbarAndDrawerAreInert()
    {
        QVERIFY(!find("toolbarUser")->property("visible").toBool());
        openDrawer();
        QVERIFY(!find("drawerRefresh")->property("enabled").toBool());
        QVERIFY(!find("drawerLogout")->property("enabled").toBool());
        QVERIFY(!find("drawerDebug")->property("visible").toBool());
        // A disabled entry must not react, and the click must not count as one outside the drawer
        // either, so the drawer stays open and no question appears.
        clickItem(qobject_cast<QQuickItem *>(find("drawerLogout")));
        QTest::qWait(200);
        QVERIFY(drawerOpen());
        QVERIFY(!find("logoutMessage")->property("isOpen").toBool());
        saveScreenshot(QStringLiteral("drawer-open"));

        // Logged in, "Abmelden" closes the drawer and asks first.
        setLoggedIn(true);
        QVERIFY(find("drawerLogout")->property("enabled").toBool());
        clickItem(qobject_cast<QQuickItem *>(find("drawerLogout")));
        QTRY_VERIFY_WITH_TIMEOUT(!drawerOpen(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(find("logoutMessage")->property("isOpen").toBool(), 20000);
    }

    void quitMessageScreenshot()
    {
        // Works as the first request of the case because init() has let the back debounce run out.
        call("backRequest");
        QTRY_VERIFY_WITH_TIMEOUT(find("quitMessage")->property("isOpen").toBool(), 20000);
        saveScreenshot(QStringLiteral("quit-message"));
    }

    void resizingClosesTheDrawer()
    {
        openDrawer();
        m_view->resize(1200, 800);
        QTRY_COMPARE_WITH_TIMEOUT(m_root->width(), 1200.0, 20000);
        // Right after the resize the drawer is both closed and hidden. It becomes visible again
        // later, still closed, which the wait below confirms.
        QVERIFY(!drawerOpen());
        QVERIFY(!find("navigationDrawer")->property("visible").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(find("navigationDrawer")->property("visible").toBool(), 20000);
        // init() does not reset the size, so the usual width is restored here for the cases that
        // follow.
        m_view->resize(1280, 800);
        QTRY_COMPARE_WITH_TIMEOUT(m_root->width(), 1280.0, 20000);
    }

    void updateNotice_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("force");
        // The build number the application reports for itself. A notice needs a higher version, so
        // 13 stays silent while 14 and 18 show. A version given as text is ignored even though 99
        // would be higher.
        const int build = 13;
        QTest::newRow("info, same build") << QByteArray("{\"infoUpdate\": true, \"version\": 13}") << false << false;
        QTest::newRow("info, newer build") << QStringLiteral("{\"infoUpdate\": true, \"version\": %1, \"updateTitle\": \"Neue Version\","
                                                             " \"updateText\": \"Brisa 4.7 ist da.\"}").arg(build + 1).toUtf8()
                                           << true << false;
        QTest::newRow("forced, newer build") << QStringLiteral("{\"forceUpdate\": true, \"version\": %1, \"updateTitle\": \"Pflichtupdate\","
                                                               " \"updateText\": \"Bitte aktualisieren.\"}").arg(build + 5).toUtf8()
                                             << true << true;
        QTest::newRow("debug flags only") << QByteArray("{\"forceUpdateDebug\": true, \"infoUpdateDebug\": true, \"version\": 99}")
                                          << false << false;
        QTest::newRow("version as text") << QByteArray("{\"infoUpdate\": true, \"version\": \"99\"}") << false << false;
    }

    void updateNotice()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, shown);
        QFETCH(bool, force);
        ZelkoApp::RemoteSettings *settings = ZelkoApp::processObjects().remoteSettings;
        // Clears what an earlier row may have left, so a notice can come only from this row's
        // data.
        settings->setData(QJsonObject());
        settings->setData(QJsonDocument::fromJson(json).object());
        QObject *popup = find("updatePopup");
        if (!shown) {
            QTest::qWait(200);
            QVERIFY(!popup->property("opened").toBool());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 20000);
        const QJsonObject values = QJsonDocument::fromJson(json).object();
        QCOMPARE(popup->property("title").toString(), values.value("updateTitle").toString());
        QCOMPARE(popup->property("errorLabel").toString(), values.value("updateText").toString());
        // The code carries the running build, not the offered version, so it is the same for both
        // notices.
        QCOMPARE(popup->property("errorCode").toString(), QStringLiteral("APP/U: 13"));
        QCOMPARE(popup->property("force").toBool(), force);
        QCOMPARE(popup->findChild<QObject *>(QStringLiteral("updateClose"))->property("visible").toBool(), !force);
        QCOMPARE(popup->findChild<QObject *>(QStringLiteral("updateQuit"))->property("visible").toBool(), force);
        // Escape dismisses an optional notice but not a forced one, so afterwards opened has to
        // equal force.
        QTest::keyClick(m_view, Qt::Key_Escape);
        waitPastDebounces();
        QCOMPARE(popup->property("opened").toBool(), force);
        if (force) {
            QSignalSpy quitRequested(m_view->engine(), &QQmlEngine::quit);
            clickItem(popup->findChild<QQuickItem *>(QStringLiteral("updateQuit")));
            QTRY_COMPARE_WITH_TIMEOUT(quitRequested.count(), 1, 20000);
        }
        settings->setData(QJsonObject());
    }

    void cleanupTestCase()
    {
        // Done here while the application object in main() still exists, since windows must not
        // outlive it. The root item goes with the view.
        delete m_view;
        m_view = nullptr;
    }
};

int main(int argc, char *argv[])
{
    // As the application's own start, but with log output left on.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Runs before the application object is constructed, whereas appSetup() needs that object and
    // follows it.
    ZelkoApp::appInit();
    // Restores Qt's default handler, so the warnings from find() and eval() reach the test output.
    // It has to follow appInit() to override a handler set there.
    qInstallMessageHandler(nullptr);
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    // Has to be in place before the first case runs, or an opened address would go to the real
    // desktop.
    FakeOpener::install(Paths::tempRoot());
    TstShell test;
    const int result = QTest::qExec(&test, argc, argv);
    return result;
}

#include "tst_shell.moc"
