#include "intentfilter.h"

namespace Tamo::MobileComponents {

IntentFilter *IntentFilter::instance()
{
    // Made on first use, lives until the process ends.
    static IntentFilter *filter = new IntentFilter();
    return filter;
}

} // namespace Tamo::MobileComponents
