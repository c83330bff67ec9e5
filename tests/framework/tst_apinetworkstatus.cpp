// The reachability probe against a loopback server that counts HEAD requests.

#include "apinetworkstatus.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using Tamo::MobileComponents::ApiNetworkStatus;

namespace {

// Listens on port 0 so that the system picks a free port, then closes the listener again, which
// leaves a number that refuses connections. The port has to be read before close(), because a
// closed QTcpServer reports 0.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A server on its own thread, for tests that block the GUI thread. Handlers run on that thread.
class ThreadedServer
{
public:
    // setUp runs on the server's thread and before listen(), so the routes exist before the first
    // request can arrive. The blocking call lets the lambda capture by reference and means that
    // m_url is written before the constructor returns.
    explicit ThreadedServer(std::function<void(TestHttpServer &)> setUp)
    {
        // A blocking queued call deadlocks when its receiver lives in the calling thread, so the
        // context has to be moved away before the first invokeMethod().
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                // Created inside the lambda so that the server belongs to m_thread, whose event
                // loop serves it while the test's own thread is blocked.
                m_server = new TestHttpServer();
                setUp(*m_server);
                m_server->listen();
                m_url = m_server->url(QStringLiteral("/"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~ThreadedServer()
    {
        // The server is deleted on the thread that created it, while that thread's event loop
        // still runs. After quit() the queued call would find no loop to run it and this blocking
        // call would not return.
        QMetaObject::invokeMethod(&m_context, [&] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        // A QThread must have finished before it is destroyed, and m_thread is a member that goes
        // away right after this body.
        m_thread.wait();
    }
    // Needs no lock: the URL is set once, before the constructor returns, and not changed
    // afterwards.
    QUrl url() const { return m_url; }

private:
    QThread m_thread;
    QObject m_context;
    TestHttpServer *m_server = nullptr;
    QUrl m_url;
};

// Members are destroyed in reverse order: the spies first, then the probe, and the server last, so
// the server outlives a request that is still running.
struct ProbeFixture
{
    TestHttpServer server;
    ApiNetworkStatus probe;
    QSignalSpy finished{&probe, &ApiNetworkStatus::finished};
    QSignalSpy statusChanged{&probe, &ApiNetworkStatus::statusChanged};
    QSignalSpy isOnlineChanged{&probe, &ApiNetworkStatus::isOnlineChanged};
    QSignalSpy busyChanged{&probe, &ApiNetworkStatus::busyChanged};

    // The spies are connected before this body runs. The probe is enabled while it has no URL, so
    // a test starts its first request by setting one and can still change routes or the time-out
    // before that.
    ProbeFixture()
    {
        server.listen();
        probe.setEnabled(true);
    }
    // Sends the first request as a side effect when the probe is enabled, so routes and
    // setTimeout() have to come before it.
    void useServer() { probe.setUrl(server.url(QStringLiteral("/"))); }
    int heads() const { return server.count("/", "HEAD"); }
    void answer(int status) { server.route("/", status, QByteArray(), QByteArray()); }
};

} // namespace

class TstApiNetworkStatus : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<int>("answer"); // 0: nothing listens on the port
        QTest::addColumn<int>("expected");
        QTest::newRow("200") << 200 << int(ApiNetworkStatus::Online);
        QTest::newRow("204") << 204 << int(ApiNetworkStatus::Online);
        QTest::newRow("302 elsewhere") << 302 << int(ApiNetworkStatus::Online);
        QTest::newRow("404") << 404 << int(ApiNetworkStatus::Offline);
        QTest::newRow("500") << 500 << int(ApiNetworkStatus::Offline);
        QTest::newRow("closed port") << 0 << int(ApiNetworkStatus::Offline);
    }

    void verdicts()
    {
        QFETCH(int, answer);
        QFETCH(int, expected);
        ProbeFixture f;
        TestHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        elsewhere.route("/", 200, QByteArray());
        // The redirect needs a Location header, which answer() cannot set. For 0 no route is
        // installed, as the probe is sent to a closed port instead.
        if (answer == 302)
            f.server.route("/", 302, QByteArray(), QByteArray(),
                           {{"Location", elsewhere.url(QStringLiteral("/")).toEncoded()}});
        else if (answer)
            f.answer(answer);
        const QUrl url = answer ? f.server.url(QStringLiteral("/"))
                                : QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
        f.probe.setUrl(url); // enabled: this starts the first probe
        QVERIFY(f.probe.busy());
        // The request runs in the background, so right after setUrl() the probe is busy and still
        // has no verdict.
        QCOMPARE(f.probe.status(), ApiNetworkStatus::Unknown);

        QTRY_COMPARE(f.finished.count(), 1);
        QCOMPARE(int(f.probe.status()), expected);
        QVERIFY(f.probe.isKnown());
        QVERIFY(!f.probe.busy());
        QCOMPARE(f.statusChanged.count(), 1);
        // This holds for the Offline rows too: going from Unknown to Offline counts as a change,
        // not only a switch to or from Online.
        QCOMPARE(f.isOnlineChanged.count(), 1);
        // Once for the start of the probe and once for its end.
        QCOMPARE(f.busyChanged.count(), 2);
        if (answer) {
            // Exactly one request, so a 404 or 500 is taken as the verdict without a retry or a
            // second request by GET.
            QCOMPARE(f.server.requests().size(), 1);
            const TestHttpServer::Request &head = f.server.requests().first();
            QCOMPARE(head.method, QByteArray("HEAD"));
            QCOMPARE(head.path, QByteArray("/"));
            // A plain request: no credentials of any kind.
            QVERIFY(!head.headers.contains("authorization"));
            QVERIFY(!head.headers.contains("cookie"));
            QVERIFY(!head.headers.contains("proxy-authorization"));
        }
        // A redirect is an answer; it is not followed.
        QCOMPARE(elsewhere.requests().size(), 0);
        // The probe thread stays up for the next check.
        QThread *thread = f.probe.findChild<QThread *>();
        QVERIFY(thread && thread->isRunning());
    }

    void nothingProbedUntilEnabledAndForced()
    {
        ProbeFixture f;
        f.answer(200);
        // The fixture has enabled the probe, so it is switched off before the URL is set;
        // otherwise useServer() would send a request at once.
        f.probe.setEnabled(false);
        f.useServer();
        QCOMPARE(f.probe.check(), ApiNetworkStatus::Unknown);
        QCOMPARE(f.probe.check(3, 30), ApiNetworkStatus::Unknown);
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Unknown);
        // Enabled, a passive query still never starts the first probe.
        f.probe.setEnabled(true);
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Unknown);
        // A request that must not come cannot be waited for, so 300 ms of running event loop give
        // a stray one the time to show up.
        QTest::qWait(300);
        QCOMPARE(f.heads(), 0);
        QVERIFY(!f.probe.busy());
        QVERIFY(!f.probe.isKnown());
        // The thread object exists from the start as a child of the probe, but it is not running
        // before the first request.
        QVERIFY(!f.probe.findChild<QThread *>()->isRunning());

        // A forced check does not wait for its answer: it returns the verdict known so far, still
        // Unknown here, and the new one comes through finished().
        QCOMPARE(f.probe.check(), ApiNetworkStatus::Unknown);
        QTRY_COMPARE(f.finished.count(), 1);
        QCOMPARE(f.heads(), 1);
    }

    // Neither setting an empty URL on an enabled probe nor forcing a check makes it busy, not even
    // for a moment: busyChanged stays at zero.
    void invalidUrlStartsNothing()
    {
        ProbeFixture f;
        f.probe.setUrl(QUrl());
        QCOMPARE(f.probe.check(), ApiNetworkStatus::Unknown);
        QVERIFY(!f.probe.busy());
        QCOMPARE(f.busyChanged.count(), 0);
    }

    // The guard timer runs 5% longer than the time-out, which is given in seconds: 30 s gives
    // 30000 + 1500 = 31500 ms, and 5 s gives 5000 + 250 = 5250 ms.
    void guardInterval_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("interval");
        QTest::newRow("30 s") << 30 << 31500;
        QTest::newRow("5 s") << 5 << 5250;
    }

    void guardInterval()
    {
        QFETCH(int, timeout);
        QFETCH(int, interval);
        ProbeFixture f;
        // A handler that does not respond keeps the request open, so the guard is still active
        // when it is looked up.
        f.server.route("/", [](const TestHttpServer::Request &, QTcpSocket *) {});
        f.probe.setTimeout(timeout);
        f.useServer();
        // Found by type alone, so a second QTimer below the probe could be picked here instead of
        // the guard.
        QTimer *guard = f.probe.findChild<QTimer *>();
        QVERIFY(guard && guard->isActive());
        QCOMPARE(guard->interval(), interval);
    }

    void stalledServerEndsOffline()
    {
        ProbeFixture f;
        f.server.route("/", [](const TestHttpServer::Request &, QTcpSocket *) {}); // never answers
        f.probe.setTimeout(1);
        // Started before the request, so the measured time covers the whole probe and can be held
        // against the full second of the time-out.
        QElapsedTimer clock;
        clock.start();
        f.useServer();
        QTRY_COMPARE_WITH_TIMEOUT(f.finished.count(), 1, 5000);
        QVERIFY2(clock.elapsed() >= 1000, "the guard fired before the time-out");
        QCOMPARE(f.probe.status(), ApiNetworkStatus::Offline);
        QVERIFY(!f.probe.busy());
        QCOMPARE(f.statusChanged.count(), 1);
        QCOMPARE(f.heads(), 1);
        // The offline cool-down applies after a time-out as after any verdict.
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Offline);
        QVERIFY(!f.probe.busy());
        // Nothing more arrives from the cancelled request.
        QTest::qWait(300);
        QCOMPARE(f.finished.count(), 1);
    }

    void onlineCooldown()
    {
        ProbeFixture f;
        f.answer(200);
        f.useServer();
        QTRY_COMPARE(f.finished.count(), 1);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Online);
        // The second number is the online cool-down in seconds. With 30 the verdict is still fresh
        // and no request goes out; the same call with 1 further down does send one.
        QCOMPARE(f.probe.check(3, 30), ApiNetworkStatus::Online);
        QTest::qWait(200);
        QCOMPARE(f.heads(), 1);
        QVERIFY(!f.probe.busy());

        // Past a (short) online cool-down a passive check probes and answers the old verdict meanwhile.
        QTest::qWait(1100);
        QCOMPARE(f.probe.check(3, 1), ApiNetworkStatus::Online);
        QVERIFY(f.probe.busy());
        // A passive query during a running probe neither waits nor starts another request, which
        // the count of two HEADs below confirms.
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Online);
        QTRY_COMPARE(f.finished.count(), 2);
        QCOMPARE(f.heads(), 2);
        // The same verdict again: no change signals, but a finished() per result.
        QCOMPARE(f.statusChanged.count(), 1);
        QCOMPARE(f.isOnlineChanged.count(), 1);
    }

    void offlineCooldown()
    {
        ProbeFixture f;
        f.answer(500);
        f.useServer();
        QTRY_COMPARE(f.finished.count(), 1);
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Offline);
        QTest::qWait(200);
        QCOMPARE(f.heads(), 1);

        // A forced check ignores the cool-down.
        QCOMPARE(f.probe.check(), ApiNetworkStatus::Offline);
        QTRY_COMPARE(f.finished.count(), 2);
        QCOMPARE(f.heads(), 2);

        // After 3 s a passive read probes again.
        f.answer(200);
        // The cool-down is counted from the second verdict, so 3100 ms is just past its 3 s. The
        // query below still returns Offline, as it only starts the probe that finds the server
        // answering 200.
        QTest::qWait(3100);
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Offline);
        QTRY_COMPARE(f.finished.count(), 3);
        QCOMPARE(f.heads(), 3);
        QCOMPARE(f.probe.status(), ApiNetworkStatus::Online);

        // reset() ends the cool-down.
        f.probe.reset();
        // reset() does not clear the verdict: the query still returns Online, and a fourth result
        // follows.
        QCOMPARE(f.probe.isOnline(false), ApiNetworkStatus::Online);
        QTRY_COMPARE(f.finished.count(), 4);
    }

    void forcedCheckDuringProbe()
    {
        // The first request would answer 500 late; a forced check cancels it and only the second counts.
        ProbeFixture f;
        int seen = 0;
        f.server.route("/", [&seen](const TestHttpServer::Request &, QTcpSocket *socket) {
            if (++seen == 1) {
                // The forced check cancels the first request, so its socket may be deleted before
                // the 400 ms are over. The QPointer is then null instead of dangling.
                QPointer<QTcpSocket> later(socket);
                QTimer::singleShot(400, [later] { TestHttpServer::respond(later, 500, QByteArray()); });
            } else {
                TestHttpServer::respond(socket, 200, QByteArray());
            }
        });
        f.useServer();
        // Waits until the first HEAD has reached the server, so that the forced check really
        // replaces a request in flight.
        QTRY_COMPARE(f.heads(), 1);
        QCOMPARE(f.probe.check(), ApiNetworkStatus::Unknown);
        QVERIFY(f.probe.busy());
        QTRY_COMPARE(f.finished.count(), 1);
        // Outlasts the late 500 at 400 ms, which would show up as a second finished() or as
        // Offline if it were still accepted.
        QTest::qWait(700);
        QCOMPARE(f.finished.count(), 1);
        QCOMPARE(f.probe.status(), ApiNetworkStatus::Online);
        QCOMPARE(f.statusChanged.count(), 1);
        // The probe stays busy while one request replaces the other, so the switch itself is not
        // signalled.
        QCOMPARE(f.busyChanged.count(), 2); // true once, false once
        QCOMPARE(f.heads(), 2);
    }

    void forcedCheckWhileResultIsQueued()
    {
        // The first result is already on its way to the GUI thread when the forced check comes: it is
        // stale and dropped, and only the fresh verdict is reported.
        std::atomic<int> heads{0};
        ThreadedServer server([&heads](TestHttpServer &s) {
            s.route("/", [&heads](const TestHttpServer::Request &, QTcpSocket *socket) {
                // The two answers differ so that the verdict tells which one was used: the stale
                // one would give Online, the fresh one Offline.
                TestHttpServer::respond(socket, ++heads == 1 ? 200 : 500, QByteArray());
            });
        });
        ApiNetworkStatus probe;
        QSignalSpy finished(&probe, &ApiNetworkStatus::finished);
        QSignalSpy statusChanged(&probe, &ApiNetworkStatus::statusChanged);
        probe.setEnabled(true);
        probe.setUrl(server.url());
        QElapsedTimer wait;
        wait.start();
        // Sleeps instead of running the event loop, as QTRY or qWait would deliver the very result
        // that has to stay queued. Only a server on another thread can answer meanwhile.
        while (heads.load() < 1 && wait.elapsed() < 5000)
            QThread::msleep(5);
        QThread::msleep(300); // the worker reports meanwhile; the GUI thread has not taken it yet
        probe.check();
        QTRY_COMPARE(finished.count(), 1);
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(probe.status(), ApiNetworkStatus::Offline);
        // If the stale result were taken first, the status would go Unknown, Online, Offline and
        // the count would be 2.
        QCOMPARE(statusChanged.count(), 1);
        QCOMPARE(heads.load(), 2);
    }

    void forcedCheckFromVerdictHandler()
    {
        // Each verdict's handler forces the next check; every one must be answered afresh.
        ProbeFixture f;
        int seen = 0;
        f.server.route("/", [&seen](const TestHttpServer::Request &, QTcpSocket *socket) {
            TestHttpServer::respond(socket, ++seen % 2 ? 200 : 500, QByteArray());
        });
        QList<ApiNetworkStatus::Status> verdicts;
        // The handler reads status() inside finished(), so the new verdict has to be stored before
        // the signal is emitted, and check() has to work when called from within it.
        connect(&f.probe, &ApiNetworkStatus::finished, &f.probe, [&] {
            verdicts << f.probe.status();
            if (verdicts.size() < 6)
                f.probe.check();
        });
        f.useServer();
        QTRY_COMPARE_WITH_TIMEOUT(verdicts.size(), 6, 10000);
        using S = ApiNetworkStatus;
        QCOMPARE(verdicts, (QList<S::Status>{S::Online, S::Offline, S::Online, S::Offline, S::Online, S::Offline}));
        // One request from useServer() and five from the handler, which stops at the sixth
        // verdict. Answers alternate between 200 and 500, so each verdict is also a status change.
        QCOMPARE(f.heads(), 6);
        QCOMPARE(f.statusChanged.count(), 6);
    }

    void blockingCheck_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("expected");
        QTest::newRow("200") << true << int(ApiNetworkStatus::Online);
        QTest::newRow("closed port") << false << int(ApiNetworkStatus::Offline);
    }

    // checkAndWait() blocks this thread, so the server needs its own thread to be able to answer.
    void blockingCheck()
    {
        QFETCH(bool, listening);
        QFETCH(int, expected);
        ThreadedServer server([](TestHttpServer &s) { s.route("/", 200, QByteArray()); });
        ApiNetworkStatus probe;
        QSignalSpy finished(&probe, &ApiNetworkStatus::finished);
        probe.setEnabled(true);
        probe.setTimeout(5);
        probe.setUrl(QUrl()); // no probe without a URL
        QCOMPARE(probe.checkAndWait(), ApiNetworkStatus::Unknown);
        // On an enabled probe this already starts a request; the blocking check follows before the
        // event loop has run. Neither of them may emit finished() later.
        probe.setUrl(listening ? server.url() : QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())));
        QCOMPARE(int(probe.checkAndWait()), expected);
        QVERIFY(!probe.busy());
        // The same result also arrives queued; it has been taken already and is not reported again.
        QTest::qWait(300);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(int(probe.status()), expected);
    }

    void destroyedWhileProbing()
    {
        // The object goes away during a stalled request: the worker is deleted on its own thread and the
        // thread is stopped, without a warning and within the bounded wait.
        TestHttpServer server;
        QVERIFY(server.listen());
        server.route("/", [](const TestHttpServer::Request &, QTcpSocket *) {});
        auto probe = std::make_unique<ApiNetworkStatus>();
        probe->setEnabled(true);
        probe->setUrl(server.url(QStringLiteral("/")));
        // Makes sure that the request is pending at the server when the object is destroyed.
        QTRY_COMPARE(server.count("/", "HEAD"), 1);
        // Turns null when the thread object is deleted, which shows below that it went away
        // together with the probe.
        QPointer<QThread> thread = probe->findChild<QThread *>();
        QVERIFY(thread && thread->isRunning());

        // Static because a message handler is a plain function pointer: the lambda cannot capture,
        // so it can only reach static storage.
        static QStringList warnings;
        warnings.clear();
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                warnings << m;
        });
        QElapsedTimer clock;
        clock.start();
        // This is the reset() of unique_ptr, which destroys the object, and not
        // ApiNetworkStatus::reset().
        probe.reset();
        const qint64 took = clock.elapsed();
        // Restored before the checks, so that their own output takes the normal way again.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QVERIFY(thread.isNull());
        // Staying below the limit shows that the thread stopped by itself and the wait did not run
        // out.
        QVERIFY2(took < ApiNetworkStatus::ShutdownWaitMs, qPrintable(QString::number(took)));
    }
};

// Runs on a QCoreApplication without a GUI, so the GUI thread in the comments above is simply the
// main thread that runs the tests.
QTEST_GUILESS_MAIN(TstApiNetworkStatus)
#include "tst_apinetworkstatus.moc"
