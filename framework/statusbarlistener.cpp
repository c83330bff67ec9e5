/*
 * Only passes the parent on; the class itself emits no taps.
 */
#include "statusbarlistener.h"

namespace Tamo::MobileComponents {

StatusBarListener::StatusBarListener(QQuickItem *parent)
    : QQuickItem(parent)
{
}

} // namespace Tamo::MobileComponents
