#pragma once

#include <QtGlobal>
#include <QtMessageHandler>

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

struct CompositeType
{
    const char *name;
    int major;
    int minor;
};
// The framework's QML components, registered from "qrc:/mobilecomponents/<name>.qml".
extern const CompositeType compositeTypes[24];

} // namespace Tamo::MobileComponents
