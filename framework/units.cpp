/*
 * Converts sizes by two scale rules, both divided by the device pixel ratio and rounded to int.
 */
#include "units.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace Tamo {

static bool aboutZero(double value) { return std::fabs(value) <= 1e-12; }

int Units::dp(double value, double ratio)
{
    if (aboutZero(value))
        return 0;
    // 100 at ratio 2 gives 100 x 1.2348 / 2 = 61.74, so 62.
    return qRound(value * (163.0 / 132.0) / ratio);
}

int Units::px(double value, double ratio)
{
    if (aboutZero(value))
        return 0;
    return qRound(value / ratio);
}

double Units::devicePixelRatio()
{
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The fallback of 1 keeps the divisor above zero.
    return ratio > 0 ? ratio : 1.0;
}

int Units::dp(double value) const { return dp(value, devicePixelRatio()); }
int Units::px(double value) const { return px(value, devicePixelRatio()); }

double Units::dpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->physicalDotsPerInch() : 0.0;
}

} // namespace Tamo
