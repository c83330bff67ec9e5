#pragma once

#include <QObject>

namespace Tamo {

// Density-independent sizes for QML: values in design points become pixels of this screen.
class Units : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // value x 163/132 divided by the device pixel ratio, rounded; 0 for values of about 0.
    Q_INVOKABLE int dp(double value) const;
    // value divided by the device pixel ratio, rounded; 0 for values of about 0.
    Q_INVOKABLE int px(double value) const;
    // Physical dots per inch of the primary screen (0 without a screen).
    static double dpi();

    static int dp(double value, double ratio);
    static int px(double value, double ratio);
    static double devicePixelRatio();
};

} // namespace Tamo
