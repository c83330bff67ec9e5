/*
 * Answers questions about the system's network state by passing them to a
 * QNetworkConfigurationManager, and relays that manager's signals as its own. Added, removed and
 * changed configurations are folded into one signal. A subclass built through the NoManager
 * constructor has no manager, so the getters here fall back to offline, BearerUnknown and empty
 * strings unless it overrides them.
 */
#include "networkstatussource.h"

#include <QNetworkConfigurationManager>

namespace Tamo::MobileComponents {

NetworkStatusSource::NetworkStatusSource(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkConfigurationManager(this))
{
    connect(m_manager, &QNetworkConfigurationManager::onlineStateChanged, this,
            &NetworkStatusSource::onlineStateChanged);
    // A Qt connection may drop trailing arguments, so the configuration concerned is not passed on
    // and a listener has to read the getters again.
    connect(m_manager, &QNetworkConfigurationManager::configurationAdded, this,
            &NetworkStatusSource::configurationsChanged);
    connect(m_manager, &QNetworkConfigurationManager::configurationRemoved, this,
            &NetworkStatusSource::configurationsChanged);
    connect(m_manager, &QNetworkConfigurationManager::configurationChanged, this,
            &NetworkStatusSource::configurationsChanged);
}

NetworkStatusSource::NetworkStatusSource(NoManager, QObject *parent)
    : QObject(parent)
{
}

NetworkStatusSource::~NetworkStatusSource() = default;

bool NetworkStatusSource::isOnline() const
{
    return m_manager && m_manager->isOnline();
}

QNetworkConfiguration::BearerType NetworkStatusSource::bearerType() const
{
    return m_manager ? m_manager->defaultConfiguration().bearerType() : QNetworkConfiguration::BearerUnknown;
}

QString NetworkStatusSource::name() const
{
    return m_manager ? m_manager->defaultConfiguration().name() : QString();
}

QString NetworkStatusSource::identifier() const
{
    return m_manager ? m_manager->defaultConfiguration().identifier() : QString();
}

} // namespace Tamo::MobileComponents
