#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace Tamo::MobileComponents {

// One named local notification: when, what it says, badge, sound and a JSON payload.
class LocalNotification : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QDateTime date READ date WRITE setDate NOTIFY dateChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int badge READ badge WRITE setBadge NOTIFY badgeChanged)
    Q_PROPERTY(QString sound READ sound WRITE setSound NOTIFY soundChanged)
    Q_PROPERTY(QJsonObject data READ data WRITE setData NOTIFY dataChanged)

public:
    explicit LocalNotification(QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString text() const { return m_text; }
    void setText(const QString &text);
    int badge() const { return m_badge; }
    void setBadge(int badge);
    QString sound() const { return m_sound; }
    void setSound(const QString &sound);
    QJsonObject data() const { return m_data; }
    void setData(const QJsonObject &data);

    // Name and text set, date valid and not in the past.
    Q_INVOKABLE bool isValid() const;
    Q_INVOKABLE uint hash() const;
    static uint hash(const QString &name);
    Q_INVOKABLE void kill();

    // Sets name, text and date and resets the rest, without signals.
    void populate(const QString &name, const QString &text, const QDateTime &date);

    // "name", "date" (ms since the epoch), "text"; "title", "badge", "sound", "data" only when set.
    QJsonObject toJsonObject() const;
    // A new notification without parent; missing keys give the defaults (the epoch for the date).
    static LocalNotification *fromJsonObject(const QJsonObject &object);

signals:
    void nameChanged();
    void dateChanged();
    void titleChanged();
    void textChanged();
    void badgeChanged();
    void soundChanged();
    void dataChanged();

private:
    QString m_name;
    QDateTime m_date;
    QString m_title;
    QString m_text;
    int m_badge = 0;
    QString m_sound;
    QJsonObject m_data;
};

} // namespace Tamo::MobileComponents
