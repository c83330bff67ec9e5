/*
 * Wires the framework into a Qt Quick application. registerTypes() publishes C++ singletons, C++
 * types and the QML components of compositeTypes under versioned module names, and closes each
 * module once it is complete. setupView() then equips a view's engine with an import path, a
 * network access manager factory and an incubation controller, and remembers the view for
 * mainView(). The remaining functions are separate start-up helpers for styles, early connections,
 * scaling and message output.
 */
#include "mobilecomponents.h"

#include "accessibilitybase.h"
#include "androidpermission.h"
#include "applicationinfo.h"
#include "datepickerbase.h"
#include "incubationcontroller.h"
#include "localnotificationsbase.h"
#include "messageboxbase.h"
#include "mobiletypes.h"
#include "mouseeventlistener.h"
#include "networkaccessmanagerfactory.h"
#include "networkstatus.h"
#include "orientationlistener.h"
#include "platformmanager.h"
#include "statusbarlistener.h"
#include "units.h"
#include "urlreceiverbase.h"
#include "utils.h"
#include "versionchecker.h"
#include "viewpointer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

#include <cstdlib>

namespace Tamo::MobileComponents {

// The numbers are the major and minor version that introduce a name: {"Label", 1, 1} is visible
// from "import hollin.Mobile 1.1" on. The bound is repeated in the header, and a row removed
// without lowering both would leave a null name for the registration loop. The header's extern
// declaration is also what gives this const array external linkage.
const CompositeType compositeTypes[24] = {
    {"BusyIndicator", 1, 0}, {"Label", 1, 1}, {"NumberAnimation", 1, 0}, {"OpacityAnimator", 1, 6},
    {"ScaleAnimator", 1, 6}, {"XAnimator", 1, 6}, {"YAnimator", 1, 6}, {"ScrollView", 1, 0},
    {"ActionBar", 1, 0}, {"MaterialArea", 1, 0}, {"Image", 1, 2}, {"SmartImage", 1, 2},
    {"AbstractPage", 1, 3}, {"SimplePage", 1, 3}, {"SmartPage", 1, 3}, {"StackView", 1, 3},
    {"VideoPlayer", 1, 4}, {"SwipeView", 1, 7}, {"StackView", 1, 0}, {"Button", 1, 0},
    {"RoundButton", 1, 0}, {"SimpleButton", 1, 0}, {"TextField", 1, 0}, {"PopupArrowRect", 1, 0},
};

// Does not own the view; mainView() returns null before setMainView() and again once the view is
// destroyed.
static QPointer<QQuickView> s_view;

QQuickView *mainView() { return s_view.data(); }
void setMainView(QQuickView *view) { s_view = view; }

template<typename T>
static QObject *perEngine(QQmlEngine *, QJSEngine *)
{
    // The engine takes ownership of what a singleton provider returns, so each engine gets its own
    // T and deletes it.
    return new T();
}

static QObject *platformProvider(QQmlEngine *, QJSEngine *)
{
    PlatformManager::ensureInstance();
    QObject *platform = PlatformManager::instance();
    // The platform manager is shared by the whole process. Without this the engine would own it
    // like the perEngine() objects and delete it on destruction, leaving other users with a
    // dangling pointer.
    QQmlEngine::setObjectOwnership(platform, QQmlEngine::CppOwnership);
    return platform;
}

void registerTypes()
{
    const char *info = "hollin.Mobile.ApplicationInfo";
    qmlRegisterSingletonType<Tamo::ApplicationInfo>(info, 1, 0, "ApplicationInfo", perEngine<Tamo::ApplicationInfo>);
    qmlRegisterSingletonType<Tamo::Units>(info, 1, 0, "Units", perEngine<Tamo::Units>);
    // Protection makes Qt refuse later registrations into this major version, so it has to follow
    // the module's last registration.
    qmlProtectModule(info, 1);

    qmlRegisterSingletonType<PlatformManager>("hollin.Mobile.Platform", 1, 0, "Platform", platformProvider);
    qmlProtectModule("hollin.Mobile.Platform", 1);

    qmlRegisterSingletonType<AccessibilityBase>("hollin.Mobile.Accessibility", 1, 0, "Accessibility",
                                                perEngine<AccessibilityBase>);
    qmlProtectModule("hollin.Mobile.Accessibility", 1);

    const char *uri = "hollin.Mobile";
    qmlRegisterSingletonType<Tamo::Utils>(uri, 1, 0, "Utils", perEngine<Tamo::Utils>);
    qmlRegisterType<MessageBoxBase>(uri, 1, 0, "MessageBox");
    qmlRegisterType<DatePickerBase>(uri, 1, 4, "DatePicker");
    qmlRegisterType<StatusBarListener>(uri, 1, 1, "StatusBarListener");
    qmlRegisterType<OrientationListener>(uri, 1, 1, "OrientationListener");
    qmlRegisterType<NetworkStatus>(uri, 1, 2, "NetworkStatus");
    qmlRegisterType<UrlReceiverBase>(uri, 1, 3, "UrlReceiver");
    qmlRegisterType<VersionChecker>(uri, 1, 5, "VersionChecker");
    qmlRegisterType<MouseEventListener>(uri, 1, 5, "MouseEventListener");
    qmlRegisterType<LocalNotificationsBase>(uri, 1, 6, "LocalNotifications");
    qmlRegisterType<AndroidPermission>(uri, 1, 7, "AndroidPermission");
    // QML can read the enum values, such as ViewTransition.Slide, but cannot create an object of
    // this type.
    qmlRegisterUncreatableType<ViewTransitionEnum>(uri, 1, 0, "ViewTransition", QString());

    for (const CompositeType &type : compositeTypes) {
        const QUrl url(QStringLiteral("qrc:/mobilecomponents/%1.qml").arg(QLatin1String(type.name)));
        if (url.isRelative()) {
            qWarning("qmlRegisterType requires absolute URLs.");
            continue;
        }
        qmlRegisterType(url, uri, type.major, type.minor, type.name);
    }
    qmlProtectModule(uri, 1);

    PlatformManager::ensureInstance();
}

void setupView(QQuickView *view, NetworkAccessManagerFactory *factory)
{
    setMainView(view);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlEngine *engine = view->engine();
    engine->addImportPath(QStringLiteral("qrc:/mobilecomponents"));
    // The default limit is 300 MiB (300 * 1024 * 1024 bytes). The engine does not take ownership
    // of the factory, so one passed in must outlive the engine.
    if (!factory)
        factory = new NetworkAccessManagerFactory(314572800);
    engine->setNetworkAccessManagerFactory(factory);
    engine->setIncubationController(new IncubationController(view, 5));
    // Qt.quit() in QML merely emits this signal; without the connection the application would keep
    // running.
    QObject::connect(engine, &QQmlEngine::quit, &QCoreApplication::quit);
    view->setFlag(Qt::MaximizeUsingFullscreenGeometryHint, true);
}

void registerPlatformStyles(QQmlEngine *engine)
{
    const QStringList paths = engine->importPathList();
    if (paths.isEmpty())
        return;
    // addImportPath() puts new folders in front, so the folder added by setupView() does not
    // change which one is last. A last folder of "/opt/qml" gives
    // "/opt/qml/QtQuick/Controls/Styles/Base/TextFieldStyle.qml".
    const QString base = paths.last() + QStringLiteral("/QtQuick/Controls/Styles/Base/");
    const char *uri = "hollin.Mobile.PlatformStyle";
    for (const char *name : {"TextFieldStyle", "TextAreaStyle", "CheckBoxStyle", "RadioButtonStyle", "ComboBoxStyle"}) {
        const QString path = base + QLatin1String(name) + QStringLiteral(".qml");
        // A leading slash means a plain file path, which needs the file scheme to be absolute.
        // Something like "qrc:/qml/..." already parses as an absolute URL, while "qml/..." stays
        // relative and is skipped below.
        const QUrl url = path.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(path) : QUrl(path);
        if (url.isRelative()) {
            qWarning("qmlRegisterType requires absolute URLs.");
            continue;
        }
        qmlRegisterType(url, uri, 1, 0, name);
    }
    qmlProtectModule(uri, 1);
}

void preConnect(QNetworkAccessManager *manager, const QVector<PreConnectHost> &hosts)
{
    for (const PreConnectHost &host : hosts) {
        // One call per wanted connection: 2 opens two to the same host, and 0 or less opens none.
        for (int i = 0; i < host.connections; ++i) {
            if (host.encrypted)
                manager->connectToHostEncrypted(host.hostName, host.port, QSslConfiguration::defaultConfiguration());
            else
                manager->connectToHost(host.hostName, host.port);
        }
    }
}

void setupHighDpiScaling()
{
    // Qt reads both settings while the application object is constructed, so setting them later
    // has no effect. qputenv() also replaces a scale factor the user has set in the environment.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    qputenv("QT_SCALE_FACTOR", "2");
}

void initQtAppDelegate() {}
void setupDBus() {}
void registerLaunchNotification() {}

void silentMessageOutput(QtMsgType type, const QMessageLogContext &, const QString &)
{
    // The text is dropped here too, so a fatal message ends the process without printing its
    // reason.
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace Tamo::MobileComponents
