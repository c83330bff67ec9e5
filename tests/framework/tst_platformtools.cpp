// The platform tools: keyboard, status bar, safe area, system proxy and their QML singletons.

#include "mobilecomponents.h"
#include "platformmanager.h"
#include "platformtools/platformtools.h"

#include <QGuiApplication>
#include <QNetworkConfigurationManager>
#include <QNetworkProxy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace PlatformTools;

namespace {

// A lookup that finds a proxy, as a platform's would.
class FindingProxy : public SystemProxy
{
public:
    using SystemProxy::reload;
    // Stands in for a successful lookup. The no-argument reload() ends up here, and the
    // using-declaration keeps it callable although this override would hide it. Host, port and
    // type are set before onProxyChanged(), so the proxy put in place has all three values.
    bool reload(const QUrl &) override
    {
        setHost(QStringLiteral("proxy.example"));
        setPort(3128);
        setType(QNetworkProxy::HttpProxy);
        onProxyChanged();
        return true;
    }
};

// Does not call the base reload, so a test sees when a reload is requested without any margins
// being changed.
class CountingSafeArea : public SafeArea
{
public:
    void reload() override { ++reloads; }
    int reloads = 0;
};

// The using-declaration makes onError() public, so a test can raise an error without native code
// behind it.
class ErrorReporter : public NativeCompression
{
public:
    using NativeCompression::onError;
};

} // namespace

class TstPlatformTools : public QObject
{
    Q_OBJECT

private slots:
    // The reported height is kept as it is in pointHeight, while pixelHeight is that height
    // divided by the device pixel ratio: 300 / 2 = 150. The first check guards this sum, since it
    // fails if the scale factor set in main() did not take effect. Reporting 300 again emits
    // nothing.
    void keyboardHeight()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        Keyboard keyboard;
        QSignalSpy points(&keyboard, &Keyboard::pointHeightChanged);
        QSignalSpy pixels(&keyboard, &Keyboard::pixelHeightChanged);
        keyboard.onKeyboardHeightChanged(300);
        QCOMPARE(keyboard.pointHeight(), 300);
        QCOMPARE(keyboard.pixelHeight(), 150.0);
        keyboard.onKeyboardHeightChanged(300);
        QCOMPARE(points.count(), 1);
        QCOMPARE(pixels.count(), 1);
        keyboard.onKeyboardHeightChanged(0);
        QCOMPARE(keyboard.pixelHeight(), 0.0);
        QCOMPARE(pixels.count(), 2);
    }

    // The newest object takes over the instance pointer. When it is destroyed the pointer becomes
    // null and does not go back to the first keyboard, which is still alive at that point.
    void instancePointersAreClearedOnDestruction()
    {
        auto first = std::make_unique<Keyboard>();
        auto second = std::make_unique<Keyboard>();
        QCOMPARE(Keyboard::instance(), second.get());
        second.reset();
        QCOMPARE(Keyboard::instance(), nullptr);

        auto bar = std::make_unique<StatusBar>();
        auto proxy = std::make_unique<SystemProxy>();
        QCOMPARE(StatusBar::instance(), bar.get());
        QCOMPARE(SystemProxy::instance(), proxy.get());
        bar.reset();
        proxy.reset();
        QCOMPARE(StatusBar::instance(), nullptr);
        QCOMPARE(SystemProxy::instance(), nullptr);
        // With no proxy object left, the static init() has to return false instead of using a null
        // instance.
        QVERIFY(!SystemProxy::init(QUrl(QStringLiteral("https://example.org/"))));
    }

    // The first two setter calls repeat the starting values, Unknown and visible, and must stay
    // silent. Setting Dark twice then gives one signal, because the second call changes nothing.
    void statusBarSignalsRealChangesOnly()
    {
        StatusBar bar;
        QSignalSpy theme(&bar, &StatusBar::themeChanged);
        QSignalSpy visible(&bar, &StatusBar::visibleChanged);
        QCOMPARE(bar.theme(), StatusBar::Unknown);
        QVERIFY(bar.visible());
        bar.setTheme(StatusBar::Unknown);
        bar.setVisible(true);
        QCOMPARE(theme.count(), 0);
        QCOMPARE(visible.count(), 0);
        bar.setTheme(StatusBar::Dark);
        bar.setTheme(StatusBar::Dark);
        bar.setVisible(false);
        QCOMPARE(theme.count(), 1);
        QCOMPARE(visible.count(), 1);
        QCOMPARE(bar.theme(), StatusBar::Dark);
        QVERIFY(bar.update());
    }

    void safeAreaSums_data()
    {
        QTest::addColumn<QByteArray>("side");
        QTest::addColumn<QByteArray>("sum");
        QTest::newRow("top") << QByteArray("top") << QByteArray("vertical");
        QTest::newRow("bottom") << QByteArray("bottom") << QByteArray("vertical");
        QTest::newRow("left") << QByteArray("left") << QByteArray("horizontal");
        QTest::newRow("right") << QByteArray("right") << QByteArray("horizontal");
    }

    // Looks up the side, its sum and their notify signals by name, so one body serves the four
    // rows. This also checks that both properties have a notify signal, which QML bindings on them
    // rely on.
    void safeAreaSums()
    {
        QFETCH(QByteArray, side);
        QFETCH(QByteArray, sum);
        SafeArea area;
        const QMetaObject *meta = area.metaObject();
        QSignalSpy sideSpy(&area, meta->property(meta->indexOfProperty(side)).notifySignal());
        QSignalSpy sumSpy(&area, meta->property(meta->indexOfProperty(sum)).notifySignal());
        // Picks the opposite side, the one that shares the sum with the side under test.
        const QByteArray other = sum == "vertical" ? (side == "top" ? "bottom" : "top")
                                                   : (side == "left" ? "right" : "left");
        area.setProperty(other, 7);
        // Setting the opposite side to 7 has already changed the sum, so that signal is dropped.
        // Then 20 on the tested side must give 20 + 7 = 27 with one signal, and setting 20 again
        // gives none.
        sumSpy.clear();
        area.setProperty(side, 20);
        QCOMPARE(sideSpy.count(), 1);
        QCOMPARE(sumSpy.count(), 1);
        QCOMPARE(area.property(sum).toInt(), 27);
        area.setProperty(side, 20);
        QCOMPARE(sumSpy.count(), 1);
    }

    // The status bar is created first, so it exists when the area is completed. No QML engine is
    // involved, so the test itself makes the two calls an engine would make around creation.
    // Completion asks for one reload and hiding the bar for a second.
    void safeAreaFollowsTheStatusBar()
    {
        StatusBar bar;
        CountingSafeArea area;
        area.classBegin();
        area.componentComplete();
        QCOMPARE(area.reloads, 1);
        bar.setVisible(false);
        QCOMPARE(area.reloads, 2);
    }

    // The rows are three ways to end without a proxy: switched off, no URL, and a lookup that
    // finds nothing. Each must still emit reloaded once while reload() returns false. Code that
    // waits for this signal before going on, such as the start of the online probe, would
    // otherwise wait forever.
    void reloadAlwaysReports_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("inactive") << false << QUrl(QStringLiteral("https://example.org/"));
        QTest::newRow("no url") << true << QUrl();
        QTest::newRow("nothing found") << true << QUrl(QStringLiteral("https://example.org/"));
    }

    void reloadAlwaysReports()
    {
        QFETCH(bool, active);
        QFETCH(QUrl, url);
        SystemProxy proxy;
        proxy.setActive(active);
        proxy.setUrl(url);
        QSignalSpy reloaded(&proxy, &SystemProxy::reloaded);
        QVERIFY(!proxy.reload());
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(!proxy.valid());
        QVERIFY(!proxy.installed());
    }

    // A URL alone starts nothing. Switching auto-reload on reloads at once for the URL already
    // set, switching it on again does nothing, and from then on a new URL causes a reload by
    // itself.
    void autoreload()
    {
        SystemProxy proxy;
        QSignalSpy reloaded(&proxy, &SystemProxy::reloaded);
        proxy.setUrl(QUrl(QStringLiteral("https://example.org/")));
        QCOMPARE(reloaded.count(), 0); // not before auto-reload is on
        proxy.setAutoreload(true);
        QCOMPARE(reloaded.count(), 1);
        proxy.setAutoreload(true);
        QCOMPARE(reloaded.count(), 1);
        proxy.setUrl(QUrl(QStringLiteral("https://example.net/")));
        QCOMPARE(reloaded.count(), 2);
    }

    void burstOfConfigurationChangesGivesOneReload()
    {
        SystemProxy proxy;
        proxy.setUrl(QUrl(QStringLiteral("https://example.org/")));
        proxy.setAutoreload(true);
        // The spies are created after auto-reload is switched on, because that step reloads at
        // once and would be counted as part of the burst.
        QSignalSpy reloaded(&proxy, &SystemProxy::reloaded);
        QSignalSpy changed(&proxy, &SystemProxy::networkConfigurationChanged);
        // The manager is a child of the proxy, so the test can emit its signal directly and needs
        // no real network change.
        auto manager = proxy.findChild<QNetworkConfigurationManager *>();
        QVERIFY(manager);
        for (int i = 0; i < 3; ++i) {
            emit manager->configurationChanged(QNetworkConfiguration());
            QTest::qWait(50);
        }
        // Still zero after three signals and about 150 ms, so a change does not reload at once.
        // The longer wait below then shows that no second reload follows the merged one.
        QCOMPARE(reloaded.count(), 0);
        QTRY_COMPARE(reloaded.count(), 1);
        QTest::qWait(400);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(changed.count(), 1);
    }

    void foundProxyIsInstalledAndRestored()
    {
        // A SOCKS proxy with its own host and port, so that putting the earlier proxy back can be
        // told apart from merely resetting to the default.
        const QNetworkProxy before(QNetworkProxy::Socks5Proxy, QStringLiteral("before.example"), 1080);
        QNetworkProxy::setApplicationProxy(before);
        FindingProxy proxy;
        QSignalSpy installed(&proxy, &SystemProxy::installedChanged);
        proxy.setUrl(QUrl(QStringLiteral("https://example.org/")));
        QVERIFY(proxy.reload());
        QVERIFY(proxy.valid());
        QVERIFY(proxy.installed());
        QCOMPARE(installed.count(), 1);
        const QNetworkProxy now = QNetworkProxy::applicationProxy();
        QCOMPARE(now.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(now.hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(now.port(), quint16(3128));

        // Deactivating takes the found proxy out again, which gives the second installedChanged
        // and restores the proxy that was set before.
        proxy.setActive(false);
        QVERIFY(!proxy.installed());
        QCOMPARE(installed.count(), 2);
        QCOMPARE(QNetworkProxy::applicationProxy(), before);
        // The application proxy is shared by the whole process, so it is reset here to keep the
        // SOCKS entry from reaching later tests.
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }

    // The code is logged differently by error type: a defined error shows the enum's name,
    // InvalidPath, while a native one shows the bare number, 42.
    void nativeCompressionReportsErrors_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QTest::newRow("defined") << int(NativeCompression::DefinedError) << int(NativeCompression::InvalidPath)
                                 << "received defined error: DefinedError InvalidPath \"bad\"";
        QTest::newRow("native") << int(NativeCompression::NativeError) << 42
                                << "received native error: NativeError 42 \"bad\"";
    }

    void nativeCompressionReportsErrors()
    {
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(QString, log);
        ErrorReporter compression;
        QSignalSpy error(&compression, &NativeCompression::error);
        // The text is escaped so that it matches literally. The pattern is tied to the end of the
        // message but not to its start, which allows a prefix before it. A message that never
        // comes fails the test, so this line also checks that the warning is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(log) + QLatin1Char('$')));
        compression.onError(NativeCompression::ErrorType(type), code, QStringLiteral("bad"));
        QCOMPARE(error.count(), 1);
        QCOMPARE(int(compression.errorType()), type);
        QCOMPARE(compression.errorCode(), code);
        QCOMPARE(compression.errorMessage(), QStringLiteral("bad"));
        compression.resetErrors();
        QCOMPARE(compression.errorCode(), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("compress not implemented$")));
        // The base class has no compression of its own: it logs a warning and returns false.
        QVERIFY(!compression.compress(QStringLiteral("/a"), NativeCompression::Zip, QStringLiteral("/b")));
    }

    void singletonsOutliveEngines()
    {
        Tamo::MobileComponents::registerTypes();
        PlatformTools::registerTypes();
        PlatformTools::createSingletons();
        // A QPointer becomes null when its object is deleted, so the checks after each round
        // notice if an engine destroyed a singleton.
        QPointer<Keyboard> keyboard = Keyboard::instance();
        QPointer<SystemProxy> proxy = SystemProxy::instance();
        QPointer<StatusBar> bar = StatusBar::instance();
        QPointer<Tamo::PlatformManager> platform = Tamo::PlatformManager::instance();
        QVERIFY(keyboard && proxy && bar && platform);

        // Reads the four process objects as QML singletons and creates two ordinary types beside
        // them. The vertical binding must give 3 + 4 = 7, and opening a document is expected to
        // return false here.
        const QByteArray source = "import QtQuick 2.15\n"
                                  "import hollin.Mobile.PlatformTools 1.0 as PlatformTools\n"
                                  "import hollin.Mobile.Platform 1.0\n"
                                  "Item {\n"
                                  " property var list: [PlatformTools.Keyboard, PlatformTools.SystemProxy,"
                                  " PlatformTools.StatusBar, Platform]\n"
                                  " PlatformTools.SafeArea { id: area; top: 3; bottom: 4 }\n"
                                  " property int vertical: area.vertical\n"
                                  " PlatformTools.DocumentController { id: doc; autoinit: true }\n"
                                  " property bool opened: doc.openDocument('/tmp/x.pdf')\n"
                                  "}\n";
        // The second round repeats everything with a new engine, which must be given the same four
        // objects. The loaded object is released before its engine in both rounds.
        for (int round = 0; round < 2; ++round) {
            auto engine = std::make_unique<QQmlEngine>();
            QQmlComponent component(engine.get());
            component.setData(source, QUrl(QStringLiteral("qrc:/test.qml")));
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            const QVariantList list = object->property("list").toList();
            QCOMPARE(list.size(), 4);
            QCOMPARE(list.at(0).value<QObject *>(), keyboard.data());
            QCOMPARE(list.at(1).value<QObject *>(), proxy.data());
            QCOMPARE(list.at(2).value<QObject *>(), bar.data());
            QCOMPARE(list.at(3).value<QObject *>(), platform.data());
            QCOMPARE(object->property("vertical").toInt(), 7);
            QCOMPARE(object->property("opened").toBool(), false);
            object.reset();
            engine.reset();
            QVERIFY(keyboard && proxy && bar && platform);
            QCOMPARE(Keyboard::instance(), keyboard.data());
            QCOMPARE(SystemProxy::instance(), proxy.data());
            QCOMPARE(StatusBar::instance(), bar.data());
        }
        // Made again only once the kept object is gone.
        delete keyboard.data();
        // After the deletion the provider has to create a new keyboard and register it as the
        // instance. The repeated call below must return that same object and not make another.
        QObject *fresh = PlatformTools::keyboardProvider(nullptr, nullptr);
        QVERIFY(fresh);
        QCOMPARE(Keyboard::instance(), fresh);
        QCOMPARE(PlatformTools::keyboardProvider(nullptr, nullptr), fresh);
    }
};

int main(int argc, char *argv[])
{
    // A device pixel ratio of 2 for the keyboard's conversion.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads the scale factor while the application object is being created, so the variable has
    // to be set before this line.
    QGuiApplication app(argc, argv);
    TstPlatformTools test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platformtools.moc"
