#pragma once

// Least stand-in: online unless overridden, until the online-state classes land.

#include <QObject>
#include <QUrl>
#include <QVariant>

namespace Tamo::MobileComponents {

class ApiNetworkStatus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void setUrl(const QUrl &url) { m_url = url; }
    QUrl url() const { return m_url; }
    bool isKnown() const { return false; }

private:
    QUrl m_url;
};

class NetworkStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool forceOffline READ forceOffline NOTIFY forceOfflineChanged)
public:
    explicit NetworkStatus(QObject *parent = nullptr);
    ~NetworkStatus() override;
    static NetworkStatus *instance();

    bool busy() const { return false; }
    bool online() const { return !m_forceOffline && m_override >= 0; }
    bool forceOffline() const { return m_forceOffline; }
    ApiNetworkStatus *apiNetworkStatus() const { return m_api; }

    Q_INVOKABLE bool update() { return online(); }
    Q_INVOKABLE bool check() { return online(); }
    Q_INVOKABLE bool forceCheck() { return online(); }
    Q_INVOKABLE void change(const QVariant &value);
    Q_INVOKABLE void enable() { m_enabled = true; }
    Q_INVOKABLE bool isEnabled() { return m_enabled; }
    Q_INVOKABLE void toggleForceOffline();

signals:
    void busyChanged();
    void onlineChanged(bool online);
    void forceOfflineChanged();
    void finished();

private:
    ApiNetworkStatus *m_api;
    bool m_forceOffline = false;
    bool m_enabled = false;
    qint8 m_override = 0;
};

} // namespace Tamo::MobileComponents
