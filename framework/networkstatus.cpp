#include "networkstatus.h"

namespace Tamo::MobileComponents {

static NetworkStatus *s_networkStatus = nullptr;

NetworkStatus::NetworkStatus(QObject *parent)
    : QObject(parent)
    , m_api(new ApiNetworkStatus(this))
{
    s_networkStatus = this;
}

NetworkStatus::~NetworkStatus()
{
    if (s_networkStatus == this)
        s_networkStatus = nullptr;
}

NetworkStatus *NetworkStatus::instance() { return s_networkStatus; }

void NetworkStatus::change(const QVariant &value)
{
    if (value.userType() == QMetaType::Bool) {
        m_override = value.toBool() ? 1 : -1;
        emit onlineChanged(value.toBool());
        return;
    }
    m_override = 0;
    emit onlineChanged(online());
}

void NetworkStatus::toggleForceOffline()
{
    m_forceOffline = !m_forceOffline;
    emit forceOfflineChanged();
}

} // namespace Tamo::MobileComponents
