// The start-up sequence in this process: environment, names, folders, process-wide objects,
// QML modules and the main window.

#include "applicationsettings.h"
#include "errorhandler.h"
#include "incubationcontroller.h"
#include "desktopintegration.h"
#include "kivomanager.h"
#include "login.h"
#include "oauthlogin.h"
#include "printmanager.h"
#include "remotesettings.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "paths.h"
#include "platformmanager.h"
#include "startup.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Built by hand because main() needs the folder before appInit() has run. GenericDataLocation does
// not depend on the organisation or application name, so the path is the same before and after
// these are set.
QString externalBeforeStart()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelko/brisa/external");
}

// Gives null on failure, with the reason in errors, which is overwritten on each call and so never
// holds text from an earlier snippet. The caller owns the object and must let go of it before the
// engine.
QObject *createQml(QQmlEngine &engine, const QByteArray &source, QString *errors = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/test.qml")));
    QObject *object = component.create();
    if (errors)
        *errors = component.errorString();
    return object;
}

} // namespace

// Looks at a process that main() has already set up; there is no initTestCase. Qt Test runs the
// slots in the order of their declaration, so the window comes last, after the checks of names,
// folders, objects and modules.
class TstStartup : public QObject
{
    Q_OBJECT

private slots:
    void environmentAndNames()
    {
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1"));
        QCOMPARE(qgetenv("QT_ENABLE_GLYPH_CACHE_WORKAROUND"), QByteArray("1"));
        // Qt reads this attribute when the application object is built, so it has to be set before
        // that, in appInit() and not in appSetup().
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Zelko"));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Brisa"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("brisa"));
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Material"));
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("VantaHint"));
        QVERIFY(QFontDatabase().families().contains(QStringLiteral("VantaHint")));
        const QStringList styles = QFontDatabase().styles(QStringLiteral("VantaHint"));
        // Four styles under one family name: a font file that fails to load, or that registers
        // under another name, changes the count.
        QCOMPARE(styles.size(), 4);
    }

    void foldersExistAndExternalIsEmptied()
    {
        for (const QString &folder : {Paths::data(), Paths::cache(), Paths::kivo(QString()), Paths::temp(QString())})
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QDir external(Paths::external());
        QVERIFY(external.exists());
        // Hidden and System are added to the filter so that a hidden leftover counts as well.
        // main() planted a file inside a subfolder, so emptying must go deeper than the top level,
        // while the folder itself stays.
        QVERIFY2(external.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 "the external folder still holds the file left by an earlier run");
        // 0x0077 covers the group bits (0x0070) and the bits for others (0x0007). A folder open to
        // its owner alone has 0x7700, and 0x7700 & 0x0077 is 0; read access for the group would
        // leave 0x0040.
        QCOMPARE(int(QFileInfo(Paths::data()).permissions() & 0x0077), 0);
    }

    void processObjectsInOrder()
    {
        const ZelkoApp::ProcessObjects &o = ZelkoApp::processObjects();
        QStringList classes;
        for (QObject *object : o.creationOrder)
            classes << QString::fromLatin1(object->metaObject()->className());
        // Class names as the meta objects give them, with namespaces. The list is compared as a
        // whole, so a new object, a missing one or a changed order of creation fails here.
        QCOMPARE(classes, (QStringList{"ZelkoApp::ErrorHandler", "ZelkoApp::RemoteSettings", "ApplicationSettings",
                                       "BackButton", "Tamo::MobileComponents::NetworkStatus", "ZelkoApp::Login",
                                       "ZelkoApp::OAuthLogin", "Printmanager::PrintmanagerBase", "ZelkoApp::KivoManager"}));
        QCOMPARE(ZelkoApp::ErrorHandler::instance(), o.errorHandler);
        QCOMPARE(ApplicationSettings::instance(), o.settings);
        QCOMPARE(ZelkoApp::Login::instance(), o.login);
        // As a child of the login object, the method is deleted together with it.
        QCOMPARE(o.oauthLogin->parent(), o.login);
        QCOMPARE(o.login->active(), o.oauthLogin);
        QCOMPARE(o.networkStatus->apiNetworkStatus()->url(), o.settings->ssoUrl());
        QVERIFY(Tamo::PlatformManager::instance());
        // Only the system version is looked up; the rest is fixed text, so a new version or build
        // number has to be changed here too.
        QCOMPARE(o.settings->useragent(),
                 QStringLiteral("zelko-app/4.6.0.0 (Build 13; MacOS %1)").arg(Tamo::PlatformManager::instance()->osVersion()));
    }

    void singletonsAreTheProcessObjects()
    {
        // The order of list must match expected below, since the two are compared index by index.
        const QByteArray source = "import QtQml 2.15\n"
                                  "import hollin.Mobile.ZelkoApp 1.0\n"
                                  "import hollin.Mobile.ErrorHandler 1.0\n"
                                  "import hollin.Mobile.ApplicationSettings 1.0\n"
                                  "import hollin.Mobile.NetworkStatus 1.0\n"
                                  "import hollin.Mobile.KivoManager 1.0\n"
                                  "import hollin.Mobile.RemoteSettings 1.0\n"
                                  "import hollin.Mobile.BackButton 1.0\n"
                                  "import hollin.Mobile.Printmanager 1.0\n"
                                  "import hollin.Mobile.Platform 1.0\n"
                                  "QtObject { property var list: [Login, ErrorHandler, ApplicationSettings, NetworkStatus,"
                                  " KivoManager, RemoteSettings, BackButton, Printmanager, Platform]\n"
                                  " property var method: Login.active; property var prefs: Login.preferences }\n";
        const ZelkoApp::ProcessObjects &o = ZelkoApp::processObjects();
        const QList<QObject *> expected{(QObject *)o.login, o.errorHandler, o.settings, o.networkStatus, o.kivoManager,
                                        o.remoteSettings, o.backButton, o.printmanager, Tamo::PlatformManager::instance()};
        // Two engines one after the other, with two components each, so the objects are fetched
        // four times. An engine that took ownership of a singleton would delete it at the end of
        // the first round, and the second round would meet a dead object.
        for (int round = 0; round < 2; ++round) {
            auto engine = std::make_unique<QQmlEngine>();
            for (int file = 0; file < 2; ++file) {
                QString errors;
                // Lives inside the inner loop, so it is gone before its engine is.
                std::unique_ptr<QObject> object(createQml(*engine, source, &errors));
                QVERIFY2(object, qPrintable(errors));
                const QVariantList list = object->property("list").toList();
                QCOMPARE(list.size(), expected.size());
                for (int i = 0; i < list.size(); ++i)
                    QCOMPARE(list.at(i).value<QObject *>(), expected.at(i));
                QCOMPARE(object->property("method").value<QObject *>(), o.oauthLogin);
                QVERIFY(object->property("prefs").value<QObject *>());
            }
        }
        // Both engines are gone; the objects live on.
        QCOMPARE(ZelkoApp::ErrorHandler::instance(), o.errorHandler);
        // Reads from the object itself, which the comparisons of addresses around it do not do.
        QCOMPARE(o.login->objectName(), QString());
        QCOMPARE(ZelkoApp::Login::instance(), o.login);
    }

    void moduleProtection_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("open");
        for (const char *uri : {"hollin.Mobile.ZelkoApp", "hollin.Mobile.RemoteSettings", "hollin.Mobile.NetworkStatus",
                                "hollin.Mobile.BackButton", "hollin.Mobile.KivoManager", "hollin.Mobile.ApplicationSettings",
                                "hollin.Mobile.Printmanager", "hollin.Mobile.ErrorHandler", "hollin.Mobile.SimpleView",
                                "hollin.Mobile", "hollin.Mobile.Platform", "hollin.Mobile.ApplicationInfo",
                                "hollin.Mobile.Accessibility"})
            QTest::newRow(uri) << QString::fromLatin1(uri) << false;
        // The one module that accepts later registrations; it shows that a refusal comes from
        // protection and not from the way the test registers its type.
        QTest::newRow("hollin.Mobile.PlatformTools") << QStringLiteral("hollin.Mobile.PlatformTools") << true;
    }

    void moduleProtection()
    {
        QFETCH(QString, uri);
        QFETCH(bool, open);
        // Only for protected modules: an announced message that never comes would fail the row for
        // the open one.
        if (!open)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*protected.*")));
        const QByteArray u = uri.toLatin1();
        // Minor version 9 makes no difference, because a module is protected for its whole major
        // version. A refused registration returns -1, an accepted one a type id of 0 or more.
        const int id = qmlRegisterType<QObject>(u.constData(), 1, 9, "LateAddition");
        QCOMPARE(id >= 0, open);
    }

    void anonymousTypesAreNotCreatable()
    {
        QQmlEngine engine;
        // QML meets objects such as these only as values, for example through Login.active and
        // Login.preferences, and cannot make its own.
        for (const char *type : {"LoginMethod", "User", "UserPreferences"}) {
            QString errors;
            std::unique_ptr<QObject> object(createQml(
                engine, QByteArray("import hollin.Mobile.ZelkoApp 1.0\n") + type + " {}\n", &errors));
            QVERIFY2(!object, type);
            QVERIFY2(errors.contains(QLatin1String("is not a type")), qPrintable(errors));
        }
        // Counter-check with the same import: a type that can be created works, so the errors
        // above are about the type names and not about the module.
        std::unique_ptr<QObject> filter(createQml(engine, "import hollin.Mobile.ZelkoApp 1.0\nKivoFilter {}\n"));
        QVERIFY(filter);
    }

    void frameworkComponents()
    {
        QQmlEngine engine;
        // Each engine needs this path to find the component files in the resources. The
        // application's own engine gets it in viewSetup(), which mainWindow() checks.
        engine.addImportPath(QStringLiteral("qrc:/mobilecomponents"));
        QString errors;
        std::unique_ptr<QObject> all(createQml(engine,
            "import QtQuick 2.15\nimport hollin.Mobile 1.7 as Tamo\n"
            "Item { Tamo.StackView {} Tamo.SwipeView {} Tamo.Label {} Tamo.SmartPage {} Tamo.UrlReceiver {} }\n", &errors));
        QVERIFY2(all, qPrintable(errors));
        // Code written for version 1.0 must go on working next to the newer types.
        std::unique_ptr<QObject> old(createQml(engine,
            "import QtQuick 2.15\nimport hollin.Mobile 1.0 as Tamo\nItem { Tamo.StackView {} Tamo.Button {} }\n", &errors));
        QVERIFY2(old, qPrintable(errors));
        // SwipeView exists under 1.7 above but must stay hidden from an import of 1.0, so the null
        // result is the wanted one.
        std::unique_ptr<QObject> tooNew(createQml(engine,
            "import QtQuick 2.15\nimport hollin.Mobile 1.0 as Tamo\nItem { Tamo.SwipeView {} }\n", &errors));
        QVERIFY(!tooNew);
    }

    void mainWindow()
    {
        QQuickView view;
        ZelkoApp::viewSetup(&view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.status(), QQuickView::Ready);
        // The window system confirms the maximized state some time after the window is shown,
        // hence the retries.
        QTRY_VERIFY(view.windowStates() & Qt::WindowMaximized);
        QVERIFY(!(view.flags() & Qt::MaximizeUsingFullscreenGeometryHint));
        QCOMPARE(view.color(), QColor(QStringLiteral("#EEEEEE")));
        QCOMPARE(view.resizeMode(), QQuickView::SizeRootObjectToView);

        // The engine's own manager, shared with the store and the update check, has no disk cache;
        // managers QML makes later come from the factory with a 300 MiB cache.
        QQmlEngine *engine = view.engine();
        QVERIFY(engine->networkAccessManager()->cache() == nullptr);
        QVERIFY(engine->networkAccessManagerFactory());
        // Made without a parent, so the pointer here is its only owner.
        std::unique_ptr<QNetworkAccessManager> later(engine->networkAccessManagerFactory()->create(nullptr));
        auto cache = qobject_cast<QNetworkDiskCache *>(later->cache());
        QVERIFY(cache);
        // 300 * 1024 * 1024 = 314572800 bytes.
        QCOMPARE(cache->maximumCacheSize(), qint64(314572800));
        // The controller base class of Qt is not a QObject, so qobject_cast is not possible here.
        auto incubation = dynamic_cast<Tamo::MobileComponents::IncubationController *>(engine->incubationController());
        QVERIFY(incubation);
        QCOMPARE(incubation->budget(), 5);
        QVERIFY(engine->importPathList().contains(QStringLiteral("qrc:/mobilecomponents")));

        QQuickItem *root = view.rootObject();
        QVERIFY(root);
        QCOMPARE(root->objectName(), QStringLiteral("root"));
        // Follows from SizeRootObjectToView: the view gives the root item its own width.
        QCOMPARE(root->width(), qreal(view.width()));
        // Found by objectName, as the login panel is below; renaming either in the QML files
        // breaks this test.
        auto stack = root->findChild<QObject *>(QStringLiteral("stackView"));
        QVERIFY(stack);
        // Only the first page is on the stack after the start.
        QCOMPARE(stack->property("depth").toInt(), 1);

        // The page area shows the root's colour over the window's own #EEEEEE (with the login
        // panel, open while nobody is logged in, put aside).
        auto panel = root->findChild<QObject *>(QStringLiteral("loginPopup"));
        QVERIFY(panel);
        panel->setProperty("hide", true);
        // A grab can be null while the window has nothing to show yet, so the colour is read only
        // after one has worked.
        QTRY_VERIFY(!view.grabWindow().isNull());
        // Takes a fresh picture on each call, which lets the retries below see the panel
        // disappear. The position comes from the size of the picture and not of the window, so it
        // is the middle at any pixel ratio: 1200 by 800 gives (600, 400).
        const auto centre = [&view] {
            const QImage shot = view.grabWindow();
            return shot.pixelColor(shot.width() / 2, shot.height() / 2);
        };
        QTRY_COMPARE(centre(), QColor(QStringLiteral("#F8F8F8")));
    }
};

// Follows the order of a real start: appInit() before the application object, because attributes
// and environment are read when that is built, then appSetup() and registerTypes(), and the tests
// last. The leftover file has to be there before any of it.
int main(int argc, char *argv[])
{
    // Something left in the external folder by an earlier run.
    QDir().mkpath(externalBeforeStart() + QStringLiteral("/old"));
    QFile leftover(externalBeforeStart() + QStringLiteral("/old/file.pdf"));
    // Without the planted file the check for an emptied folder would pass without proving
    // anything, so the run ends here with a code of its own.
    if (!leftover.open(QIODevice::WriteOnly))
        return 3;
    leftover.close();

    ZelkoApp::appInit();
    // A null handler brings back Qt's default output. It has to follow appInit(), or a handler
    // installed there would take over again.
    qInstallMessageHandler(nullptr); // this test shows its log output
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    TstStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
