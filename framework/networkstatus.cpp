/*
 * Combines the system's view of the network, taken from NetworkStatusSource, with the verdict of
 * ApiNetworkStatus into one online state. Online queries go through evaluate(), which ranks the
 * debugging switches above both. Bearer facts are kept separately: configuration changes pass
 * through a timer to updateStatusSlot(), which compares them with the stored values, signals the
 * differences and asks for a new verdict.
 */
#include "networkstatus.h"

#include "networkstatussource.h"

#include <QNetworkConfiguration>
#include <QTimer>

namespace Tamo::MobileComponents {

static NetworkStatus *s_networkStatus = nullptr;

NetworkStatus::NetworkStatus(QObject *parent)
    : NetworkStatus(nullptr, parent)
{
}

NetworkStatus::NetworkStatus(NetworkStatusSource *source, QObject *parent)
    : QObject(parent)
    , m_source(source ? source : new NetworkStatusSource(this))
    , m_reevaluate(new QTimer(this))
{
    m_source->setParent(this);
    s_networkStatus = this;
    setUp();
}

NetworkStatus::~NetworkStatus()
{
    // An older object that dies must not unregister a newer one.
    if (s_networkStatus == this)
        s_networkStatus = nullptr;
}

NetworkStatus *NetworkStatus::instance() { return s_networkStatus; }

void NetworkStatus::setUp()
{
    qRegisterMetaType<Type>("Tamo::MobileComponents::NetworkStatus::Type");
    // Changes at 0, 100 and 150 ms give a single timeout at about 350 ms, 200 ms after the last
    // one.
    m_reevaluate->setSingleShot(true);
    m_reevaluate->setInterval(200);
    connect(m_reevaluate, &QTimer::timeout, this, &NetworkStatus::updateStatusSlot, Qt::QueuedConnection);

    connect(m_source, &NetworkStatusSource::onlineStateChanged, this, [this](bool isOnline) {
        forceCheck();
        emit onlineChanged(isOnline);
    });

    m_api = new ApiNetworkStatus(this);
    connect(m_api, &ApiNetworkStatus::finished, this, &NetworkStatus::finished);
    connect(m_api, &ApiNetworkStatus::busyChanged, this, &NetworkStatus::setBusy);
    // Goes through online() instead of passing on the probe's result, so the override and forced
    // offline still win.
    connect(m_api, &ApiNetworkStatus::isOnlineChanged, this, [this] { emit onlineChanged(online()); });

    // Fills the stored values silently as a baseline for later comparisons. It runs during
    // construction, so a subclass's overrides of type(), name() and the like are not called here.
    updateStatus(false);

    // A burst of changes restarts the timer each time and so gives one re-evaluation.
    connect(m_source, &NetworkStatusSource::configurationsChanged, m_reevaluate,
            static_cast<void (QTimer::*)()>(&QTimer::start), Qt::QueuedConnection);
}

NetworkStatus::Type NetworkStatus::typeFromBearer(int bearerType)
{
    switch (bearerType) {
    case QNetworkConfiguration::BearerEthernet: return Ethernet;
    case QNetworkConfiguration::BearerWLAN: return WLAN;
    case QNetworkConfiguration::Bearer2G: return Mobile2G;
    case QNetworkConfiguration::BearerBluetooth: return Bluetooth;
    case QNetworkConfiguration::Bearer3G: return Mobile3G;
    case QNetworkConfiguration::Bearer4G: return Mobile4G;
    default: return Unknown;
    }
}

// Asks the source each time; m_type holds the value from the last updateStatus() and serves to
// detect changes.
NetworkStatus::Type NetworkStatus::type() { return typeFromBearer(m_source->bearerType()); }

QString NetworkStatus::name() { return m_source->name(); }

QString NetworkStatus::identifier() { return m_source->identifier(); }

bool NetworkStatus::mobile()
{
    const Type t = type();
    return t == Mobile2G || t == Mobile3G || t == Mobile4G;
}

bool NetworkStatus::online() { return check(); }

// The first rule that applies decides: forced offline, the override, a known probe verdict, then
// the source. With the source offline and the verdict Online the result is true. The two early
// returns leave m_cachedOnline untouched.
bool NetworkStatus::evaluate(bool force)
{
    if (m_forceOffline)
        return false;
    if (m_override != 0)
        return m_override > 0;
    m_cachedOnline = m_source->isOnline();
    // m_api is still null until setUp() has created it.
    if (!m_api)
        return m_cachedOnline;
    const ApiNetworkStatus::Status verdict = force ? m_api->check() : m_api->isOnline(false);
    if (verdict == ApiNetworkStatus::Unknown)
        return m_cachedOnline;
    m_cachedOnline = verdict == ApiNetworkStatus::Online;
    return m_cachedOnline;
}

bool NetworkStatus::check() { return evaluate(false); }

bool NetworkStatus::forceCheck() { return evaluate(true); }

bool NetworkStatus::update()
{
    // Saved first because check() overwrites m_cachedOnline.
    const bool before = m_cachedOnline;
    const bool result = check();
    if (result != before)
        emit onlineChanged(m_cachedOnline);
    return m_cachedOnline;
}

void NetworkStatus::change(const QVariant &value)
{
    // Only a genuine bool sets the override: change(false) stores -1, while change("false") or
    // change(undefined) clears it and returns to the measured state.
    if (value.userType() == QMetaType::Bool) {
        const bool on = value.toBool();
        m_override = on ? 1 : -1;
        emit onlineChanged(on);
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

bool NetworkStatus::isEnabled() { return m_api && m_api->enabled(); }

void NetworkStatus::enable()
{
    if (m_api)
        m_api->setEnabled(true);
}

void NetworkStatus::updateStatus(bool emitChanges)
{
    const Type oldType = m_type;
    const QString oldName = m_name;
    const QString oldIdentifier = m_identifier;
    const bool oldMobile = m_mobile;

    // All four values are stored before any signal goes out, so no handler sees a mixture of old
    // and new.
    m_type = type();
    m_name = name();
    m_identifier = identifier();
    m_mobile = mobile();

    if (emitChanges) {
        if (m_type != oldType)
            emit typeChanged(m_type);
        if (m_name != oldName)
            emit nameChanged(m_name);
        if (m_identifier != oldIdentifier)
            emit identifierChanged(m_identifier);
        if (m_mobile != oldMobile)
            emit mobileChanged(m_mobile);
    }
    // Type Unknown also gets the longer timeout of 30.
    if (m_api)
        m_api->setTimeout(m_type == WLAN || m_type == Ethernet ? 5 : 30);
}

void NetworkStatus::updateStatusSlot()
{
    // This order lets the probe have the timeout for the new bearer before the forced check
    // begins.
    updateStatus(true);
    forceCheck();
}

void NetworkStatus::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

} // namespace Tamo::MobileComponents
