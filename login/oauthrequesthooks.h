#pragma once

#include "jsonrequest.h"
#include "oauthhooks.h"
#include "requesthooks.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>

class QAbstractOAuth2;
class QOAuth2AuthorizationCodeFlow;
class QTimer;

namespace ZelkoApp {

class OAuthLoginReplyFactory;
class OAuthPermissionErrorHandler;

// Adds the bearer token (publisher hosts only) and the flow's user agent to every request it prepares.
class OAuthRequestSettings : public SimpleNet::RequestSettings
{
    Q_OBJECT
    Q_PROPERTY(QAbstractOAuth2 *auth READ auth WRITE setAuth NOTIFY authChanged)
public:
    explicit OAuthRequestSettings(QObject *parent = nullptr);

    QAbstractOAuth2 *auth() const { return m_auth; }
    void setAuth(QAbstractOAuth2 *auth);

    bool setupRequest(SimpleNet::Request *request, QNetworkRequest *networkRequest,
                      SimpleNet::RequestSettings *caller) override;

    // Whether a token may be sent to url: a configured publisher or archive host, never plain http
    // off loopback.
    static bool mayCarryToken(const QUrl &url);

signals:
    void authChanged();

private:
    QPointer<QAbstractOAuth2> m_auth;
};

// The process-wide handler: gives every request that does not opt out the bearer settings and the
// 401 handler (and the factory, when one is set).
class OAuthGlobalRequestHandler : public SimpleNet::GlobalRequestHandler
{
    Q_OBJECT
    Q_PROPERTY(ZelkoApp::OAuthRequestSettings *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(ZelkoApp::OAuthLoginReplyFactory *factory READ factory WRITE setFactory NOTIFY factoryChanged)
public:
    // Installs itself as the process-wide handler.
    explicit OAuthGlobalRequestHandler(QObject *parent = nullptr);

    OAuthRequestSettings *settings() const { return m_settings; }
    void setSettings(OAuthRequestSettings *settings);
    OAuthLoginReplyFactory *factory() const { return m_factory; }
    void setFactory(OAuthLoginReplyFactory *factory);
    OAuthPermissionErrorHandler *handler() const { return m_handler; }
    void setHandler(OAuthPermissionErrorHandler *handler);

    void initRequest(SimpleNet::Request *request) override;

signals:
    void settingsChanged();
    void factoryChanged();
    void handlerChanged();

private:
    QPointer<OAuthRequestSettings> m_settings;
    QPointer<OAuthLoginReplyFactory> m_factory;
    QPointer<OAuthPermissionErrorHandler> m_handler;
    QMetaObject::Connection m_settingsLink, m_factoryLink, m_handlerLink;
};

// Takes over requests answered with HTTP 401, refreshes the access token once for all of them and
// sends each again once; fails them when no new token comes within 10 s.
class OAuthPermissionErrorHandler : public SimpleNet::OAuthErrorHandler
{
    Q_OBJECT
public:
    static constexpr int RefreshTimeout = 10000;

    explicit OAuthPermissionErrorHandler(QOAuth2AuthorizationCodeFlow *flow, QObject *parent = nullptr);

    HandlerResult handle(SimpleNet::Request *request, bool failed, bool aborted) override;
    bool isRefreshing() const { return m_refreshing; }
    int parkedCount() const { return m_parked.size(); }

public slots:
    bool onPermissionError(SimpleNet::Request *request) override;
    virtual void refreshAccessToken();
    virtual void request();
    virtual void onTimeout();
    virtual void onTokenChanged();

signals:
    void doRefresh();

private:
    bool m_refreshing = false;
    QTimer *m_timer = nullptr;
    QPointer<QOAuth2AuthorizationCodeFlow> m_flow;
    QHash<SimpleNet::Request *, bool> m_parked;
};

// Owns the loopback listener that receives the identity server's redirect, hands the endpoints
// and the client identifier to the flow, and keeps the last token answer.
class OAuthLoginReplyFactory : public SimpleNet::OAuthReplyFactory, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isGranted READ isGranted NOTIFY isGrantedChanged)
public:
    explicit OAuthLoginReplyFactory(QObject *parent = nullptr);

    bool isGranted() const;
    bool isListening() const;
    quint16 port() const;
    bool listen(const QHostAddress &address, quint16 port);
    bool stopListen();

    QOAuth2AuthorizationCodeFlow *flow() const { return m_flow; }
    SimpleNet::OAuthHttpServerReplyHandler *handler() const { return m_handler; }

    QUrl authUrl() const { return m_authUrl; }
    void setAuthUrl(const QUrl &url);
    QUrl tokenUrl() const { return m_tokenUrl; }
    void setTokenUrl(const QUrl &url);
    QString clientId() const { return m_clientId; }
    void setClientId(const QString &clientId);

    QVariantMap tokens() const { return m_tokens; }
    void clearTokens() { m_tokens.clear(); }
    // The query items of the last request to the listener's callback path.
    QVariantMap lastCallback() const { return m_callback; }

    void classBegin() override;
    void componentComplete() override;

    // The page the browser shows after the redirect.
    static QString callbackText();

signals:
    void isGrantedChanged();
    void authUrlChanged();
    void tokenUrlChanged();
    void clientIdChanged();
    void tokensChanged();
    void error(int errorCode);

protected:
    void onAuthChanged() override;
    virtual void onAuthUrlChanged();
    virtual void onTokenUrlChanged();
    virtual void onClientIdChanged();

private:
    QPointer<QOAuth2AuthorizationCodeFlow> m_flow;
    SimpleNet::OAuthHttpServerReplyHandler *m_handler;
    QUrl m_authUrl;
    QUrl m_tokenUrl;
    QString m_clientId;
    QVariantMap m_tokens;
    QVariantMap m_callback;
    QMetaObject::Connection m_statusLink;
};

// GET of the identity server's userinfo endpoint, to confirm a restored session.
class OAuthValidateRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    explicit OAuthValidateRequest(QObject *parent = nullptr);
    explicit OAuthValidateRequest(QNetworkAccessManager *network, QObject *parent = nullptr);

    bool isSecondAttempt() const { return m_secondAttempt; }
    void setIsSecondAttempt(bool secondAttempt);

signals:
    void secondAttemptChanged();

protected:
    void init() override;

private:
    QString m_unused;
    bool m_secondAttempt = false;
};

} // namespace ZelkoApp
