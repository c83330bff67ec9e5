/*
 * Stores four insets and tells listeners when one of them, or a sum built from them, changes. On
 * completion the object calls reload() once, then again each time the status bar's visibility
 * changes.
 */
#include "safearea.h"

#include "statusbar.h"

namespace PlatformTools {

SafeArea::SafeArea(QObject *parent)
    : QObject(parent)
{
    // The sums have no field of their own, so their signals are chained to those of their parts;
    // without this, bindings on horizontal would stay stale.
    connect(this, &SafeArea::leftChanged, this, &SafeArea::horizontalChanged);
    connect(this, &SafeArea::rightChanged, this, &SafeArea::horizontalChanged);
    connect(this, &SafeArea::topChanged, this, &SafeArea::verticalChanged);
    connect(this, &SafeArea::bottomChanged, this, &SafeArea::verticalChanged);
}

SafeArea::~SafeArea() = default;

void SafeArea::setLeft(int value)
{
    if (m_left == value)
        return;
    m_left = value;
    emit leftChanged();
}

void SafeArea::setTop(int value)
{
    if (m_top == value)
        return;
    m_top = value;
    emit topChanged();
}

void SafeArea::setRight(int value)
{
    if (m_right == value)
        return;
    m_right = value;
    emit rightChanged();
}

void SafeArea::setBottom(int value)
{
    if (m_bottom == value)
        return;
    m_bottom = value;
    emit bottomChanged();
}

void SafeArea::classBegin() {}

void SafeArea::componentComplete()
{
    reload();
    // The status bar is looked up only here, so one created later is not followed. The receiver is
    // this object, so Qt drops the connection when it is destroyed.
    if (StatusBar *bar = StatusBar::instance())
        connect(bar, &StatusBar::visibleChanged, this, &SafeArea::reload);
}

void SafeArea::reload() {}

} // namespace PlatformTools
