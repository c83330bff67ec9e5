/*
 * Gives the application one interface for signing a user in and out, whatever the method behind
 * it. Callers start work through virtual slots and follow it through properties and signals, since
 * results such as loggedIn can come long after a slot has returned. A concrete method such as
 * OAuthLogin overrides the slots and reports its progress through the setters. The setters take
 * plain pointers and values, so the network objects have to be supplied before a login can reach a
 * server.
 */
#pragma once

#include "user.h"
#include "userpreferences.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

// Forward declarations are enough because the header handles these classes through pointers; a
// source file that calls into them needs their headers.
class QNetworkAccessManager;
namespace Tamo::MobileComponents {
class NetworkStatus;
class ApiNetworkStatus;
}

namespace ZelkoApp {

// The base of login methods: a small state machine with busy/ready/active flags, an error pair,
// the session file's path, the online state and network manager it works with, and the user
// record and preferences the concrete method owns.
class LoginMethod : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(LoginState state READ state NOTIFY stateChanged)
    Q_PROPERTY(int error READ error NOTIFY errorChanged)
    Q_PROPERTY(int errorCode READ errorCode NOTIFY errorCodeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY stateChanged)
    Q_PROPERTY(ZelkoApp::User *user READ user NOTIFY userChanged)
    Q_PROPERTY(ZelkoApp::UserPreferences *preferences READ preferences NOTIFY preferencesChanged)
    Q_PROPERTY(QVariantMap credentials READ credentials NOTIFY credentialsChanged)

public:
    // In OAuthLogin, Cached is a session restored from its file without word from the server, and
    // Validated is one the server has confirmed. Invalid follows the end of a session.
    enum LoginState : quint8 { Unknown = 0, Invalid = 1, Cached = 2, Validated = 3 };
    Q_ENUM(LoginState)

    enum LoginError {
        // The values are single bits, so several kinds fit into one number: ApiError and
        // NetworkError together give 4 + 8 = 12.
        NoError = 0,
        UnknownError = 1,
        AppError = 2,
        ApiError = 4,
        NetworkError = 8,
        RequestError = 16,
        UserError = 32,
        CustomError = 64,
    };
    Q_DECLARE_FLAGS(LoginErrors, LoginError)
    Q_FLAG(LoginErrors)

    explicit LoginMethod(QObject *parent = nullptr);
    ~LoginMethod() override;

    bool initialized() const { return m_initialized; }
    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    bool active() const { return m_active; }
    LoginState state() const { return m_state; }
    int errorSourceId() const { return m_errorSourceId; }
    int error() const { return m_error; }
    int errorCode() const { return m_errorCode; }
    QString path() const { return m_path; }
    Tamo::MobileComponents::NetworkStatus *status() const { return m_status; }
    Tamo::MobileComponents::ApiNetworkStatus *apiNetworkStatus() const { return m_apiNetworkStatus; }
    QNetworkAccessManager *network() const { return m_network; }
    User *user() const { return m_user; }
    UserPreferences *preferences() const { return m_preferences; }
    QVariantMap credentials() const { return m_credentials; }

    void setInitialized(bool initialized);
    void setReady(bool ready);
    void setBusy(bool busy);
    void setState(LoginState state);
    void setError(int error);
    void setErrorCode(int code);
    void setActive(bool active);
    void setPath(const QString &path);
    void setStatus(Tamo::MobileComponents::NetworkStatus *status);
    void setNetwork(QNetworkAccessManager *network);
    void setUser(User *user);
    void setPreferences(UserPreferences *preferences);
    void setCredentials(const QVariantMap &credentials);

public slots:
    virtual void init();
    virtual void activate();
    virtual void deactivate();
    // The property is notified by stateChanged, so an override that depends on something other
    // than the state would leave bindings stale.
    virtual bool isLoggedIn() const;
    virtual bool login(const QVariantMap &data = QVariantMap());
    virtual bool logout();
    virtual void update();
    virtual bool loadUser();
    virtual bool saveUser();
    virtual bool clearUser();
    // The answer comes through zelkoRuntimeAccessTokenReady and not as a return value.
    virtual void requestZelkoRuntimeAccessToken();
    // The four slots from here on are hooks for changed inputs; OAuthLogin uses onStatusChanged()
    // to follow the new status object.
    virtual void onActiveChanged();
    virtual void onPathChanged();
    virtual void onStatusChanged();
    virtual void onNetworkChanged();
    virtual void noError();
    // OAuthLogin passes its own error number first and the finer code second, for instance
    // LoadFromTokenError with AppError.
    virtual void onError(int error, int code);

signals:
    void initializedChanged();
    void readyChanged();
    void busyChanged();
    void activeChanged();
    void stateChanged();
    void errorChanged();
    void errorCodeChanged();
    void pathChanged();
    void statusChanged();
    void networkChanged();
    void userChanged();
    void preferencesChanged();
    void credentialsChanged();
    // Shares its name with the getter error(), so a connect by member pointer has to select the
    // signal with QOverload.
    void error(int id, int error, int code);
    void loggedIn();
    void loggedOut();
    void browser(const QUrl &url);
    // OAuthLogin sends the token with "200 OK", or an empty token with "404" when no server can be
    // reached.
    void zelkoRuntimeAccessTokenReady(const QString &token, const QString &status);

protected:
    // Sets the state without stateChanged (a session restore starts from Unknown quietly).
    void setStateQuietly(LoginState state) { m_state = state; }
    void setErrorSourceId(int id) { m_errorSourceId = id; }
    bool isOnline() const;

private:
    bool m_initialized = false;
    bool m_ready = false;
    bool m_busy = false;
    bool m_active = false;
    LoginState m_state = Unknown;
    int m_errorSourceId = 0;
    int m_error = 0;
    int m_errorCode = 0;
    QString m_path;
    Tamo::MobileComponents::NetworkStatus *m_status = nullptr;
    // Starts as null and has no setter of its own, so it has to be checked before use, as
    // OAuthLogin::validate() does.
    Tamo::MobileComponents::ApiNetworkStatus *m_apiNetworkStatus = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    // OAuthLogin creates the user and the preferences as its QObject children, so they are deleted
    // with it and not through these pointers.
    User *m_user = nullptr;
    UserPreferences *m_preferences = nullptr;
    QVariantMap m_credentials;
};

} // namespace ZelkoApp

Q_DECLARE_OPERATORS_FOR_FLAGS(ZelkoApp::LoginMethod::LoginErrors)
