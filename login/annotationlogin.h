#pragma once

// Least stand-in until the annotation login lands: its interface, inert.

#include <QObject>
#include <QQmlParserStatus>
#include <QString>

namespace ZelkoApp {

class AnnotationLogin : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString kivoId READ kivoId WRITE setKivoId NOTIFY kivoIdChanged)
    Q_PROPERTY(QObject *status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString version READ version NOTIFY dataChanged)
    Q_PROPERTY(QString serviceId READ serviceId NOTIFY dataChanged)
public:
    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override {}

    bool busy() const { return false; }
    bool loaded() const { return false; }
    bool active() const { return m_active; }
    void setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        emit activeChanged();
    }
    QString kivoId() const { return m_kivoId; }
    void setKivoId(const QString &kivoId)
    {
        if (m_kivoId == kivoId)
            return;
        m_kivoId = kivoId;
        emit kivoIdChanged();
    }
    QObject *status() const { return m_status; }
    void setStatus(QObject *status)
    {
        if (m_status == status)
            return;
        m_status = status;
        emit statusChanged();
    }
    QString version() const { return {}; }
    QString serviceId() const { return {}; }

    Q_INVOKABLE bool load() { return false; }
    Q_INVOKABLE bool login() { return false; }

signals:
    void busyChanged();
    void loadedChanged();
    void activeChanged();
    void kivoIdChanged();
    void statusChanged();
    void success(const QString &userSso, const QString &userId);
    void error(const QString &code, const QString &message);
    void dataChanged();
    void corrupt();

private:
    bool m_active = true;
    QString m_kivoId;
    QObject *m_status = nullptr;
};

} // namespace ZelkoApp
