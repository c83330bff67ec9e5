/*
 * Brings the application up in steps that main() calls in a fixed order: appInit() before the
 * application object exists, then appSetup(), prepareFileStore(), registerTypes() and viewSetup().
 * registerTypes() creates the long-lived objects and stores them in s_objects, from where the QML
 * singleton providers and viewSetup() take them. The window's source is loaded near the end, when
 * the types it may import are registered and the network access manager has been handed out.
 */
#include "startup.h"

#include "annotationlogin.h"
#include "applicationsettings.h"
#include "desktopintegration.h"
#include "deploymentsettings.h"
#include "errorhandler.h"
#include "filestorekeys.h"
#include "kivomanager.h"
#include "kivomodels.h"
#include "kivowebview.h"
#include "login.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "oauthlogin.h"
#include "paths.h"
#include "platformtools/platformtools.h"
#include "printmanager.h"
#include "remotesettings.h"
#include "secureio.h"
#include "simplenet.h"
#include "simpleview/webview.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QScreen>
#include <QtWebEngine/qtwebengineglobal.h>

namespace ZelkoApp {

namespace {

// Filled by registerTypes(). The providers read it when QML first asks for a singleton, so the
// objects must stay alive as long as a QML engine may use them.
ProcessObjects s_objects;

// Records the object in order of creation and returns it, so one expression can create, record and
// assign.
template<typename T>
T *keep(T *object)
{
    s_objects.creationOrder.append(object);
    return object;
}

// Providers hand out the objects made at start-up; the program keeps ownership of them.
template<typename T, T *ProcessObjects::*member>
QObject *provider(QQmlEngine *, QJSEngine *)
{
    // The member is a template argument, so each singleton gets a plain function of its own, as
    // the QML registration expects. Without the explicit C++ ownership the engine would delete the
    // object when it is destroyed itself.
    QObject *object = s_objects.*member;
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

// Protecting a module blocks later registrations under the same URI and major version. The default
// therefore suits modules with a single type; one with several types has to be protected after its
// last registration, as registerTypes() does for the larger modules.
template<typename T, T *ProcessObjects::*member>
void registerSingleton(const char *uri, const char *name, bool protect = true)
{
    qmlRegisterSingletonType<T>(uri, 1, 0, name, provider<T, member>);
    if (protect)
        qmlProtectModule(uri, 1);
}

} // namespace

// Read-only access: callers can use the objects but not replace the pointers.
const ProcessObjects &processObjects() { return s_objects; }

// ANSI terminal sequences; fatal messages get bold as well as red. No reset sequence is included,
// so whoever prints one has to end the colouring.
QString getColorFromType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("\x1b[37m");
    case QtWarningMsg: return QStringLiteral("\x1b[33m");
    case QtCriticalMsg: return QStringLiteral("\x1b[31m");
    case QtFatalMsg: return QStringLiteral("\x1b[1m\x1b[31m");
    case QtInfoMsg: return QStringLiteral("\x1b[32m");
    }
    return {};
}

QString getKeyFromType(QtMsgType) { return {}; }

// Drops the message. Once installed, it silences the qWarning() and qInfo() lines of the whole
// process; a fatal message still ends the program, because Qt aborts after the handler returns.
void customOutput(QtMsgType, const QMessageLogContext &, const QString &) {}

void installCustomMessageHandler()
{
    // BRISA_LOG=1 keeps Qt's own handler, for diagnosing a run; the product stays silent.
    if (qEnvironmentVariableIntValue("BRISA_LOG") != 1)
        qInstallMessageHandler(customOutput);
    // The banner goes through the handler chosen above, so it appears only with BRISA_LOG=1.
    const QString line = QStringLiteral("-*").repeated(62);
    qWarning("%s", qPrintable(line));
    qWarning("-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-* This is a Release Build "
             "-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-*-");
    qWarning("%s", qPrintable(line));
}

void appInit()
{
    // Everything in this function has to happen before QGuiApplication is constructed, which is
    // when Qt reads the scaling variables and the OpenGL attributes.
    Tamo::MobileComponents::setupHighDpiScaling();
    // Overwrites a value inherited from the user's environment.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_GLYPH_CACHE_WORKAROUND", "1");
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    // The web engine shares OpenGL contexts with Qt Quick; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    installCustomMessageHandler();
}

void appSetup(QGuiApplication *)
{
    QtWebEngine::initialize();
    // Qt derives its standard application data and cache locations from the organisation and
    // application names, so they are set before the first use of Paths below.
    QCoreApplication::setOrganizationName(QStringLiteral("Zelko"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Brisa"));
    QCoreApplication::setApplicationName(QStringLiteral("brisa"));
    // The style has to be chosen before QML that imports Qt Quick Controls is loaded, which
    // happens in viewSetup().
    QQuickStyle::setStyle(QStringLiteral("Material"));
    for (const char *face : {":/fonts/VANTAHINT.TTF", ":/fonts/VANTAHINT-BOLD.TTF", ":/fonts/VANTAHINT-BOLDITALIC.TTF",
                             ":/fonts/VANTAHINT-ITALIC.TTF"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(face));
    // The family comes from the faces loaded above; the two -1 arguments leave size and weight at
    // Qt's defaults.
    QGuiApplication::setFont(QFont(QStringLiteral("VantaHint"), -1, -1, false));
    Paths::ensurePaths();
    Tamo::MobileComponents::registerTypes();
    Tamo::MobileComponents::initQtAppDelegate();
}

bool prepareFileStore(QString *error)
{
    const DeploymentSettings &deployment = DeploymentSettings::current();
    // A pair is made only when neither file is configured. With just one of them set, the settings
    // stay as they are.
    if (deployment.publicKeyFile.isEmpty() && deployment.privateKeyFile.isEmpty()) {
        // Works on a copy, so a failure leaves the current settings unchanged; setCurrent()
        // publishes both file names together.
        DeploymentSettings withOwnPair = deployment;
        QString fault;
        if (!FileStoreKeys::ensureOwnPair(Paths::data(), &withOwnPair.publicKeyFile, &withOwnPair.privateKeyFile,
                                          &fault)) {
            if (error)
                *error = QStringLiteral("file store keys: %1").arg(fault);
            return false;
        }
        DeploymentSettings::setCurrent(withOwnPair);
    }
    // The state files: the session and the download-status table in the data folder, and in each
    // user's folder the offline cache and the usage files.
    const QDir data(Paths::data());
    QStringList stateFiles{data.filePath(QStringLiteral("autologin.dat")), data.filePath(QStringLiteral("downloadStatus.dat"))};
    // Takes the folder's name from Paths::kivo() instead of repeating it here. The loop skips that
    // folder because it does not belong to a user.
    const QString products = QFileInfo(Paths::kivo(QString())).dir().dirName();
    // Leaving out symlinks keeps the clean-up from following a link out of the data folder.
    for (const QString &user : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (user == products)
            continue;
        const QDir folder(data.filePath(user));
        // Named explicitly because a first save that was interrupted leaves a temporary file but
        // no .dat file, and the listing below finds only existing ones.
        stateFiles << folder.filePath(QStringLiteral("userOfflineKivo_new.dat"));
        for (const QString &name : folder.entryList({QStringLiteral("*.dat")}, QDir::Files))
            stateFiles << folder.filePath(name);
    }
    // The offline cache is listed twice when it exists, once by name and once by the pattern.
    stateFiles.removeDuplicates();
    // Runs before registerTypes() creates the login and manager objects, so it cannot take the
    // temporary file of a save they start.
    for (const QString &file : qAsConst(stateFiles))
        SecureIO::removeLeftovers(file);
    return true;
}

// Objects come first and registrations second. Within the first part the order follows the
// dependencies: the settings precede the objects that take their URL or pointer, and the login
// precedes its OAuth part.
void registerTypes()
{
    ProcessObjects &o = s_objects;
    o.errorHandler = keep(new ErrorHandler());
    // Can precede the settings because its constructor does not touch them; they are looked up
    // when a request is built.
    o.remoteSettings = keep(new RemoteSettings());
    o.settings = keep(new ApplicationSettings());
    o.backButton = keep(new BackButton());
    o.networkStatus = keep(new Tamo::MobileComponents::NetworkStatus());
    o.networkStatus->apiNetworkStatus()->setUrl(o.settings->ssoUrl());
    o.login = keep(new Login());
    o.oauthLogin = keep(new OAuthLogin(o.login));
    o.oauthLogin->setPath(Paths::data(QStringLiteral("autologin.dat")));
    o.oauthLogin->setStatus(o.networkStatus);
    o.login->setActive(o.oauthLogin);
    // aboutToQuit is emitted when the event loop ends, while the application object still exists.
    // With the OAuth login as context object, the connection disappears if that object is
    // destroyed first.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, o.oauthLogin,
                     [login = o.oauthLogin] { login->finishSessionWork(OAuthLogin::SessionWorkAtQuit); });
    o.printmanager = keep(new Printmanager::PrintmanagerBase());
    // The network access manager follows in viewSetup(), because it belongs to the view's QML
    // engine, which does not exist yet.
    o.kivoManager = keep(new KivoManager(nullptr, o.settings, o.networkStatus));

    qRegisterMetaType<KivoModel::KivoRoles>("KivoModel::KivoRoles");

    const char *app = "hollin.Mobile.ZelkoApp";
    // Registered directly and not through registerSingleton(), which would protect the module
    // before the types below could join it.
    qmlRegisterSingletonType<Login>(app, 1, 0, "Login", provider<Login, &ProcessObjects::login>);
    qmlRegisterType<Kivo>(app, 1, 0, "Kivo");
    qmlRegisterType<KivoModel>(app, 1, 0, "KivoModel");
    qmlRegisterType<KivoFilter>(app, 1, 0, "KivoFilter");
    qmlRegisterType<AnnotationLogin>(app, 1, 0, "AnnotationLogin");
    qmlRegisterType<WindowNotifier>(app, 1, 0, "WindowNotifier");
    qmlRegisterType<KivoWebView>(app, 1, 0, "KivoWebView");
    // Anonymous types can serve as property types in QML but cannot be created there by name.
    qmlRegisterAnonymousType<LoginMethod>("", 1);
    qmlRegisterAnonymousType<User>("", 1);
    qmlRegisterAnonymousType<UserPreferences>("", 1);
    qmlProtectModule(app, 1);

    const char *tools = "hollin.Mobile.PlatformTools";
    qmlRegisterSingletonType<PlatformTools::Keyboard>(tools, 1, 0, "Keyboard", PlatformTools::keyboardProvider);
    qmlRegisterSingletonType<PlatformTools::SystemProxy>(tools, 1, 0, "SystemProxy", PlatformTools::systemProxyProvider);
    qmlRegisterSingletonType<PlatformTools::StatusBar>(tools, 1, 0, "StatusBar", PlatformTools::statusBarProvider);
    qmlRegisterType<PlatformTools::SafeArea>(tools, 1, 0, "SafeArea");
    qmlRegisterType<PlatformTools::DocumentController>(tools, 1, 0, "DocumentController");
    // Has to come before the instance() call on the next line.
    PlatformTools::createSingletons();
    PlatformTools::SystemProxy::instance()->setUrl(o.settings->ssoUrl());

    registerSingleton<RemoteSettings, &ProcessObjects::remoteSettings>("hollin.Mobile.RemoteSettings", "RemoteSettings");
    registerSingleton<Tamo::MobileComponents::NetworkStatus, &ProcessObjects::networkStatus>(
        "hollin.Mobile.NetworkStatus", "NetworkStatus");
    registerSingleton<BackButton, &ProcessObjects::backButton>("hollin.Mobile.BackButton", "BackButton");
    registerSingleton<KivoManager, &ProcessObjects::kivoManager>("hollin.Mobile.KivoManager", "KivoManager");
    registerSingleton<ApplicationSettings, &ProcessObjects::settings>("hollin.Mobile.ApplicationSettings",
                                                                      "ApplicationSettings");
    registerSingleton<Printmanager::PrintmanagerBase, &ProcessObjects::printmanager>("hollin.Mobile.Printmanager",
                                                                                     "Printmanager");
    registerSingleton<ErrorHandler, &ProcessObjects::errorHandler>("hollin.Mobile.ErrorHandler", "ErrorHandler");

    SimpleNet::registerTypes();

    qmlRegisterType<SimpleView::WebView>("hollin.Mobile.SimpleView", 1, 0, "WebView");
    qmlProtectModule("hollin.Mobile.SimpleView", 1);
}

void viewSetup(QQuickView *view)
{
    // Taken before any factory is installed: this plain manager has no disk cache.
    QNetworkAccessManager *network = view->engine()->networkAccessManager();
    // The checks let a view be set up even when registerTypes() has not run.
    if (s_objects.kivoManager)
        s_objects.kivoManager->createNetworkManager(network);
    // Until this call RemoteSettings::reload() returns false, so it has to precede setSource(),
    // during which QML can already call reload().
    if (s_objects.remoteSettings)
        s_objects.remoteSettings->setNetwork(network);

    Tamo::MobileComponents::setupView(view, new NetworkAccessManagerFactory(314572800));
    view->setFlag(Qt::MaximizeUsingFullscreenGeometryHint, false);
    view->setColor(QColor(QStringLiteral("#EEEEEE")));
    // Loading from the resources creates the QML objects within this call, so registrations and
    // network setup must be complete by now.
    view->setSource(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    // Without a window manager (a bare X server) nothing acts on "maximised": start at the size of
    // the screen's work area, which a window manager then maximises as usual.
    if (QScreen *screen = view->screen())
        view->setGeometry(screen->availableGeometry());
    // Shown last, with source, colour and geometry already set. From then on, main() ends the run
    // when the window becomes invisible.
    view->showMaximized();
}

} // namespace ZelkoApp
