// The product store's refresh against the publisher peer with a stand-in login: what goes over the
// wire after sign-in, the offline cache it leaves, the answers that end a refresh early, the
// request group's errors, and that neither a silent server nor an ended session holds the store.
#include "kivomanager.h"
#include "kivonetworkmanager.h"
#include "publisherpeer.h"
#include "secureio.h"
#include "storefixture.h"

#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using namespace ZelkoApp;
using Numbers = QSet<QString>;
// Test-data columns go through the meta-type system, so the set type has to be known there for
// addColumn<Numbers>() and QFETCH.
Q_DECLARE_METATYPE(Numbers)

namespace {

// Taken from the peer, so that descriptions and expected values name the same demo product;
// demoEntryFromTheDeployment() checks that the deployment defaults agree with them.
const QString demoNumber = PublisherPeer::demoProductNumber();
const QString demoId = PublisherPeer::demoServiceId();

// An empty number leaves the key out altogether instead of storing an empty string, which is how
// S-D becomes a product without a number.
QJsonObject entry(const QString &id, const QString &number)
{
    QJsonObject object{{"dienst_id", id}, {"from_date", "2024-01-01T00:00:00Z"}};
    if (!number.isEmpty())
        object.insert("produktnummer", number);
    return object;
}

// One application of a product. Number and id together tie it to a list entry, and aid keeps
// several packages of the same product apart; kind doubles as title and page text.
QJsonObject package(const QString &number, const QString &id, const QString &kind, const QString &aid)
{
    return QJsonObject{{"produktnummer", number}, {"id", id}, {"kind", kind},
                       {"data", QJsonObject{{"aid", aid}, {"title", kind}}},
                       {"files", QJsonArray{QJsonObject{{"name", "app.html"}, {"text", "<p>" + kind + "</p>"}}}}};
}

// user-1 holds A and B (both in the catalogue, B's item nested in "additionalInfos"), C (not in
// the catalogue) and D (no product number); user-2 holds E.
QJsonObject description(const QString &defaultUser = QStringLiteral("user-1"))
{
    const QJsonArray users{
        QJsonObject{{"sub", "user-1"},
                    {"entries", QJsonArray{entry("S-A", "P-A"), entry("S-B", "P-B"), entry("S-C", "P-C"), entry("S-D", "")}}},
        QJsonObject{{"sub", "user-2"}, {"entries", QJsonArray{entry("S-E", "P-E")}}},
    };
    const QJsonArray catalogue{
        QJsonObject{{"produktnummer", "P-A"}, {"titel", QStringLiteral("Physik für Einsteiger")}},
        QJsonObject{{"additionalInfos", QJsonObject{{"produktnummer", "P-B"}, {"titel", QStringLiteral("Chemie 9")}}}},
        QJsonObject{{"additionalInfos", QJsonObject{{"produktnummer", "P-E"}, {"titel", QStringLiteral("Englisch 6")}}}},
        QJsonObject{{"additionalInfos", QJsonObject{{"produktnummer", demoNumber}, {"titel", QStringLiteral("Demo")}}}},
    };
    // The number of packages per product is what the tests later find as the length of
    // "application_list": one for S-A, two for S-B (base and media), one for the demo. P-C has
    // neither a package nor a catalogue item.
    const QJsonArray packages{
        package("P-A", "S-A", "base", "1"), package("P-B", "S-B", "base", "1"), package("P-B", "S-B", "media", "2"),
        package("P-E", "S-E", "base", "1"), package(demoNumber, demoId, "base", "1"),
    };
    return QJsonObject{{"users", users}, {"defaultUser", defaultUser}, {"catalogue", catalogue}, {"packages", packages}};
}

// The user is a folder of the path, so each user has a separate cache and a test can check that
// one user's file is absent while another's exists.
QString cachePath(const QString &user)
{
    return QStringLiteral("%1/%2/userOfflineKivo_new.dat").arg(Paths::data(), user);
}

// The cache's entries by service id.
QHash<QString, QJsonObject> cacheOf(const QString &user)
{
    // Keyed by id, so two cache entries with the same "dienst_id" would collapse into one here,
    // the later replacing the earlier.
    QHash<QString, QJsonObject> entries;
    for (const QJsonValue &value : SecureIO::readFromDisk(cachePath(user)))
        entries.insert(value.toObject().value("dienst_id").toString(), value.toObject());
    return entries;
}

// Returns the first match. A null string stands for an absent parameter, and listRequests() and
// serviceRequests() depend on that to tell their requests apart.
QString queryValue(const QJsonObject &logEntry, const QString &name)
{
    for (const auto &item : PublisherPeer::query(logEntry)) {
        if (item.first == name)
            return item.second;
    }
    return QString();
}

} // namespace

// All tests share one peer, one fixture and one network access manager; init() brings them back to
// a known state, and each test builds a store of its own on top. The stores are local to the tests
// and so are gone before the members they point to.
class TestStoreRefresh : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void refreshAfterSignIn();
    void answersThatEndTheRefresh_data();
    void answersThatEndTheRefresh();
    void catalogueDroppedWhileServicesPending();
    void silentServiceAnswerTimesOut();
    void unsentServiceRequestIsNotWaitedFor();
    void endedSessionLeavesNothing();
    void groupErrorsReachTheRegistry_data();
    void groupErrorsReachTheRegistry();
    void errorTable();
    void demoEntryFromTheDeployment();

private:
    std::unique_ptr<KivoManager> store();
    void signIn(const QString &user);
    // Waits until the refresh and every service answer have been handled.
    bool settled(KivoManager *manager, int timeoutMs = 20000);
    QJsonArray listRequests();
    QJsonArray serviceRequests();
    Numbers serviceNumbers();
    Numbers catalogueNumbers(int index = 0);

    // The peer runs from initTestCase() to cleanupTestCase(); its description, faults and log are
    // what init() renews for each test.
    PublisherPeer m_peer;
    StoreFixture m_fixture;
    QNetworkAccessManager m_network;
    // Watches the fixture's error handler and is made anew for each test, so a count of 0 means
    // that nothing was reported since init(). In a recorded signal, argument 0 is the source id
    // and argument 4 the tag, such as "KM/L: 401". Declared after m_fixture, it is also destroyed
    // before it.
    std::unique_ptr<QSignalSpy> m_errors;
};

void TestStoreRefresh::initTestCase()
{
    StoreFixture::nameApplication();
    QString error;
    // A failure here makes Qt Test skip the test functions, and the peer's own error text is
    // printed as the reason.
    QVERIFY2(m_peer.start(description(), &error), qPrintable(error));
    // Requests must reach the local peer directly, whatever proxy the machine has configured.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void TestStoreRefresh::cleanupTestCase()
{
    m_peer.stop();
}

void TestStoreRefresh::init()
{
    // Comes first, because a cache left by an earlier test would be loaded at sign-in and the
    // expected requests would not be sent.
    StoreFixture::freshFolders();
    m_fixture.useHost(m_peer.baseUrl());
    m_fixture.method->setIdentity(QStringLiteral("user-1"), QString());
    m_fixture.status.change(true);
    // The time-out is static and silentServiceAnswerTimesOut() lowers it, so it is set again for
    // every test. At 30 s it is longer than the 20 s waits, so a hanging answer is still
    // outstanding when catalogueDroppedWhileServicesPending() looks for it.
    KivoNetworkManager::setTransferTimeout(30000);
    QVERIFY(m_peer.setDescription(description()));
    m_peer.clearFaults();
    // Cleared after the description is set, so that the log starts with the test's own requests.
    m_peer.clearLog();
    m_errors = std::make_unique<QSignalSpy>(&m_fixture.errors, &ErrorHandler::error);
}

// Also runs after a failed test, which returns at the failing check and may leave a fault behind
// that no request has used up.
void TestStoreRefresh::cleanup()
{
    m_errors.reset();
    m_peer.clearFaults();
    // Releases what the stores handed to deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Builds a store with its network in place, which has to happen before sign-in if loaded products
// are to send service requests; unsentServiceRequestIsNotWaitedFor() skips this helper to get the
// opposite order. The store has no parent, so the returned pointer is its sole owner.
std::unique_ptr<KivoManager> TestStoreRefresh::store()
{
    auto manager = std::make_unique<KivoManager>(nullptr, m_fixture.settings.get(), &m_fixture.status);
    manager->createNetworkManager(&m_network);
    return manager;
}

void TestStoreRefresh::signIn(const QString &user)
{
    // The identity has to be in place before the signal, since the store reacts within the emit:
    // callers find it busy as soon as signIn() returns.
    m_fixture.method->setIdentity(user, QString());
    emit m_fixture.method->loggedIn();
}

// Returns false on time-out instead of checking itself, because a failed QVERIFY in a helper would
// leave just the helper and let the test run on. A store that has not started a refresh counts as
// settled at once, so call this after the refresh has begun.
bool TestStoreRefresh::settled(KivoManager *manager, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Both conditions are needed: busy is cleared once the catalogue answer is handled, while
    // service answers may still be on their way.
    while (manager->isBusy() || !manager->pendingServiceKivos().isEmpty()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Runs the event loop while waiting; without it no network answer would be delivered and
        // the loop could end just by time-out.
        QTest::qWait(20);
    }
    return true;
}

// The list and the service requests go to the same path. A list request is one without
// "produktnummer" in its query; serviceRequests() picks the others.
QJsonArray TestStoreRefresh::listRequests()
{
    QJsonArray list;
    for (const QJsonValue &value : m_peer.log(PublisherPeer::licensePath())) {
        if (queryValue(value.toObject(), "produktnummer").isNull())
            list.append(value);
    }
    return list;
}

// Counts requests as the peer logged them, including those it was told to leave hanging.
QJsonArray TestStoreRefresh::serviceRequests()
{
    QJsonArray services;
    for (const QJsonValue &value : m_peer.log(PublisherPeer::licensePath())) {
        if (!queryValue(value.toObject(), "produktnummer").isNull())
            services.append(value);
    }
    return services;
}

// As a set this hides repeated requests: two GETs for P-A give one element. Compare
// serviceRequests().size() as well where the number of requests matters.
Numbers TestStoreRefresh::serviceNumbers()
{
    Numbers numbers;
    for (const QJsonValue &value : serviceRequests())
        numbers.insert(queryValue(value.toObject(), "produktnummer"));
    return numbers;
}

// The numbers asked for in the catalogue POST at this position of the log. An index past the end
// gives an empty set, since QJsonArray::at() then yields an undefined value, so a missing request
// shows up as a failed comparison.
Numbers TestStoreRefresh::catalogueNumbers(int index)
{
    const QJsonObject request = m_peer.log(PublisherPeer::cataloguePath()).at(index).toObject();
    Numbers numbers;
    const QJsonDocument body = QJsonDocument::fromJson(request.value("body").toString().toUtf8());
    for (const QJsonValue &value : body.object().value("produktnummerList").toArray())
        numbers.insert(value.toString());
    return numbers;
}

// One list GET with "size=1000" only, one public catalogue POST with every product number, one
// service GET per product the catalogue knows; the cache holds the service data afterwards, and
// the next start (or a repeated sign-in) loads it without asking anyone.
void TestStoreRefresh::refreshAfterSignIn()
{
    auto manager = store();
    QList<bool> busy;
    // Records the state at each change and not just the number of changes, so the later comparison
    // with {true, false} proves one switch on followed by one switch off.
    connect(manager.get(), &KivoManager::busyChanged, this, [&] { busy << manager->isBusy(); });
    signIn(QStringLiteral("user-1"));
    QVERIFY(manager->isBusy());
    QVERIFY(settled(manager.get()));
    // The count comes from the peer's log and not from the store's state, so it is polled.
    // Together with the set of three numbers checked below it proves one request per product.
    QTRY_COMPARE(serviceRequests().size(), 3);

    const QJsonArray list = listRequests();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).toObject().value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(PublisherPeer::query(list.at(0).toObject()), (QList<QPair<QString, QString>>{{"size", "1000"}}));

    const QJsonArray catalogue = m_peer.log(PublisherPeer::cataloguePath());
    QCOMPARE(catalogue.size(), 1);
    QCOMPARE(catalogue.at(0).toObject().value("method").toString(), QStringLiteral("POST"));
    // The log has header names in lower case. The catalogue is public, so the session's
    // credentials must not be sent along.
    QVERIFY(!catalogue.at(0).toObject().value("headers").toObject().contains("authorization"));
    // Traced from the description: A, B and C have numbers and the demo is added, while D has none
    // and is left out. That makes four numbers asked for. The catalogue knows three of them, so
    // the service requests below lack P-C.
    QCOMPARE(catalogueNumbers(), (Numbers{"P-A", "P-B", "P-C", demoNumber}));
    QCOMPARE(serviceNumbers(), (Numbers{"P-A", "P-B", demoNumber}));
    for (const QJsonValue &value : serviceRequests())
        QCOMPARE(queryValue(value.toObject(), "size"), QStringLiteral("1000"));
    QCOMPARE(busy, (QList<bool>{true, false}));
    QCOMPARE(m_errors->count(), 0);

    // Every product of the list and the demo; catalogue and service data where there are some.
    QCOMPARE(manager->kivos().size(), 5);
    QCOMPARE(manager->kivos().value("S-B")->titel(), QStringLiteral("Chemie 9"));
    QVERIFY(manager->kivos().value(demoId)->isDemo());
    // Polled, because a product turns ready when its service data has been taken in; the cache is
    // read after that.
    QTRY_VERIFY(manager->kivos().value("S-A")->ready());
    const QHash<QString, QJsonObject> cache = cacheOf(QStringLiteral("user-1"));
    QCOMPARE(Numbers(cache.keyBegin(), cache.keyEnd()), (Numbers{"S-A", "S-B", "S-C", "S-D", demoId}));
    QCOMPARE(cache.value("S-A").value("application_list").toArray().size(), 1);
    QCOMPARE(cache.value("S-B").value("application_list").toArray().size(), 2);
    QCOMPARE(cache.value(demoId).value("application_list").toArray().size(), 1);
    // The key is absent, not an empty array: no service request was made for C, so there was
    // nothing to store.
    QVERIFY(!cache.value("S-C").contains("application_list"));
    QCOMPARE(cache.value("S-A").value("titel").toString(), QStringLiteral("Physik für Einsteiger"));

    // The same user again: nothing.
    m_peer.clearLog();
    emit m_fixture.method->loggedIn();
    QVERIFY(!manager->isBusy());

    // The next start: the cache, no request.
    manager.reset();
    // A new store over the same data folder stands for a restart of the application. The log was
    // cleared before the repeated sign-in, so the check for 0 requests below covers both cases.
    manager = store();
    emit m_fixture.method->loggedIn();
    QVERIFY(!manager->isBusy());
    QCOMPARE(manager->kivos().size(), 5);
    // Both packages of P-B come back from the file, which shows that the cache holds the service
    // data and not just the list entries.
    QCOMPARE(manager->kivos().value("S-B")->additionalInfo().size(), 2);
    QCOMPARE(m_peer.log().size(), 0);
    QCOMPARE(m_errors->count(), 0);
}

void TestStoreRefresh::answersThatEndTheRefresh_data()
{
    // The first three columns describe the faulty answer; the others say what must be left: ids of
    // the products in the store, number of catalogue requests, and product numbers asked for in
    // service requests.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Numbers>("products");
    QTest::addColumn<int>("catalogues");
    QTest::addColumn<Numbers>("services");

    const QString list = PublisherPeer::licensePath();
    const QString catalogue = PublisherPeer::cataloguePath();
    // A bare empty array leaves the store without any product, even the demo, and no catalogue
    // request follows. An object with empty or absent "items", as in the next two rows, is a valid
    // list of nothing: the demo is added and the refresh goes on.
    QTest::newRow("bare empty list") << list << 200 << QByteArray("[]") << Numbers{} << 0 << Numbers{};
    QTest::newRow("no items") << list << 200 << QByteArray(R"({"items":[]})") << Numbers{demoId} << 1
                              << Numbers{demoNumber};
    QTest::newRow("object without items")
        << list << 200 << QByteArray(R"({"count":0})") << Numbers{demoId} << 1 << Numbers{demoNumber};
    QTest::newRow("bare array") << list << 200 << QByteArray(R"([{"dienst_id":"S-A","produktnummer":"P-A"}])")
                                << Numbers{"S-A", demoId} << 1 << Numbers{"P-A", demoNumber};
    // P-C is not in the catalogue, so if the first entry won, the demo would be the sole service
    // request. P-A among the expected services therefore shows that the second entry replaced the
    // first.
    QTest::newRow("one id twice, the later wins")
        << list << 200
        << QByteArray(R"({"items":[{"dienst_id":"S-X","produktnummer":"P-C"},{"dienst_id":"S-X","produktnummer":"P-A"}]})")
        << Numbers{"S-X", demoId} << 1 << Numbers{"P-A", demoNumber};
    QTest::newRow("entry without product number")
        << list << 200 << QByteArray(R"({"items":[{"dienst_id":"S-D"}]})") << Numbers{"S-D", demoId} << 1
        << Numbers{demoNumber};
    // With no usable list there are no products, the demo included, and the catalogue is not
    // asked.
    QTest::newRow("failed list") << list << 500 << QByteArray(R"({"error":"x"})") << Numbers{} << 0 << Numbers{};
    QTest::newRow("list refused") << list << 401 << QByteArray(R"({"error":"x"})") << Numbers{} << 0 << Numbers{};
    // From here on the list is answered normally and the catalogue is at fault: the user's four
    // products and the demo stay, but no service request goes out.
    const Numbers all{"S-A", "S-B", "S-C", "S-D", demoId};
    // A count of 0 decides by itself: the item for P-A is present and still ignored. The next row
    // has the reverse, a positive count with nothing in "items".
    QTest::newRow("catalogue count 0") << catalogue << 200 << QByteArray(R"({"count":0,"items":[{"produktnummer":"P-A"}]})")
                                       << all << 1 << Numbers{};
    QTest::newRow("catalogue without items") << catalogue << 200 << QByteArray(R"({"count":3,"items":[]})") << all
                                             << 1 << Numbers{};
    // The items lack a number in both places where one is looked for, at the top level and inside
    // "additionalInfos".
    QTest::newRow("catalogue items without numbers")
        << catalogue << 200 << QByteArray(R"({"count":2,"items":[{},{"titel":"x"},{"additionalInfos":{}}]})") << all << 1
        << Numbers{};
    QTest::newRow("failed catalogue") << catalogue << 500 << QByteArray() << all << 1 << Numbers{};
    QTest::newRow("empty catalogue answer") << catalogue << 200 << QByteArray() << all << 1 << Numbers{};
}

// Each of these ends the refresh with busy cleared, the error popup untouched, and only the
// products and requests that the answer allows.
void TestStoreRefresh::answersThatEndTheRefresh()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Numbers, products);
    QFETCH(int, catalogues);
    QFETCH(Numbers, services);

    // With a count of 1 the fault meets the first request on the path. On the path shared by list
    // and service requests that is the list, since service requests follow the catalogue answer.
    QVERIFY(m_peer.addFault({{"path", path}, {"count", 1}, {"action", "status"}, {"status", status},
                             {"body", QString::fromUtf8(body)}}));
    auto manager = store();
    QSignalSpy busy(manager.get(), &KivoManager::busyChanged);
    signIn(QStringLiteral("user-1"));
    QVERIFY(settled(manager.get()));
    QVERIFY(!manager->isBusy());
    // A lower bound, as the switch on and the switch off are what has to be seen here;
    // refreshAfterSignIn() checks the exact sequence.
    QVERIFY(busy.count() >= 2);
    QTRY_COMPARE(serviceNumbers(), services);
    const QList<QString> ids = manager->kivos().keys();
    QCOMPARE(Numbers(ids.begin(), ids.end()), products);
    QCOMPARE(m_peer.log(PublisherPeer::cataloguePath()).size(), catalogues);
    QCOMPARE(listRequests().size(), 1);
    QCOMPARE(m_errors->count(), 0);
    // The id alone would not show which of the two entries was kept, so the product number is
    // checked too.
    if (products.contains("S-X"))
        QCOMPARE(manager->kivos().value("S-X")->productNumber(), QStringLiteral("P-A"));
}

// A catalogue answer that comes while service answers of an earlier refresh are outstanding is
// dropped and ends the refresh.
void TestStoreRefresh::catalogueDroppedWhileServicesPending()
{
    // The query narrows the fault to the service request for P-A; the list request on the same
    // path has no "produktnummer" and is answered.
    QVERIFY(m_peer.addFault({{"path", PublisherPeer::licensePath()}, {"query", QJsonObject{{"produktnummer", "P-A"}}},
                             {"count", 1}, {"action", "hang"}}));
    auto manager = store();
    signIn(QStringLiteral("user-1"));
    // Waits for the state the test is about: the refresh is over, B and the demo have been
    // answered and A is still pending. settled() cannot be used, because it would wait for A as
    // well.
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isBusy() && manager->pendingServiceKivos().size() == 1, 20000);
    QTRY_COMPARE(serviceRequests().size(), 3);
    QCOMPARE(manager->pendingServiceKivos().first()->dienstId(), QStringLiteral("S-A"));

    // Created after the first refresh, so that it counts signals of the second one alone.
    QSignalSpy loaded(manager.get(), &KivoManager::kivoDataLoaded);
    manager->getOnlineKivos();
    QVERIFY(manager->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isBusy(), 20000);
    // The second refresh did ask the catalogue, yet the service requests stay at the first
    // refresh's three and no data is reported as loaded: its answer was dropped.
    QCOMPARE(m_peer.log(PublisherPeer::cataloguePath()).size(), 2);
    QCOMPARE(serviceRequests().size(), 3);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(m_errors->count(), 0);
}

// A service answer that never comes ends after the transfer time-out, so the next refresh's
// catalogue answer is handled again.
void TestStoreRefresh::silentServiceAnswerTimesOut()
{
    // Set before the store sends anything, so that the hanging request ends after 800 ms; init()
    // restores the long value for the next test.
    KivoNetworkManager::setTransferTimeout(800);
    QVERIFY(m_peer.addFault({{"path", PublisherPeer::licensePath()}, {"query", QJsonObject{{"produktnummer", "P-A"}}},
                             {"count", 1}, {"action", "hang"}}));
    auto manager = store();
    signIn(QStringLiteral("user-1"));
    QVERIFY(settled(manager.get()));
    // The time-out costs just the product it hit: B was answered and is ready.
    QVERIFY(!manager->kivos().value("S-A")->ready());
    QVERIFY(manager->kivos().value("S-B")->ready());

    // The fault has been used up, so the second refresh gets an answer for P-A too. Clearing the
    // log keeps the first refresh's requests out of the comparison.
    m_peer.clearLog();
    manager->getOnlineKivos();
    QVERIFY(settled(manager.get()));
    QTRY_COMPARE(serviceNumbers(), (Numbers{"P-A", "P-B", demoNumber}));
    QTRY_VERIFY(manager->kivos().value("S-A")->ready());
    QCOMPARE(cacheOf(QStringLiteral("user-1")).value("S-A").value("application_list").toArray().size(), 1);
    QCOMPARE(m_errors->count(), 0);

    // A list or catalogue answer that never comes ends the refresh the same way.
    for (const QString &path : {PublisherPeer::licensePath(), PublisherPeer::cataloguePath()}) {
        // Each round hangs one request. Without a query the fault on the first path meets the list
        // request, which comes before the service requests there.
        QVERIFY(m_peer.addFault({{"path", path}, {"count", 1}, {"action", "hang"}}));
        manager->getOnlineKivos();
        QVERIFY(manager->isBusy());
        QVERIFY(settled(manager.get()));
    }
}

// A product whose service request could not be sent is not waited for.
void TestStoreRefresh::unsentServiceRequestIsNotWaitedFor()
{
    // A prepared cache gives the store two products at sign-in without any request, which is what
    // allows them to be loaded before the network exists.
    QVERIFY(StoreFixture::save(cachePath(QStringLiteral("user-1")),
                               QJsonDocument(QJsonArray{entry("S-A", "P-A"), entry("S-B", "P-B")}).toJson()));
    // Products loaded before the store had its network cannot send their service requests.
    auto manager = std::make_unique<KivoManager>(nullptr, m_fixture.settings.get(), &m_fixture.status);
    signIn(QStringLiteral("user-1"));
    QCOMPARE(manager->kivos().size(), 2);
    manager->createNetworkManager(&m_network);

    // One warning each for S-A and S-B. Each ignoreMessage() covers a single message and fails the
    // test if it does not come, so the pair also proves that both products tried to send.
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    manager->getOnlineKivos();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->isBusy(), 20000);
    // The refresh ends while service answers are still on their way: only the demo's may be.
    for (const KivoData *record : manager->pendingServiceKivos())
        QCOMPARE(record->productNumber(), demoNumber);
    QTRY_COMPARE_WITH_TIMEOUT(manager->pendingServiceKivos().size(), 0, 20000);
    // Only the demo, which came with the network, asked for its service data.
    QTRY_COMPARE(serviceNumbers(), Numbers{demoNumber});
    QVERIFY(settled(manager.get()));

    // The next refresh's catalogue answer is not dropped.
    QSignalSpy loaded(manager.get(), &KivoManager::kivoDataLoaded);
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    manager->getOnlineKivos();
    QVERIFY(settled(manager.get()));
    QVERIFY(loaded.count() >= 1);
    QCOMPARE(m_peer.log(PublisherPeer::cataloguePath()).size(), 2);
}

// Logout while the catalogue answer is delayed, then another user: the ended session's requests
// and products are gone, and its late answer changes nothing of the next user's store or cache.
void TestStoreRefresh::endedSessionLeavesNothing()
{
    // Late enough that the session surely ends first, on a loaded machine too.
    QVERIFY(m_peer.addFault({{"path", PublisherPeer::cataloguePath()}, {"count", 1}, {"action", "delay"}, {"ms", 5000}}));
    auto manager = store();
    signIn(QStringLiteral("user-1"));
    // The peer logs a request on arrival, so at this point the list has been handled, the products
    // exist and the catalogue answer is being held back.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer.log(PublisherPeer::cataloguePath()).size(), 1, 20000);
    // A QPointer turns null when its object is deleted, which makes the release of the old
    // session's products visible further down.
    QPointer<KivoData> dropped = manager->kivos().value("S-A");
    QVERIFY(dropped);
    QVERIFY(manager->isBusy());

    QSignalSpy reset(manager.get(), &KivoManager::aboutToReset);
    // The reset happens within the emit, so the checks below need no waiting.
    emit m_fixture.method->loggedOut();
    QCOMPARE(reset.count(), 1);
    QVERIFY(!manager->isBusy());
    QVERIFY(manager->kivos().isEmpty());
    QVERIFY(manager->productRequestKivos().isEmpty());
    QVERIFY(manager->pendingServiceKivos().isEmpty());
    QVERIFY(manager->userId().isEmpty());
    // The products are released through deleteLater(), so they still exist until the deferred
    // deletions are delivered; doing that by hand lets the next line check them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dropped);
    // The peer has written its late answer before the next user signs in.
    QTRY_VERIFY_WITH_TIMEOUT(m_peer.log(PublisherPeer::cataloguePath()).at(0).toObject().value("status").toInt() != 0,
                             20000);

    m_peer.clearFaults();
    // The peer's default user has to change together with the identity given to signIn(), so that
    // the list holds user-2's entry.
    QVERIFY(m_peer.setDescription(description(QStringLiteral("user-2"))));
    signIn(QStringLiteral("user-2"));
    QVERIFY(settled(manager.get()));
    QTRY_COMPARE(serviceNumbers(), (Numbers{"P-E", demoNumber}));
    const QList<QString> ids = manager->kivos().keys();
    QCOMPARE(Numbers(ids.begin(), ids.end()), (Numbers{"S-E", demoId}));
    const QHash<QString, QJsonObject> cache = cacheOf(QStringLiteral("user-2"));
    QCOMPARE(Numbers(cache.keyBegin(), cache.keyEnd()), (Numbers{"S-E", demoId}));
    // The first session ended before its catalogue answer, and neither the logout nor the late
    // answer may write a cache for it. That is also why the last sign-in below has to ask the
    // services again.
    QVERIFY(!QFileInfo::exists(cachePath(QStringLiteral("user-1"))));
    QCOMPARE(m_errors->count(), 0);

    // Logging in again as the first user reloads from the services.
    emit m_fixture.method->loggedOut();
    m_peer.clearLog();
    QVERIFY(m_peer.setDescription(description()));
    signIn(QStringLiteral("user-1"));
    QVERIFY(settled(manager.get()));
    QCOMPARE(manager->kivos().size(), 5);
    QCOMPARE(listRequests().size(), 1);
}

void TestStoreRefresh::groupErrorsReachTheRegistry_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("tag");
    QTest::newRow("401") << 401 << QStringLiteral("KM/L: 401");
    QTest::newRow("403") << 403 << QStringLiteral("KM/L: 403");
    // An empty tag marks a status for which nothing must be reported.
    QTest::newRow("500") << 500 << QString();
}

// A failed member of the store's request group named "license_request" reaches the error popup's
// registry by its status code.
void TestStoreRefresh::groupErrorsReachTheRegistry()
{
    QFETCH(int, status);
    QFETCH(QString, tag);
    QVERIFY(m_peer.addFault({{"path", "/"}, {"count", 1}, {"action", "status"}, {"status", status}}));
    auto manager = store();
    KivoNetworkManager *group = manager->networkManager();
    QVERIFY(group);
    auto *request = new SimpleNet::Request(&m_network, group);
    // The name decides which kind of error a failure counts as; "license_request" gives the "KM/L"
    // tags that errorTable() lists for LicenseRequestError.
    request->setName(QStringLiteral("license_request"));
    request->setUrl(m_peer.url(QStringLiteral("/")));
    QVERIFY(group->addRequest(request));
    // Connected before the group starts. The signal also comes when a member fails, so it marks
    // the end of the request in each of the rows.
    QSignalSpy all(group, &KivoNetworkManager::allDataReceived);
    QVERIFY(group->request());
    QVERIFY(all.wait(15000));
    if (tag.isEmpty()) {
        QCOMPARE(m_errors->count(), 0);
    } else {
        QCOMPARE(m_errors->count(), 1);
        QCOMPARE(m_errors->at(0).at(0).toInt(), manager->sourceId());
        QCOMPARE(m_errors->at(0).at(4).toString(), tag);
    }
}

// The mapping of every error type and code.
void TestStoreRefresh::errorTable()
{
    // Calls the handler directly, without any traffic. The same code may be shown for one type and
    // not for another: 405 gives "KM/MS: 405" for several services, but nothing for several
    // products.
    auto manager = store();
    struct Case
    {
        KivoNetworkManager::ErrorCodes type;
        int code;
        const char *tag; // nullptr: nothing shown
    } cases[] = {
        {KivoNetworkManager::ConnectionError, 12, "KM/N: 12"},
        {KivoNetworkManager::LicenseRequestError, 400, "KM/L: 400"},
        {KivoNetworkManager::LicenseRequestError, 404, nullptr},
        {KivoNetworkManager::MultipleProductsRequestError, 401, "KM/MP: 401"},
        {KivoNetworkManager::MultipleProductsRequestError, 403, "KM/MP: 403"},
        {KivoNetworkManager::MultipleProductsRequestError, 405, nullptr},
        {KivoNetworkManager::MultipleServicesRequestError, 405, "KM/MS: 405"},
        {KivoNetworkManager::MultipleServicesRequestError, 403, "KM/MS: 403"},
        {KivoNetworkManager::MultipleServicesRequestError, 400, nullptr},
        {KivoNetworkManager::ServiceRequestError, 401, nullptr},
        {KivoNetworkManager::DownloadRequestError, 401, nullptr},
        {KivoNetworkManager::BridgeRequestError, 401, nullptr},
    };
    for (const Case &c : cases) {
        // Clears the previous case's signal, so that each case is compared with exactly 0 or 1 and
        // at(0) belongs to it.
        m_errors->clear();
        manager->handleNetworkError(c.type, c.code);
        QCOMPARE(m_errors->count(), c.tag ? 1 : 0);
        if (c.tag)
            QCOMPARE(m_errors->at(0).at(4).toString(), QString::fromLatin1(c.tag));
    }
}

void TestStoreRefresh::demoEntryFromTheDeployment()
{
    DeploymentSettings deployment = DeploymentSettings::defaults();
    QCOMPARE(deployment.demoProductNumber, demoNumber);
    QCOMPARE(deployment.demoServiceId, demoId);
    // The defaults are kept except for the host, which must be the peer, and the demo product. P-E
    // suits this because the catalogue and the packages know it while user-1 does not hold it, so
    // S-E can enter the store just as the demo.
    deployment.ssoHost = m_peer.baseUrl();
    deployment.demoProductNumber = QStringLiteral("P-E");
    deployment.demoServiceId = QStringLiteral("S-E");
    DeploymentSettings::setCurrent(deployment);
    // Made after setCurrent(), and before store() hands the settings to the new store, so that the
    // changed deployment is in force for both.
    m_fixture.settings = std::make_unique<ApplicationSettings>();
    auto manager = store();
    const QJsonArray demos = manager->getDemoKivos();
    QCOMPARE(demos.size(), 1);
    const QJsonObject demo = demos.at(0).toObject();
    QCOMPARE(demo.value("produktnummer").toString(), QStringLiteral("P-E"));
    QCOMPARE(demo.value("dienst_id").toString(), QStringLiteral("S-E"));
    QCOMPARE(demo.value("isDemo").toBool(), true);
    QCOMPARE(demo.value("from_date").toString(), QStringLiteral("2018-09-11T22:00:00.000000+00:00"));
    QCOMPARE(demo.value("_links").toObject().value("produkt").toObject().value("href").toString(), QStringLiteral("url"));

    signIn(QStringLiteral("user-1"));
    QVERIFY(settled(manager.get()));
    // The replaced demo takes the same way as the default one: it is added to the user's products,
    // gets its title from the catalogue and keeps its demo mark, while the default id does not
    // appear.
    QVERIFY(manager->kivos().value("S-E")->isDemo());
    QCOMPARE(manager->kivos().value("S-E")->titel(), QStringLiteral("Englisch 6"));
    QVERIFY(!manager->kivos().contains(demoId));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestStoreRefresh)
#include "tst_storerefresh.moc"
