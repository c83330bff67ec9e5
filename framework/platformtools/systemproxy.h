#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QUrl>

class QNetworkConfigurationManager;
class QTimer;

namespace PlatformTools {

// The system's proxy for a URL, installed as the application proxy while it is valid and active.
// The lookup finds nothing on the desktop; reload() still reports every call with reloaded().
class SystemProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)
    Q_PROPERTY(bool installed READ installed NOTIFY installedChanged)
    Q_PROPERTY(bool autoreload READ autoreload WRITE setAutoreload NOTIFY autoreloadChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
public:
    explicit SystemProxy(QObject *parent = nullptr);
    ~SystemProxy() override;

    static SystemProxy *instance();
    // The platform lookup of the instance for url; false without instance.
    static bool init(const QUrl &url);

    bool busy() const { return m_busy; }
    bool valid() const { return m_valid; }
    bool installed() const { return m_installed; }
    bool autoreload() const { return m_autoreload; }
    bool active() const { return m_active; }
    QUrl url() const { return m_url; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QNetworkProxy::ProxyType type() const { return m_type; }

    void setAutoreload(bool autoreload);
    void setActive(bool active);
    void setUrl(const QUrl &url);

    // For platform code.
    virtual QNetworkProxy proxy() const;
    void setBusy(bool busy);
    void setValid(bool valid);
    void setInstalled(bool installed);
    void setHost(const QString &host);
    void setPort(quint16 port);
    void setType(QNetworkProxy::ProxyType type);
    void reset();

    Q_INVOKABLE virtual bool reload();
    // The platform lookup of the proxy for url; fills host, port and type and calls onProxyChanged().
    Q_INVOKABLE virtual bool reload(const QUrl &url);

signals:
    void busyChanged();
    void validChanged();
    void installedChanged();
    void autoreloadChanged();
    void activeChanged();
    void urlChanged();
    void hostChanged();
    void portChanged();
    void typeChanged();
    void networkConfigurationChanged();
    void reloaded();

protected:
    virtual void onValidChanged();
    virtual void onAutoreloadChanged();
    virtual void onActiveChanged();
    virtual void onUrlChanged();
    virtual void onProxyChanged();
protected slots:
    virtual void onNetworkConfigurationChanged();

private:
    bool m_busy = false;
    bool m_valid = false;
    bool m_installed = false;
    QString m_host;
    quint16 m_port = 0;
    QNetworkProxy::ProxyType m_type = QNetworkProxy::NoProxy;
    bool m_autoreload = false;
    bool m_active = true;
    QUrl m_url;
    QNetworkProxy m_savedProxy;
    QNetworkConfigurationManager *m_manager;
    QTimer *m_reloadTimer;
};

} // namespace PlatformTools
