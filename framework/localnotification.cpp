/*
 * Implements the notification record: setters that signal only real changes, a validity test, a
 * hash of the name, and conversion to and from JSON. The JSON form leaves out optional fields at
 * their defaults, and reading fills those defaults in again.
 */
#include "localnotification.h"

#include <QHash>

namespace Tamo::MobileComponents {

LocalNotification::LocalNotification(QObject *parent)
    : QObject(parent)
{
}

void LocalNotification::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void LocalNotification::setDate(const QDateTime &date)
{
    // QDateTime compares moments, not zones: 12:00 at UTC+2 equals 10:00 UTC, so such a change is
    // ignored and sends no signal.
    if (m_date == date)
        return;
    m_date = date;
    emit dateChanged();
}

void LocalNotification::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged();
}

void LocalNotification::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}

void LocalNotification::setBadge(int badge)
{
    if (m_badge == badge)
        return;
    m_badge = badge;
    emit badgeChanged();
}

void LocalNotification::setSound(const QString &sound)
{
    if (m_sound == sound)
        return;
    m_sound = sound;
    emit soundChanged();
}

void LocalNotification::setData(const QJsonObject &data)
{
    if (m_data == data)
        return;
    m_data = data;
    emit dataChanged();
}

bool LocalNotification::isValid() const
{
    // The title is not required. A date equal to the current millisecond still passes; one
    // millisecond earlier fails.
    return !m_name.isEmpty() && !m_text.isEmpty() && m_date.isValid()
        && m_date.toMSecsSinceEpoch() >= QDateTime::currentMSecsSinceEpoch();
}

uint LocalNotification::hash() const
{
    return hash(m_name);
}

uint LocalNotification::hash(const QString &name)
{
    // The fixed seed makes a name's hash independent of the random seed that QHash picks for each
    // process.
    return qHash(name, 1337);
}

void LocalNotification::kill()
{
    // Deferred to the event loop, so a QML handler running on this object can finish first.
    deleteLater();
}

void LocalNotification::populate(const QString &name, const QString &text, const QDateTime &date)
{
    // Assigned directly because the setters would emit; bindings on these properties are therefore
    // not refreshed.
    m_name = name;
    m_text = text;
    m_date = date;
    m_title.clear();
    m_badge = 0;
    m_sound.clear();
    m_data = QJsonObject();
}

QJsonObject LocalNotification::toJsonObject() const
{
    QJsonObject object{
        {QStringLiteral("name"), m_name},
        {QStringLiteral("date"), double(m_date.toMSecsSinceEpoch())},
        {QStringLiteral("text"), m_text},
    };
    if (!m_title.isEmpty())
        object.insert(QStringLiteral("title"), m_title);
    // Zero and negative badges are left out, so a badge of -1 comes back as 0.
    if (m_badge > 0)
        object.insert(QStringLiteral("badge"), m_badge);
    if (!m_sound.isEmpty())
        object.insert(QStringLiteral("sound"), m_sound);
    if (!m_data.isEmpty())
        object.insert(QStringLiteral("data"), m_data);
    return object;
}

LocalNotification *LocalNotification::fromJsonObject(const QJsonObject &object)
{
    auto *notification = new LocalNotification();
    notification->m_name = object.value(QStringLiteral("name")).toString();
    // Comes back in UTC whatever zone was stored: the moment is the same, but the displayed hour
    // can differ.
    notification->m_date = QDateTime::fromMSecsSinceEpoch(qint64(object.value(QStringLiteral("date")).toDouble(0)), Qt::UTC);
    notification->m_text = object.value(QStringLiteral("text")).toString();
    notification->m_title = object.value(QStringLiteral("title")).toString();
    notification->m_badge = object.value(QStringLiteral("badge")).toInt(0);
    notification->m_sound = object.value(QStringLiteral("sound")).toString();
    notification->m_data = object.value(QStringLiteral("data")).toObject();
    return notification;
}

} // namespace Tamo::MobileComponents
