#pragma once

// Least stand-in until the native product web-view item lands; inert on the desktop.

#include <QQuickItem>

namespace ZelkoApp {

class KivoWebView : public QQuickItem
{
    Q_OBJECT
public:
    using QQuickItem::QQuickItem;
};

} // namespace ZelkoApp
