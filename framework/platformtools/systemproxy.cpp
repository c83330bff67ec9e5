/*
 * Keeps the proxy found for one URL and puts it in place as Qt's application-wide proxy. A network
 * change, a new URL or switching autoreload on leads to reload(), which asks the overridable
 * lookup reload(url). A lookup that has filled host, port and type reports through
 * onProxyChanged(), which decides validity; a change of validity or of the active flag then leads
 * to onActiveChanged(), where the application proxy is swapped. Setters store the value and emit
 * before they call a hook, so slots already see the new value.
 */
#include "systemproxy.h"

#include <QNetworkConfigurationManager>
#include <QTimer>

namespace PlatformTools {

static SystemProxy *s_systemProxy = nullptr;

SystemProxy::SystemProxy(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkConfigurationManager(this))
    , m_reloadTimer(new QTimer(this))
{
    s_systemProxy = this;
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(200);
    // A burst of configuration changes gives one reload, 200 ms after the last.
    const auto restart = static_cast<void (QTimer::*)()>(&QTimer::start);
    // Starting a running timer begins its interval anew: changes at 0, 100 and 150 ms give one
    // timeout at 350 ms. The cast picks the start() without arguments from its overloads.
    connect(m_manager, &QNetworkConfigurationManager::configurationAdded, m_reloadTimer, restart, Qt::QueuedConnection);
    connect(m_manager, &QNetworkConfigurationManager::configurationRemoved, m_reloadTimer, restart, Qt::QueuedConnection);
    connect(m_manager, &QNetworkConfigurationManager::configurationChanged, m_reloadTimer, restart, Qt::QueuedConnection);
    connect(m_reloadTimer, &QTimer::timeout, this, &SystemProxy::onNetworkConfigurationChanged, Qt::QueuedConnection);
}

SystemProxy::~SystemProxy()
{
    // A later instance may have taken the pointer over, so only the current holder clears it.
    if (s_systemProxy == this)
        s_systemProxy = nullptr;
}

SystemProxy *SystemProxy::instance() { return s_systemProxy; }

bool SystemProxy::init(const QUrl &url)
{
    return s_systemProxy && s_systemProxy->reload(url);
}

void SystemProxy::setAutoreload(bool autoreload)
{
    if (m_autoreload == autoreload)
        return;
    m_autoreload = autoreload;
    emit autoreloadChanged();
    onAutoreloadChanged();
}

void SystemProxy::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    onActiveChanged();
}

void SystemProxy::setUrl(const QUrl &url)
{
    if (m_url == url)
        return;
    m_url = url;
    emit urlChanged();
    onUrlChanged();
}

QNetworkProxy SystemProxy::proxy() const
{
    return QNetworkProxy(m_type, m_host, m_port);
}

void SystemProxy::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SystemProxy::setValid(bool valid)
{
    if (m_valid == valid)
        return;
    m_valid = valid;
    emit validChanged();
    onValidChanged();
}

void SystemProxy::setInstalled(bool installed)
{
    if (m_installed == installed)
        return;
    m_installed = installed;
    emit installedChanged();
}

void SystemProxy::setHost(const QString &host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit hostChanged();
}

void SystemProxy::setPort(quint16 port)
{
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

void SystemProxy::setType(QNetworkProxy::ProxyType type)
{
    if (m_type == type)
        return;
    m_type = type;
    emit typeChanged();
}

void SystemProxy::reset()
{
    setHost(QString());
    setPort(0);
}

bool SystemProxy::reload()
{
    if (!m_active || !m_url.isValid()) {
        emit reloaded();
        return false;
    }
    const bool result = reload(m_url);
    emit reloaded();
    return result;
}

bool SystemProxy::reload(const QUrl &)
{
    return false;
}

void SystemProxy::onValidChanged() { onActiveChanged(); }

void SystemProxy::onAutoreloadChanged()
{
    if (m_autoreload)
        reload();
}

void SystemProxy::onActiveChanged()
{
    if (m_active && m_valid) {
        // Save on the first installation only: a second pass while installed would save our own
        // proxy and lose the one to restore.
        if (!m_installed)
            m_savedProxy = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(proxy());
        setInstalled(true);
    } else if (!m_active && m_installed) {
        QNetworkProxy::setApplicationProxy(m_savedProxy);
        setInstalled(false);
    }
}

void SystemProxy::onUrlChanged()
{
    if (m_autoreload)
        reload();
}

void SystemProxy::onProxyChanged()
{
    // Host "p", port 8080 and type HttpProxy are valid; the same with port 0 is not.
    setValid(!m_host.isEmpty() && m_port != 0 && m_type != QNetworkProxy::NoProxy);
}

void SystemProxy::onNetworkConfigurationChanged()
{
    // The reload goes first, so a lookup that finishes at once has its result in place when the
    // signal goes out.
    if (m_autoreload)
        reload();
    emit networkConfigurationChanged();
}

} // namespace PlatformTools
