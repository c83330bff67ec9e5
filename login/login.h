/*
 * Gives QML one Login object that sums up the sign-in state of whichever LoginMethod is active.
 * Login holds no state of its own: isLoggedIn() asks the active method, and that method's
 * stateChanged() is passed on as Login's signal. User and UserPreferences supply fixed values.
 * login(), logout() and update() change nothing, so the signed-in state moves only through
 * setActive() and LoginMethod::setState().
 */
#pragma once

// Least stand-ins for the login facade and its records until the sign-in classes land.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

namespace Tamo::MobileComponents {
class NetworkStatus;
}

namespace ZelkoApp {

class User : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
public:
    using QObject::QObject;
    QString displayName() const { return QString(); }
};

class UserPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int kivoSortRole READ kivoSortRole CONSTANT)
    Q_PROPERTY(int kivoSortOrder READ kivoSortOrder CONSTANT)
    Q_PROPERTY(bool kivoShowDemos READ kivoShowDemos CONSTANT)
public:
    using QObject::QObject;
    int kivoSortRole() const { return 266; }
    int kivoSortOrder() const { return 0; }
    bool kivoShowDemos() const { return true; }
};

class LoginMethod : public QObject
{
    Q_OBJECT
public:
    enum LoginState { Unknown = 0, Invalid = 1, Cached = 2, Validated = 3 };
    Q_ENUM(LoginState)
    using QObject::QObject;
    LoginState state() const { return m_state; }
    // Stores the value before emitting, so handlers that ask isLoggedIn() get the new answer.
    void setState(LoginState state)
    {
        if (m_state == state)
            return;
        m_state = state;
        emit stateChanged();
    }
    // Cached already counts as signed in, without waiting for Validated.
    bool isLoggedIn() const { return m_state == Cached || m_state == Validated; }
    void setPath(const QString &path) { m_path = path; }
    void setStatus(Tamo::MobileComponents::NetworkStatus *status) { m_status = status; }

signals:
    void stateChanged();

private:
    LoginState m_state = Unknown;
    QString m_path;
    // Not owned by the method.
    Tamo::MobileComponents::NetworkStatus *m_status = nullptr;
};

class Login : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(ZelkoApp::User *user READ user CONSTANT)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(ZelkoApp::LoginMethod *active READ active NOTIFY activeChanged)
    Q_PROPERTY(ZelkoApp::UserPreferences *preferences READ preferences CONSTANT)
public:
    explicit Login(QObject *parent = nullptr);
    ~Login() override;
    // Null before the first Login exists and after the registered one is destroyed.
    static Login *instance();

    // Also false when no method is active or the active one has been destroyed.
    bool isLoggedIn() const { return m_active && m_active->isLoggedIn(); }
    bool busy() const { return false; }
    User *user() const { return m_user; }
    bool ready() const { return false; }
    LoginMethod *active() const { return m_active; }
    UserPreferences *preferences() const { return m_preferences; }
    // Accepts null to leave no method active. A change emits stateChanged() as well, since
    // isLoggedIn() may now give a different answer.
    void setActive(LoginMethod *method);

    Q_INVOKABLE bool login() { return false; }
    Q_INVOKABLE bool logout() { return false; }
    Q_INVOKABLE void update() {}

signals:
    void stateChanged();
    void busyChanged();
    void readyChanged();
    void activeChanged();
    void loggedIn();
    void loggedOut();

private:
    // The method belongs to someone else; Login only watches it.
    QPointer<LoginMethod> m_active;
    // Both records are created as children of Login and live as long as it does, which is why
    // their properties can be constant.
    UserPreferences *m_preferences;
    User *m_user;
};

} // namespace ZelkoApp
