/*
 * Holds the state of one sign-in method and announces its changes. A setter returns early on an
 * equal value, which keeps handlers that write back from looping; otherwise it stores, emits, and
 * in four cases then calls an on...Changed() hook. Of these hooks only onStatusChanged() acts
 * here: it retries a cached sign-in. Failures go through onError(), which records them before
 * reporting.
 */
#include "loginmethod.h"

#include "networkstatus.h"

#include <QDebug>
#include <QNetworkAccessManager>

namespace ZelkoApp {

LoginMethod::LoginMethod(QObject *parent)
    : QObject(parent)
{
}

LoginMethod::~LoginMethod() = default;

void LoginMethod::setInitialized(bool initialized)
{
    if (m_initialized == initialized)
        return;
    m_initialized = initialized;
    emit initializedChanged();
}

void LoginMethod::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void LoginMethod::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void LoginMethod::setState(LoginState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void LoginMethod::setError(int error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void LoginMethod::setErrorCode(int code)
{
    if (m_errorCode == code)
        return;
    m_errorCode = code;
    emit errorCodeChanged();
}

void LoginMethod::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    onActiveChanged();
}

void LoginMethod::setPath(const QString &path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
    onPathChanged();
}

void LoginMethod::setStatus(Tamo::MobileComponents::NetworkStatus *status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
    // Refreshed before the hook runs, so onStatusChanged() finds both members matching; a null
    // status clears this one too.
    m_apiNetworkStatus = status ? status->apiNetworkStatus() : nullptr;
    onStatusChanged();
}

void LoginMethod::setNetwork(QNetworkAccessManager *network)
{
    if (m_network == network)
        return;
    m_network = network;
    emit networkChanged();
    onNetworkChanged();
}

void LoginMethod::setUser(User *user)
{
    if (m_user == user)
        return;
    // Cuts every connection from the old user to this object, so it can no longer trigger anything
    // here.
    if (m_user)
        disconnect(m_user, nullptr, this, nullptr);
    m_user = user;
    emit userChanged();
}

void LoginMethod::setPreferences(UserPreferences *preferences)
{
    if (m_preferences == preferences)
        return;
    if (m_preferences)
        disconnect(m_preferences, nullptr, this, nullptr);
    m_preferences = preferences;
    emit preferencesChanged();
}

void LoginMethod::setCredentials(const QVariantMap &credentials)
{
    // Maps are compared by content, so an equal copy emits nothing.
    if (m_credentials == credentials)
        return;
    m_credentials = credentials;
    emit credentialsChanged();
}

void LoginMethod::init()
{
    setInitialized(true);
}

void LoginMethod::activate()
{
    setActive(true);
}

void LoginMethod::deactivate()
{
    setActive(false);
}

// Busy counts as not signed in, even in state Cached. The answer can therefore change with
// busyChanged() as well as with stateChanged().
bool LoginMethod::isLoggedIn() const
{
    return !m_busy && (m_state == Cached || m_state == Validated);
}

// The default actions refuse: they return false and leave state and errors untouched.
bool LoginMethod::login(const QVariantMap &) { return false; }
bool LoginMethod::logout() { return false; }
void LoginMethod::update() {}
bool LoginMethod::loadUser() { return false; }
bool LoginMethod::saveUser() { return false; }
bool LoginMethod::clearUser() { return false; }
void LoginMethod::requestZelkoRuntimeAccessToken() {}
void LoginMethod::onActiveChanged() {}
void LoginMethod::onPathChanged() {}

// A sign-in known only from the cache is tried again with empty credentials as soon as an online
// status is set.
void LoginMethod::onStatusChanged()
{
    if (isOnline() && m_state == Cached)
        login(QVariantMap());
}

void LoginMethod::onNetworkChanged() {}

// Resets both numbers; the zero pair makes onError() return before it logs or emits error().
void LoginMethod::noError()
{
    onError(0, 0);
}

// The setters stay silent when a failure repeats, but error() is emitted each time, so the same
// failure twice in a row is still reported.
void LoginMethod::onError(int error, int code)
{
    setError(error);
    setErrorCode(code);
    if (error == 0 && code == 0)
        return;
    qWarning() << "LoginMethod" << this << "error:\n\t" << error << code;
    // The parameter hides the signal of the same name, hence the explicit this.
    emit this->error(m_errorSourceId, error, code);
}

bool LoginMethod::isOnline() const
{
    // No status object means offline.
    return m_status && m_status->online();
}

} // namespace ZelkoApp
