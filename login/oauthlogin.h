#pragma once

#include "login.h"
#include "oauthflow.h"
#include "oauthrequesthooks.h"

#include <QAbstractOAuth>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

class QOAuth2AuthorizationCodeFlow;

namespace ZelkoApp {

// The login method the application uses: OAuth 2 authorization code with PKCE (S256) against the
// publisher's OpenID Connect server, through a loopback listener on 127.0.0.1. Keeps the session in
// the encrypted session file, refreshes and validates tokens, revokes at logout and hands fresh
// access tokens to product pages. Owns the request hooks that give every request the bearer token.
class OAuthLogin : public LoginMethod
{
    Q_OBJECT
    Q_PROPERTY(QOAuth2AuthorizationCodeFlow *auth READ auth CONSTANT)
    Q_PROPERTY(ZelkoApp::OAuthLoginReplyFactory *factory READ factory CONSTANT)
    Q_PROPERTY(ZelkoApp::OAuthGlobalRequestHandler *handler READ handler CONSTANT)

public:
    enum OAuthError {
        SaveUserError = 64,
        LoadFromTokenError = 65,
        LoginFailedError = 66,
        HttpServerError = 68,
    };
    Q_ENUM(OAuthError)
    enum OAuthHttpServerErrorCode {
        FlowError = 0,
        ListenError = 1,
        NotListeningError = 2,
        StopListenError = 3,
    };
    Q_ENUM(OAuthHttpServerErrorCode)

    static constexpr int VerifierLength = 96;

    explicit OAuthLogin(QObject *parent = nullptr);
    ~OAuthLogin() override;

    QOAuth2AuthorizationCodeFlow *auth() const { return m_flow; }
    OAuthLoginReplyFactory *factory() const { return m_factory; }
    OAuthGlobalRequestHandler *handler() const { return m_globalHandler; }
    OAuthPermissionErrorHandler *permissionHandler() const { return m_permissionHandler; }
    OAuthRequestSettings *requestSettings() const { return m_settings; }
    OAuthFlowNetwork *flowNetwork() const { return m_flowNetwork; }

    static QString clientId() { return QStringLiteral("corvapp"); }
    static QString scope() { return QStringLiteral("offline_access openid"); }
    static QString verifierAlphabet();
    QUrl identityServerUrl() const { return m_identityServerUrl; }
    QUrl logoutPageUrl() const { return m_logoutPageUrl; }
    // The realm's endpoint "auth", "token", "logout" or "userinfo".
    QUrl endpoint(const QString &name) const;
    // The issuer the ID tokens must name.
    QString issuer() const;
    quint16 listenerPort() const { return m_listenerPort; }
    QString verifier() const { return m_verifier; }
    QString challenge() const { return m_challenge; }
    bool isRuntimeRequestPending() const { return m_runtimeRequestPending; }

    // The payload claims of a JSON Web Token that names its subject (a non-empty text "sub"), or
    // an empty object.
    static QJsonObject decode(const QString &token);
    bool loadFromToken(const QString &idToken);
    bool loadFromToken();
    bool validateZelkoRuntimeAccessToken() const;
    // At quit: lets token requests under way and the session saves they cause end, for at most
    // msecs, so that the newest tokens are on disk (a provider that rotated the refresh token
    // refuses the old one at the next start).
    void finishSessionWork(int msecs);
    static constexpr int SessionWorkAtQuit = 5000;
    using LoginMethod::onError;

public slots:
    bool login(const QVariantMap &data = QVariantMap()) override;
    bool logout() override;
    void update() override;
    bool loadUser() override;
    bool saveUser() override;
    bool clearUser() override;
    void requestZelkoRuntimeAccessToken() override;
    void onStatusChanged() override;
    virtual void onError(ZelkoApp::OAuthLogin::OAuthError error, ZelkoApp::OAuthLogin::OAuthHttpServerErrorCode code);
    virtual void onError(ZelkoApp::OAuthLogin::OAuthError error, ZelkoApp::LoginMethod::LoginError code);

    bool validate();
    void onGranted();
    void createVerifier();
    void handleAuthRequest(QAbstractOAuth::Stage stage, QVariantMap *parameters);

private:
    void onFlowError(const QString &error, const QString &errorDescription, const QUrl &uri);
    void onTokenChanged(const QString &token);
    void onPreferencesDirty();
    void onFactoryError(int code);
    void onTokenAnswerHandled();
    // A refresh that ended without tokens: the session stays as it was.
    void refreshUnanswered();
    bool listenAgain(quint16 port);
    // Listens when needed, draws a fresh state and starts the authorization request.
    bool startAuthorization();
    // Claims of an ID token fit for this client: the expected issuer, an audience or authorized
    // party naming the client, and, for a token just received, an expiry in the future.
    bool acceptIdToken(const QJsonObject &claims, bool checkExpiry) const;
    static QString randomText(int length);
    // Ends everything that still belongs to the session: answers under way, the waiting grant step.
    void endSessionWork();

    QUrl m_identityServerUrl;
    QUrl m_logoutPageUrl;
    QString m_userAgent;
    quint16 m_listenerPort = 0;
    OAuthFlow *m_flow = nullptr;
    OAuthFlowNetwork *m_flowNetwork = nullptr;
    OAuthRequestSettings *m_settings = nullptr;
    OAuthLoginReplyFactory *m_factory = nullptr;
    OAuthGlobalRequestHandler *m_globalHandler = nullptr;
    OAuthPermissionErrorHandler *m_permissionHandler = nullptr;
    QMetaObject::Connection m_pendingContinuation;
    QString m_verifier;
    QString m_challenge;
    bool m_runtimeRequestPending = false;

    // Advanced whenever a session ends (logout started, session cleared): work begun for an
    // earlier session is dropped when it comes back.
    quint64 m_session = 0;
    bool m_saving = false;
    bool m_saveAgain = false;
    bool m_loggingOut = false;
    QMetaObject::Connection m_onlineLink;
};

} // namespace ZelkoApp
