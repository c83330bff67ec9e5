#pragma once

// Least stand-in until the native web-view item lands; inert on the desktop.

#include <QQuickItem>

namespace SimpleView {

class WebView : public QQuickItem
{
    Q_OBJECT
public:
    using QQuickItem::QQuickItem;
};

} // namespace SimpleView
