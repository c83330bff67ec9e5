#pragma once

// Least stand-in: always online until the online-state classes land.

#include <QObject>
#include <QUrl>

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
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
public:
    explicit NetworkStatus(QObject *parent = nullptr);
    ~NetworkStatus() override;
    static NetworkStatus *instance();

    bool online() const { return true; }
    ApiNetworkStatus *apiNetworkStatus() const { return m_api; }

    Q_INVOKABLE bool update() { return true; }
    Q_INVOKABLE bool check() { return true; }
    Q_INVOKABLE bool forceCheck() { return true; }
    Q_INVOKABLE void enable() {}
    Q_INVOKABLE bool isEnabled() { return false; }

signals:
    void onlineChanged(bool online);

private:
    ApiNetworkStatus *m_api;
};

} // namespace Tamo::MobileComponents
