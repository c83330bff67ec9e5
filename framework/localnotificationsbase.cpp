/*
 * Keeps the scheduled notifications as a JSON array, with the name as key, and mirrors it to a
 * file. schedule() and the cancel calls edit the array and restart a timer, whose timeout writes
 * the whole list. The stored list is merged in once the event loop runs, by which time other code
 * may already have scheduled entries.
 */
#include "localnotificationsbase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml>

namespace Tamo::MobileComponents {

namespace {

QString storeLocation()
{
    // Without a cache folder there is no store (never a file at the root).
    const QString folder = QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/storednotifications.dat");
}

// The file holds the list as Qt 5's binary JSON, compressed with qCompress.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QByteArray encode(const QJsonArray &list)
{
    return qCompress(QJsonDocument(list).toBinaryData());
}

QJsonArray decode(const QByteArray &data)
{
    // Data that cannot be unpacked or parsed ends as an empty array, so a damaged file restores
    // nothing.
    return QJsonDocument::fromBinaryData(qUncompress(data)).array();
}
QT_WARNING_POP

} // namespace

LocalNotificationsBase::LocalNotificationsBase(QObject *parent)
    : QObject(parent)
    , m_storePath(storeLocation())
    , m_storeTimer(new QTimer(this))
{
    m_storeTimer->setSingleShot(true);
    // Each change restarts the countdown: changes at 0 s and 3 s give a single write at 8 s.
    m_storeTimer->setInterval(5000);
    connect(m_storeTimer, &QTimer::timeout, this, &LocalNotificationsBase::storeNotifications);
    qmlRegisterAnonymousType<LocalNotification>("hollin.Mobile", 1);
    // Deferred because schedule() is virtual: called from this constructor, it would not reach a
    // subclass override.
    QTimer::singleShot(0, this, &LocalNotificationsBase::restoreNotifications);
}

void LocalNotificationsBase::changed()
{
    m_storeTimer->start();
}

void LocalNotificationsBase::schedule(LocalNotification *notification)
{
    if (!notification)
        return;
    const QDateTime date = notification->date();
    if (!date.isValid()) {
        qWarning("Cannot schedule notification with invalid date");
        return;
    }
    // A date equal to the current millisecond is accepted, matching LocalNotification::isValid().
    if (date.toMSecsSinceEpoch() < QDateTime::currentMSecsSinceEpoch()) {
        qWarning("Cannot schedule a notification in the past");
        return;
    }
    const QJsonObject stored = notification->toJsonObject();
    const QString name = notification->name();
    int index = 0;
    for (; index < m_notifications.size(); ++index) {
        if (m_notifications.at(index).toObject().value(QStringLiteral("name")).toString() == name)
            break;
    }
    // A known name keeps its place: scheduling "b" again in a, b, c replaces the second entry,
    // while a new name goes to the end.
    if (index < m_notifications.size())
        m_notifications.replace(index, stored);
    else
        m_notifications.append(stored);
    changed();
}

void LocalNotificationsBase::cancel(LocalNotification *notification)
{
    if (!notification)
        return;
    if (notification->name().isEmpty()) {
        qWarning("Cannot cancel notification without name");
        return;
    }
    // Calls the virtual overload, so an override of cancel by name also handles this form.
    cancel(notification->name());
}

void LocalNotificationsBase::cancel(const QString &name)
{
    // Runs backwards because removeAt() shifts later entries down; going forwards would skip the
    // one after each removal.
    for (int i = m_notifications.size() - 1; i >= 0; --i) {
        if (m_notifications.at(i).toObject().value(QStringLiteral("name")).toString() == name)
            m_notifications.removeAt(i);
    }
    changed();
}

void LocalNotificationsBase::cancelAll()
{
    m_notifications = QJsonArray();
    changed();
}

LocalNotification *LocalNotificationsBase::create()
{
    auto *notification = new LocalNotification();
    // The object has no parent, so the QML engine may collect it once no script refers to it; C++
    // code must not hold the pointer for long.
    QQmlEngine::setObjectOwnership(notification, QQmlEngine::JavaScriptOwnership);
    return notification;
}

LocalNotification *LocalNotificationsBase::create(const QString &name, const QString &text, const QDateTime &date)
{
    LocalNotification *notification = create();
    // Sends no signals, and with the default argument the date is invalid, which schedule()
    // refuses until one is set.
    notification->populate(name, text, date);
    return notification;
}

LocalNotification *LocalNotificationsBase::get(const QString &)
{
    return nullptr;
}

void LocalNotificationsBase::restoreNotifications()
{
    QFile file(m_storePath);
    // Also the normal path on a first start, when no file exists yet; the list in memory is left
    // alone.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Failed to open stored notifications file for reading");
        return;
    }
    const QJsonArray stored = decode(file.readAll());
    file.close();

    // Taken before the loop, which appends to the same list.
    const bool hadEntries = !m_notifications.isEmpty();
    bool dropped = false;
    for (const QJsonValue &value : stored) {
        // A value that is not an object becomes an empty one, has no name, and is dropped as
        // invalid below.
        const QJsonObject object = value.toObject();
        LocalNotification *notification = LocalNotification::fromJsonObject(object);
        const QString name = notification->name();
        bool listed = false;
        for (const QJsonValue &entry : qAsConst(m_notifications))
            listed = listed || entry.toObject().value(QStringLiteral("name")).toString() == name;
        // An entry scheduled since the start, or an earlier one of the file, keeps its name.
        if (notification->isValid() && !listed) {
            // Appended here because an override of schedule() need not touch the list; the base
            // version finds the name and replaces the entry in place.
            m_notifications.append(object);
            schedule(notification);
        } else {
            dropped = true;
        }
        // Deleted straight after scheduling, so an override of schedule() must copy what it needs
        // and not keep the pointer.
        delete notification;
    }
    // Written at once when the list differs from the file. With "a" already scheduled and a file
    // holding a and b, the old "a" is dropped, "b" is added, and the merged pair is saved.
    if (dropped || hadEntries)
        storeNotifications();
}

bool LocalNotificationsBase::storeNotifications()
{
    // This write covers all changes so far, so a pending timed one is no longer needed.
    m_storeTimer->stop();
    const QFileInfo info(m_storePath);
    // QSaveFile does not create folders, and the cache folder may not exist yet.
    QDir().mkpath(info.absolutePath());
    // Written aside and renamed over the old file, which a failed write leaves as it was.
    QSaveFile file(m_storePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("Failed to open stored notifications file for writing");
        return false;
    }
    const QByteArray data = encode(m_notifications);
    if (file.write(data) != data.size() || !file.commit()) {
        // The list in memory stays complete, but the timer is stopped, so the next attempt comes
        // with the next change or a direct call.
        qWarning("Failed to write notifications to file");
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace Tamo::MobileComponents
