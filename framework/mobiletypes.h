#pragma once

// The view-transition enum for QML.

#include <QObject>

class ViewTransitionEnum
{
    Q_GADGET
public:
    enum ViewTransition { Default = 0, Slide = 1, Fade = 2, Overlay = 3 };
    Q_ENUM(ViewTransition)
};
