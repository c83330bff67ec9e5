/*
 * Keeps the latest Login reachable through instance() and passes on the state changes of its
 * active method.
 */
#include "login.h"

namespace ZelkoApp {

static Login *s_login = nullptr;

Login::Login(QObject *parent)
    : QObject(parent)
    , m_preferences(new UserPreferences(this))
    , m_user(new User(this))
{
    s_login = this;
}

Login::~Login()
{
    // A newer Login may have taken the place, and must then stay registered.
    if (s_login == this)
        s_login = nullptr;
}

Login *Login::instance() { return s_login; }

void Login::setActive(LoginMethod *method)
{
    if (m_active == method)
        return;
    if (m_active)
        disconnect(m_active, nullptr, this, nullptr);
    m_active = method;
    if (method)
        connect(method, &LoginMethod::stateChanged, this, &Login::stateChanged);
    emit activeChanged();
    emit stateChanged();
}

} // namespace ZelkoApp
