/*
 * Keeps a status bar's theme and visibility and makes the newest object available through
 * instance(). Each setter ignores an equal value and passes a new one to its hook, which stores it
 * and decides by its answer whether the signal goes out.
 */
#include "statusbar.h"

namespace PlatformTools {

static StatusBar *s_statusBar = nullptr;

StatusBar::StatusBar(QObject *parent)
    : QObject(parent)
{
    s_statusBar = this;
}

StatusBar::~StatusBar()
{
    if (s_statusBar == this)
        s_statusBar = nullptr;
}

StatusBar *StatusBar::instance() { return s_statusBar; }

void StatusBar::setTheme(Theme theme)
{
    if (m_theme == theme)
        return;
    // The hook does the storing, so the field is already new when the signal is emitted; on false
    // nothing is announced.
    if (onThemeChanged(theme))
        emit themeChanged();
}

void StatusBar::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    if (onVisibleChanged(visible))
        emit visibleChanged();
}

void StatusBar::init() {}

bool StatusBar::update() { return true; }

void StatusBar::classBegin() {}

void StatusBar::componentComplete() { init(); }

bool StatusBar::onThemeChanged(Theme theme)
{
    m_theme = theme;
    return true;
}

bool StatusBar::onVisibleChanged(bool visible)
{
    m_visible = visible;
    return true;
}

} // namespace PlatformTools
