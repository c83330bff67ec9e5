/*
 * Spreads asynchronous QML creation over the event loop: a nonzero object count starts a slice,
 * and unfinished work posts the event for the next.
 */
#include "incubationcontroller.h"

#include <QCoreApplication>
#include <QEvent>

namespace Tamo::MobileComponents {

IncubationController::IncubationController(QObject *parent, int budgetMs)
    : QObject(parent)
    , m_budget(budgetMs)
{
}

void IncubationController::incubate()
{
    if (incubatingObjectCount() == 0)
        return;
    incubateFor(m_budget);
    // Posted, not looped, so that input and painting get a turn between slices.
    if (incubatingObjectCount() > 0)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(SliceEvent)));
}

bool IncubationController::event(QEvent *e)
{
    if (e->type() == QEvent::Type(SliceEvent)) {
        incubate();
        return true;
    }
    return QObject::event(e);
}

void IncubationController::incubatingObjectCountChanged(int count)
{
    if (count != 0)
        incubate();
    QQmlIncubationController::incubatingObjectCountChanged(count);
}

} // namespace Tamo::MobileComponents
