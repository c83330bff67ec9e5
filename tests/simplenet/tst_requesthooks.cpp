/*
 * Sends requests to local HTTP servers and checks the hooks that can change, refuse or hold back a
 * request: the global handler, settings, reply factories, error handlers, the redirect rules for
 * credentials and the OAuth callback listener. The helper classes replace one hook each and record
 * what it was asked. A typical test attaches a hook to a Request, connects Outcomes before
 * sending, waits for "done", then compares the signal order, the status and the hits counted by
 * the servers. The servers and one network manager are shared by all tests, which run in the order
 * of their slots, so a hit count includes earlier tests unless clearRequests() came first.
 */
#include "filedownload.h"
#include "jsonrequest.h"
#include "oauthhooks.h"
#include "request.h"
#include "requesthooks.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

using namespace SimpleNet;

namespace {

// Logs the ending signals in the order they arrive, so one list comparison proves both which came
// and that none came twice. Create it before request() is called, or an early signal is missed. It
// must not outlive its use of the request, but may die first, since it is the context object of
// the connections.
class Outcomes : public QObject
{
public:
    explicit Outcomes(Request *request)
    {
        connect(request, &Request::finished, this, [this] { events << "finished"; });
        connect(request, &Request::failed, this, [this] { events << "failed"; });
        connect(request, &Request::aborted, this, [this] { events << "aborted"; });
        connect(request, &Request::done, this, [this] { events << "done"; });
    }
    QStringList events;
};

// The events are never cleared, so dones is a running total: after a second send on the same
// Outcomes, pass 2, otherwise the first "done" satisfies the wait at once. Returns false after
// five seconds.
bool waitFor(Outcomes &outcomes, int dones = 1)
{
    return QTest::qWaitFor([&] { return outcomes.events.count("done") >= dones; }, 5000);
}

// Adds a bearer token after the request's own preparation, as the login's settings do.
class BearerSettings : public RequestSettings
{
public:
    explicit BearerSettings(QObject *parent = nullptr)
        : RequestSettings(parent)
    {
        // Plain RequestSettings start out not ready and refuse the request, as settingsRefusal()
        // shows.
        setReady(true);
    }
    int calls = 0;
    bool setupRequest(Request *request, QNetworkRequest *networkRequest, RequestSettings *caller) override
    {
        // Counted before the base class is asked, so a refused call counts too.
        ++calls;
        // A refusal by the base is passed on and no token is set.
        if (!RequestSettings::setupRequest(request, networkRequest, caller))
            return false;
        networkRequest->setRawHeader("Authorization", "Bearer token-123");
        return true;
    }
};

// Stands in for the application's global handler. The seen list holds plain pointers for
// comparison and owns nothing.
class CountingHandler : public GlobalRequestHandler
{
public:
    RequestSettings *settings = nullptr;
    RequestErrorHandler *handler = nullptr;
    QList<Request *> seen;
    int destroyed = 0;
    void initRequest(Request *request) override
    {
        // Recorded before the flag is checked, so an opted-out request still counts as seen once
        // but receives neither settings nor handler.
        seen << request;
        if (request->requestFlags() & Request::DontGlobalHandle)
            return;
        request->setSettings(settings);
        request->setHandler(handler);
    }
    // Counts every report, including requests that initRequest() was never called for.
    void destroyRequest(Request *) override { ++destroyed; }
};

// A subclass built on the constructor that already runs init(), opting out in its own init().
class OptOutRequest : public JSONRequest
{
public:
    explicit OptOutRequest(QObject *parent)
        : JSONRequest(parent)
    {
        // A virtual call from a base constructor cannot reach this override, so it is called again
        // here. init() thus runs twice for one object, and the handler must still see that object
        // only once.
        init();
    }
    void init() override
    {
        setName("Katalog");
        // Set before the base init(), because the global handler reads the flags when it is given
        // the request.
        setRequestFlags(DontGlobalHandle);
        JSONRequest::init();
    }
};

// The same opt-out on the constructor that leaves init() to the subclass.
class OptOutOnNetworkRequest : public JSONRequest
{
public:
    // The typed null selects the constructor that takes a network manager.
    explicit OptOutOnNetworkRequest(QObject *parent)
        : JSONRequest(static_cast<QNetworkAccessManager *>(nullptr), parent)
    {
        init();
    }
    void init() override
    {
        setRequestFlags(DontGlobalHandle);
        JSONRequest::init();
    }
};

// Overrides init() like the opt-out classes but sets no flag, so it must end up with the global
// settings and handler.
class OwnInitRequest : public JSONRequest
{
public:
    explicit OwnInitRequest(QObject *parent)
        : JSONRequest(parent)
    {
        init();
    }
    void init() override
    {
        setName("Produktliste");
        JSONRequest::init();
    }
};

// With agree true, a permission error is held back: the request is listed in parked and emits no
// ending signal until it is resent or aborted. With agree false, the error goes on as a normal
// failure.
class ParkingHandler : public OAuthErrorHandler
{
public:
    bool agree = true;
    QList<Request *> parked;
    bool onPermissionError(Request *request) override
    {
        if (agree)
            parked << request;
        return agree;
    }
};

// Answers each error with a preset verdict, so a test can see how the request turns that verdict
// into signals and status.
class VerdictHandler : public RequestErrorHandler
{
public:
    HandlerResult verdict = None;
    int calls = 0;
    HandlerResult handle(Request *, bool, bool) override
    {
        ++calls;
        return verdict;
    }
};

// Takes over the constructors and makes networkReplyFinished() callable from the test, so a reply
// can be handed in without a full login.
class ProbeListener : public OAuthHttpServerReplyHandler
{
public:
    using OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler;
    using OAuthHttpServerReplyHandler::networkReplyFinished;
};

// Finds a port on which a connection will be refused: binding to port 0 lets the system choose a
// free one, which is then released.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Local addresses of the listening sockets on a port, as the kernel lists them.
QStringList listeningAddresses(quint16 port)
{
    QStringList addresses;
    // A table that cannot be opened is skipped, for instance the tcp6 one on a system without
    // IPv6.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // Columns are padded with runs of spaces, which simplified() reduces to one. Field 1
            // is the local address and port, field 3 the socket state, where 0A means listening.
            // The heading line fails the state check and the empty last line has too few fields.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 4 || fields[3] != "0A")
                continue;
            // Both parts are hexadecimal: 0100007F:1F90 gives the address 0100007F and port 8080.
            // The address stays as raw text, so a socket on all IPv4 interfaces would show up as
            // 00000000.
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port)
                addresses << QString::fromLatin1(local[0]);
        }
    }
    return addresses;
}

} // namespace

class TstRequestHooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        // The second server is another origin for the first one, which the redirect tests need.
        QVERIFY(m_other.listen());
        TestRoutes::install(m_server);
        m_server.route("/forbidden", 403, R"({"error":"forbidden"})");
        m_other.route("/target", 200, R"({"other":true})");
    }

    void globalHandlerSeesEachRequestOnce();
    void globalHandlerUninstallsOnDelete();
    void settingsRefusal();
    void chainedSettings();
    void factories();
    void handlerVerdicts_data();
    void handlerVerdicts();
    void oauthErrorHandlerPassesOthers_data();
    void oauthErrorHandlerPassesOthers();
    void parkedRequestResent();
    void parkedRequestAborted();
    void credentialsStayOnOrigin_data();
    void credentialsStayOnOrigin();
    void loopbackListenerOnly();
    void listenerReportsTokenErrors();

private:
    TestHttpServer m_server;
    TestHttpServer m_other;
    // Shared by most tests, so its own configuration must stay untouched.
    // credentialsStayOnOrigin() creates its own manager because it sets a redirect policy.
    QNetworkAccessManager m_network;
};

void TstRequestHooks::globalHandlerSeesEachRequestOnce()
{
    // The counts below only hold if no earlier test left a handler installed.
    QVERIFY(!GlobalRequestHandler::instance());
    {
        Request bare; // no handler installed: nothing happens
    }
    CountingHandler global;
    BearerSettings settings;
    ParkingHandler handler;
    global.settings = &settings;
    global.handler = &handler;
    GlobalRequestHandler::setInstance(&global);
    // Parent of all seven requests, so they can be destroyed together while the handler is still
    // installed.
    QObject owner;
    {
        auto *plain = new Request(&owner);
        auto *json = new JSONRequest(&owner);
        auto *own = new OwnInitRequest(&owner);
        auto *optOut = new OptOutRequest(&owner);
        auto *optOutOnNetwork = new OptOutOnNetworkRequest(&owner);
        auto *download = new FileDownload(&owner);
        auto *onNetwork = new Request(&m_network, &owner);

        QCOMPARE(global.seen.count(plain), 1);
        QCOMPARE(global.seen.count(json), 1);
        QCOMPARE(global.seen.count(own), 1);
        QCOMPARE(global.seen.count(optOut), 1);
        QCOMPARE(global.seen.count(optOutOnNetwork), 1);
        // FileDownload and a Request built on a given network manager do not go through the global
        // handler. Of the seven objects, that leaves five seen.
        QCOMPARE(global.seen.count(download), 0);
        QCOMPARE(global.seen.count(onNetwork), 0);
        QCOMPARE(global.seen.size(), 5);

        QCOMPARE(plain->settings(), &settings);
        QCOMPARE(own->settings(), &settings);
        QCOMPARE(own->handler(), &handler);
        // The base constructor ran init() before the flag was set, and still nothing from the
        // global handler may stick to the request.
        QCOMPARE(optOut->settings(), nullptr);
        QCOMPARE(optOut->handler(), nullptr);
        QCOMPARE(optOutOnNetwork->settings(), nullptr);

        // The opted-out request sends without the bearer token.
        optOut->setNetwork(&m_network);
        optOut->setUrl(m_server.url("/echo"));
        Outcomes outcomes(optOut);
        QVERIFY(optOut->request());
        QVERIFY(waitFor(outcomes));
        QVERIFY(!optOut->document().object().value("headers").toObject().contains("authorization"));
    }
    qDeleteAll(owner.children());
    // Seven against five seen: destruction is also reported for the two requests that the handler
    // was never shown.
    QCOMPARE(global.destroyed, 7);
    // Later tests create requests too, and these must not be given settings and a handler that are
    // locals of this function.
    GlobalRequestHandler::setInstance(nullptr);
}

void TstRequestHooks::globalHandlerUninstallsOnDelete()
{
    auto *global = new CountingHandler;
    GlobalRequestHandler::setInstance(global);
    QCOMPARE(GlobalRequestHandler::instance(), global);
    // Deleting the handler has to clear the instance by itself; nobody calls setInstance(nullptr)
    // here.
    delete global;
    QVERIFY(!GlobalRequestHandler::instance());
    Request afterwards; // must not reach the deleted handler
    Q_UNUSED(afterwards)
}

void TstRequestHooks::settingsRefusal()
{
    RequestSettings settings; // not ready
    Request request(&m_network);
    request.setUrl(m_server.url("/json"));
    request.setSettings(&settings);
    QSignalSpy busy(&request, &Request::busyChanged);
    // Refused settings make request() return false at once. The request stays idle and can be sent
    // again, with no signal to wait for.
    QVERIFY(!request.request());
    QVERIFY(!request.isBusy());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(request.isReady());
    // Not cleared beforehand, so this relies on no earlier test fetching /json. factories() does,
    // and is therefore declared later.
    QCOMPARE(m_server.count("/json"), 0);

    settings.setReady(true);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));
    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));

    QSignalSpy changed(&request, &Request::settingsChanged);
    {
        RequestSettings gone;
        request.setSettings(&gone);
    }
    // One change for setting the object and one for its destruction at the end of the block, which
    // also resets the pointer to null.
    QCOMPARE(changed.count(), 2);
    QVERIFY(!request.settings());
    QVERIFY(request.request()); // still sends without it
    // Waits for a total of two, as the first send already logged one "done".
    QVERIFY(waitFor(outcomes, 2));
}

// Chained settings are consulted only when setupRequest() is called on behalf of other settings,
// not when a request uses the first link directly.
void TstRequestHooks::chainedSettings()
{
    BearerSettings next;
    RequestSettings first;
    first.setReady(true);
    first.setSettings(&next);
    Request request(&m_network);
    request.setUrl(m_server.url("/echo"));
    request.setSettings(&first);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));
    QCOMPARE(next.calls, 0); // not consulted on the request's own call
    QVERIFY(!QJsonDocument::fromJson(request.response()).object().value("headers").toObject().contains("authorization"));

    QNetworkRequest networkRequest;
    // Passing a caller is what makes the first link go on to the next one. This caller is not
    // ready itself, and the call still succeeds.
    RequestSettings caller;
    QVERIFY(first.setupRequest(&request, &networkRequest, &caller));
    QCOMPARE(next.calls, 1);
    QCOMPARE(networkRequest.rawHeader("Authorization"), QByteArray("Bearer token-123"));
}

void TstRequestHooks::factories()
{
    ReplyFactory plain;
    OAuthReplyFactory oauth;
    // While inactive, the OAuth factory must behave just like the plain one, so both go through
    // the same loop.
    oauth.setActive(false);
    // The casts give both list elements the same pointer type, which the braced list needs.
    for (ReplyFactory *factory : {static_cast<ReplyFactory *>(&plain), static_cast<ReplyFactory *>(&oauth)}) {
        Request request(&m_network);
        request.setUrl(m_server.url("/json"));
        request.setFactory(factory);
        Outcomes outcomes(&request);
        QVERIFY(request.request());
        QVERIFY(waitFor(outcomes));
        QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));

        // Neither factory creates a reply for Head. The request was completed just before, so this
        // also checks that a failed start leaves it idle and not in its earlier final state.
        request.setRequestType(Request::Head);
        QVERIFY(!request.request());
        QVERIFY(!request.isBusy());
        QCOMPARE(request.status(), Request::Idle);
    }

    oauth.setActive(true); // active without an OAuth object: no reply
    Request request(&m_network);
    request.setUrl(m_server.url("/json"));
    request.setFactory(&oauth);
    QVERIFY(!request.request());
    QVERIFY(!request.isBusy());
    QVERIFY(request.isReady());
}

void TstRequestHooks::handlerVerdicts_data()
{
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requestError");
    // The normal failure path. Its events equal those of the next row, and only the request error
    // tells the two apart: a verdict from the handler leaves it at NoError.
    QTest::newRow("none") << int(RequestErrorHandler::None) << QStringList{"failed", "done"} << int(Request::Failed)
                          << int(Request::NetworkOrStatusCode);
    QTest::newRow("failed") << int(RequestErrorHandler::Failed) << QStringList{"failed", "done"}
                            << int(Request::Failed) << int(Request::NoError);
    QTest::newRow("aborted") << int(RequestErrorHandler::Aborted) << QStringList{"aborted", "done"}
                             << int(Request::Aborted) << int(Request::NoError);
    QTest::newRow("finished") << int(RequestErrorHandler::Finished) << QStringList{"finished", "done"}
                              << int(Request::Finished) << int(Request::NoError);
}

void TstRequestHooks::handlerVerdicts()
{
    QFETCH(int, verdict);
    QFETCH(QStringList, events);
    QFETCH(int, status);
    QFETCH(int, requestError);
    VerdictHandler handler;
    handler.verdict = RequestErrorHandler::HandlerResult(verdict);
    Request request(&m_network);
    request.setUrl(m_server.url("/error"));
    // Normal clean-up then drops the response body, which makes it visible below whether that
    // clean-up ran.
    request.setKeepResponse(false);
    request.setHandler(&handler);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));
    // Gives a stray second signal time to arrive before the list is compared.
    QTest::qWait(20);
    QCOMPARE(outcomes.events, events);
    QCOMPARE(int(request.status()), status);
    QCOMPARE(int(request.requestError()), requestError);
    QCOMPARE(handler.calls, 1);
    // The verdict changes the outcome but not the HTTP status: even a request declared finished
    // still reports 500.
    QCOMPARE(request.statusCode(), 500);
    // On the verdict paths the clean-up does not run: the body stays.
    QCOMPARE(request.response().isEmpty(), verdict == RequestErrorHandler::None);
    if (verdict == RequestErrorHandler::Failed)
        QCOMPARE(request.errorMessage(), QStringLiteral("Interner Serverfehler (401)"));
}

void TstRequestHooks::oauthErrorHandlerPassesOthers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("agree");
    QTest::addColumn<int>("statusCode");
    // The handler would agree to park, so an empty parked list proves that a 403 never reaches
    // onPermissionError().
    QTest::newRow("403 passes") << "/forbidden" << true << 403;
    // Here the hook is asked but declines, and the 401 must end as an ordinary failure.
    QTest::newRow("401 refused by the subclass") << "/unauthorized" << false << 401;
}

void TstRequestHooks::oauthErrorHandlerPassesOthers()
{
    QFETCH(QString, path);
    QFETCH(bool, agree);
    QFETCH(int, statusCode);
    ParkingHandler handler;
    handler.agree = agree;
    Request request(&m_network);
    request.setUrl(m_server.url(path));
    request.setHandler(&handler);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(request.statusCode(), statusCode);
    QVERIFY(handler.parked.isEmpty());
}

void TstRequestHooks::parkedRequestResent()
{
    m_server.clearRequests();
    ParkingHandler handler;
    Request request(&m_network);
    request.setUrl(m_server.url("/auth-once"));
    request.setHandler(&handler);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    // A parked request emits no "done", so waitFor() would run into its timeout here.
    QVERIFY(QTest::qWaitFor([&] { return !handler.parked.isEmpty(); }, 5000));
    QTest::qWait(20);
    QVERIFY(outcomes.events.isEmpty());
    // The parked state: no longer busy and the reply is gone, but the status code is kept and the
    // ending is still owed.
    QCOMPARE(request.status(), Request::AboutToFinish);
    QVERIFY(!request.isBusy());
    QVERIFY(!request.reply());
    QCOMPARE(request.statusCode(), 401);

    // If the second answer were a 401 again, it would now show up as "failed" and not be parked
    // until the wait times out.
    handler.agree = false;
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));
    QTest::qWait(20);
    // Only the second attempt is reported. The first 401 leaves no trace in the signals, though
    // the server counted two hits.
    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));
    QCOMPARE(request.statusCode(), 200);
    QCOMPARE(m_server.count("/auth-once"), 2);
}

void TstRequestHooks::parkedRequestAborted()
{
    ParkingHandler handler;
    Request request(&m_network);
    request.setUrl(m_server.url("/unauthorized"));
    request.setHandler(&handler);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(QTest::qWaitFor([&] { return !handler.parked.isEmpty(); }, 5000));

    QVERIFY(request.abort());
    // Checked without waiting, since abort() delivers the held-back ending before it returns. That
    // ending is the original failure, so the signal is "failed" and not "aborted", although
    // isAborted() is true.
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QVERIFY(request.isAborted());
    QVERIFY(!request.isBusy());
    QCOMPARE(request.statusCode(), 401);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    // The ending has been delivered, so there is nothing left to abort.
    QVERIFY(!request.abort());
}

void TstRequestHooks::credentialsStayOnOrigin_data()
{
    // The column managerPolicy puts the policy on the network manager and not on the request;
    // followed says whether the redirect target may be reached.
    QTest::addColumn<QString>("credentials"); // none, header, settings, custom
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("managerPolicy");
    QTest::addColumn<bool>("sameOrigin");
    QTest::addColumn<bool>("followed");
    const int noLessSafe = QNetworkRequest::NoLessSafeRedirectPolicy;
    const int userVerified = QNetworkRequest::UserVerifiedRedirectPolicy;
    QTest::newRow("no credentials, other origin") << "none" << noLessSafe << false << false << true;
    QTest::newRow("bearer header, other origin") << "header" << noLessSafe << false << false << false;
    QTest::newRow("bearer from settings, other origin") << "settings" << noLessSafe << false << false << false;
    // A self-chosen header counts as a credential too, not only Authorization.
    QTest::newRow("own header, other origin") << "custom" << noLessSafe << false << false << false;
    QTest::newRow("bearer, manager's policy, other origin") << "header" << noLessSafe << true << false << false;
    QTest::newRow("bearer header, same origin") << "header" << noLessSafe << false << true << true;
    // Under this policy Qt follows a redirect only once it is told that it is allowed. The test
    // never does that, so the request has to give the permission itself.
    QTest::newRow("user verified, no credentials, other origin") << "none" << userVerified << false << false << true;
    QTest::newRow("user verified, bearer, other origin") << "header" << userVerified << false << false << false;
    QTest::newRow("user verified, bearer, same origin") << "header" << userVerified << false << true << true;
}

void TstRequestHooks::credentialsStayOnOrigin()
{
    QFETCH(QString, credentials);
    QFETCH(int, policy);
    QFETCH(bool, managerPolicy);
    QFETCH(bool, sameOrigin);
    QFETCH(bool, followed);
    m_other.clearRequests();
    m_server.clearRequests();

    // A fresh manager per row keeps the policy of one row out of the next and out of m_network.
    QNetworkAccessManager network;
    Request request(&network);
    if (managerPolicy)
        network.setRedirectPolicy(QNetworkRequest::RedirectPolicy(policy));
    else
        request.setRedirects(QNetworkRequest::RedirectPolicy(policy));
    BearerSettings settings;
    if (credentials == "header")
        request.addBearerAuth("token-123");
    else if (credentials == "settings")
        request.setSettings(&settings);
    else if (credentials == "custom")
        request.addHeader(QByteArray(".kivo.example"), QByteArray("id-token"));

    const QUrl target = sameOrigin ? m_server.url("/json") : m_other.url("/target");
    QUrl url = m_server.url("/redirect");
    QUrlQuery query;
    // Encoded by hand so that the target travels as a single query value: ":8080/json" becomes
    // "%3A8080%2Fjson".
    query.addQueryItem("to", QString::fromLatin1(target.toEncoded().toPercentEncoding()));
    url.setQuery(query);
    request.setUrl(url);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitFor(outcomes));

    const int arrived = sameOrigin ? m_server.count("/json") : m_other.count("/target");
    // Counted at the target server, which shows that a blocked redirect was never sent and not
    // merely reported as failed.
    QCOMPARE(arrived, followed ? 1 : 0);
    const QStringList expected = followed ? QStringList{"finished", "done"} : QStringList{"failed", "done"};
    QCOMPARE(outcomes.events, expected);
    if (followed) {
        QCOMPARE(request.statusCode(), 200);
    } else if (policy == QNetworkRequest::UserVerifiedRedirectPolicy) {
        // Where the block is reported depends on the policy: under the user-verified one it is the
        // request's own error, otherwise the network error of the reply.
        QCOMPARE(request.requestError(), Request::CouldNotFollowRedirect);
    } else {
        QCOMPARE(request.networkError(), QNetworkReply::InsecureRedirectError);
    }
}

void TstRequestHooks::loopbackListenerOnly()
{
    // The check reads the kernel's socket table, which exists only on systems that provide this
    // file.
    if (!QFile::exists("/proc/net/tcp"))
        QSKIP("no /proc/net/tcp");
    {
        ProbeListener listener;
        QVERIFY(listener.isListening());
        // Exactly one socket, on 127.0.0.1. The table prints the address as a number in host byte
        // order, so on a little-endian machine the bytes appear reversed: 7F is 127 and stands
        // last.
        QCOMPARE(listeningAddresses(listener.port()), QStringList{"0100007F"});
        QVERIFY(listener.callback().startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port())));
    }
    {
        // Registered before the constructor that prints the warning. It covers one message, and
        // the test fails if that message does not come, so the second listen() needs its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("listens on 127.0.0.1 only"));
        ProbeListener listener(QHostAddress(QHostAddress::Any), 0);
        QVERIFY(listener.isListening());
        QCOMPARE(listeningAddresses(listener.port()), QStringList{"0100007F"});

        listener.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("listens on 127.0.0.1 only"));
        // The IPv6 wildcard must be narrowed in the same way, and on a later listen() as well as
        // in the constructor.
        QVERIFY(listener.listen(QHostAddress(QHostAddress::AnyIPv6), 0));
        QCOMPARE(listeningAddresses(listener.port()), QStringList{"0100007F"});
    }
}

void TstRequestHooks::listenerReportsTokenErrors()
{
    ProbeListener listener;
    QSignalSpy error(&listener, &OAuthHttpServerReplyHandler::error);
    // Nothing listens on this port, so the reply ends with a refused connection and no HTTP
    // answer.
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort()))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    // Accepts one warning with any wording; only the error signal matters here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    // Called directly, as if the token request of a login had just ended.
    listener.networkReplyFinished(reply);
    QCOMPARE(error.count(), 1);
    // The first signal argument carries the network error code of the reply unchanged.
    QCOMPARE(error.at(0).at(0).toInt(), int(QNetworkReply::ConnectionRefusedError));
    reply->deleteLater();
}

// Runs the tests under an event loop without a GUI, which the network replies and timed waits
// need.
QTEST_GUILESS_MAIN(TstRequestHooks)
#include "tst_requesthooks.moc"
