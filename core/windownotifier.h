#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace ZelkoApp {

// Tells QML when an item has a window, so that a popup asked to open early opens once it can.
class WindowNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY windowChanged)
public:
    using QObject::QObject;

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *item);
    QQuickWindow *window() const { return m_target ? m_target->window() : nullptr; }

signals:
    void targetChanged();
    void windowChanged();

private:
    QPointer<QQuickItem> m_target;
};

} // namespace ZelkoApp
