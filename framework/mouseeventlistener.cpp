/*
 * Watches mouse input by installing itself as an event filter on the application object while
 * active. Events aimed at windows update one stored position, and presses and releases are then
 * announced with it.
 */
#include "mouseeventlistener.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace Tamo::MobileComponents {

MouseEventListener::MouseEventListener(QObject *parent)
    : QObject(parent)
{
}

MouseEventListener::~MouseEventListener()
{
    // The application object may already be gone when a listener is destroyed late in shutdown.
    if (m_active && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void MouseEventListener::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged(active);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (active)
            app->installEventFilter(this);
        else
            app->removeEventFilter(this);
    }
}

// Qt's fuzzy comparison fails whenever one side is 0; there a tiny difference counts as equal.
static bool same(double a, double b)
{
    // Examples: 0 and 1e-13 count as equal, 0 and 0.5 do not.
    if (qFuzzyIsNull(a) || qFuzzyIsNull(b))
        return qAbs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}

void MouseEventListener::updatePosition(double x, double y)
{
    if (same(x, m_x) && same(y, m_y))
        return;
    // Both coordinates are stored before the signal, so a handler reading mouseX and mouseY sees a
    // matching pair.
    m_x = x;
    m_y = y;
    emit positionChanged(x, y);
}

bool MouseEventListener::eventFilter(QObject *watched, QEvent *event)
{
    // The application object sees each event once per receiver on its way up; only windows
    // receive the events the system delivered.
    if (!watched || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Local to the window that receives the event, not to the screen.
        updatePosition(mouse->localPos().x(), mouse->localPos().y());
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Comes first, so a press at a new place emits positionChanged() before pressed().
        updatePosition(mouse->localPos().x(), mouse->localPos().y());
        emit pressed(m_x, m_y);
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        updatePosition(mouse->localPos().x(), mouse->localPos().y());
        emit released(m_x, m_y);
        break;
    }
    default:
        break;
    }
    // Returning true here would swallow the event for its receiver.
    return false;
}

} // namespace Tamo::MobileComponents
