/*
 * Follows one item's window: a new target first drops the old connections, then both signals make
 * bindings read again.
 */
#include "windownotifier.h"

namespace ZelkoApp {

void WindowNotifier::setTarget(QQuickItem *item)
{
    if (m_target == item)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = item;
    if (item)
        connect(item, &QQuickItem::windowChanged, this, &WindowNotifier::windowChanged);
    emit targetChanged();
    emit windowChanged();
}

} // namespace ZelkoApp
