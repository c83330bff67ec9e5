#pragma once

#include "loginmethod.h"
#include "user.h"
#include "userpreferences.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;

namespace ZelkoApp {

// The session facade: holds the one active login method and mirrors its state, user record,
// preferences and notifications, so that nothing else needs to know which method is active.
class Login : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ZelkoApp::LoginMethod *active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(quint8 state READ state NOTIFY stateChanged)
    Q_PROPERTY(quint32 error READ error NOTIFY errorChanged)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(ZelkoApp::User *user READ user NOTIFY userChanged)
    Q_PROPERTY(ZelkoApp::UserPreferences *preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantMap credentials READ credentials NOTIFY credentialsChanged)

public:
    explicit Login(QObject *parent = nullptr);
    ~Login() override;

    static Login *instance();
    static LoginMethod *activeMethod();
    static User *activeUser();

    LoginMethod *active() const { return m_active; }
    void setActive(LoginMethod *method);

    bool ready() const;
    bool busy() const;
    quint8 state() const;
    quint32 error() const;
    int errorCode() const;
    bool isLoggedIn() const;
    User *user() const;
    UserPreferences *preferences() const;
    QVariantMap credentials() const;

    bool isValid() const;
    QString userId() const;
    QString customerNumber() const;
    // The ID token of the session.
    QString token() const;
    QNetworkAccessManager *network() const { return m_network; }

    Q_INVOKABLE bool login(const QVariantMap &data = QVariantMap());
    Q_INVOKABLE bool logout();
    Q_INVOKABLE void update();
    Q_INVOKABLE void requestZelkoRuntimeAccessToken();

signals:
    void activeChanged();
    void readyChanged();
    void busyChanged();
    void stateChanged();
    void errorChanged();
    void errorCodeChanged();
    void userChanged();
    void preferencesChanged();
    void credentialsChanged();
    void error(int error, int errorCode);
    void loggedIn();
    void loggedOut();
    void browser(const QUrl &url);

private:
    void onActiveChanged();

    QPointer<LoginMethod> m_active;
    QNetworkAccessManager *m_network;
};

} // namespace ZelkoApp
