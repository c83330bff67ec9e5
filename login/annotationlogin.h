#pragma once

// Least stand-in until the annotation login lands.

#include <QQuickItem>

namespace ZelkoApp {

class AnnotationLogin : public QQuickItem
{
    Q_OBJECT
public:
    using QQuickItem::QQuickItem;
};

} // namespace ZelkoApp
