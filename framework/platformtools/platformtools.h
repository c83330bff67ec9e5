#pragma once

// The platform tools: QML-facing wrappers of platform services, inert on the desktop.

#include "documentcontroller.h"
#include "keyboard.h"
#include "nativecompression.h"
#include "safearea.h"
#include "statusbar.h"
#include "systemproxy.h"

class QQmlEngine;
class QJSEngine;

namespace PlatformTools {

// Registers the module "hollin.Mobile.PlatformTools" 1.0 (left open for further registrations).
void registerTypes();

// Makes the keyboard, system-proxy and status-bar singletons, in this order, without parent, and
// keeps them for the providers. Objects that already exist are kept.
void createSingletons();

// QML singleton providers: the kept object, made on first use when none exists. The program keeps
// ownership, so no QML engine deletes them.
QObject *keyboardProvider(QQmlEngine *engine, QJSEngine *scriptEngine);
QObject *systemProxyProvider(QQmlEngine *engine, QJSEngine *scriptEngine);
QObject *statusBarProvider(QQmlEngine *engine, QJSEngine *scriptEngine);

} // namespace PlatformTools
