/*
 * Base behaviour of a viewer item that opens nothing: its part in the item life cycle is to call
 * init() on completion when autoinit is set.
 */
#include "documentcontroller.h"

namespace PlatformTools {

DocumentController::DocumentController(QQuickItem *parent)
    : QQuickItem(parent)
{
}

DocumentController::~DocumentController() = default;

void DocumentController::setAutoinit(bool autoinit)
{
    if (m_autoinit == autoinit)
        return;
    m_autoinit = autoinit;
    emit autoinitChanged();
}

bool DocumentController::openDocument(const QString &) { return false; }

void DocumentController::init() {}

void DocumentController::componentComplete()
{
    // QQuickItem does its own completion work here, so this call has to stay and comes before
    // init().
    QQuickItem::componentComplete();
    if (m_autoinit)
        init();
}

} // namespace PlatformTools
