#pragma once

#include "requesthooks.h"

#include <QAbstractOAuth2>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QOAuthHttpServerReplyHandler>
#include <QPointer>

namespace SimpleNet {

// Creates replies through an OAuth 2 object, which adds its own bearer token and user agent.
// While not active it behaves as the plain factory.
class OAuthReplyFactory : public ReplyFactory
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QAbstractOAuth2 *auth READ auth WRITE setAuth NOTIFY authChanged)
public:
    explicit OAuthReplyFactory(QObject *parent = nullptr);

    bool ready() const { return m_ready; }
    void setReady(bool ready);
    bool active() const { return m_active; }
    void setActive(bool active);
    QAbstractOAuth2 *auth() const { return m_auth; }
    void setAuth(QAbstractOAuth2 *auth);

    using ReplyFactory::create;
    QNetworkReply *create(Request *request, const QNetworkRequest *networkRequest, const QByteArray &body) override;

signals:
    void readyChanged();
    void authChanged();
    void activeChanged();

protected:
    virtual void onReadyChanged();
    virtual void onActiveChanged();
    virtual void onAuthChanged();

private:
    bool m_ready = false;
    bool m_active = true;
    QPointer<QAbstractOAuth2> m_auth;
    QMetaObject::Connection m_authLink;
};

// Takes over a request answered with HTTP 401 when onPermissionError() agrees: the request is left
// not busy and without a reply, ready to be sent again (or ended with failRequest()).
class OAuthErrorHandler : public RequestErrorHandler
{
    Q_OBJECT
public:
    explicit OAuthErrorHandler(QObject *parent = nullptr);

    HandlerResult handle(Request *request, bool failed, bool aborted) override;
    virtual bool onPermissionError(Request *request);
};

// An access manager that reports every reply it created when that reply finishes.
class OAuthNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit OAuthNetworkAccessManager(QObject *parent = nullptr);

signals:
    void requestFinished(QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

// The loopback listener that receives the identity server's redirect. It listens on 127.0.0.1
// only, whatever address it is given, since its callback address is 127.0.0.1.
class OAuthHttpServerReplyHandler : public QOAuthHttpServerReplyHandler
{
    Q_OBJECT
public:
    explicit OAuthHttpServerReplyHandler(QObject *parent = nullptr);
    explicit OAuthHttpServerReplyHandler(quint16 port, QObject *parent = nullptr);
    OAuthHttpServerReplyHandler(const QHostAddress &address, quint16 port, QObject *parent = nullptr);

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);

signals:
    void error(int errorCode);
    // A token request's answer has been handed to the flow, whatever it held.
    void answerHandled();

protected:
    void networkReplyFinished(QNetworkReply *reply) override;
};

} // namespace SimpleNet
