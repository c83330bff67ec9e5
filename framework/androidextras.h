#pragma once

namespace Tamo::MobileComponents {

// Facts of an Android device; fixed values elsewhere.
class AndroidExtras
{
public:
    static double dpi() { return 0; }
    static bool isRtl() { return false; }
    static int sdkVersion() { return 0; }
};

} // namespace Tamo::MobileComponents
