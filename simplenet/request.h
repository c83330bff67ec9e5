/*
 * Holds one HTTP send as a QObject that both C++ and QML can drive: its options, its hooks, its
 * state and the results. Setters fill in the options, request() starts the send, and callers then
 * follow status(), the error fields and the closing signals. The protected virtual steps are where
 * subclasses change the course of a send, and RequestErrorHandler reaches the same steps as a
 * friend. RequestManager depends on this contract: it accepts only a ready, idle request, and it
 * reads status() when done() arrives to decide how the send ended.
 */
#pragma once

#include "requesthooks.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QTimer;

namespace SimpleNet {

// One HTTP request as an object: what to send, the hooks taking part, and what came back.
// Every completed send ends with exactly one of finished(), failed(), aborted(), then done().
class Request : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(bool useable READ isUseable NOTIFY useableChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(SimpleNet::RequestSettings *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(SimpleNet::ReplyFactory *factory READ factory WRITE setFactory NOTIFY factoryChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(bool background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(QString useragent READ useragent WRITE setUseragent NOTIFY useragentChanged)
    Q_PROPERTY(bool responseRequired READ responseRequired WRITE setResponseRequired NOTIFY responseRequiredChanged)
    Q_PROPERTY(bool required READ required WRITE setRequired NOTIFY requiredChanged)
    Q_PROPERTY(SimpleNet::Request *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(RequestError requestError READ requestError NOTIFY requestErrorChanged)
    Q_PROPERTY(QNetworkReply::NetworkError networkError READ networkError NOTIFY networkErrorChanged)
    Q_PROPERTY(int statusCode READ statusCode NOTIFY statusCodeChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int customError READ customError NOTIFY customErrorChanged)
    Q_PROPERTY(int transferTimeout READ transferTimeout WRITE setTransferTimeout NOTIFY transferTimeoutChanged)

public:
    // RequestManager sorts outcomes by Finished, Failed and Aborted, so one of these must be in
    // place before done() is emitted. A member that emits done() in another status still counts as
    // done, but as none of the three. Q_ENUM makes the numbers visible to QML, so changing one
    // also changes what scripts that compare raw numbers see.
    enum Status {
        Unknown = -1,
        Idle = 0,
        Busy = 1,
        AboutToFinish = 2,
        WaitingForChildren = 3,
        Finished = 4,
        Failed = 5,
        Aborted = 6,
        CustomStatus = 7
    };
    Q_ENUM(Status)
    enum RequestError {
        NoError = 0,
        UnknownError = 1,
        UnknownBehaviour = 2,
        NetworkOrStatusCode = 3,
        NoResponse = 4,
        CouldNotFollowRedirect = 5,
        CustomError = 6
    };
    Q_ENUM(RequestError)
    enum RequestType { Get = 0, Post = 1, Head = 2, CustomType = 3 };
    // The base ReplyFactory::create() serves Get and Post and returns null for Head, CustomType
    // and other numbers, so a factory for those needs an override. The chosen type is stored as an
    // int, which leaves room for numbers beyond this enum.
    Q_ENUM(RequestType)
    enum RequestFlags { NoFlags = 0, DontGlobalHandle = 1 };
    Q_ENUM(RequestFlags)

    // Takes the access manager of a parent request, then runs init().
    explicit Request(QObject *parent = nullptr);
    // Stores a non-null manager; does not run init() (subclasses run their own).
    explicit Request(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~Request() override;

    // Busy and status are stored apart, and RequestManager checks both. A request that is not busy
    // but still has the status Finished is refused by addRequest() until it is back at Idle.
    bool isBusy() const { return m_busy; }
    bool isUseable() const { return m_useable; }
    bool isReady() const { return m_ready; }
    // True as soon as m_abortedMark is set, even if the status does not read Aborted yet. Code
    // that must stop early during a send should ask this instead of comparing status().
    bool isAborted() const { return m_abortedMark || m_status == Aborted; }
    Status status() const { return m_status; }
    int progress() const { return m_progress; }
    // The settings, factory, handler, reply, network and source are held in QPointer, so their
    // getters return null once the object has been deleted elsewhere. Test the result on each use;
    // a raw pointer kept from an earlier call is not cleared.
    RequestSettings *settings() const { return m_settings; }
    ReplyFactory *factory() const { return m_factory; }
    RequestErrorHandler *handler() const { return m_handler; }
    RequestError requestError() const { return m_requestError; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    // Zero until a code has been set. HTTP codes have three digits, so zero cannot be mistaken for
    // an answer from a server.
    int statusCode() const { return m_statusCode; }
    QString errorMessage() const;
    int customError() const { return m_customError; }
    QString name() const { return m_name; }
    QNetworkReply *reply() const { return m_reply; }
    QNetworkAccessManager *network() const { return m_network; }
    QByteArray response() const { return m_response; }
    QUrl url() const { return m_url; }
    int requestType() const { return m_requestType; }
    int requestFlags() const { return m_requestFlags; }
    QByteArray payload() const { return m_payload; }
    QString contentType() const { return m_contentType; }
    bool cache() const { return m_cache; }
    bool background() const { return m_background; }
    QString useragent() const { return m_useragent; }
    bool responseRequired() const { return m_responseRequired; }
    // Returns a copy, so changing it does not change the request. The hash compares names byte by
    // byte: "Accept" and "accept" would be two entries, although HTTP treats them as the same
    // header.
    QHash<QByteArray, QByteArray> header() const { return m_header; }
    // Within a running RequestManager group, the failure or abort of a required member aborts the
    // other members too. When the member is not required, it is only counted and the rest carry
    // on.
    bool required() const { return m_required; }
    bool keepResponse() const { return m_keepResponse; }
    bool keepPayload() const { return m_keepPayload; }
    bool keepReply() const { return m_keepReply; }
    bool cookies() const { return m_cookies; }
    QNetworkRequest::RedirectPolicy redirects() const { return m_redirects; }
    bool updateProgress() const { return m_updateProgress; }
    // Milliseconds counted by RequestManager from addRequest(), not from the send: with 5000,
    // abort() is called five seconds after the request was added. Zero or less starts no timer.
    // This limits the total time, while transferTimeout() limits silence on the connection.
    int timeoutInterval() const { return m_timeoutInterval; }
    // Milliseconds a send may go without receiving or sending a byte before it ends failed with
    // TimeoutError; 0: no limit. Data that keeps flowing, however slowly, is never cut.
    static constexpr int DefaultTransferTimeout = 30000;
    int transferTimeout() const { return m_transferTimeout; }
    Request *source() const { return m_source; }

    bool sourceBusy() const;
    Status sourceStatus() const;
    int sourceProgress() const;
    QString sourceName() const;
    QUrl sourceUrl() const;

    void setBusy(bool busy);
    void setReady(bool ready);
    void setStatus(Status status);
    void setProgress(int progress);
    void setSettings(RequestSettings *settings);
    void setFactory(ReplyFactory *factory);
    void setHandler(RequestErrorHandler *handler);
    void setName(const QString &name);
    void setUrl(const QUrl &url);
    void setRequestType(int type);
    void setRequestFlags(int flags);
    void setNetwork(QNetworkAccessManager *network);
    void setCache(bool cache);
    void setBackground(bool background);
    void setUseragent(const QString &useragent);
    void setResponseRequired(bool responseRequired);
    void setRequired(bool required);
    void setKeepResponse(bool keepResponse);
    void setKeepPayload(bool keepPayload);
    void setKeepReply(bool keepReply);
    void setCookies(bool cookies);
    void setRedirects(QNetworkRequest::RedirectPolicy redirects);
    void setUpdateProgress(bool updateProgress);
    void setHeader(const QHash<QByteArray, QByteArray> &header);
    void setTimeoutInterval(int timeoutInterval);
    void setTransferTimeout(int milliseconds);
    void setSource(Request *source);
    void setPayload(const QByteArray &payload);
    void setContentType(const QString &contentType);
    void setReply(QNetworkReply *reply);
    void setRequestError(RequestError error);
    void setNetworkError(QNetworkReply::NetworkError error);
    void setStatusCode(int statusCode);
    void setErrorMessage(const QString &message);
    void setCustomError(int customError);

    // A plain cast without a range check: 3 becomes NetworkOrStatusCode. The caller must pass one
    // of the enum's numbers, 0 to 6.
    static RequestError toRequestError(int error) { return static_cast<RequestError>(error); }
    static qint64 contentLength(QNetworkReply *reply);
    // Placeholder kept for callers; it never renders the request (no headers, no tokens).
    QString curl() const { return QString(); }

    // The QML engine calls this before it assigns properties, and componentComplete() once the
    // whole component is built. Neither is called for a request created in C++, so setup that such
    // a request needs cannot live in these two alone.
    void classBegin() override;
    void componentComplete() override;

    virtual bool hasFinished() const { return m_status == Finished; }
    virtual bool hasFailed() const { return m_status == Failed; }

    virtual void addHeader(const QByteArray &name, const QByteArray &value);
    virtual void addHeader(const QString &name, const QString &value);
    virtual void resetHeader();
    virtual void addBasicAuth(const QString &user, const QString &password);
    virtual void addBearerAuth(const QString &token);

public slots:
    // Returning false tells RequestManager that this send will never emit done(); it then counts
    // the member as failed and done by itself. An override that returns false and still emits
    // done() would be counted twice.
    virtual bool request();
    virtual bool fail();
    // RequestManager calls this on its listed members whether or not they are being sent, and
    // ignores the result. An override must therefore cope with a request that is idle or has
    // already ended.
    virtual bool abort();
    // RequestManager::restart() calls this on members that are not busy and then starts the group,
    // which accepts only Idle members. An override that leaves another status behind makes that
    // restart end as aborted.
    virtual bool reset();
    virtual bool resetAll();
    virtual bool allowRedirect();
    virtual bool resetSettings();

    virtual QString statusMessage(int status) const;
    virtual QString requestErrorMessage(int error) const;
    virtual QString networkErrorMessage(int error) const;
    virtual QString statusCodeErrorMessage(int statuscode) const;
    virtual QString error(int requestError, int networkError, int statusCode) const;
    virtual QString error() const;

signals:
    void busyChanged(bool busy);
    void useableChanged();
    void readyChanged();
    void statusChanged(SimpleNet::Request::Status status);
    void progressChanged(int progress);
    void settingsChanged();
    void factoryChanged();
    void handlerChanged();
    void nameChanged();
    void urlChanged();
    void typeChanged();
    void flagsChanged();
    void networkChanged();
    void cacheChanged();
    void backgroundChanged();
    void useragentChanged();
    void responseRequiredChanged();
    void requiredChanged();
    void keepResponseChanged();
    void keepPayloadChanged();
    void keepReplyChanged();
    void cookiesChanged();
    void redirectsChanged();
    void updateProgressChanged();
    void headerChanged();
    void timeoutIntervalChanged();
    void transferTimeoutChanged();
    void sourceChanged();
    void payloadChanged();
    void contentTypeChanged();
    void requestErrorChanged();
    void networkErrorChanged();
    void statusCodeChanged();
    void errorMessageChanged();
    void customErrorChanged();
    void readOnReadyChanged();
    void responseChanged();

    void finished();
    void failed();
    void aborted();
    // RequestManager counts members by this signal. A missing emission leaves the group waiting,
    // and a second one in the same run counts the member twice.
    void done();

public:
    // Prepare an outgoing network request; settings hooks call the second to apply the request's own options.
    virtual bool setupRequest(const QUrl &url, const QString &contentType, QNetworkRequest *networkRequest);
    // RequestSettings::setupRequest() calls this when it has no caller and passes the result back
    // unchanged. Calling that hook with a null caller from here would lead straight back to this
    // method and never end.
    virtual bool setupRequest(QNetworkRequest *networkRequest);

protected:
    // Friendship is not inherited, so a subclass of RequestErrorHandler cannot call the protected
    // steps directly. It goes through the handler's own methods, which forward to them.
    friend class RequestErrorHandler;
    virtual void updateUseable();
    virtual void updateReady();
    // While the Request constructor runs, a virtual call reaches Request::init() and not an
    // override, because the derived part does not exist yet. That is why a subclass has to run its
    // own version from its own constructor.
    virtual void init();
    virtual bool get();
    virtual bool post(const QJsonValue &value);
    virtual bool post(const QByteArray &data, const QString &contentType);
    virtual bool head();
    virtual bool isError(QNetworkReply::NetworkError networkError, int statusCode) const;
    virtual bool isTypeSupported(int type) const;
    virtual void onReplyChanged();
    virtual void onReplyFinished();
    virtual void onReplyRedirected(const QUrl &url);
    virtual void releaseReply();
    virtual void onProgressChanged(qint64 received, qint64 total);
    virtual bool checkRequestHandler();
    virtual bool checkRequestFailed();
    virtual bool checkRequestAborted();
    virtual void finishRequest();
    virtual void failRequest();
    virtual void cleanupRequest();
    virtual void onDone();
    virtual void onFailed();
    virtual void onAborted();
    virtual void onFinished();
    virtual bool OnSourceChanged(Request *oldSource, Request *newSource);
    virtual void OnSourceFinished();
    virtual void OnSourceFailed();
    virtual void OnSourceAborted();
    virtual void OnSourceProgressChanged(int progress);

    // The received body, for subclasses that consume or replace it.
    QByteArray &responseData() { return m_response; }

private slots:
    void replyFinished();
    void replyProgressChanged(qint64 received, qint64 total);
    void replyRedirected(const QUrl &url);
    void replyReceived(qint64 received, qint64 total);

private:
    bool send(RequestType type, const QByteArray &data, const QString &contentType);
    void abandonSend();
    void guardRedirects(QNetworkRequest *networkRequest);
    bool redirectsGuarded(const QNetworkReply *reply);
    void dropReply();
    void endParked();
    // (Re)starts the transfer time-out for reply; without a reply, stops it.
    void watchTransfer(QNetworkReply *reply);
    void onTransferStalled();

    bool m_busy = false;
    // A new request starts out useable but not ready, and RequestManager::addRequest() refuses it
    // until the ready flag is set.
    bool m_useable = true;
    bool m_ready = false;
    bool m_abortedMark = false;
    bool m_failureMark = false;
    Status m_status = Idle;
    int m_progress = 0;
    QPointer<RequestSettings> m_settings;
    QPointer<ReplyFactory> m_factory;
    QPointer<RequestErrorHandler> m_handler;
    // A stored connection handle lets exactly that link be cut when the object is replaced,
    // without touching other connections to the same object.
    QMetaObject::Connection m_settingsLink, m_factoryLink, m_handlerLink, m_sourceLink;
    RequestError m_requestError = NoError;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    int m_statusCode = 0;
    QString m_errorMessage;
    int m_customError = 0;
    QString m_name;
    QPointer<QNetworkReply> m_reply;
    QPointer<QNetworkAccessManager> m_network;
    QByteArray m_response;
    QUrl m_url;
    int m_requestType = Get;
    int m_requestFlags = NoFlags;
    QByteArray m_payload;
    QString m_contentType;
    bool m_cache = false;
    bool m_background = false;
    QString m_useragent;
    bool m_responseRequired = false;
    QHash<QByteArray, QByteArray> m_header;
    bool m_required = false;
    bool m_keepResponse = true;
    bool m_keepPayload = true;
    bool m_keepReply = false;
    bool m_cookies = true;
    // Under this policy Qt does not fetch the new address itself; a redirect comes back as an
    // ordinary finished reply.
    QNetworkRequest::RedirectPolicy m_redirects = QNetworkRequest::ManualRedirectPolicy;
    bool m_updateProgress = true;
    int m_timeoutInterval = 0;
    int m_transferTimeout = DefaultTransferTimeout;
    QTimer *m_transferTimer = nullptr;
    // The current reply was ended by the transfer time-out.
    bool m_timedOut = false;
    QPointer<Request> m_source;

    // Hand-over to the global handler: once per request; hooks it attached are taken back when
    // a later init() of a subclass opts out.
    bool m_globalSeen = false;
    QPointer<RequestSettings> m_globalSettings;
    QPointer<ReplyFactory> m_globalFactory;
    QPointer<RequestErrorHandler> m_globalHandler;

    // Set while a send carries credentials and its redirects must stay on the request's origin.
    bool m_sameOriginOnly = false;
    QNetworkRequest::RedirectPolicy m_sendPolicy = QNetworkRequest::ManualRedirectPolicy;
    // Taken over by the error handler (Handled): finished reply, waiting for a re-send.
    bool m_parked = false;
    // What the network layer reported of the current reply's body, to tell a body cut short.
    qint64 m_received = 0;
    // Qt reports a total of -1 when the length is unknown, so this start value means there is
    // nothing to compare with. With 500 bytes received, an expected 800 shows a short body, while
    // -1 proves nothing.
    qint64 m_expected = -1;
};

} // namespace SimpleNet
