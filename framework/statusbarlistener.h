#pragma once

#include <QQuickItem>

namespace Tamo::MobileComponents {

// Reports taps on the system status bar; no desktop has one.
class StatusBarListener : public QQuickItem
{
    Q_OBJECT
public:
    explicit StatusBarListener(QQuickItem *parent = nullptr);

signals:
    void statusBarTapped();
};

} // namespace Tamo::MobileComponents
