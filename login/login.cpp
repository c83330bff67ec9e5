#include "login.h"

namespace ZelkoApp {

static Login *s_login = nullptr;

Login::Login(QObject *parent)
    : QObject(parent)
    , m_preferences(new UserPreferences(this))
{
    s_login = this;
}

Login::~Login()
{
    if (s_login == this)
        s_login = nullptr;
}

Login *Login::instance() { return s_login; }

void Login::setActive(LoginMethod *method)
{
    if (m_active == method)
        return;
    m_active = method;
    emit activeChanged();
}

} // namespace ZelkoApp
