#pragma once

#include "localnotification.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QString>

class QTimer;

namespace Tamo::MobileComponents {

// The scheduler of local notifications. Without a notification centre on this platform it keeps
// the scheduled list, mirrors it into "storednotifications.dat" in the cache folder 5 s after the
// last change, and at start hands every stored entry that is still valid to schedule().
class LocalNotificationsBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Tamo::MobileComponents::LocalNotification *launchNotification READ launchNotification CONSTANT)

public:
    explicit LocalNotificationsBase(QObject *parent = nullptr);

    // Always null here: nothing launches the application from a notification.
    LocalNotification *launchNotification() const { return nullptr; }
    QString storePath() const { return m_storePath; }
    // The scheduled entries in their stored form, in scheduling order.
    QJsonArray notifications() const { return m_notifications; }

    Q_INVOKABLE void cancel(Tamo::MobileComponents::LocalNotification *notification);
    // New notifications that the caller owns.
    Q_INVOKABLE Tamo::MobileComponents::LocalNotification *create();
    Q_INVOKABLE Tamo::MobileComponents::LocalNotification *create(const QString &name, const QString &text,
                                                                  const QDateTime &date = QDateTime());

    void restoreNotifications();
    bool storeNotifications();

public slots:
    virtual void cancel(const QString &name);
    virtual void cancelAll();
    virtual void schedule(Tamo::MobileComponents::LocalNotification *notification);
    virtual Tamo::MobileComponents::LocalNotification *get(const QString &name);

signals:
    void notificationReceived(Tamo::MobileComponents::LocalNotification *notification);

private:
    void changed();

    QJsonArray m_notifications;
    QString m_storePath;
    QTimer *m_storeTimer;
};

} // namespace Tamo::MobileComponents
