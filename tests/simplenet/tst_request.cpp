/*
 * Sends Request and JSONRequest to a local TestHttpServer and checks the signals, status, error
 * codes and texts that the different ways of ending leave behind. A typical test sets URL and
 * options, attaches a recorder, calls request(), lets the event loop run until done() and then
 * compares. No answer is processed before the event loop runs, so checks placed directly after
 * request() see the busy state. Functions ending in _data hold the table of inputs and expected
 * results for the test of the same name. Server and access manager are shared, requests are
 * created anew in the tests.
 */
#include "jsonrequest.h"
#include "request.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

using SimpleNet::JSONRequest;
using SimpleNet::Request;

namespace {

// Records the outcome signals of a request in the order they come.
class Outcomes : public QObject
{
public:
    // The slots run inside the emit, as everything lives in one thread, so the list shows the true
    // order. Attach it before request() to miss nothing.
    explicit Outcomes(Request *request)
    {
        connect(request, &Request::finished, this, [this] { events << "finished"; });
        connect(request, &Request::failed, this, [this] { events << "failed"; });
        connect(request, &Request::aborted, this, [this] { events << "aborted"; });
        connect(request, &Request::done, this, [this] { events << "done"; });
    }
    QStringList events;
};

// The spy is created here and sees only a done() emitted from now on. Called after the request has
// ended, it would wait out the time and return false; tests in which done() may come early look at
// the recorded events first.
bool waitDone(Request &request, int timeout = 5000)
{
    QSignalSpy spy(&request, &Request::done);
    return spy.wait(timeout);
}

// Exposes the protected steps the tests drive directly.
class ProbeRequest : public Request
{
public:
    using Request::Request;
    using Request::onProgressChanged;
};

// Stands for a subclass that judges the parsed answer. verdict is what it tells the base class,
// asked shows whether the base class got as far as asking, and seen keeps the document it was
// handed.
class RejectingRequest : public JSONRequest
{
public:
    using JSONRequest::JSONRequest;
    QJsonDocument seen;
    bool asked = false;
    bool verdict = true;

protected:
    // Returning false ends the request failed although the transfer went well. Overriding one
    // onFinished hides its overloads of the same name, which the using line below brings back.
    bool onFinished(const QJsonDocument &document) override
    {
        asked = true;
        seen = document;
        return verdict;
    }
    using JSONRequest::onFinished;
};

// Port 0 lets the system pick a free port. Once the probe is closed nothing listens there, and a
// connection is refused. The number must be read before close(), because serverPort() is 0
// afterwards.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A body that is not a JSON object gives an empty object, so the comparisons that follow fail on
// missing values.
QJsonObject echoOf(const Request &request)
{
    return QJsonDocument::fromJson(request.response()).object();
}

} // namespace

class TstRequest : public QObject
{
    Q_OBJECT

private slots:
    // Has to succeed first: when a check in here fails, QtTest skips the tests.
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        TestRoutes::install(m_server);
    }

    void outcome_data();
    void outcome();
    void resendAfterFailure();
    void abortBeforeHeaders();
    void abortAfterOk();
    void failAfterOk();
    void abortAfterDone();
    void cutShortNeverFinishes_data();
    void cutShortNeverFinishes();
    void stalledAnswerTimesOut_data();
    void stalledAnswerTimesOut();
    void slowSteadyBodyIsNotCut();
    void keepReplyDoesNotBlockNextSend();
    void keepResponseFalse();
    void readiness();
    void requestTypeAndName();
    void resetSettings();
    void progress();
    void headersOnTheWire();
    void postAndJsonValues();
    void texts_data();
    void texts();
    void jsonOutcome_data();
    void jsonOutcome();
    void requestJsonPosts();
    void parentRequestManager();
    void destroyedWhileBusy();

private:
    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

// A row describes one answer and the full state expected after it. Three codes are kept apart: the
// HTTP status, the request's own error and the QNetworkReply error.
void TstRequest::outcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("responseRequired");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("statusCode");
    QTest::addColumn<int>("requestError");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<QString>("message");

    const QStringList finished{"finished", "done"};
    const QStringList failed{"failed", "done"};
    QTest::newRow("200 with body") << "/json" << false << finished << int(Request::Finished) << 200
                                   << int(Request::NoError) << 0 << "Kein Fehler";
    QTest::newRow("empty 200") << "/empty" << false << finished << int(Request::Finished) << 200
                               << int(Request::NoError) << 0 << "Kein Fehler";
    // The same empty 200 as in the row before. Only the demand for a response turns it into a
    // failure, and since status code and network error look fine, requestError is the one that
    // tells.
    QTest::newRow("empty 200, response required") << "/empty" << true << failed << int(Request::Failed) << 200
                                                  << int(Request::NoResponse) << 0 << "Keine Antwort erhalten";
    // The number in the text is the QNetworkReply code, not the HTTP status: a 404 reads 203, a
    // 500 reads 401 and a 401 reads 204.
    QTest::newRow("404") << "/notfound" << false << failed << int(Request::Failed) << 404
                         << int(Request::NetworkOrStatusCode) << int(QNetworkReply::ContentNotFoundError)
                         << "Inhalt nicht gefunden (203)";
    QTest::newRow("500") << "/error" << false << failed << int(Request::Failed) << 500
                         << int(Request::NetworkOrStatusCode) << int(QNetworkReply::InternalServerError)
                         << "Interner Serverfehler (401)";
    QTest::newRow("401") << "/unauthorized" << false << failed << int(Request::Failed) << 401
                         << int(Request::NetworkOrStatusCode) << int(QNetworkReply::AuthenticationRequiredError)
                         << "Authentifizierung erforderlich (204)";
    // "closed" is no path but a marker that the test replaces by a URL on an unused port. With no
    // HTTP answer at all, the status code stays 0.
    QTest::newRow("closed port") << "closed" << false << failed << int(Request::Failed) << 0
                                 << int(Request::NetworkOrStatusCode) << int(QNetworkReply::ConnectionRefusedError)
                                 << "Verbindung verweigert (1)";
}

void TstRequest::outcome()
{
    QFETCH(QString, path);
    QFETCH(bool, responseRequired);
    QFETCH(QStringList, events);
    QFETCH(int, status);
    QFETCH(int, statusCode);
    QFETCH(int, requestError);
    QFETCH(int, networkError);
    QFETCH(QString, message);

    Request request(&m_network);
    // The port is picked right before use, which leaves little time for another program to take
    // it.
    request.setUrl(path == "closed" ? QUrl(QStringLiteral("http://127.0.0.1:%1/json").arg(closedPort()))
                                    : m_server.url(path));
    request.setResponseRequired(responseRequired);
    Outcomes outcomes(&request);
    // Expects two changes in the end, one to busy and one back.
    QSignalSpy busy(&request, &Request::busyChanged);

    QVERIFY(request.isReady());
    QVERIFY(request.request());
    QVERIFY(request.isBusy());
    QCOMPARE(request.status(), Request::Busy);
    QCOMPARE(request.errorMessage(), QStringLiteral("Kein Fehler"));
    QVERIFY(waitDone(request));
    QTest::qWait(50); // nothing may follow done()

    QCOMPARE(outcomes.events, events);
    QCOMPARE(int(request.status()), status);
    QCOMPARE(request.statusCode(), statusCode);
    QCOMPARE(int(request.requestError()), requestError);
    QCOMPARE(int(request.networkError()), networkError);
    QCOMPARE(request.errorMessage(), message);
    // Progress ends at 100 in every row, the refused connection and the empty body included.
    QCOMPARE(request.progress(), 100);
    QVERIFY(!request.isBusy());
    QCOMPARE(busy.count(), 2);
    // The reply is let go at the end unless keepReply is set, and the request is ready for another
    // send at once.
    QVERIFY(!request.reply());
    QVERIFY(request.isReady());
    QVERIFY(!request.isUseable());
}

// A failed request can be sent again as it is. The route answers 401 the first time and 200 the
// second.
void TstRequest::resendAfterFailure()
{
    // The server's log is shared, and the count at the end must cover only the two sends made
    // here.
    m_server.clearRequests();
    Request request(&m_network);
    request.setUrl(m_server.url("/auth-once"));
    Outcomes outcomes(&request);

    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(request.statusCode(), 401);

    QVERIFY(request.request());
    QCOMPARE(request.status(), Request::Busy);
    QCOMPARE(request.requestError(), Request::NoError); // the reset cleared the previous send
    QCOMPARE(request.statusCode(), 0);
    QVERIFY(waitDone(request));
    QTest::qWait(50);
    // The recorder was not cleared, so both runs stand one after the other, each with one outcome
    // followed by done.
    QCOMPARE(outcomes.events, (QStringList{"failed", "done", "finished", "done"}));
    QCOMPARE(request.status(), Request::Finished);
    QCOMPARE(request.statusCode(), 200);
    QCOMPARE(request.networkError(), QNetworkReply::NoError);
    QCOMPARE(request.errorMessage(), QStringLiteral("Kein Fehler"));
    QCOMPARE(m_server.count("/auth-once"), 2);
}

// Without a status line there is no good answer to abort: the request ends failed with the cancel
// error, not aborted. isAborted() is still true, so it tells what the caller did and status() how
// it ended.
void TstRequest::abortBeforeHeaders()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/stall"));
    Outcomes outcomes(&request);
    QSignalSpy received(&m_server, &TestHttpServer::requestReceived);
    QVERIFY(request.request());
    // Waits until the server has the request, so the abort meets one that is under way and
    // unanswered.
    QVERIFY(received.wait(5000));

    QVERIFY(request.abort());
    // done() may be emitted inside abort() or later; waiting for an emission that has already
    // passed would time out.
    if (!outcomes.events.contains("done"))
        QVERIFY(waitDone(request));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    QCOMPARE(request.networkError(), QNetworkReply::OperationCanceledError);
    QCOMPARE(request.errorMessage(), QStringLiteral("Operation abgebrochen (5)"));
    QVERIFY(request.isAborted());
    // Once the request has ended, a further abort() or fail() returns false and changes nothing.
    QVERIFY(!request.abort());
    QVERIFY(!request.fail());
}

// Waits until the 200 is known and part of the body has arrived. The reply is checked anew in
// every poll because reply() is null when no transfer is running.
static bool waitForOk(Request &request)
{
    return QTest::qWaitFor([&] {
        return request.reply() && request.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
            && request.reply()->bytesAvailable() > 0;
    }, 5000);
}

// The counterpart of abortBeforeHeaders: after a 200 the same call ends with the signal aborted
// and the status Aborted, and the status code is kept.
void TstRequest::abortAfterOk()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/partial"));
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitForOk(request));

    QVERIFY(request.abort());
    if (!outcomes.events.contains("done"))
        QVERIFY(waitDone(request));
    QCOMPARE(outcomes.events, (QStringList{"aborted", "done"}));
    QCOMPARE(request.status(), Request::Aborted);
    QCOMPARE(request.statusCode(), 200);
    QVERIFY(request.isAborted());
    QVERIFY(!request.abort());
}

// fail() must end the request failed even though the reply finishes inside abort().
void TstRequest::failAfterOk()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/partial"));
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitForOk(request));

    // In this state abort() would end the request as Aborted, see the test before, so the verdict
    // of fail() has to hold against what the ending reply reports.
    QVERIFY(request.fail());
    if (!outcomes.events.contains("done"))
        QVERIFY(waitDone(request));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(request.status(), Request::Failed);
}

// Too late to have an effect: both calls return false, and the finished state and the recorded
// signals stay as they were.
void TstRequest::abortAfterDone()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/json"));
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QVERIFY(!request.abort());
    QVERIFY(!request.fail());
    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));
    QCOMPARE(request.status(), Request::Finished);
    QVERIFY(!request.isAborted());
}

void TstRequest::cutShortNeverFinishes_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("content length not reached") << "/cut?size=200000";
    // 40 bytes may come in one go with the headers, so the missing rest must be noticed even if no
    // further data is awaited.
    QTest::newRow("small body cut") << "/cut?size=40";
}

void TstRequest::cutShortNeverFinishes()
{
    QFETCH(QString, path);
    Request request(&m_network);
    request.setUrl(m_server.url(path));
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    // The status line promised success, so the code alone can't reveal the loss. It is the network
    // error that makes the request fail; which one is left open here.
    QCOMPARE(request.statusCode(), 200);
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    QVERIFY(request.networkError() != QNetworkReply::NoError);
}

// An answer that stops coming ends failed once nothing has arrived for the transfer time-out,
// wherever it stops.
void TstRequest::stalledAnswerTimesOut_data()
{
    // The rows stop at different places: before the headers, inside a body of announced length,
    // after complete chunks without the closing one, and inside a chunk. A chunked body has no
    // announced length, so only its last chunk marks the end.
    QTest::addColumn<QString>("path");
    QTest::newRow("no headers") << "/stall";
    QTest::newRow("half the announced body") << "/partial?size=100000";
    QTest::newRow("chunked body without its last chunk") << "/chunked-stall";
    QTest::newRow("chunk size far beyond what follows") << "/chunked-garbled";
}

void TstRequest::stalledAnswerTimesOut()
{
    QFETCH(QString, path);
    // Short enough for a quick test and far below the 10 seconds of the wait, so an answer that
    // hangs for good fails the test.
    const int timeout = 400;
    JSONRequest request(&m_network);
    request.setTransferTimeout(timeout);
    request.setUrl(m_server.url(path));
    Outcomes outcomes(&request);
    QElapsedTimer clock;
    // Started before the send, so the elapsed time can't be less than the limit unless the request
    // ended for some other reason.
    clock.start();
    QVERIFY(request.request());
    QVERIFY(waitDone(request, 10000));
    QCOMPARE(outcomes.events, (QStringList{"failed", "done"}));
    QCOMPARE(request.requestError(), Request::NetworkOrStatusCode);
    QVERIFY(!request.isBusy());
    QVERIFY2(clock.elapsed() >= timeout, qPrintable(QString::number(clock.elapsed())));
    // Differs from the OperationCanceledError of a caller's abort(), so the two can be told apart
    // afterwards.
    QCOMPARE(request.networkError(), QNetworkReply::TimeoutError);

    // The request is usable again, and a prompt answer is not affected by the limit.
    request.setUrl(m_server.url("/json"));
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    // Skips the "failed" and "done" of the first send.
    QCOMPARE(outcomes.events.mid(2), (QStringList{"finished", "done"}));
}

void TstRequest::slowSteadyBodyIsNotCut()
{
    // 32 KiB at 1 KiB every 100 ms: three seconds in all, eight times the time-out.
    Request request(&m_network);
    // The limit applies to the silence between two arrivals, not to the whole transfer. The 32
    // pieces come 100 ms apart and take about 3.2 seconds, while the longest pause stays far below
    // 800 ms.
    request.setTransferTimeout(800);
    request.setUrl(m_server.url("/trickle?size=32768&bytes=1024&ms=100"));
    Outcomes outcomes(&request);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(request.request());
    QVERIFY(waitDone(request, 30000));
    QCOMPARE(outcomes.events, (QStringList{"finished", "done"}));
    // Shows that the transfer really outlived the limit; a faster server would prove nothing.
    QVERIFY(clock.elapsed() > 800);
    QCOMPARE(request.response(), TestRoutes::pattern(0, 32768));
}

// With keepReply the reply outlives done() and belongs to the request. The next send replaces it
// and has the old one deleted, so callers must not hold on to it across sends.
void TstRequest::keepReplyDoesNotBlockNextSend()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/json"));
    request.setKeepReply(true);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    // A QPointer, because the request deletes the object later and a plain pointer would dangle.
    QPointer<QNetworkReply> first = request.reply();
    QVERIFY(first);
    QCOMPARE(first->parent(), &request);

    QVERIFY(request.request());
    // Holds as well if the first reply is already deleted, since first is null then.
    QVERIFY(request.reply() != first);
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);
    // Deletion may take another turn of the event loop, so the test polls for it.
    QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
}

// The body is dropped after the signals, not before: a handler of finished() can still read it,
// later callers find it empty.
void TstRequest::keepResponseFalse()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/json"));
    request.setKeepResponse(false);
    QByteArray inFinished;
    // Copied inside the signal, the last place where this test can get at the body.
    connect(&request, &Request::finished, this, [&] { inFinished = request.response(); });
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QVERIFY(inFinished.contains("Brisa"));
    QVERIFY(request.response().isEmpty());
}

// Ready means a manager, a usable URL and no send in progress; if one is lacking, request()
// returns false.
void TstRequest::readiness()
{
    Request noNetwork;
    noNetwork.setUrl(m_server.url("/json"));
    QVERIFY(!noNetwork.isReady());
    QVERIFY(!noNetwork.request());

    Request request(&m_network);
    QVERIFY(!request.isReady());
    request.setUrl(QUrl("not a url with spaces :"));
    request.setUrl(QUrl());
    QVERIFY(!request.request());
    // Created after the two useless URLs, so it counts just the change to ready.
    QSignalSpy ready(&request, &Request::readyChanged);
    request.setUrl(m_server.url("/json"));
    QVERIFY(request.isReady());
    QCOMPARE(ready.count(), 1);
    QVERIFY(request.request());
    QVERIFY(!request.isReady());
    QVERIFY(!request.request()); // busy
    QVERIFY(waitDone(request));
    QVERIFY(request.isReady());

    request.setNetwork(nullptr); // refused
    QCOMPARE(request.network(), &m_network);
}

// CustomType can't be set from outside: the call leaves Get in place and emits nothing, while Head
// is accepted and announced.
void TstRequest::requestTypeAndName()
{
    Request request(&m_network);
    QSignalSpy type(&request, &Request::typeChanged);
    request.setRequestType(Request::CustomType);
    QCOMPARE(request.requestType(), int(Request::Get));
    QCOMPARE(type.count(), 0);
    request.setRequestType(Request::Head);
    QCOMPARE(type.count(), 1);

    // The object name is empty until setName() is called. From then on it is the class name, an
    // underscore and the name, and an empty name leaves the bare prefix.
    QVERIFY(request.objectName().isEmpty());
    request.setName("Katalog");
    QCOMPARE(request.objectName(), QStringLiteral("SimpleNet::Request_Katalog"));
    request.setName(QString());
    QCOMPARE(request.objectName(), QStringLiteral("SimpleNet::Request_"));
}

// Moves the settings away from their defaults first, as a reset could not be seen otherwise. The
// stalled route keeps the request busy until the abort.
void TstRequest::resetSettings()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/stall"));
    request.setRequestType(Request::Post);
    request.setPayload("x");
    request.setCache(true);
    request.setUseragent("Agent");
    request.setResponseRequired(true);
    request.setKeepPayload(false);
    request.setKeepReply(true);
    request.addHeader(QByteArray("X-A"), QByteArray("1"));
    QVERIFY(request.request());
    // Refused as a whole while a send is running; the unchanged URL shows that nothing was reset
    // in part.
    QVERIFY(!request.resetSettings());
    QCOMPARE(request.url(), m_server.url("/stall"));
    QVERIFY(request.abort());
    // The abort may take effect later, and resetAll() is wanted only once the request is idle.
    QTRY_VERIFY(!request.isBusy());

    // Clears the outcome besides the settings: the status goes from a failed send back to Idle and
    // the network error to none.
    QVERIFY(request.resetAll());
    QCOMPARE(request.status(), Request::Idle);
    QVERIFY(request.url().isEmpty());
    QCOMPARE(request.requestType(), int(Request::Get));
    QVERIFY(request.payload().isEmpty());
    QVERIFY(!request.cache());
    QVERIFY(request.useragent().isEmpty());
    QVERIFY(!request.responseRequired());
    QVERIFY(request.header().isEmpty());
    QVERIFY(!request.keepPayload()); // left as it was
    QVERIFY(request.keepReply());
    QCOMPARE(request.networkError(), QNetworkReply::NoError);
}

// Calls the progress step by hand, without any transfer. 50 of 200 gives 25 percent.
void TstRequest::progress()
{
    ProbeRequest request(&m_network);
    request.onProgressChanged(50, 200);
    QCOMPARE(request.progress(), 25);
    // A total of 0 or -1 means that the size is not known. Such reports are ignored, so the 25
    // stays and nothing is divided by zero.
    request.onProgressChanged(10, 0);
    request.onProgressChanged(10, -1);
    QCOMPARE(request.progress(), 25);
    request.onProgressChanged(300, 200); // not clamped
    QCOMPARE(request.progress(), 150);
}

// The route sends back what reached the server, so the values are checked as they were
// transmitted. It lists header names in lower case.
void TstRequest::headersOnTheWire()
{
    Request request(&m_network);
    request.setUrl(m_server.url("/echo"));
    request.setUseragent("Brisa-Test/1.0");
    request.addHeader(QByteArray("X-Probe"), QByteArray("first"));
    // A second value under the same name replaces the first, also when one is given as bytes and
    // the other as text.
    request.addHeader(QStringLiteral("X-Probe"), QStringLiteral("zweite"));
    // Even without a password the colon belongs to the credentials, so "lehrer:" is what gets
    // encoded.
    request.addBasicAuth("lehrer", QString());
    request.setRequestType(Request::Post);
    request.setPayload("data");
    request.setContentType("text/plain");
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);
    const QJsonObject echo = echoOf(request);
    const QJsonObject headers = echo.value("headers").toObject();
    QCOMPARE(echo.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(echo.value("body").toString(), QStringLiteral("data"));
    QCOMPARE(headers.value("x-probe").toString(), QStringLiteral("zweite"));
    QCOMPARE(headers.value("user-agent").toString(), QStringLiteral("Brisa-Test/1.0"));
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("text/plain"));
    QCOMPARE(headers.value("authorization").toString(), QStringLiteral("Basic ") + QByteArray("lehrer:").toBase64());
    QVERIFY(request.curl().isEmpty());

    // Both kinds of credentials share the Authorization header, so the bearer token takes the
    // place of the basic login.
    request.addBearerAuth("geheim");
    QCOMPARE(request.header().value("Authorization"), QByteArray("Bearer geheim"));
    QVERIFY(request.curl().isEmpty());
}

void TstRequest::postAndJsonValues()
{
    // post() is protected; the local class only opens it for the test.
    class Poster : public Request
    {
    public:
        using Request::Request;
        using Request::post;
    };
    Poster request(&m_network);
    request.setUrl(m_server.url("/echo"));
    // A JSON document has an object or an array at its top. A bare number or text is turned down
    // before anything is sent, and the request does not become busy.
    QVERIFY(!request.post(QJsonValue(42)));
    QVERIFY(!request.post(QJsonValue("text")));
    QVERIFY(!request.isBusy());
    // Sets type and content type by itself; neither was chosen above.
    QVERIFY(request.post(QJsonValue(QJsonObject{{"a", 1}, {"b", QJsonArray{true}}})));
    QCOMPARE(request.requestType(), int(Request::Post));
    QVERIFY(waitDone(request));
    const QJsonObject echo = echoOf(request);
    // Sent in compact form without spaces, with the keys in sorted order.
    QCOMPARE(echo.value("body").toString(), QStringLiteral(R"({"a":1,"b":[true]})"));
    QCOMPARE(echo.value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
    QVERIFY(request.payload().isEmpty()); // post() does not store what it sends
}

// kind picks the text function and args are its arguments. For "error" they are request error,
// network error and status code, in this order.
void TstRequest::texts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("args");
    QTest::addColumn<QString>("text");

    const QString loading = QStringLiteral("Daten werden geladen\u2026");
    QTest::newRow("status unknown") << "status" << QList<int>{-1} << "Unbekannt";
    QTest::newRow("status idle") << "status" << QList<int>{0} << "Inaktiv";
    QTest::newRow("status busy") << "status" << QList<int>{1} << loading;
    QTest::newRow("status about to finish") << "status" << QList<int>{2} << QStringLiteral("Daten werden verarbeitet\u2026");
    QTest::newRow("status waiting for children") << "status" << QList<int>{3} << loading;
    QTest::newRow("status finished") << "status" << QList<int>{4} << "Abgeschlossen";
    QTest::newRow("status failed") << "status" << QList<int>{5} << "Fehlgeschlagen";
    QTest::newRow("status aborted") << "status" << QList<int>{6} << "Abgebrochen";
    // A custom status has no text of its own and reads like a number outside the range.
    QTest::newRow("status custom") << "status" << QList<int>{7} << "Unbekannt";
    QTest::newRow("status out of range") << "status" << QList<int>{42} << "Unbekannt";

    QTest::newRow("request no error") << "request" << QList<int>{0} << "Kein Fehler aufgetreten";
    QTest::newRow("request unknown") << "request" << QList<int>{1} << "Unbekannter Fehler";
    QTest::newRow("request behaviour") << "request" << QList<int>{2} << "Unbekanntes Verhalten";
    QTest::newRow("request network") << "request" << QList<int>{3} << "Netzwerkfehler";
    QTest::newRow("request no response") << "request" << QList<int>{4} << "Keine Antwort erhalten";
    QTest::newRow("request redirect") << "request" << QList<int>{5} << "Unbekannter Fehler";
    QTest::newRow("request custom") << "request" << QList<int>{6} << "Unbekannter Fehler";

    QTest::newRow("network none") << "network" << QList<int>{0} << "Kein Fehler aufgetreten";
    QTest::newRow("network timeout") << "network" << QList<int>{4} << "Timeout (4)";
    QTest::newRow("network host") << "network" << QList<int>{3} << "Host nicht gefunden (3)";
    QTest::newRow("network temporary") << "network" << QList<int>{7} << QStringLiteral("Temporärer Netzwerkfehler (7)");
    QTest::newRow("network insecure redirect") << "network" << QList<int>{11} << "Unsichere Weiterleitung (11)";
    QTest::newRow("network proxy auth") << "network" << QList<int>{105} << "Proxy-Authentifizierung erforderlich (105)";
    // Some codes share the text of their group, and the number in brackets is what tells them
    // apart. Only 0 comes without one.
    QTest::newRow("network content gone") << "network" << QList<int>{207} << "Inhaltsfehler (207)";
    QTest::newRow("network protocol") << "network" << QList<int>{302} << QStringLiteral("Protokoll unzulässige Operation (302)");
    QTest::newRow("network unavailable") << "network" << QList<int>{403} << QStringLiteral("Service nicht verfügbar (403)");
    // A code that the table lacks, 12 here, gets the same general text as a real unknown server
    // error.
    QTest::newRow("network not in table") << "network" << QList<int>{12} << "Unbekannter Serverfehler (12)";
    QTest::newRow("network unknown server") << "network" << QList<int>{499} << "Unbekannter Serverfehler (499)";

    QTest::newRow("status code 200") << "code" << QList<int>{200} << "Kein Fehler aufgetreten";
    QTest::newRow("status code 404") << "code" << QList<int>{404} << "Unbekannter Fehler";

    // The request's own error wins: 4 gives its text although 203 and 404 are set too.
    QTest::newRow("error: request error first") << "error" << QList<int>{4, 203, 404} << "Keine Antwort erhalten";
    // 3 only says that the network or the status code failed, so the more exact network text for
    // 203 is used.
    QTest::newRow("error: network error next") << "error" << QList<int>{3, 203, 404} << "Inhalt nicht gefunden (203)";
    // Here 401 is the QNetworkReply code for an internal server error, not the HTTP status. It is
    // used even though the request error is 0.
    QTest::newRow("error: handler failure after 500") << "error" << QList<int>{0, 401, 500} << "Interner Serverfehler (401)";
    QTest::newRow("error: status code 503") << "error" << QList<int>{0, 0, 503} << "Unbekannter Fehler";
    // Has a shorter wording for "no error" than the single text functions, which add
    // "aufgetreten".
    QTest::newRow("error: status code 200") << "error" << QList<int>{0, 0, 200} << "Kein Fehler";
    QTest::newRow("error: nothing") << "error" << QList<int>{0, 0, 0} << "Kein Fehler";
    QTest::newRow("error: custom download error") << "error" << QList<int>{6, 0, 200} << "Unbekannter Fehler";
}

void TstRequest::texts()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, args);
    QFETCH(QString, text);
    // Needs neither manager nor URL, since the texts don't depend on a send.
    Request request;
    QString actual;
    if (kind == "status")
        actual = request.statusMessage(args[0]);
    else if (kind == "request")
        actual = request.requestErrorMessage(args[0]);
    else if (kind == "network")
        actual = request.networkErrorMessage(args[0]);
    else if (kind == "code")
        actual = request.statusCodeErrorMessage(args[0]);
    else
        actual = request.error(args[0], args[1], args[2]);
    QCOMPARE(actual, text);

    // A new request is idle, so its own status must lead to the same text as the plain 0.
    if (kind == "status" && args[0] == 0)
        QCOMPARE(request.statusMessage(request.status()), text);
    // A text set by hand takes precedence over the one derived from the codes.
    request.setErrorMessage("Eigener Text");
    QCOMPARE(request.errorMessage(), QStringLiteral("Eigener Text"));
}

// The column asked tells whether the subclass gets to judge the answer, which shows at what stage
// a request was decided.
void TstRequest::jsonOutcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("responseRequired");
    QTest::addColumn<bool>("verdict");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requestError");
    QTest::addColumn<bool>("asked");

    QTest::newRow("object") << "/json" << true << true << int(Request::Finished) << int(Request::NoError) << true;
    // An empty object counts as no response if one is required, and the subclass is not asked.
    // Without that demand the same answer finishes.
    QTest::newRow("empty object, required") << "/emptyjson" << true << true << int(Request::Failed)
                                            << int(Request::NoResponse) << false;
    QTest::newRow("empty object") << "/emptyjson" << false << true << int(Request::Finished) << int(Request::NoError)
                                  << true;
    // Text that can't be parsed is treated like the empty object: a failure if a response is
    // required, otherwise the subclass is handed a document without content.
    QTest::newRow("not JSON, required") << "/text" << true << true << int(Request::Failed) << int(Request::NoResponse)
                                        << false;
    QTest::newRow("not JSON") << "/text" << false << true << int(Request::Finished) << int(Request::NoError) << true;
    // The veto of the subclass shows up as UnknownError, as transfer and parsing were in order.
    QTest::newRow("rejected by the subclass") << "/json" << false << false << int(Request::Failed)
                                              << int(Request::UnknownError) << true;
    QTest::newRow("404 never asks") << "/notfound" << false << true << int(Request::Failed)
                                    << int(Request::NetworkOrStatusCode) << false;
}

void TstRequest::jsonOutcome()
{
    QFETCH(QString, path);
    QFETCH(bool, responseRequired);
    QFETCH(bool, verdict);
    QFETCH(int, status);
    QFETCH(int, requestError);
    QFETCH(bool, asked);
    RejectingRequest request(&m_network);
    request.verdict = verdict;
    request.setUrl(m_server.url(path));
    request.setResponseRequired(responseRequired);
    Outcomes outcomes(&request);
    QVERIFY(request.request());
    QVERIFY(waitDone(request));
    QCOMPARE(int(request.status()), status);
    QCOMPARE(int(request.requestError()), requestError);
    QCOMPARE(request.asked, asked);
    // One outcome and done, whichever way it went; a rejection must not add a failed after a
    // finished.
    QCOMPARE(outcomes.events.size(), 2);
    if (request.asked && path == "/json")
        QCOMPARE(request.seen.object().value("name").toString(), QStringLiteral("Brisa"));
    if (request.asked && path != "/json")
        QVERIFY(request.seen.object().isEmpty() && request.seen.array().isEmpty());
}

void TstRequest::requestJsonPosts()
{
    JSONRequest request(&m_network);
    request.setUrl(m_server.url("/echo"));
    // The type has to be chosen here; unlike post(), the call is not relied on to set it.
    request.setRequestType(Request::Post);
    const QJsonObject body{{"produkte", QJsonArray{"A-1", "B-2"}}};
    QVERIFY(request.requestJson(body));
    QVERIFY(waitDone(request));
    QCOMPARE(request.status(), Request::Finished);
    const QJsonObject echo = request.document().object();
    QCOMPARE(echo.value("body").toString(), QStringLiteral(R"({"produkte":["A-1","B-2"]})"));
    QCOMPARE(echo.value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
    // Unlike post(), requestJson() stores what it sends, in the same compact form.
    QCOMPARE(request.payload(), QByteArray(R"({"produkte":["A-1","B-2"]})"));

    // With this off the payload is gone after the send, while the echo shows that the server still
    // received it in full.
    request.setKeepPayload(false);
    QVERIFY(request.requestJson(QJsonArray{1, 2}));
    QVERIFY(waitDone(request));
    QCOMPARE(request.document().object().value("body").toString(), QStringLiteral("[1,2]"));
    QVERIFY(request.payload().isEmpty());
}

// A request created with only a parent request uses the parent's manager; one given explicitly
// comes first, even with such a parent.
void TstRequest::parentRequestManager()
{
    Request parent(&m_network);
    Request child(&parent);
    QCOMPARE(child.network(), &m_network);

    QNetworkAccessManager other;
    Request explicitChild(&other, &parent);
    QCOMPARE(explicitChild.network(), &other);

    JSONRequest json(&parent); // a JSON request does not take the parent's manager
    QVERIFY(!json.network());
}

void TstRequest::destroyedWhileBusy()
{
    // Created on the heap because the test deletes it in the middle of the transfer.
    auto *request = new Request(&m_network);
    request->setUrl(m_server.url("/partial?size=400000"));
    int outcomes = 0;
    connect(request, &Request::done, this, [&] { ++outcomes; });
    QVERIFY(request->request());
    // Makes sure that the body is arriving, so the deletion hits an active reply and not one that
    // has yet to start.
    QVERIFY(waitForOk(*request));
    QPointer<QNetworkReply> reply = request->reply();
    delete request;
    // The reply must go together with the request, at once and not in a later turn of the event
    // loop, so it can't report to a deleted object.
    QVERIFY(reply.isNull());
    // Gives signals still queued a chance to arrive; deleting a busy request must not emit done().
    QTest::qWait(50);
    QCOMPARE(outcomes, 0);
}

QTEST_GUILESS_MAIN(TstRequest)
#include "tst_request.moc"
