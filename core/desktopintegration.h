#pragma once

// Least stand-ins for the desktop integration classes until they land.

#include "networkaccessmanagerfactory.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

class BackButton : public QObject
{
    Q_OBJECT
public:
    explicit BackButton(QObject *parent = nullptr)
        : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
signals:
    void pressed();
};

namespace ZelkoApp {

class WindowNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QQuickWindow *window READ window NOTIFY windowChanged)
public:
    using QObject::QObject;
    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *item)
    {
        if (m_target == item)
            return;
        m_target = item;
        emit targetChanged();
        emit windowChanged();
    }
    QQuickWindow *window() const { return m_target ? m_target->window() : nullptr; }
signals:
    void targetChanged();
    void windowChanged();

private:
    QPointer<QQuickItem> m_target;
};

class NetworkAccessManagerFactory : public Tamo::MobileComponents::NetworkAccessManagerFactory
{
public:
    using Tamo::MobileComponents::NetworkAccessManagerFactory::NetworkAccessManagerFactory;
};

class MenuBar : public QObject
{
    Q_OBJECT
public:
    MenuBar()
    {
        connect(this, &MenuBar::initLater, this, &QObject::deleteLater, Qt::QueuedConnection);
    }
signals:
    void initLater();
};

} // namespace ZelkoApp
