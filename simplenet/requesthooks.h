#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

class QNetworkReply;

namespace SimpleNet {

class Request;

// The one process-wide handler that sees requests as they are set up (init()) and destroyed.
// It does not install itself and owns no request.
class GlobalRequestHandler : public QObject
{
    Q_OBJECT
public:
    explicit GlobalRequestHandler(QObject *parent = nullptr);
    ~GlobalRequestHandler() override;

    static void setInstance(GlobalRequestHandler *handler);
    static GlobalRequestHandler *instance();

    static void init(Request *request);
    static void destroy(Request *request);

    virtual void initRequest(Request *request);
    virtual void destroyRequest(Request *request);
};

// Prepares outgoing network requests; may be chained.
class RequestSettings : public QObject
{
    Q_OBJECT
public:
    explicit RequestSettings(QObject *parent = nullptr);

    bool ready() const { return m_ready; }
    void setReady(bool ready);

    RequestSettings *settings() const { return m_settings; }
    void setSettings(RequestSettings *settings);

    // caller is null for the call from the request itself, else the settings object up the chain.
    virtual bool setupRequest(Request *request, QNetworkRequest *networkRequest, RequestSettings *caller);

signals:
    void readyChanged();
    void settingsChanged();

private:
    bool m_ready = false;
    QPointer<RequestSettings> m_settings;
    QMetaObject::Connection m_settingsLink;
};

// Creates the network reply in place of the request's access manager.
class ReplyFactory : public QObject
{
    Q_OBJECT
public:
    explicit ReplyFactory(QObject *parent = nullptr);

    virtual QNetworkReply *create(Request *request, const QNetworkRequest *networkRequest);
    virtual QNetworkReply *create(Request *request, const QNetworkRequest *networkRequest, const QByteArray &body);
};

// Judges a finished reply before the request decides its outcome. A handler that answers Handled
// owns the request until it sends it again or ends it (failRequest).
class RequestErrorHandler : public QObject
{
    Q_OBJECT
public:
    enum HandlerResult { None = 0, Failed = 1, Aborted = 2, Finished = 3, Handled = 4 };
    Q_ENUM(HandlerResult)

    explicit RequestErrorHandler(QObject *parent = nullptr);

    virtual HandlerResult handle(Request *request, bool failed, bool aborted);

    // Steps of the request, for handlers that take a request over.
    virtual void setBusy(Request *request, bool busy);
    virtual void releaseReply(Request *request);
    virtual bool checkRequestHandler(Request *request);
    virtual bool checkRequestFailed(Request *request);
    virtual bool checkRequestAborted(Request *request);
    virtual void finishRequest(Request *request);
    virtual void failRequest(Request *request);
    virtual void cleanupRequest(Request *request);
};

} // namespace SimpleNet
