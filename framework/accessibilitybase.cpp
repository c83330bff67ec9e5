/*
 * Calls the virtual init() each time the application becomes active; the empty one here leaves the
 * members at their defaults.
 */
#include "accessibilitybase.h"

#include <QGuiApplication>

namespace Tamo::MobileComponents {

AccessibilityBase::AccessibilityBase(QObject *parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            init();
    });
}

void AccessibilityBase::init() {}

} // namespace Tamo::MobileComponents
