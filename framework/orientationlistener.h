/*
 * Holds two orientations side by side, the device's and the screen's, and derives a landscape flag
 * from each. Both start at Qt::PrimaryOrientation and there is no setter here, so a subclass moves
 * them by writing the protected fields and emitting the matching signal.
 */
#pragma once

#include <QObject>

namespace Tamo::MobileComponents {

// The device's and the screen's orientation; nothing changes them on the desktop.
class OrientationListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Qt::ScreenOrientation orientation READ orientation NOTIFY orientationChanged)
    Q_PROPERTY(bool landscape READ landscape NOTIFY orientationChanged)
    Q_PROPERTY(Qt::ScreenOrientation screenOrientation READ screenOrientation NOTIFY screenOrientationChanged)
    Q_PROPERTY(bool screenLandscape READ screenLandscape NOTIFY screenOrientationChanged)
public:
    using QObject::QObject;

    Qt::ScreenOrientation orientation() const { return m_orientation; }
    bool landscape() const { return isLandscape(m_orientation); }
    Qt::ScreenOrientation screenOrientation() const { return m_screenOrientation; }
    bool screenLandscape() const { return isLandscape(m_screenOrientation); }

    // Portrait, inverted portrait and Qt::PrimaryOrientation all answer false, so both landscape
    // flags start as false.
    static bool isLandscape(Qt::ScreenOrientation o)
    {
        return o == Qt::LandscapeOrientation || o == Qt::InvertedLandscapeOrientation;
    }

signals:
    // Also the notifier for landscape, so one emission refreshes both properties. The field has to
    // be written first, or bindings read the old value.
    void orientationChanged(Qt::ScreenOrientation orientation);
    void screenOrientationChanged(Qt::ScreenOrientation screenOrientation);

protected:
    Qt::ScreenOrientation m_orientation = Qt::PrimaryOrientation;
    Qt::ScreenOrientation m_screenOrientation = Qt::PrimaryOrientation;
};

} // namespace Tamo::MobileComponents
