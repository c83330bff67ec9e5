#include "login.h"

#include <QNetworkAccessManager>

namespace ZelkoApp {

static Login *s_login = nullptr;

Login::Login(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    s_login = this;
}

Login::~Login()
{
    if (s_login == this)
        s_login = nullptr;
}

Login *Login::instance() { return s_login; }

LoginMethod *Login::activeMethod()
{
    return s_login ? s_login->m_active.data() : nullptr;
}

User *Login::activeUser()
{
    LoginMethod *method = activeMethod();
    return method ? method->user() : nullptr;
}

void Login::setActive(LoginMethod *method)
{
    if (m_active == method)
        return;
    if (m_active) {
        disconnect(m_active, nullptr, this, nullptr);
        m_active->deactivate();
    }
    m_active = method;
    if (method) {
        connect(method, &LoginMethod::readyChanged, this, &Login::readyChanged);
        connect(method, &LoginMethod::busyChanged, this, &Login::busyChanged);
        connect(method, &LoginMethod::stateChanged, this, &Login::stateChanged);
        connect(method, &LoginMethod::errorChanged, this, &Login::errorChanged);
        connect(method, &LoginMethod::errorCodeChanged, this, &Login::errorCodeChanged);
        connect(method, &LoginMethod::userChanged, this, &Login::userChanged);
        connect(method, &LoginMethod::preferencesChanged, this, &Login::preferencesChanged);
        connect(method, &LoginMethod::credentialsChanged, this, &Login::credentialsChanged);
        connect(method, QOverload<int, int, int>::of(&LoginMethod::error), this,
                [this](int, int error, int code) { emit this->error(error, code); });
        connect(method, &LoginMethod::loggedIn, this, &Login::loggedIn);
        connect(method, &LoginMethod::loggedOut, this, &Login::loggedOut);
        connect(method, &LoginMethod::browser, this, &Login::browser);
    }
    onActiveChanged();
    emit activeChanged();
}

void Login::onActiveChanged()
{
    if (m_active) {
        if (!m_active->network())
            m_active->setNetwork(m_network);
        m_active->activate();
    }
    emit readyChanged();
    emit busyChanged();
    emit stateChanged();
    emit errorChanged();
    emit errorCodeChanged();
}

bool Login::ready() const { return m_active && m_active->ready(); }
bool Login::busy() const { return m_active && m_active->busy(); }
quint8 Login::state() const { return m_active ? quint8(m_active->state()) : 0; }
quint32 Login::error() const { return m_active ? quint32(m_active->error()) : 0; }
int Login::errorCode() const { return m_active ? m_active->errorCode() : 0; }
bool Login::isLoggedIn() const { return m_active && m_active->isLoggedIn(); }
User *Login::user() const { return m_active ? m_active->user() : nullptr; }
UserPreferences *Login::preferences() const { return m_active ? m_active->preferences() : nullptr; }
QVariantMap Login::credentials() const { return m_active ? m_active->credentials() : QVariantMap(); }

bool Login::isValid() const
{
    const User *u = user();
    return u && u->isValid();
}

QString Login::userId() const
{
    const User *u = user();
    return u ? u->userId() : QString();
}

QString Login::customerNumber() const
{
    const User *u = user();
    return u ? u->customerNumber() : QString();
}

QString Login::token() const
{
    const User *u = user();
    return u ? u->token() : QString();
}

bool Login::login(const QVariantMap &data)
{
    return m_active && m_active->login(data);
}

bool Login::logout()
{
    return m_active && m_active->logout();
}

void Login::update()
{
    if (m_active)
        m_active->update();
}

void Login::requestZelkoRuntimeAccessToken()
{
    if (m_active)
        m_active->requestZelkoRuntimeAccessToken();
}

} // namespace ZelkoApp
