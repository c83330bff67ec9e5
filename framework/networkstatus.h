#pragma once

#include "apinetworkstatus.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QTimer;

namespace Tamo::MobileComponents {

class NetworkStatusSource;

// The application-wide online state: the system's view of the network until the reachability probe
// has a verdict, the probe's verdict from then on, with a manual override and a forced-offline switch
// for debugging.
class NetworkStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Type type READ type NOTIFY typeChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString identifier READ identifier NOTIFY identifierChanged)
    Q_PROPERTY(bool mobile READ mobile NOTIFY mobileChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(bool forceOffline READ forceOffline NOTIFY forceOfflineChanged)

public:
    enum Type { Unknown = 0, Mobile2G = 1, Mobile3G = 2, Mobile4G = 3, Bluetooth = 4, WLAN = 5, Ethernet = 6 };
    Q_ENUM(Type)

    explicit NetworkStatus(QObject *parent = nullptr);
    // Reads the system's state from source (taken over as a child) instead of Qt's manager.
    NetworkStatus(NetworkStatusSource *source, QObject *parent);
    ~NetworkStatus() override;

    // The most recently constructed one, while it lives.
    static NetworkStatus *instance();

    bool busy() const { return m_busy; }
    bool forceOffline() const { return m_forceOffline; }
    ApiNetworkStatus *apiNetworkStatus() const { return m_api; }
    NetworkStatusSource *source() const { return m_source; }

    static Type typeFromBearer(int bearerType);

    virtual Type type();
    virtual QString name();
    virtual QString identifier();
    virtual bool mobile();
    virtual bool online();
    Q_INVOKABLE virtual bool update();
    Q_INVOKABLE virtual bool check();
    Q_INVOKABLE virtual bool forceCheck();
    Q_INVOKABLE virtual void change(const QVariant &value);
    Q_INVOKABLE virtual bool isEnabled();
    Q_INVOKABLE virtual void enable();
    Q_INVOKABLE void toggleForceOffline();

protected slots:
    virtual void updateStatusSlot();

public:
    // Takes the bearer facts afresh; emitChanges says whether their change signals are emitted.
    virtual void updateStatus(bool emitChanges);
    void setBusy(bool busy);

signals:
    void busyChanged();
    void typeChanged(Tamo::MobileComponents::NetworkStatus::Type type);
    void nameChanged(const QString &name);
    void identifierChanged(const QString &identifier);
    void mobileChanged(bool mobile);
    void onlineChanged(bool online);
    void forceOfflineChanged();
    void finished();

private:
    void setUp();
    bool evaluate(bool force);

    bool m_busy = false;
    Type m_type = Unknown;
    QString m_name;
    QString m_identifier;
    bool m_mobile = false;
    bool m_cachedOnline = true;
    bool m_forceOffline = false;
    qint8 m_override = 0;
    NetworkStatusSource *m_source;
    QTimer *m_reevaluate;
    ApiNetworkStatus *m_api = nullptr;
};

} // namespace Tamo::MobileComponents
