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

} // namespace Tamo::MobileComponents
