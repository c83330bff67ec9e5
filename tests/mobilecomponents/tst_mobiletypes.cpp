// The desktop versions of the framework's device-facing types.

#include "accessibilitybase.h"
#include "androidpermission.h"
#include "applicationinfo.h"
#include "intentfilter.h"
#include "mobilecomponents.h"
#include "modules.h"
#include "mouseeventlistener.h"
#include "units.h"
#include "versionchecker.h"
#include "viewpointer.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace Tamo::MobileComponents;

namespace {

// The device pixel ratio this run was started with (the test runs at 1 and at 2).
double expectedRatio() { return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble(); }

// Stands in for the accessibility object and counts the calls that reach init() through virtual
// dispatch. A call made from the base constructor would not be counted, because the override is
// not in place until the base part is built, so inits is 0 right after construction.
class CountingAccessibility : public AccessibilityBase
{
public:
    int inits = 0;
    void init() override { ++inits; }
};

} // namespace

// Qt Test runs initTestCase() first and then the other private slots in declaration order, with a
// slot named like a test plus _data supplying its rows. Tests that need a window call freshView()
// and reach the QML singletons through singletonIn(). Tests that only need QML create a local
// engine. m_view outlives a single test, so a test must replace or reset it rather than rely on
// what the previous one left.
class TstMobileTypes : public QObject
{
    Q_OBJECT

    // A view prepared by the view set-up.
    std::unique_ptr<QQuickView> m_view;

    // Imports the module into a throwaway QtObject whose var property holds the singleton, then
    // reads that property back as a pointer. The wrapper dies on return but the singleton belongs
    // to the engine, so the result is valid only as long as that engine. It is null if the wrapper
    // was not created or the name does not yield a QObject.
    QObject *singletonIn(QQmlEngine *engine, const QByteArray &module, const QByteArray &name)
    {
        std::unique_ptr<QObject> holder(MobileModules::create(
            engine, "import QtQml 2.15\nimport " + module + " 1.0\nQtObject { property var object: " + name + " }\n"));
        return holder ? holder->property("object").value<QObject *>() : nullptr;
    }

    // Replacing m_view destroys the previous view and its engine, so singleton pointers taken from
    // the old engine must not be used afterwards. The old view is gone before setupView() sees the
    // new one. The 300 x 200 size differs from the phone size, which lets a test notice when the
    // view is resized.
    void freshView()
    {
        m_view = std::make_unique<QQuickView>();
        Tamo::MobileComponents::setupView(m_view.get(), nullptr);
        m_view->resize(300, 200);
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can only record the argument of QWindow::windowStateChanged if its type is
        // known to the meta-type system.
        qRegisterMetaType<Qt::WindowState>();
        // The organization and application names become part of the cache path, which
        // versionCheckerStampFile() uses to find its stamp file.
        QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
        QCoreApplication::setApplicationName(QStringLiteral("brisa"));
        MobileModules::registerAll();
        // Stops the run at once if the scale factor did not take effect, since the later size and
        // unit expectations are computed from it.
        QCOMPARE(qGuiApp->devicePixelRatio(), expectedRatio());
    }

    // The two result columns hold the expected pixels at ratio 1 and ratio 2. The dp rows fit a
    // factor of 1.25 with the fraction cut off towards zero: 50 gives 62.5 and so 62, and at ratio
    // 2 31.25 and so 31, while -20 at ratio 2 gives -12.5 and so -12. The px rows round halves up
    // instead: 41 at ratio 2 is 20.5 and becomes 21. Values of about 0 must give 0 for both calls,
    // not a minimum of one pixel.
    void units_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("atRatio1");
        QTest::addColumn<int>("atRatio2");
        QTest::newRow("dp 0") << "dp" << 0.0 << 0 << 0;
        QTest::newRow("dp of about 0") << "dp" << 1e-13 << 0 << 0;
        QTest::newRow("px of about 0") << "px" << -1e-13 << 0 << 0;
        QTest::newRow("dp 20") << "dp" << 20.0 << 25 << 12;
        QTest::newRow("dp 50") << "dp" << 50.0 << 62 << 31;
        QTest::newRow("dp -20") << "dp" << -20.0 << -25 << -12;
        QTest::newRow("px 3") << "px" << 3.0 << 3 << 2;
        QTest::newRow("px 1") << "px" << 1.0 << 1 << 1;
        QTest::newRow("px 41") << "px" << 41.0 << 41 << 21;
    }

    void units()
    {
        QFETCH(QString, call);
        QFETCH(double, value);
        QFETCH(int, atRatio1);
        QFETCH(int, atRatio2);
        const int expected = expectedRatio() == 2 ? atRatio2 : atRatio1;
        freshView();
        QObject *units = singletonIn(m_view->engine(), "hollin.Mobile.ApplicationInfo", "Units");
        QVERIFY(units);
        // No row expects -1000, so a call that leaves the result untouched cannot pass by
        // accident.
        int result = -1000;
        // The method is looked up by name and argument types at run time. invokeMethod() returns
        // false if Units has no invokable method of that name taking a double.
        QVERIFY(QMetaObject::invokeMethod(units, call.toLatin1(), Q_RETURN_ARG(int, result), Q_ARG(double, value)));
        QCOMPARE(result, expected);
    }

    // The desktop reports itself as iOS in portrait, yet neither as mobile nor as a tablet.
    void applicationInfoOnTheDesktop()
    {
        freshView();
        auto *info = qobject_cast<Tamo::ApplicationInfo *>(
            singletonIn(m_view->engine(), "hollin.Mobile.ApplicationInfo", "ApplicationInfo"));
        QVERIFY(info);
        QVERIFY(info->isIos());
        QVERIFY(info->isPortrait());
        QVERIFY(!info->isTablet());
        QVERIFY(!info->isAndroid());
        QVERIFY(!info->isIphoneX());
        QVERIFY(!info->isMobile());
        QVERIFY(!info->materialDesign());
        // The scale follows the device pixel ratio only when high-DPI scaling is enabled for the
        // application; otherwise it stays 1 even in a run at ratio 2.
        QCOMPARE(info->scale(), QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling) ? expectedRatio() : 1.0);
        // Phone model 1, 189 x 335 points, at 163/48 pixels per point.
        const QSize expected(qRound(642 / expectedRatio()), qRound(1138 / expectedRatio()));
        // 189 x 163 / 48 is 641.8 and 335 x 163 / 48 is 1137.6, hence 642 x 1138 at ratio 1 and
        // 321 x 569 at ratio 2.
        QCOMPARE(info->rootWindowSize(), expected);
        // The view was 300 x 200 after freshView(), so this shows that the window itself was given
        // the phone size.
        QCOMPARE(m_view->size(), expected);

        // One object per engine: the same one again, another one in another engine.
        QCOMPARE(singletonIn(m_view->engine(), "hollin.Mobile.ApplicationInfo", "ApplicationInfo"), info);
        QQmlEngine other;
        QObject *second = singletonIn(&other, "hollin.Mobile.ApplicationInfo", "ApplicationInfo");
        QVERIFY(second && second != info);
    }

    // The phone size is applied to ordinary windows only. A view that is already full screen must
    // keep its size when an ApplicationInfo is created and asked for the root window size.
    void fullScreenViewKeepsItsSize()
    {
        freshView();
        m_view->setWindowState(Qt::WindowFullScreen);
        const QSize before = m_view->size();
        Tamo::ApplicationInfo info;
        QVERIFY(info.rootWindowSize().width() > 0);
        QCOMPARE(m_view->size(), before);
        // setFullscreen() was never called on this object, so the answer has to come from the
        // state of the view.
        QVERIFY(info.fullscreen());
    }

    // Writing the value already in force must change nothing: the second setFullscreen(true) adds
    // neither a fullscreenChanged nor a window state change. Going back to false notifies once
    // more and returns the window to Qt::WindowNoState.
    void fullscreenWrittenTwice()
    {
        freshView();
        Tamo::ApplicationInfo info;
        QSignalSpy changed(&info, &Tamo::ApplicationInfo::fullscreenChanged);
        QSignalSpy states(m_view.get(), &QWindow::windowStateChanged);
        info.setFullscreen(true);
        info.setFullscreen(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(states.count(), 1);
        QCOMPARE(m_view->windowState(), Qt::WindowFullScreen);
        QVERIFY(info.fullscreen());
        info.setFullscreen(false);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_view->windowState(), Qt::WindowNoState);
    }

    // Without a view the calls must warn and return instead of using a null pointer.
    // ignoreMessage() has to come before the call it covers, and it also makes the test fail if
    // the exact message never appears.
    void withoutViewTheWarnings()
    {
        m_view.reset();
        // Destroying the view must also clear what mainView() returns, otherwise later callers
        // would get a dangling pointer.
        QVERIFY(!mainView());
        Tamo::ApplicationInfo info;
        // The phone size does not depend on a view, so it is still reported, and without a
        // warning.
        QCOMPARE(info.rootWindowSize(), QSize(qRound(642 / expectedRatio()), qRound(1138 / expectedRatio())));
        QSignalSpy changed(&info, &Tamo::ApplicationInfo::fullscreenChanged);
        QTest::ignoreMessage(QtWarningMsg, "Don't have pointer to our QQuickView");
        QVERIFY(!info.fullscreen());
        QTest::ignoreMessage(QtWarningMsg, "Don't have pointer to our QQuickView");
        info.setFullscreen(true);
        // The write was refused, so listeners must not be told of a change.
        QCOMPARE(changed.count(), 0);
        QTest::ignoreMessage(QtWarningMsg, "Cannot trim component cache without view");
        info.trimComponentCache();
        QTest::ignoreMessage(QtWarningMsg, "Cannot release resources without view");
        info.releaseResources();
    }

    // On the desktop the scales are neutral and the switches are off. The second half drives the
    // re-reading of the settings.
    void accessibility()
    {
        freshView();
        QObject *accessibility = singletonIn(m_view->engine(), "hollin.Mobile.Accessibility", "Accessibility");
        QVERIFY(accessibility);
        QCOMPARE(accessibility->property("fontScale").toDouble(), 1.0);
        QCOMPARE(accessibility->property("animationScale").toDouble(), 1.0);
        QCOMPARE(accessibility->property("boldText").toBool(), false);
        QCOMPARE(accessibility->property("contrastText").toBool(), false);
        QCOMPARE(accessibility->property("reduceMotion").toBool(), false);

        // The settings are read again whenever the application becomes active, and only then.
        CountingAccessibility counting;
        // The signal is emitted by hand, which runs the connected slots without changing the real
        // state of the application.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationSuspended);
        QCOMPARE(counting.inits, 0);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(counting.inits, 1);
    }

    // Follows one listener through inactive, active, inactive again and destroyed while active.
    // The presses counter of the MouseArea rises with each click or press checked here, showing
    // that the listener observes events without swallowing them.
    void mouseEventListener()
    {
        freshView();
        std::unique_ptr<QObject> root(MobileModules::create(m_view->engine(),
            "import QtQuick 2.15\nimport hollin.Mobile 1.5\n"
            "MouseArea { width: 300; height: 200; property int presses: 0; onPressed: presses++\n"
            " property var listener: MouseEventListener {} }\n"));
        QVERIFY(root);
        auto *area = qobject_cast<QQuickItem *>(root.get());
        // This sets only the visual parent, which the area needs to appear in the window and
        // receive events. Ownership stays with root.
        area->setParentItem(m_view->contentItem());
        m_view->show();
        // Mouse events are sent only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        auto *listener = qobject_cast<MouseEventListener *>(root->property("listener").value<QObject *>());
        QVERIFY(listener);
        QSignalSpy pressed(listener, &MouseEventListener::pressed);
        QSignalSpy released(listener, &MouseEventListener::released);
        QSignalSpy moved(listener, &MouseEventListener::positionChanged);

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(30, 40));
        QCOMPARE(pressed.count() + released.count() + moved.count(), 0);
        QCOMPARE(root->property("presses").toInt(), 1);

        // From here on the listener reports window events. The area fills the window from its
        // origin, so the reported position equals the point passed to QTest.
        listener->setActive(true);
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(120, 80));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0), QVariantList({120.0, 80.0}));
        QCOMPARE(listener->mouseX(), 120.0);
        QCOMPARE(listener->mouseY(), 80.0);
        QCOMPARE(root->property("presses").toInt(), 2); // the press went on to the area
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(120, 80));
        QCOMPARE(released.count(), 1);
        QCOMPARE(moved.count(), 1); // the same place twice is one position
        QTest::mouseMove(m_view.get(), QPoint(5, 7));
        // The move may be delivered later through the event loop, so the count is polled instead
        // of compared once.
        QTRY_COMPARE(moved.count(), 2);
        QCOMPARE(listener->mouseX(), 5.0);

        listener->setActive(false);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(root->property("presses").toInt(), 3);

        // Gone while active: the application stops filtering for it.
        listener->setActive(true);
        // The listener is a property value of the area and goes with it, so the listener pointer
        // is dangling from here on. The click that follows checks nothing by value: it has to run
        // through without reaching the destroyed object.
        root.reset();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(10, 10));
    }

    // The enumerators are stored as int because that type needs no registration for a test column;
    // permissionStrings() casts them back.
    void permissionStrings_data()
    {
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("text");
        QTest::newRow("AccessCoarseLocation") << int(AndroidPermission::AccessCoarseLocation) << "ACCESS_COARSE_LOCATION";
        QTest::newRow("Camera") << int(AndroidPermission::Camera) << "CAMERA";
        QTest::newRow("BindAppwidget") << int(AndroidPermission::BindAppwidget) << "BIND_APPWIDGET";
        QTest::newRow("AddVoicemail") << int(AndroidPermission::AddVoicemail) << "ADD_VOICEMAIL";
        QTest::newRow("CaptureSecureVideoOutput") << int(AndroidPermission::CaptureSecureVideoOutput) << "CAPTURE_SECURE_VIDEO_OUTPUT";
        QTest::newRow("AccessWifiState") << int(AndroidPermission::AccessWifiState) << "ACCESS_WIFI_STATE";
        QTest::newRow("WriteExternalStorage") << int(AndroidPermission::WriteExternalStorage) << "WRITE_EXTERNAL_STORAGE";
        QTest::newRow("NoPermission") << int(AndroidPermission::NoPermission) << "NO_PERMISSION";
    }

    void permissionStrings()
    {
        QFETCH(int, permission);
        QFETCH(QString, text);
        QCOMPARE(AndroidPermission::stringForPermission(AndroidPermission::Permission(permission)), text);
        // The fixed seed 1339 keeps the hash the same from run to run. The cast to int can make it
        // negative, which is why permissionRequestsAndResults() takes the absolute value.
        QCOMPARE(AndroidPermission::hashForPermissionString(text), int(qHash(text, 1339)));
    }

    // A new object has no permission set, so requesting one only warns. Results arrive through the
    // shared IntentFilter and carry a request number; the object reacts only to its own.
    void permissionRequestsAndResults()
    {
        AndroidPermission permission;
        QCOMPARE(permission.shouldShowRationale(), true);
        QTest::ignoreMessage(QtWarningMsg, "Cannot grand no permission");
        permission.requestPermission();

        permission.setPermission(AndroidPermission::Camera);
        permission.requestPermission(); // nothing to ask on the desktop, no warning

        QSignalSpy granted(&permission, &AndroidPermission::permissionGranted);
        QSignalSpy denied(&permission, &AndroidPermission::permissionDenied);
        const int hash = AndroidPermission::hashForPermissionString(QStringLiteral("CAMERA"));
        // The request number is the absolute value of the hash: a hash of -5 gives 5. Widening to
        // 64 bits first matters because the lowest int has no positive counterpart in int.
        const int own = int(qAbs(qint64(hash)));
        // A neighbouring number stands for someone else's request: 4 if the own number is 5, and 1
        // if it is 0, so that it never becomes negative.
        emit IntentFilter::instance()->requestPermissionResult(own == 0 ? 1 : own - 1, true);
        QCOMPARE(granted.count() + denied.count(), 0);
        emit IntentFilter::instance()->requestPermissionResult(own, true);
        emit IntentFilter::instance()->requestPermissionResult(own, false);
        QCOMPARE(granted.count(), 1);
        QCOMPARE(denied.count(), 1);
    }

    // A stamp less than a day old, or one in the future, gives TooFrequent with or without ids. A
    // missing, older or unreadable stamp does not hold the check back: it then ends in None
    // without ids and in Error with them.
    void versionCheckerStampFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for no file; "@N" for now minus N minutes
        QTest::addColumn<bool>("withIds");
        QTest::addColumn<int>("status");
        QTest::newRow("no file") << QByteArray("-") << false << int(VersionChecker::None);
        QTest::newRow("no file, ids set") << QByteArray("-") << true << int(VersionChecker::Error);
        QTest::newRow("2 hours old") << QByteArray("@120") << true << int(VersionChecker::TooFrequent);
        QTest::newRow("23 hours old") << QByteArray("@1380") << false << int(VersionChecker::TooFrequent);
        QTest::newRow("2 days old") << QByteArray("@2880") << true << int(VersionChecker::Error);
        QTest::newRow("2 days old, no ids") << QByteArray("@2880") << false << int(VersionChecker::None);
        QTest::newRow("in the future") << QByteArray("@-600") << true << int(VersionChecker::TooFrequent);
        QTest::newRow("not a number") << QByteArray("gestern") << true << int(VersionChecker::Error);
        QTest::newRow("empty") << QByteArray("") << true << int(VersionChecker::Error);
    }

    void versionCheckerStampFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, withIds);
        QFETCH(int, status);
        const QString folder = QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0);
        const QString stamp = folder + QStringLiteral("/versioncheck");
        // Removed before the row as well as after it, since a failed check returns early and would
        // leave its stamp for the next row.
        QFile::remove(stamp);
        if (content != "-") {
            QVERIFY(QDir().mkpath(folder));
            QFile file(stamp);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // "@120" becomes the time 7200 seconds ago in milliseconds since the epoch. "@-600"
            // turns the sign round and gives a time ten hours ahead.
            if (content.startsWith('@'))
                content = QByteArray::number(
                    QDateTime::currentDateTime().addSecs(-60 * content.mid(1).toLongLong()).toMSecsSinceEpoch());
            // The file object ends with this block, which flushes and closes it before the checker
            // is created and reads the stamp.
            file.write(content);
        }
        QQmlEngine engine;
        std::unique_ptr<QObject> checker(MobileModules::create(&engine,
            QByteArray("import hollin.Mobile 1.5\nVersionChecker {")
            + (withIds ? " appId: \"de.zelko.brisa\"; appVersion: \"4.6.0\"" : "") + " }\n"));
        auto *versionChecker = qobject_cast<VersionChecker *>(checker.get());
        QVERIFY(versionChecker);
        QCOMPARE(versionChecker->stampFile(), stamp);
        // No event loop runs between creation and this line, so the status has to be settled while
        // the object is being created.
        QCOMPARE(int(versionChecker->status()), status);
        QFile::remove(stamp);
    }

    // Segments compare as numbers, so 1.10 is newer than 1.9 although it sorts before it as text.
    // A missing segment counts as 0, making 1.2 equal to 1.2.0. An empty string on either side
    // gives false.
    void versionNewer_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.2.3" << "1.2.4" << true;
        QTest::newRow("same") << "4.6.0" << "4.6.0" << false;
        QTest::newRow("older") << "2.0" << "1.9.9" << false;
        QTest::newRow("numeric, not textual") << "1.9" << "1.10" << true;
        QTest::newRow("numeric, backwards") << "1.10" << "1.9" << false;
        QTest::newRow("missing segment is 0") << "1.2" << "1.2.0" << false;
        QTest::newRow("longer and higher") << "1.2" << "1.2.1" << true;
        QTest::newRow("no current") << "" << "1.0" << false;
        QTest::newRow("no offer") << "1.0" << "" << false;
    }

    void versionNewer()
    {
        QFETCH(QString, current);
        QFETCH(QString, offered);
        QFETCH(bool, newer);
        QCOMPARE(VersionChecker::versionNewer(current, offered), newer);
    }

    void platformStyles()
    {
        QQmlEngine engine;
        // The styles are registered with this engine before anything imports them, and the same
        // engine then creates the objects.
        Tamo::MobileComponents::registerPlatformStyles(&engine);
        for (const char *style : {"TextFieldStyle", "TextAreaStyle", "CheckBoxStyle", "RadioButtonStyle", "ComboBoxStyle"}) {
            std::unique_ptr<QObject> object(MobileModules::create(
                &engine, "import hollin.Mobile.PlatformStyle 1.0\n" + QByteArray(style) + " {}\n"));
            QVERIFY2(object, style);
        }
    }

    // Listening without a port number lets the system pick a free one, which serverPort() then
    // reports. The counters are connected before preConnect() so that no arrival is missed.
    void preConnect()
    {
        // Qt may serve a second opening to one host from the first connection, so every record
        // gets its own server and is only asked to arrive.
        QTcpServer plain, other;
        QVERIFY(plain.listen(QHostAddress::LocalHost));
        QVERIFY(other.listen(QHostAddress::LocalHost));
        int toPlain = 0;
        int toOther = 0;
        connect(&plain, &QTcpServer::newConnection, this, [&] { ++toPlain; });
        connect(&other, &QTcpServer::newConnection, this, [&] { ++toOther; });
        QNetworkAccessManager manager;
        Tamo::MobileComponents::preConnect(&manager, {{QStringLiteral("127.0.0.1"), plain.serverPort(), 2, false},
                                                      {QStringLiteral("127.0.0.1"), other.serverPort(), 1, false}});
        // Connections are accepted in the event loop, which this macro keeps running until both
        // servers have been reached or the time runs out.
        QTRY_VERIFY(toPlain >= 1 && toOther >= 1);
    }
};

// Supplies main() with the application object that the tests use through qGuiApp. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstMobileTypes)
#include "tst_mobiletypes.moc"
