#pragma once

// Framework types that have no file of their own yet, and the view-transition enum for QML.

#include <QObject>

namespace Tamo {

class Utils : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Tamo

namespace Tamo::MobileComponents {

class LocalNotificationsBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

} // namespace Tamo::MobileComponents

class ViewTransitionEnum
{
    Q_GADGET
public:
    enum ViewTransition { Default = 0, Slide = 1, Fade = 2, Overlay = 3 };
    Q_ENUM(ViewTransition)
};
