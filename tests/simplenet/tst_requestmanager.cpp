/*
 * Runs groups of requests against a local HTTP server and checks the counters, the status and the
 * order of the group's signals. The server starts once in initTestCase; member() then hands out
 * requests that point at one of its routes and share one network access manager. Each test puts
 * such requests into a RequestManager on its stack, and the tests that send start it and wait for
 * done in the event loop. Requests from member() get the group as parent, so those still alive at
 * the end of a test go with it.
 */
#include "request.h"
#include "requestmanager.h"
#include "testhttpserver.h"
#include "testroutes.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

using SimpleNet::Request;
using SimpleNet::RequestManager;
using SimpleNet::RequestSettings;

namespace {

// Records the group's signals in order.
class GroupLog : public QObject
{
public:
    // The lambdas use this as context object, so the connections end with the log. The tests
    // declare the log after the group, so it is destroyed first and hears nothing of the group's
    // own destruction.
    explicit GroupLog(RequestManager *group)
    {
        connect(group, &RequestManager::finished, this, [this] { events << "finished"; });
        connect(group, &RequestManager::failed, this, [this] { events << "failed"; });
        connect(group, &RequestManager::aborted, this, [this] { events << "aborted"; });
        connect(group, &RequestManager::done, this, [this] { events << "done"; });
    }
    // Repeated signals are kept, so a second done shows up as a longer list.
    QStringList events;
};

// Opens setProgress to the test, which can then give a request a progress value without any
// transfer.
class ProgressRequest : public Request
{
public:
    using Request::Request;
    using Request::setProgress;
};

} // namespace

class TstRequestManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        TestRoutes::install(m_server);
    }

    void adding();
    void allFinish_data();
    void allFinish();
    void requiredFailureAbortsOthers();
    void refusingMemberStillReachesDone_data();
    void refusingMemberStillReachesDone();
    void restartZeroesCounters();
    void progressMean();
    void timeoutAbortsMember();

private:
    // The URL is what makes the request ready: addRequest() refuses one without it, as adding()
    // shows.
    Request *member(const QString &path, QObject *parent)
    {
        auto *request = new Request(&m_network, parent);
        request->setUrl(m_server.url(path));
        return request;
    }

    TestHttpServer m_server;
    QNetworkAccessManager m_network;
};

void TstRequestManager::adding()
{
    RequestManager group;
    Request notReady(&m_network);
    QVERIFY(!group.addRequest(nullptr));
    QVERIFY(!group.addRequest(&notReady));
    Request *request = member("/json", &group);
    // Made after the two refusals, so it counts only the next two calls: the accepted add signals
    // once and the repeated one not at all.
    QSignalSpy changed(&group, &RequestManager::requestsChanged);
    QVERIFY(group.addRequest(request));
    QVERIFY(!group.addRequest(request));
    QCOMPARE(group.requestCount(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(group.indexOfRequest(request), 0);
    QCOMPARE(group.indexOfRequest(&notReady), -1);
    QVERIFY(!group.removeAllRequests());
    QCOMPARE(group.requestCount(), 1);

    // Deleting it here is also fine for the parent: a QObject takes itself off its parent's child
    // list, so the group does not delete it again.
    delete request; // a deleted member leaves the list
    QCOMPARE(group.requestCount(), 0);
}

void TstRequestManager::allFinish_data()
{
    QTest::addColumn<bool>("autoremove");
    QTest::newRow("kept") << false;
    QTest::newRow("autoremove") << true;
}

void TstRequestManager::allFinish()
{
    QFETCH(bool, autoremove);
    RequestManager group;
    group.setAutoremove(autoremove);
    // QPointer turns null when its request is deleted, which the autoremove row relies on at the
    // end.
    QList<QPointer<Request>> members;
    // The different delays let the members end one after the other, so a group that reported
    // finished after the first or second would be caught.
    for (const char *path : {"/json", "/delay?ms=50", "/delay?ms=100"}) {
        members << member(path, &group);
        QVERIFY(group.addRequest(members.last()));
    }
    GroupLog log(&group);
    QVERIFY(group.request());
    QVERIFY(group.isBusy());
    QCOMPARE(group.status(), RequestManager::Running);
    // A running group refuses a second start.
    QVERIFY(!group.request());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 1, 5000);
    // Keeps the event loop going a little longer, so that a signal sent twice or too late still
    // lands in the log before it is compared.
    QTest::qWait(20);

    QCOMPARE(log.events, (QStringList{"finished", "done"}));
    QCOMPARE(group.finishedCount(), 3);
    QCOMPARE(group.doneCount(), 3);
    QCOMPARE(group.failedCount(), 0);
    QCOMPARE(group.status(), RequestManager::Finished);
    QVERIFY(!group.isBusy());
    QCOMPARE(group.requestCount(), autoremove ? 0 : 3);
    if (autoremove) // members parented to the group are released
        QTRY_VERIFY(std::all_of(members.begin(), members.end(), [](const QPointer<Request> &r) { return r.isNull(); }));
}

void TstRequestManager::requiredFailureAbortsOthers()
{
    RequestManager group;
    Request *required = member("/notfound", &group);
    required->setRequired(true);
    Request *slow1 = member("/stall", &group);
    Request *slow2 = member("/stall", &group);
    QVERIFY(group.addRequest(slow1));
    // The required member sits between the two stalled ones, so the abort has to reach members
    // added before it as well as after it.
    QVERIFY(group.addRequest(required));
    QVERIFY(group.addRequest(slow2));
    GroupLog log(&group);
    QVERIFY(group.request());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 1, 5000);
    QTest::qWait(20);
    // The log holds no "aborted": members stopped because of a required failure make the group
    // fail, not abort.
    QCOMPARE(log.events, (QStringList{"failed", "done"}));
    QCOMPARE(group.doneCount(), 3);
    QCOMPARE(group.failedCount(), 3); // the aborted members end failed: no 200 had arrived
    QVERIFY(slow1->isAborted() && slow2->isAborted());
    QVERIFY(!group.isBusy());
    QCOMPARE(group.status(), RequestManager::Finished);
}

void TstRequestManager::refusingMemberStillReachesDone_data()
{
    QTest::addColumn<bool>("required");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("optional member refuses") << false << QStringList{"done"};
    QTest::newRow("required member refuses") << true << QStringList{"failed", "done"};
}

void TstRequestManager::refusingMemberStillReachesDone()
{
    QFETCH(bool, required);
    QFETCH(QStringList, events);
    RequestManager group;
    RequestSettings refusing; // not ready: the member's send is refused
    // With a required refuser the good member stalls, so done comes in time only if the refusal
    // aborts it. With an optional one it answers normally and must be left to finish.
    Request *good = member(required ? "/stall" : "/json", &group);
    Request *refuser = member("/json", &group);
    refuser->setSettings(&refusing);
    refuser->setRequired(required);
    QVERIFY(group.addRequest(good));
    QVERIFY(group.addRequest(refuser));
    GroupLog log(&group);
    QSignalSpy failedMember(&group, &RequestManager::requestFailed);

    QVERIFY(group.request());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 1, 5000);
    QTest::qWait(20);
    QCOMPARE(log.events, events);
    QCOMPARE(group.doneCount(), 2);
    // Required: the refuser and the aborted good member, 2. Optional: the refuser alone, 1.
    QCOMPARE(group.failedCount(), required ? 2 : 1);
    // The aborted member may report a failure too, so the number is left open and only the last
    // report is tied to the refuser.
    QVERIFY(failedMember.count() >= 1);
    QCOMPARE(failedMember.last().at(0).value<Request *>(), refuser);
    QVERIFY(!refuser->isBusy());
    // A refused send leaves the request idle, although the group counts it as done and failed.
    QCOMPARE(refuser->status(), Request::Idle);
    QVERIFY(!group.isBusy());
}

void TstRequestManager::restartZeroesCounters()
{
    RequestManager group;
    QVERIFY(group.addRequest(member("/json", &group)));
    QVERIFY(group.addRequest(member("/json", &group)));
    GroupLog log(&group);
    QVERIFY(group.request());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 1, 5000);
    QVERIFY(!group.request()); // not idle any more

    // Made after the first run, so its first entry is the reset to 0 and not a count from that
    // run.
    QSignalSpy doneCount(&group, &RequestManager::doneCountChanged);
    QVERIFY(group.restart());
    QCOMPARE(doneCount.first().at(0).toInt(), 0);
    QCOMPARE(group.finishedCount(), 0);
    // The log still holds the done of the first run, hence 2.
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 2, 5000);
    QCOMPARE(group.doneCount(), 2);
    QCOMPARE(group.finishedCount(), 2);

    group.reset();
    QCOMPARE(group.status(), RequestManager::Idle);
    QCOMPARE(group.doneCount(), 0);
}

void TstRequestManager::progressMean()
{
    RequestManager group;
    QList<ProgressRequest *> members;
    for (int i = 0; i < 3; ++i) {
        auto *request = new ProgressRequest(&m_network, &group);
        request->setUrl(m_server.url("/json"));
        QVERIFY(group.addRequest(request));
        members << request;
    }
    members[0]->setProgress(10);
    members[1]->setProgress(20);
    members[2]->setProgress(40);
    // (10 + 20 + 40) / 3 = 23.33, given as the whole number 23. The group was never started, so
    // the mean follows the members' values alone.
    QCOMPARE(group.progress(), 23);
}

void TstRequestManager::timeoutAbortsMember()
{
    RequestManager group;
    Request *slow = member("/stall", &group);
    slow->setTimeoutInterval(200);
    QVERIFY(group.addRequest(slow));
    GroupLog log(&group);
    QVERIFY(group.request());
    QTRY_COMPARE_WITH_TIMEOUT(log.events.count("done"), 1, 5000);
    QVERIFY(slow->isAborted());
    // A timeout looks like an abort to the caller: the error is the cancel code, not
    // QNetworkReply::TimeoutError.
    QCOMPARE(slow->networkError(), QNetworkReply::OperationCanceledError);
    QCOMPARE(group.failedCount(), 1);
}

QTEST_GUILESS_MAIN(TstRequestManager)
#include "tst_requestmanager.moc"
