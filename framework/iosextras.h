#pragma once

namespace Tamo::MobileComponents {

// Facts of an iOS device; fixed values elsewhere.
class IosExtras
{
public:
    static double scale() { return 1.0; }
    static bool isRtl() { return false; }
    static bool isIPad() { return false; }
};

} // namespace Tamo::MobileComponents
