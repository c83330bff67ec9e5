// The product store's requests against the publisher peer: the URLs they send, which of them
// carry the bearer token while a user is signed in, and the request group's error codes.

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "kivodata.h"
#include "kivonetworkmanager.h"
#include "licenserequest.h"
#include "oauthrequesthooks.h"
#include "productrequest.h"
#include "publisherpeer.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QOAuth2AuthorizationCodeFlow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZelkoApp;
using Query = QList<QPair<QString, QString>>;
// addColumn() and QFETCH carry values through QVariant, which needs this declaration for a custom
// column type. The alias also hides the comma inside QPair, which the macro would take as an
// argument separator.
Q_DECLARE_METATYPE(Query)

namespace {

// The "sub" given to the peer for the token's owner, and the "user" its log must then show for a
// list request that carried the token.
const QString userSub = QStringLiteral("3f9a2c10-5d6e-4f70-8a91-b2c3d4e5f601");
const QString token = QStringLiteral("tok-a1b2c3");

// One user with one token and one entry, and a catalogue with one item of the same product number.
// The item counts of 1 in the tests below come from this data.
QJsonObject description()
{
    const QJsonObject entry{{"dienst_id", "a7c1e2f0-0001"}, {"produktnummer", "978-3-12-111111-1"}};
    return QJsonObject{
        {"users", QJsonArray{QJsonObject{{"sub", userSub}, {"tokens", QJsonArray{token}}, {"entries", QJsonArray{entry}}}}},
        {"catalogue", QJsonArray{QJsonObject{{"additionalInfos", QJsonObject{{"produktnummer", "978-3-12-111111-1"},
                                                                              {"titel", QStringLiteral("Übungen für alle")}}}}}},
    };
}

// The spy exists only from this call on, so a done() emitted earlier is missed and the wait runs
// to its 15 seconds and returns false. done() also comes after a failure, so callers check
// hasFinished() or hasFailed() afterwards.
bool waitDone(SimpleNet::Request *request)
{
    QSignalSpy done(request, &SimpleNet::Request::done);
    return done.wait(15000);
}

} // namespace

class TestProductRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requestUrls_data();
    void requestUrls();
    void bearerTokenOnPrivateRequestsOnly();
    void catalogueFailures();
    void errorCodesByName_data();
    void errorCodesByName();
    void downloadBuilder();
    void bridgeCookie_data();
    void bridgeCookie();

private:
    // A signed-in user as the login's request hooks see it: a flow holding a token.
    void signIn();
    void signOut();

    // One peer serves the whole run; init() empties its log and faults, so the log sizes checked
    // in a test count that test's requests alone.
    PublisherPeer m_peer;
    QNetworkAccessManager m_network;
    // Both pointers are null while signed out. signIn() fills them and signOut() sets them back to
    // null.
    QOAuth2AuthorizationCodeFlow *m_flow = nullptr;
    OAuthGlobalRequestHandler *m_handler = nullptr;
};

void TestProductRequests::initTestCase()
{
    QString error;
    QVERIFY2(m_peer.start(description(), &error), qPrintable(error));
    // Sends the requests straight to the peer, whatever proxy the machine or the application is
    // set up with.
    m_network.setProxy(QNetworkProxy::NoProxy);
    DeploymentSettings deployment = DeploymentSettings::defaults();
    // Makes the peer the publisher's sign-on host. downloadBuilder() relies on this for the
    // archive header, and tests that change the deployment put this value back.
    deployment.ssoHost = m_peer.baseUrl();
    DeploymentSettings::setCurrent(deployment);
}

void TestProductRequests::cleanupTestCase()
{
    signOut();
    m_peer.stop();
}

void TestProductRequests::init()
{
    m_peer.clearLog();
    m_peer.clearFaults();
}

// Runs after a failed test too. QVERIFY and QCOMPARE leave the test function early, and the
// handler would otherwise still be in place for the next test.
void TestProductRequests::cleanup()
{
    signOut();
}

// Call it only while signed out: it overwrites both pointers without deleting what they held. No
// login takes place; the flow is simply handed the token that the peer knows from description().
void TestProductRequests::signIn()
{
    m_flow = new QOAuth2AuthorizationCodeFlow(this);
    m_flow->setToken(token);
    m_handler = new OAuthGlobalRequestHandler(this);
    auto *settings = new OAuthRequestSettings(m_handler);
    settings->setAuth(m_flow);
    m_handler->setSettings(settings);
    m_handler->setHandler(new OAuthPermissionErrorHandler(m_flow, m_handler));
}

void TestProductRequests::signOut()
{
    // Clears the global pointer before its object is deleted, and leaves a handler set by someone
    // else alone. When already signed out the pointers are null and the whole method does nothing
    // harmful, so tests may call it before cleanup() does.
    if (SimpleNet::GlobalRequestHandler::instance() == m_handler)
        SimpleNet::GlobalRequestHandler::setInstance(nullptr);
    // The handler goes first because its settings and its permission error handler were both given
    // the flow.
    delete m_handler;
    m_handler = nullptr;
    delete m_flow;
    m_flow = nullptr;
}

void TestProductRequests::requestUrls_data()
{
    QTest::addColumn<QString>("baseQuery");
    QTest::addColumn<Query>("catalogueQuery");

    // The expected pairs are in order, with "size" and "page" last: "size=5&page=3&lang=de" must
    // become lang, size=1000, page=1.
    const QPair<QString, QString> size{"size", "1000"}, page{"page", "1"};
    QTest::newRow("no query") << QString() << Query{size, page};
    QTest::newRow("size, page and another item") << QStringLiteral("size=5&page=3&lang=de")
                                                 << Query{{"lang", "de"}, size, page};
    // Two "size" items with different values must shrink to one, and "a%20b" is compared in
    // decoded form.
    QTest::newRow("repeated, reordered, encoded") << QStringLiteral("page=2&size=7&q=a%20b&size=9")
                                                  << Query{{"q", "a b"}, size, page};
}

// The list request carries only "size=1000"; the catalogue request keeps other items and sends
// one "size" and one "page", in this order, without changing its stored URL.
void TestProductRequests::requestUrls()
{
    QFETCH(QString, baseQuery);
    QFETCH(Query, catalogueQuery);
    signIn();
    QUrl base = m_peer.baseUrl();
    // A path that neither request may use, so the path check below proves that the list request
    // puts its own path in place of the base's.
    base.setPath(QStringLiteral("/elsewhere"));
    base.setQuery(baseQuery);

    auto *list = new LicenseRequest(this, base, PublisherPeer::licensePath(), &m_network);
    QCOMPARE(list->url().path(), PublisherPeer::licensePath());
    QVERIFY(list->request());
    QVERIFY(waitDone(list));
    QVERIFY2(list->hasFinished(), qPrintable(list->error()));
    QCOMPARE(list->document().object().value("items").toArray().size(), 1);
    delete list;

    // The copy keeps the base's query, which is what the catalogue request has to rewrite while
    // sending.
    QUrl catalogueUrl = base;
    catalogueUrl.setPath(PublisherPeer::cataloguePath());
    auto *catalogue = new ProductRequest(this);
    catalogue->setNetwork(&m_network);
    catalogue->setUrl(catalogueUrl);
    QVERIFY(catalogue->requestJson(QJsonObject{{"produktnummerList", QJsonArray{"978-3-12-111111-1"}}}));
    QVERIFY(waitDone(catalogue));
    QVERIFY2(catalogue->hasFinished(), qPrintable(catalogue->error()));
    QCOMPARE(catalogue->url(), catalogueUrl);
    delete catalogue;

    const QJsonArray listLog = m_peer.log(PublisherPeer::licensePath());
    QCOMPARE(listLog.size(), 1);
    // An exact comparison: for the base "size=5&page=3&lang=de" neither "page" nor "lang" may
    // reach the list service.
    QCOMPARE(PublisherPeer::query(listLog.at(0).toObject()), (Query{{"size", "1000"}}));
    const QJsonArray catalogueLog = m_peer.log(PublisherPeer::cataloguePath());
    QCOMPARE(catalogueLog.size(), 1);
    QCOMPARE(PublisherPeer::query(catalogueLog.at(0).toObject()), catalogueQuery);
}

// While a token is held the list request carries it and the catalogue request does not; the
// catalogue goes out as a JSON POST with the product numbers.
void TestProductRequests::bearerTokenOnPrivateRequestsOnly()
{
    signIn();
    auto *list = new LicenseRequest(this, m_peer.baseUrl(), PublisherPeer::licensePath(), &m_network);
    auto *catalogue = new ProductRequest(this);
    catalogue->setNetwork(&m_network);
    catalogue->setUrl(m_peer.url(PublisherPeer::cataloguePath()));
    QVERIFY(list->request());
    QVERIFY(catalogue->requestJson(QJsonObject{{"produktnummerList", QJsonArray{"978-3-12-111111-1", "0-unknown"}}}));
    // Both requests are under way at once. The second condition covers a list request that was
    // done before the spy was set up.
    QVERIFY(waitDone(list) || list->hasFinished());
    // The catalogue may have finished in the event loop that waited for the list. Its done() would
    // then be gone and a second wait would time out.
    if (catalogue->isBusy())
        QVERIFY(waitDone(catalogue));
    QVERIFY2(list->hasFinished(), qPrintable(list->error()));
    QVERIFY2(catalogue->hasFinished(), qPrintable(catalogue->error()));
    const QJsonObject answer = catalogue->document().object();
    // Two numbers were asked for and only the first is in the catalogue, so an unknown number is
    // left out of the answer and does not fail the request.
    QCOMPARE(answer.value("count").toInt(), 1);
    // The umlauts show that the text survives the trip through the peer as UTF-8.
    QCOMPARE(answer.value("items").toArray().at(0).toObject().value("additionalInfos").toObject().value("titel").toString(),
             QStringLiteral("Übungen für alle"));
    delete list;
    delete catalogue;

    const QJsonObject listEntry = m_peer.log(PublisherPeer::licensePath()).at(0).toObject();
    QCOMPARE(PublisherPeer::header(listEntry, "Authorization"), QStringLiteral("Bearer ") + token);
    QCOMPARE(listEntry.value("user").toString(), userSub);
    QCOMPARE(PublisherPeer::header(listEntry, "Cookie"), QString());

    const QJsonObject catalogueEntry = m_peer.log(PublisherPeer::cataloguePath()).at(0).toObject();
    QCOMPARE(catalogueEntry.value("method").toString(), QStringLiteral("POST"));
    // Looks for the key itself, so an Authorization header with an empty value would fail the
    // check as well.
    QVERIFY(!catalogueEntry.value("headers").toObject().contains("authorization"));
    QCOMPARE(PublisherPeer::header(catalogueEntry, "Content-Type"), QStringLiteral("application/json"));
    // Compares the raw text: compact JSON, with the numbers in the order they were given.
    QCOMPARE(catalogueEntry.value("body").toString(),
             QStringLiteral(R"({"produktnummerList":["978-3-12-111111-1","0-unknown"]})"));

    // Signed out, the list request is refused by the service.
    signOut();
    list = new LicenseRequest(this, m_peer.baseUrl(), PublisherPeer::licensePath(), &m_network);
    QVERIFY(list->request());
    QVERIFY(waitDone(list));
    QVERIFY(list->hasFailed());
    QCOMPARE(list->statusCode(), 401);
    delete list;
}

// The catalogue is not the login's business: a 401 ends it at once (no token refresh, no second
// POST), and an empty answer is a failure.
void TestProductRequests::catalogueFailures()
{
    signIn();
    struct Case
    {
        // "status" and "body" are what the peer is told to answer; "statusCode" and "error" are
        // what the request must report. An answer of 200 without usable content keeps its 200 and
        // fails with NoResponse.
        int status;
        const char *body;
        int statusCode;
        SimpleNet::Request::RequestError error;
    } cases[] = {
        {401, R"({"error":"unauthorized"})", 401, SimpleNet::Request::NetworkOrStatusCode},
        {200, "{}", 200, SimpleNet::Request::NoResponse},
        {200, "", 200, SimpleNet::Request::NoResponse},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so the log size of 1 at the end of the loop body proves that this
        // case sent a single POST.
        m_peer.clearLog();
        QVERIFY(m_peer.addFault({{"path", PublisherPeer::cataloguePath()}, {"count", 1}, {"action", "status"},
                                 {"status", c.status}, {"body", c.body}}));
        auto *catalogue = new ProductRequest(this);
        catalogue->setNetwork(&m_network);
        catalogue->setUrl(m_peer.url(PublisherPeer::cataloguePath()));
        QVERIFY(catalogue->requestJson(QJsonObject{{"produktnummerList", QJsonArray{"978-3-12-111111-1"}}}));
        QVERIFY(waitDone(catalogue));
        QVERIFY2(catalogue->hasFailed(), c.body);
        QCOMPARE(catalogue->statusCode(), c.statusCode);
        QCOMPARE(catalogue->requestError(), c.error);
        QCOMPARE(m_peer.log(PublisherPeer::cataloguePath()).size(), 1);
        delete catalogue;
    }
}

void TestProductRequests::errorCodesByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    // An int and not the enum, because -1 has no enumerator. The test casts it back before
    // comparing.
    QTest::addColumn<int>("type"); // -1: nothing raised

    QTest::newRow("list 401") << "license_request" << 401 << int(KivoNetworkManager::LicenseRequestError);
    QTest::newRow("list 500") << "license_request" << 500 << int(KivoNetworkManager::LicenseRequestError);
    QTest::newRow("service 403") << "service_request" << 403 << int(KivoNetworkManager::ServiceRequestError);
    QTest::newRow("catalogue 400") << "multiple_products_request" << 400
                                   << int(KivoNetworkManager::MultipleProductsRequestError);
    QTest::newRow("download 404") << "download_request" << 404 << int(KivoNetworkManager::DownloadRequestError);
    // The group goes by the exact name it knows. This request fails with 401 like the first row,
    // yet no error code is raised for it.
    QTest::newRow("the list request's own name") << "LicenseRequest" << 401 << -1;
    // No fault is set for 200, so the peer gives its own answer to "/".
    QTest::newRow("finished") << "license_request" << 200 << -1;
}

// A failed member is reported by its name with its status code; every run ends with
// allDataReceived.
void TestProductRequests::errorCodesByName()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(int, type);
    if (status != 200)
        QVERIFY(m_peer.addFault({{"path", "/"}, {"count", 1}, {"action", "status"}, {"status", status}}));

    KivoNetworkManager group;
    QVERIFY(group.autoremove());
    group.setNetwork(&m_network);
    auto *request = new SimpleNet::Request(&m_network, &group);
    request->setName(name);
    request->setUrl(m_peer.url(QStringLiteral("/")));
    QVERIFY(group.addRequest(request));
    // Both spies are set up before request(), so a signal sent during that call is counted too.
    QSignalSpy failed(&group, &KivoNetworkManager::requestFailed);
    QSignalSpy all(&group, &KivoNetworkManager::allDataReceived);
    QVERIFY(group.request());
    QVERIFY(all.wait(15000));
    // Exactly one, also when the group's only member failed.
    QCOMPARE(all.size(), 1);
    if (type < 0) {
        QCOMPARE(failed.size(), 0);
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).value<KivoNetworkManager::ErrorCodes>(), KivoNetworkManager::ErrorCodes(type));
        QCOMPARE(failed.at(0).at(1).toInt(), status);
    }
}

// The group's package download: streamed to its file with the ID token in the archive header (for
// the publisher's hosts only), progress on the package, and the record's abort taking it out.
void TestProductRequests::downloadBuilder()
{
    QTemporaryDir dir;
    QByteArray archive(300000, 'z');
    for (int i = 0; i < archive.size(); i += 7)
        archive[i] = char('a' + i % 26);
    const QUrl url = m_peer.putFile(QStringLiteral("pkg/base.zip"), archive);
    QVERIFY(url.isValid());
    auto settings = std::make_unique<ApplicationSettings>();
    const QString header = settings->archiveHeaderName();
    QVERIFY(!header.isEmpty());

    KivoNetworkManager group;
    group.setNetwork(&m_network);
    KivoData record;
    AdditionalInfo package;
    package.url = url;
    package.kind = QStringLiteral("base");
    // This spy serves both downloads below. Index 0 stays the first one's signal, while each
    // wait() needs a new signal.
    QSignalSpy finished(&group, &KivoNetworkManager::downloadFinished);
    const QString target = dir.filePath(QStringLiteral("base.zip"));
    // The call adds the request and starts it; no group.request() follows.
    QVERIFY(group.requestDownload(target, &package, "id-token-1", &record));
    QCOMPARE(group.requestCount(), 1);
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.at(0).at(0).value<AdditionalInfo *>(), &package);
    QCOMPARE(package.downloadProgress, 100);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), archive);
    const QJsonObject sent = m_peer.log(url.path()).at(0).toObject();
    QCOMPARE(PublisherPeer::header(sent, header.toUtf8()), QStringLiteral("id-token-1"));

    // Not a publisher host: no token.
    DeploymentSettings elsewhere = DeploymentSettings::defaults();
    // Nothing is sent to this address. It only makes the peer's URL stop counting as one of the
    // publisher's, while the file is still fetched from the peer.
    elsewhere.ssoHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
    DeploymentSettings::setCurrent(elsewhere);
    settings = std::make_unique<ApplicationSettings>();
    // Without this, entry 0 below would be the first download, which did carry the token.
    m_peer.clearLog();
    QVERIFY(group.requestDownload(dir.filePath(QStringLiteral("other.zip")), &package, "id-token-1", &record));
    QVERIFY(finished.wait(15000));
    QVERIFY(!m_peer.log(url.path()).at(0).toObject().value("headers").toObject().contains(header.toLower()));
    DeploymentSettings restored = DeploymentSettings::defaults();
    restored.ssoHost = m_peer.baseUrl();
    DeploymentSettings::setCurrent(restored);
    settings = std::make_unique<ApplicationSettings>();

    // The record's abort of this package takes the download out of the group; another package's
    // abort does not.
    QVERIFY(m_peer.addFault({{"path", url.path()}, {"count", 1}, {"action", "hang"}}));
    // The two values set next differ from false and 0, so the reset done by the abort can be seen.
    AdditionalInfo other;
    package.downloading = true;
    package.downloadProgress = 40;
    // The counts below are compared with this value, so they do not depend on whether the finished
    // downloads have already left the group.
    const int before = group.requestCount();
    // The peer was told to hang on this path, which keeps the download open until the abort
    // arrives.
    QVERIFY(group.requestDownload(dir.filePath(QStringLiteral("hung.zip")), &package, QByteArray(), &record));
    QCOMPARE(group.requestCount(), before + 1);
    emit record.wantsToAbortDownloadPackage(&other);
    QCOMPARE(group.requestCount(), before + 1);
    QSignalSpy downloading(&record, &KivoData::downloadingChanged);
    // The checks follow without an event loop in between, so the removal, the reset and the
    // record's signal must all happen inside this emit.
    emit record.wantsToAbortDownloadPackage(&package);
    QCOMPARE(group.requestCount(), before);
    QCOMPARE(downloading.count(), 1);
    QVERIFY(!package.downloading);
    QCOMPARE(package.downloadProgress, 0);
}

void TestProductRequests::bridgeCookie_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cookie"); // empty: requestFailed with the status
    QTest::newRow("session id") << 200 << QByteArray(R"({"sessionId":"s-42"})") << QStringLiteral("s-42");
    QTest::newRow("no session id") << 200 << QByteArray(R"({"other":1})") << QString();
    // The body holds a good session id on purpose: the status alone must make the request fail.
    QTest::newRow("refused") << 403 << QByteArray(R"({"sessionId":"s-42"})") << QString();
}

// The bridge session request goes to the bridge host's "/session" with the bearer token; a usable
// answer is announced, anything else is a failure of its own kind.
void TestProductRequests::bridgeCookie()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, cookie);
    TestHttpServer bridge;
    QVERIFY(bridge.listen());
    bridge.route("/session", status, body);
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = m_peer.baseUrl();
    deployment.bridgeHost = bridge.url();
    DeploymentSettings::setCurrent(deployment);
    auto settings = std::make_unique<ApplicationSettings>();
    signIn();

    KivoNetworkManager group;
    group.setNetwork(&m_network);
    QSignalSpy replies(&group, &KivoNetworkManager::bridgeCookieReply);
    QSignalSpy failures(&group, &KivoNetworkManager::requestFailed);
    group.requestBridgeCookie();
    // Waits for whichever signal comes first, so rows that expect a failure do not sit out the
    // timeout. Two signals would not equal 1 either.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count() + failures.count(), 1, 15000);
    if (cookie.isEmpty()) {
        QCOMPARE(failures.first().at(0).value<KivoNetworkManager::ErrorCodes>(), KivoNetworkManager::BridgeRequestError);
        // For the row without a session id this is 200: the request worked, but its answer could
        // not be used.
        QCOMPARE(failures.first().at(1).toInt(), status);
    } else {
        QCOMPARE(replies.first().at(0).toString(), cookie);
    }
    QCOMPARE(bridge.count("/session", "GET"), 1);
    QCOMPARE(bridge.requests().first().headers.value("authorization"), QByteArray("Bearer ") + token);
    QCOMPARE(group.requestCount(), 0); // not a member of the group

    // Without a network nothing is sent; the failure says so at once.
    KivoNetworkManager unconnected;
    QSignalSpy refused(&unconnected, &KivoNetworkManager::requestFailed);
    unconnected.requestBridgeCookie();
    // Counted straight after the call, so the failure must be emitted before requestBridgeCookie()
    // returns.
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.first().at(1).toInt(), -1);

    // The current deployment outlives this test, while the bridge server ends with it.
    DeploymentSettings restored = DeploymentSettings::defaults();
    restored.ssoHost = m_peer.baseUrl();
    DeploymentSettings::setCurrent(restored);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestProductRequests)
#include "tst_productrequests.moc"
