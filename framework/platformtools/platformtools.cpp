/*
 * Registers the QML module and keeps one Keyboard, one SystemProxy and one StatusBar for it.
 * createSingletons() and the QML providers all go through kept(), so whichever asks first makes
 * the object and the rest receive the same one.
 */
#include "platformtools.h"

#include <QPointer>
#include <QQmlEngine>

namespace PlatformTools {

namespace {

QPointer<Keyboard> s_keyboard;
QPointer<SystemProxy> s_systemProxy;
QPointer<StatusBar> s_statusBar;

template<typename T>
T *kept(QPointer<T> &slot)
{
    // A QPointer becomes null when its object is deleted, so the next call makes a new object
    // instead of returning a dangling pointer.
    if (!slot)
        slot = new T();
    QQmlEngine::setObjectOwnership(slot.data(), QQmlEngine::CppOwnership);
    return slot.data();
}

} // namespace

void registerTypes()
{
    const char *uri = "hollin.Mobile.PlatformTools";
    qmlRegisterSingletonType<Keyboard>(uri, 1, 0, "Keyboard", keyboardProvider);
    qmlRegisterSingletonType<SystemProxy>(uri, 1, 0, "SystemProxy", systemProxyProvider);
    qmlRegisterSingletonType<StatusBar>(uri, 1, 0, "StatusBar", statusBarProvider);
    qmlRegisterType<SafeArea>(uri, 1, 0, "SafeArea");
    qmlRegisterType<DocumentController>(uri, 1, 0, "DocumentController");
}

void createSingletons()
{
    kept(s_keyboard);
    kept(s_systemProxy);
    kept(s_statusBar);
}

QObject *keyboardProvider(QQmlEngine *, QJSEngine *) { return kept(s_keyboard); }
QObject *systemProxyProvider(QQmlEngine *, QJSEngine *) { return kept(s_systemProxy); }
QObject *statusBarProvider(QQmlEngine *, QJSEngine *) { return kept(s_statusBar); }

} // namespace PlatformTools
