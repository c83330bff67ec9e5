// The product record: readiness and its signals, the usage file, the download-status row, the
// analytics stub and the service request against the loopback test server.
#include "kivodata.h"
#include "secureio.h"
#include "servicerequest.h"
#include "storefixture.h"
#include "testhttpserver.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// Parse errors are not reported here: malformed text yields an empty object, so a typo in a
// fixture shows up as a failed comparison further down rather than at this call.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The media package is listed before the base package on purpose. Tests that expect "base" at
// index 0 or the entrypoint "app.html" therefore pass only if the record sorts what it reads.
const QByteArray kTwoPackages = R"({"id":"S1","application_list":[
    {"kind":"media","type":"archive","modified":"2021-01-02T00:00:00Z","data":{"aid":"2","entrypoint":"media.html"}},
    {"kind":"base","type":"archive","modified":"2021-01-01T00:00:00Z","data":{"aid":"1","entrypoint":"app.html","description":"Basis"}}]})";
// The smallest answer that gives a record a package: one base entry with an aid and no dates,
// which is enough for readiness once entitlement and catalogue data are there.
const QByteArray kOnePackage = R"({"id":"S1","application_list":[{"kind":"base","data":{"aid":"1"}}]})";

} // namespace

// Qt Test calls init() before each test function and each data row, so a test starts with fresh
// folders and no records from the one before. Most tests build a record through product(), feed it
// JSON and compare its signals, its files or its written entry. The fixture and the network
// manager are shared by all tests, so a test that needs a server has to point the fixture at it
// itself.
class TestProductRecord : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readinessAndSignals();
    void serviceAnswerGetsOwnServiceId();
    void packageCountDowngrade();
    void statusTableBytes();
    void usageFileBytesAndFavourite();
    void cacheEntry();
    void textsAndPlaceholder();
    void trackingScriptsReplaced();
    void stubOnlyLogs();
    void downloadFlags();
    void serviceRequestSorted();
    void serviceRequestFailures_data();
    void serviceRequestFailures();
    void serviceRequestNeedsNetwork();

private:
    // The default entitlement carries service id "S1", matching the id in the two package
    // constants, and product number "P1". Pass "{}" for a record with no entitlement values.
    KivoData *product(const QByteArray &license = R"({"dienst_id":"S1","produktnummer":"P1"})");
    QMap<QString, int> table() const;

    StoreFixture m_fixture;
    QNetworkAccessManager m_network;
    // Parent of the records, which are created with plain new. As the last member it is destroyed
    // first, so the records go before the network manager they point to.
    std::unique_ptr<QObject> m_owner;
};

// Replacing m_owner deletes the previous test's records, so pointers obtained from product() must
// not be kept across tests. The host is a loopback address until a test calls useHost() with its
// own server.
void TestProductRecord::init()
{
    StoreFixture::freshFolders();
    m_fixture.useHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
    m_owner = std::make_unique<QObject>();
}

// The returned record belongs to m_owner, so callers must not delete it. The SSO address is read
// from the settings at this moment: call useHost() first, or call setNetwork() again afterwards.
// The record has no packages yet and so is not ready.
KivoData *TestProductRecord::product(const QByteArray &license)
{
    auto *record = new KivoData(m_owner.get());
    record->setNetwork(m_fixture.settings->ssoUrl(), &m_network);
    record->setDownloadInfo(QStringLiteral("user-1"), QStringLiteral("id-token"));
    record->setLicenseInfo(json(license));
    return record;
}

// Reads the status file into a map from service id to status. QMap::insert replaces an existing
// key, so of two rows with the same id the later one is seen and the map cannot show that there
// were duplicates. A status that is missing or not a number becomes -1, which no expected table
// contains.
QMap<QString, int> TestProductRecord::table() const
{
    QMap<QString, int> rows;
    const QJsonArray data = SecureIO::readFromDisk(Paths::data("downloadStatus.dat"), false).value("data").toArray();
    for (const QJsonValue &row : data)
        rows.insert(row.toObject().value("dienstId").toString(), row.toObject().value("downloadStatus").toInt(-1));
    return rows;
}

// Follows one record from empty to ready and logs the signals by name, so that their order is
// checked as well as their number.
void TestProductRecord::readinessAndSignals()
{
    // Built directly instead of through product(), because product() sets the entitlement before a
    // caller could connect to licenseInfoChanged.
    auto *record = new KivoData(m_owner.get());
    QStringList log;
    connect(record, &KivoData::licenseInfoChanged, this, [&] { log << "license"; });
    connect(record, &KivoData::productInfoChanged, this, [&] { log << "product"; });
    connect(record, &KivoData::serviceInfoChanged, this, [&] { log << "service"; });
    connect(record, &KivoData::userInfoChanged, this, [&] { log << "user"; });
    connect(record, &KivoData::readyChanged, this, [&](bool ready) { log << (ready ? "ready" : "unready"); });

    record->setLicenseInfo(json(R"({"dienst_id":"S1","isDemo":true})"));
    QVERIFY(record->isDemo());
    record->setUserInfo(QJsonObject());
    // An empty package list still emits serviceInfoChanged but does not count towards readiness.
    // That is why the record stays unready even after the catalogue data arrives, and turns ready
    // only with the second service answer.
    record->setServiceInfo(json(R"({"id":"S1","application_list":[]})"));
    QVERIFY(!record->ready());
    record->setProductInfo(json(R"({"titel":"T"})"));
    QVERIFY(!record->ready());
    record->setServiceInfo(json(kOnePackage));
    QVERIFY(record->ready());
    QCOMPARE(log, (QStringList{"license", "user", "service", "product", "service", "ready"}));

    // setReady emits without comparing; checkReady only on a change.
    log.clear();
    // The record is already ready, yet "ready" is logged again. The following checkReady() finds
    // no difference and stays silent. After setReady(false) the data still satisfies the check, so
    // the last checkReady() logs "ready" once more.
    record->setReady(true);
    record->checkReady();
    record->setReady(false);
    record->checkReady();
    QCOMPARE(log, (QStringList{"ready", "unready", "ready"}));

    // fromJson runs the four readers in order; a demo flag needs a boolean.
    log.clear();
    // The object has no application_list, and the packages read earlier are kept, so the record
    // stays ready and no readyChanged appears in the log. The string "true" turns the demo flag
    // off.
    record->fromJson(json(R"({"dienst_id":"S1","isDemo":"true","titel":"T2"})"));
    QVERIFY(!record->isDemo());
    QCOMPARE(log, (QStringList{"license", "product", "service", "user"}));
    QCOMPARE(record->titel(), QStringLiteral("T2"));
    QVERIFY(record->ready());
}

void TestProductRecord::serviceAnswerGetsOwnServiceId()
{
    // "dienst_id" stands in for a missing "id"; an answer naming another product or none at all
    // still gives the packages this product's id.
    const QList<QByteArray> answers{
        R"({"dienst_id":"S1","application_list":[{"kind":"base","data":{"aid":"1"}}]})",
        R"({"id":"OTHER","application_list":[{"kind":"base","data":{"aid":"1"}}]})",
        R"({"serviceInfos":{"application_list":[{"kind":"base","data":{"aid":"1"}},{"kind":"media","data":{"aid":"2"}}]}})",
    };
    for (const QByteArray &answer : answers) {
        KivoData *record = product();
        record->setServiceInfo(json(answer));
        // Without this check the loop below would pass for an answer whose packages were not read
        // at all.
        QVERIFY(!record->additionalInfo().isEmpty());
        for (const AdditionalInfo *package : record->additionalInfo())
            QCOMPARE(package->id, QStringLiteral("S1"));
        QJsonObject entry = record->toJson();
        QCOMPARE(entry.value("id").toString(), QStringLiteral("S1"));
    }
}

// Covers the rule that a product stops being complete when its package list grows. One package at
// CompletePackage becomes MainPackage once a second package is listed, both in memory and in the
// table.
void TestProductRecord::packageCountDowngrade()
{
    StoreFixture::save(Paths::data("downloadStatus.dat"),
                         json(R"({"data":[{"dienstId":"OTHER","downloadStatus":2},{"dienstId":"S1","downloadStatus":2}]})"), false);
    KivoData *record = product();
    record->setServiceInfo(json(kOnePackage));
    record->setStatus(KivoData::CompletePackage);

    // The spy is created after setStatus(), so that call's own signal is not counted. Reading the
    // same single package again must leave the count at 0.
    QSignalSpy status(record, &KivoData::statusChanged);
    record->setServiceInfo(json(kOnePackage));
    QCOMPARE(status.count(), 0);
    QCOMPARE(record->status(), KivoData::CompletePackage);

    record->setServiceInfo(json(kTwoPackages));
    QCOMPARE(record->status(), KivoData::MainPackage);
    QCOMPARE(status.count(), 2); // the change, then the table's rewrite
    // The row for "S1" goes from 2 to 1, while the row of the other product keeps its 2.
    QCOMPARE(table(), (QMap<QString, int>{{"OTHER", 2}, {"S1", 1}}));

    // A download running keeps the packages; nothing is read.
    record->setDownloading(true);
    record->setServiceInfo(json(R"({"id":"S1","application_list":[{"kind":"extra","data":{"aid":"9"}}]})"));
    QCOMPARE(record->additionalInfo().size(), 2);
}

// Pins the exact format of the status file: compact JSON written as hex text. Other code reading
// or writing this file depends on these bytes, so a change here is a change of format.
void TestProductRecord::statusTableBytes()
{
    KivoData *record = product(R"({"dienst_id":"abc"})");
    record->setStatus(KivoData::CompletePackage);
    QSignalSpy status(record, &KivoData::statusChanged);
    // updateDownloadStatus() emits statusChanged itself even though the status is the same as
    // before, hence the count of 1.
    record->updateDownloadStatus();
    QCOMPARE(status.count(), 1);
    QCOMPARE(StoreFixture::readFile(Paths::data("downloadStatus.dat")),
             QByteArray(R"({"data":[{"dienstId":"abc","downloadStatus":2}]})").toHex());
    // Later rows of the same id win when read; the row is rewritten in place.
    StoreFixture::save(Paths::data("downloadStatus.dat"),
                         json(R"({"data":[{"dienstId":"abc","downloadStatus":1},{"dienstId":"abc","downloadStatus":0},{"dienstId":"b","downloadStatus":1}]})"), false);
    // A new record has status 0 and no row in the file, so the update adds "zz" with 0. The rows
    // of the other products must survive that rewrite.
    KivoData *other = product(R"({"dienst_id":"zz"})");
    other->updateDownloadStatus();
    QCOMPARE(table(), (QMap<QString, int>{{"abc", 0}, {"b", 1}, {"zz", 0}}));
}

// The path is made of the user id given to setDownloadInfo() in product() and the service id of
// the entitlement. The content is indented JSON written as hex text, with an empty "timestamp"
// although none was read.
void TestProductRecord::usageFileBytesAndFavourite()
{
    KivoData *record = product();
    record->setUserInfo(json(R"({"clicks":3,"favorite":true,"lastClicked":"2020-01-02T03:04:05Z"})"));
    record->saveUserInfo();
    const QString path = Paths::data("user-1/S1.dat");
    const QByteArray indented = "{\n    \"clicks\": 3,\n    \"favorite\": true,\n    \"lastClicked\": \"2020-01-02T03:04:05Z\",\n"
                                "    \"timestamp\": \"\"\n}\n";
    QCOMPARE(StoreFixture::readFile(path), indented.toHex());

    QSignalSpy user(record, &KivoData::userInfoChanged);
    // Changing the favourite flag emits the signal but does not write the file, so the bytes on
    // disk still say true. The new value reaches the disk with the next save, here the one made by
    // increaseClicks().
    record->setFavorite(false);
    QCOMPARE(user.count(), 1);
    QVERIFY(!record->favorite());
    QCOMPARE(StoreFixture::readFile(path), indented.toHex());

    record->increaseClicks();
    QCOMPARE(user.count(), 2);
    const QJsonObject saved = SecureIO::readFromDisk(path, false);
    QCOMPARE(saved.value("clicks").toInt(), 4);
    // The default of true makes a missing or non-boolean key fail the comparison with false.
    QCOMPARE(saved.value("favorite").toBool(true), false);
    // The stored date was in 2020, so any date after the start of 2021 shows that the click
    // stamped a new one.
    QVERIFY(AbstractJsonInfo::parseDate(saved.value("lastClicked").toString()) > QDateTime(QDate(2021, 1, 1), QTime(0, 0)));
    QCOMPARE(record->userData(), saved);
}

void TestProductRecord::cacheEntry()
{
    KivoData *record = product(R"({"dienst_id":"S1","produktnummer":"P1","isDemo":true})");
    record->setServiceInfo(json(kOnePackage));
    record->setStatus(KivoData::MainPackage);
    // Without catalogue data the entitlement's number stays in the entry.
    QJsonObject entry = record->toJson();
    QCOMPARE(entry.value("produktnummer").toString(), QStringLiteral("P1"));
    QCOMPARE(entry.value("isDemo").toBool(), true);
    QCOMPARE(entry.value("status").toInt(), 1);
    // Usage data has its own file per user and stays out of the cache entry.
    QVERIFY(!entry.contains("clicks"));
    QCOMPARE(entry.value("application_list").toArray().size(), 1);

    // The number now exists in both the entitlement ("P1") and the catalogue data ("P1-K"). The
    // catalogue value is the one that ends up in the entry.
    record->setProductInfo(json(R"({"additionalInfos":{"produktnummer":"P1-K","titel":"T"}})"));
    entry = record->toJson();
    QCOMPARE(entry.value("produktnummer").toString(), QStringLiteral("P1-K"));
    QCOMPARE(entry.value("titel").toString(), QStringLiteral("T"));

    // Read back, the entry fills every record except the status.
    KivoData *back = product("{}");
    back->fromJson(entry);
    QCOMPARE(back->dienstId(), QStringLiteral("S1"));
    QCOMPARE(back->titel(), QStringLiteral("T"));
    QCOMPARE(back->status(), KivoData::NoPackage);
    QVERIFY(back->ready());
    QVERIFY(back->isDemo());
}

void TestProductRecord::textsAndPlaceholder()
{
    QCOMPARE(KivoData::statusToText(KivoData::NoPackage), QStringLiteral("NoPackage (0)"));
    QCOMPARE(KivoData::statusToText(KivoData::MainPackage), QStringLiteral("MainPackage (1)"));
    QCOMPARE(KivoData::statusToText(KivoData::CompletePackage), QStringLiteral("CompletePackage (2)"));
    // A value outside the enum falls back to the name NoPackage but keeps its own number in the
    // brackets, so a log line still shows what was passed.
    QCOMPARE(KivoData::statusToText(KivoData::KivoStatus(7)), QStringLiteral("NoPackage (7)"));

    // A placeholder has none of the records behind it, so this also shows that the getters cope
    // with missing data: texts are empty and a package lookup gives nullptr.
    auto *placeholder = new KivoData(m_owner.get());
    placeholder->setPlaceholder(true);
    QVERIFY(placeholder->placeholder());
    QVERIFY(!placeholder->ready());
    QCOMPARE(placeholder->titel(), QString());
    QCOMPARE(placeholder->additionalInfo(0), nullptr);
    QCOMPARE(placeholder->description(), QString());

    KivoData *record = product();
    record->setServiceInfo(json(kTwoPackages));
    // The entrypoint and description come from the base package although the answer lists media
    // first. With two packages, index 2 is the first one past the end.
    QCOMPARE(record->entrypoint(), QStringLiteral("app.html"));
    QCOMPARE(record->description(), QStringLiteral("Basis"));
    QCOMPARE(record->additionalInfo(1)->kind, QStringLiteral("media"));
    QCOMPARE(record->additionalInfo(2), nullptr);
    QCOMPARE(record->additionalInfo(-1), nullptr);
}

// Two of the four known script locations exist here. Those two must be overwritten with the stub
// from the resources, the other two must not be created, and a different script next to them must
// stay as it is.
void TestProductRecord::trackingScriptsReplaced()
{
    const QString folder = Paths::kivo(QStringLiteral("S1"));
    StoreFixture::writeFile(folder + "/js/emos2.js", "track();");
    StoreFixture::writeFile(folder + "/_html/scripts/emos2.js", "track();");
    StoreFixture::writeFile(folder + "/assets/js/other.js", "keep();");
    KivoData *record = product();
    record->replaceTrackingJS();

    const QByteArray stub = StoreFixture::readFile(QStringLiteral(":/data/emos2.txt"));
    // The comparisons below would mean little if the resource were missing and read as empty, so
    // its first line is checked beforehand.
    QVERIFY(stub.startsWith("/** econda tracking: deaktiviert */\n"));
    for (const char *path : {"/js/emos2.js", "/_html/scripts/emos2.js"}) {
        // The mask keeps the owner, group and other bits and drops the 0x0700 user bits, which
        // describe whoever runs the test. The result must be 0x7000: the owner may read, write and
        // execute, group and others nothing.
        QCOMPARE(StoreFixture::readFile(folder + path), stub);
        QCOMPARE(QFile::permissions(folder + path) & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QVERIFY(!QFile::exists(folder + "/assets/js/emos2.js"));
    QVERIFY(!QFile::exists(folder + "/player-assets/js/emos2.js"));
    QCOMPARE(StoreFixture::readFile(folder + "/assets/js/other.js"), QByteArray("keep();"));

    // A product without any of the four files changes nothing.
    const auto before = StoreFixture::snapshot();
    product(R"({"dienst_id":"S2"})")->replaceTrackingJS();
    QCOMPARE(StoreFixture::snapshot(), before);
}

// Runs the stub script in a bare JavaScript engine to show that it defines its functions, that
// calling them does nothing but log, and that it leaves the document object alone.
void TestProductRecord::stubOnlyLogs()
{
    QFile file(QStringLiteral(":/data/emos2.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(file.readAll());

    QJSEngine engine;
    // QJSEngine has no browser objects of its own. The fake console offers info() only, so a stub
    // using another console method would raise an error and fail the test.
    engine.evaluate(QStringLiteral("var window = {}; var document = {}; var logged = [];"
                                   "var console = { info: function (text) { logged.push(text); } };"));
    const QJSValue result = engine.evaluate(source);
    QVERIFY2(!result.isError(), qPrintable(result.toString()));

    const QStringList names{"emosPropertiesEvent", "emos_userEvent1", "emos_userEvent2", "emosTargetEvent", "emosLeadEvent",
                            "emosCustomEvent", "emosUserEvent", "emosBuyEvent", "emosFreeEvent", "emos_submitFormData"};
    QStringList keys = engine.evaluate("Object.keys(window)").toVariant().toStringList();
    QStringList sorted = names;
    // Both lists are sorted because the order in which the script defines its functions does not
    // matter; only the set of names does.
    keys.sort();
    sorted.sort();
    QCOMPARE(keys, sorted);
    QCOMPARE(engine.evaluate("Object.keys(document).length").toInt(), 0);
    QStringList expected;
    for (const QString &name : names) {
        const QJSValue called = engine.evaluate(QStringLiteral("window.%1({a: 1}, 'x')").arg(name));
        QVERIFY(called.isUndefined());
        expected << QStringLiteral("disabled: ") + name;
    }
    // The messages are compared unsorted, in the order of the calls, so a function that logs twice
    // or under another name is caught. The count after it shows that no call added anything to
    // window.
    QCOMPARE(engine.evaluate("logged").toVariant().toStringList(), expected);
    QCOMPARE(engine.evaluate("Object.keys(window).length").toInt(), 10);
}

// Package flags are plain fields that emit nothing when set. checkDownloading() and
// checkExtracting() derive the product's flags from them and emit on a change, so code that alters
// a package must call them afterwards.
void TestProductRecord::downloadFlags()
{
    KivoData *record = product();
    record->setServiceInfo(json(kTwoPackages));
    QStringList log;
    connect(record, &KivoData::downloadingChanged, this, [&] { log << "downloading"; });
    connect(record, &KivoData::downloadStartet, this, [&] { log << "started"; });
    connect(record, &KivoData::extractingChanged, this, [&] { log << "extracting"; });
    connect(record, &KivoData::downloadFinished, this, [&] { log << "finished"; });
    connect(record, &KivoData::recentlyDownloadedChanged, this, [&] { log << "recent"; });

    record->additionalInfo(1)->downloading = true;
    record->checkDownloading();
    // Nothing has changed since the first check, so this call adds nothing to the log. When the
    // flag later drops, "downloading" is logged but "finished" is not: that signal comes from
    // setRecentlyDownloaded().
    record->checkDownloading();
    record->additionalInfo(1)->downloading = false;
    record->additionalInfo(1)->extracting = true;
    record->checkDownloading();
    record->checkExtracting();
    record->setExtracting(false);
    QCOMPARE(log, (QStringList{"downloading", "started", "downloading", "extracting", "extracting"}));

    log.clear();
    record->setRecentlyDownloaded();
    // The second call emits downloadFinished again but not recentlyDownloadedChanged, because that
    // flag is already set.
    record->setRecentlyDownloaded();
    QVERIFY(record->recentlyDownloaded());
    QCOMPARE(log, (QStringList{"finished", "recent", "finished"}));
}

void TestProductRecord::serviceRequestSorted()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.route("/drm/api/1.0/private/license/usage", 200, kTwoPackages);
    m_fixture.useHost(server.url());

    // The product number contains a space and an ampersand. If it were not escaped, the query
    // would split at "&" and the server would see "P 1" and a separate item "2".
    KivoData *record = product(R"({"dienst_id":"S1","produktnummer":"P 1&2"})");
    record->setNetwork(m_fixture.settings->ssoUrl(), &m_network);
    QSignalSpy done(record, &KivoData::serviceRequestDone);
    QSignalSpy service(record, &KivoData::serviceInfoChanged);
    QVERIFY(record->requestService());
    // The request runs asynchronously. The spies exist before it starts, and wait() runs the event
    // loop that both the client and the test server need.
    QVERIFY(done.wait(10000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(server.count("/drm/api/1.0/private/license/usage", "GET"), 1);
    const TestHttpServer::Request &sent = server.requests().constLast();
    const QUrlQuery query(QString::fromLatin1(sent.query));
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{"size", "1000"}, {"produktnummer", "P 1&2"}}));
    QCOMPARE(sent.headers.value("user-agent"), m_fixture.settings->useragent().toUtf8());
    // Guards the comparison above, which two empty strings would also satisfy.
    QVERIFY(!m_fixture.settings->useragent().isEmpty());
    QCOMPARE(service.count(), 1);
    QCOMPARE(record->additionalInfo(0)->kind, QStringLiteral("base"));
    QCOMPARE(record->additionalInfo(1)->kind, QStringLiteral("media"));
    QVERIFY(record->ready() == false); // no catalogue record yet
    // The request is released once done.
    QTRY_VERIFY_WITH_TIMEOUT(record->findChildren<ServiceRequest *>().isEmpty(), 10000);
    // Counted again after the request object is gone, so a second signal sent while it is being
    // released would be noticed.
    QCOMPARE(done.count(), 1);
}

void TestProductRecord::serviceRequestFailures_data()
{
    QTest::addColumn<bool>("closedPort");
    QTest::newRow("server error") << false;
    QTest::newRow("closed port") << true;
}

// A failed request must still report that it is done, exactly once, and must leave the packages
// already held untouched.
void TestProductRecord::serviceRequestFailures()
{
    QFETCH(bool, closedPort);
    TestHttpServer server;
    QVERIFY(server.listen());
    server.route("/drm/api/1.0/private/license/usage", 500, R"({"error":"x"})");
    QUrl host = server.url();
    if (closedPort) {
        // The system picks a free port for the probe. Closing it again leaves an address where
        // nobody listens, while the real server keeps running and must count 0 requests.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        host.setPort(probe.serverPort());
        probe.close();
    }
    m_fixture.useHost(host);

    KivoData *record = product();
    record->setNetwork(m_fixture.settings->ssoUrl(), &m_network);
    record->setServiceInfo(json(kTwoPackages));
    const QList<AdditionalInfo *> before = record->additionalInfo();
    QSignalSpy done(record, &KivoData::serviceRequestDone);
    // Besides hiding the output, ignoreMessage() makes the test fail if the message never comes,
    // so both lines are part of what is checked. They must be registered before the request
    // starts.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ServiceRequest S1 failed with:"));
    QTest::ignoreMessage(QtCriticalMsg, "ServiceRequest failed!");
    QVERIFY(record->requestService());
    QVERIFY(done.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(record->findChildren<ServiceRequest *>().isEmpty(), 10000);
    QCOMPARE(done.count(), 1);
    // The lists hold pointers, so equality means the very same package objects and not just equal
    // content.
    QCOMPARE(record->additionalInfo(), before);
    QCOMPARE(server.count("/drm/api/1.0/private/license/usage"), closedPort ? 0 : 1);
}

// Without a network manager or without an address, requestService() has to refuse at once: it
// returns false, warns and creates no request object.
void TestProductRecord::serviceRequestNeedsNetwork()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.route("/drm/api/1.0/private/license/usage", 200, kTwoPackages);
    m_fixture.useHost(server.url());

    KivoData *record = product();
    record->setNetwork(m_fixture.settings->ssoUrl(), nullptr);
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    QVERIFY(!record->requestService());
    record->setNetwork(QUrl(), &m_network);
    // An ignored message is used up by one occurrence, so the second refusal needs its own
    // registration.
    QTest::ignoreMessage(QtWarningMsg, "Invalid network!");
    QVERIFY(!record->requestService());
    QVERIFY(record->findChildren<ServiceRequest *>().isEmpty());
    // Gives anything that was queued a chance to run before the server's count is trusted.
    QCoreApplication::processEvents();
    QCOMPARE(server.requests().size(), 0);
}

// The application object and its name are set up before the test object, because m_fixture is
// constructed as part of it.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    StoreFixture::nameApplication();
    TestProductRecord test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productrecord.moc"
