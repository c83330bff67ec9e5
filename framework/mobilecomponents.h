#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <QtMessageHandler>

class QNetworkAccessManager;
class QQmlEngine;
class QQuickView;

namespace Tamo::MobileComponents {

class NetworkAccessManagerFactory;

// Registers the framework's QML modules and ensures the platform manager exists.
void registerTypes();
// Prepares the application's view; a null factory installs the framework's default one.
void setupView(QQuickView *view, NetworkAccessManagerFactory *factory);
// Before the application object exists.
void setupHighDpiScaling();
// Native start-up hooks of other platforms; nothing to do here.
void initQtAppDelegate();
void setupDBus();
void registerLaunchNotification();
// A handler that drops every message; a fatal message still aborts.
void silentMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Registers five styles of Qt Quick Controls 1's base style in "hollin.Mobile.PlatformStyle" 1.0,
// taken from the last folder of the engine's import path.
void registerPlatformStyles(QQmlEngine *engine);

struct PreConnectHost
{
    QString hostName;
    quint16 port = 0;
    int connections = 1;
    bool encrypted = false;
};
// Opens connections to the hosts ahead of the requests that will use them.
void preConnect(QNetworkAccessManager *manager, const QVector<PreConnectHost> &hosts);

struct CompositeType
{
    const char *name;
    int major;
    int minor;
};
// The framework's QML components, registered from "qrc:/mobilecomponents/<name>.qml".
extern const CompositeType compositeTypes[24];

} // namespace Tamo::MobileComponents
