#include "platformtools.h"

#include <QQmlEngine>

namespace PlatformTools {

static Keyboard *s_keyboard = nullptr;
static SystemProxy *s_systemProxy = nullptr;
static StatusBar *s_statusBar = nullptr;

SystemProxy *SystemProxy::instance() { return s_systemProxy; }

void SystemProxy::setAutoreload(bool on)
{
    if (m_autoreload == on)
        return;
    m_autoreload = on;
    emit autoreloadChanged();
    if (on)
        reload();
}

void SystemProxy::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
}

void StatusBar::setTheme(Theme theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    emit themeChanged();
}

void StatusBar::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

template<typename T>
static QObject *provide(T *&slot)
{
    if (!slot)
        slot = new T();
    QQmlEngine::setObjectOwnership(slot, QQmlEngine::CppOwnership);
    return slot;
}

void createSingletons()
{
    provide(s_keyboard);
    provide(s_systemProxy);
    provide(s_statusBar);
}

QObject *keyboardProvider(QQmlEngine *, QJSEngine *) { return provide(s_keyboard); }
QObject *systemProxyProvider(QQmlEngine *, QJSEngine *) { return provide(s_systemProxy); }
QObject *statusBarProvider(QQmlEngine *, QJSEngine *) { return provide(s_statusBar); }

} // namespace PlatformTools
