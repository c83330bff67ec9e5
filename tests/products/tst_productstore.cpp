// The product store's files: the offline cache, the shared download-status table, the usage
// files, the customer-number move, and the ids that must never name a file.
#include "kivomanager.h"
#include "secureio.h"
#include "storefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// Text that is not a JSON object gives an empty object and no error, so a typing mistake in a
// test's literal shows up only in later checks.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// A complete service entry with one "base" application. Without a number, "S1" gets "P-S1", and
// its title is "Titel S1".
QJsonObject entry(const QString &id, const QString &number = QString())
{
    return QJsonObject{
        {QStringLiteral("dienst_id"), id},
        {QStringLiteral("produktnummer"), number.isEmpty() ? QStringLiteral("P-") + id : number},
        {QStringLiteral("titel"), QStringLiteral("Titel ") + id},
        {QStringLiteral("from_date"), QStringLiteral("2020-01-01T00:00:00Z")},
        {QStringLiteral("application_list"),
         QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("base")},
                                {QStringLiteral("modified"), QStringLiteral("2021-01-01T00:00:00Z")},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("aid"), QStringLiteral("1")}}}}}},
    };
}

// Makes the comparison independent of order. QJsonObject keeps its keys sorted, so equal objects
// give equal compact text. Duplicates collapse into one, which is why cacheRoundTrip() also checks
// the array's size.
QSet<QByteArray> asSet(const QJsonArray &array)
{
    QSet<QByteArray> set;
    for (const QJsonValue &value : array)
        set.insert(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return set;
}

// Goes through toJson(), so the result can be compared directly with what the cache file holds.
QSet<QByteArray> entriesOf(const KivoManager &store)
{
    QJsonArray array;
    for (const KivoData *record : store.kivos())
        array.append(record->toJson());
    return asSet(array);
}

// Spells out the cache's place, one folder per user under the data folder, so the tests notice if
// the store starts to write elsewhere.
QString cachePath(const QString &user)
{
    return QStringLiteral("%1/%2/userOfflineKivo_new.dat").arg(Paths::data(), user);
}

} // namespace

class TestProductStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void construction();
    void cacheRoundTrip();
    void statusFromTable();
    void offlineCacheErrors_data();
    void offlineCacheErrors();
    void savesThatWriteNothing();
    void failedCacheWrite();
    void usersShareTheTable();
    void usageFileReadBack();
    void applicationList_data();
    void applicationList();
    void refreshSignals();
    void conversionKeepsUsageFiles();
    void conversionConditions_data();
    void conversionConditions();
    void failedConversionLeavesFolder();
    void hostileIds_data();
    void hostileIds();

private:
    // Each call gives a new store over the same files, settings and online status. Two calls in
    // one test therefore act like a restart of the application.
    std::unique_ptr<KivoManager> store();

    // Shared by all tests. What a test changes in the identity or the online status is set back by
    // init() before the next one.
    StoreFixture m_fixture;
};

// Every test starts with fresh folders, as "user-1" without a customer number, and online.
void TestProductStore::init()
{
    StoreFixture::freshFolders();
    m_fixture.method->setIdentity(QStringLiteral("user-1"), QString());
    m_fixture.status.change(true);
}

std::unique_ptr<KivoManager> TestProductStore::store()
{
    return std::make_unique<KivoManager>(nullptr, m_fixture.settings.get(), &m_fixture.status);
}

void TestProductStore::construction()
{
    // Has to be written before store(), because the table is read by the constructor.
    StoreFixture::save(Paths::data("downloadStatus.dat"), json(R"({"data":[{"dienstId":"S1","downloadStatus":2}]})"), false);
    auto manager = store();
    // The id is the low 32 bits of the store's address: a store at 0x7f0012345678 gets 0x12345678.
    // The mask drops the high half on 64-bit systems, so the id fits an int.
    QCOMPARE(manager->sourceId(), int(quintptr(manager.get()) & 0xffffffffu));
    QVERIFY(m_fixture.errors.contains(manager->sourceId()));
    const ErrorSource source = m_fixture.errors.get(manager->sourceId());
    QCOMPARE(source.name, QStringLiteral("KivoManager"));
    QCOMPARE(source.messages.size(), 9);
    QCOMPARE(source.messages.value(2).tag, QStringLiteral("KM/N: %1"));
    QCOMPARE(source.messages.value(7).tag, QStringLiteral("KM/MS: %1"));
    // Messages 8 and 1 are two entries with the same text.
    QCOMPARE(source.messages.value(8).message, source.messages.value(1).message);
    // The table is read at construction.
    QCOMPARE(manager->downloadTable().value("S1"), 2);

    // The store's errors reach the registry; an offline refresh is refused.
    QSignalSpy shown(&m_fixture.errors, &ErrorHandler::error);
    m_fixture.status.change(false);
    manager->getOnlineKivos();
    QCOMPARE(shown.count(), 1);
    // The tag of message 2, "KM/N: %1", with the code 997 filled in.
    QCOMPARE(shown.at(0).at(4).toString(), QStringLiteral("KM/N: 997"));
}

void TestProductStore::cacheRoundTrip()
{
    auto manager = store();
    for (const char *id : {"S1", "S2", "S3", "S4"})
        manager->loadKivos(entry(QString::fromLatin1(id)), true);
    manager->kivos().value("S2")->setFavorite(true);
    // With false the save is refused while the store is busy; savesThatWriteNothing() shows both
    // values.
    QVERIFY(manager->saveKivosToDisk(false));

    const QJsonArray saved = SecureIO::readFromDisk(cachePath("user-1"));
    QCOMPARE(saved.size(), 4);
    QCOMPARE(asSet(saved), entriesOf(*manager));
    // Compact JSON, hex-encoded.
    const QByteArray text = QByteArray::fromHex(StoreFixture::readFile(cachePath("user-1")));
    // Indented JSON would contain line breaks, so this tells the compact form apart.
    QVERIFY(!text.contains('\n'));
    // The save also wrote every usage file, with the favourite that was only held in memory.
    QCOMPARE(SecureIO::readFromDisk(Paths::data("user-1/S2.dat"), false).value("favorite").toBool(), true);
    QVERIFY(QFile::exists(Paths::data("user-1/S4.dat")));

    // The first store stays alive, so the entries of the two can be compared below.
    auto reloaded = store();
    QSignalSpy loaded(reloaded.get(), &KivoManager::kivoDataLoaded);
    QSignalSpy count(reloaded.get(), &KivoManager::kivoCountChanged);
    reloaded->getOfflineKivos(cachePath("user-1"));
    // One signal for the whole file, not one for each of its four records.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(count.count(), 1);
    QCOMPARE(entriesOf(*reloaded), entriesOf(*manager));
    QVERIFY(reloaded->kivos().value("S2")->favorite());
    // A record from the cache is ready without a product answer. One loaded with false has to wait
    // for setProductInfo(), as refreshSignals() shows.
    QVERIFY(reloaded->kivos().value("S3")->ready());

    // Loading again updates the held records instead of adding any.
    KivoData *first = reloaded->kivos().value("S1");
    reloaded->getOfflineKivos(cachePath("user-1"));
    QCOMPARE(reloaded->kivos().size(), 4);
    QCOMPARE(reloaded->kivos().value("S1"), first);
}

void TestProductStore::statusFromTable()
{
    StoreFixture::save(Paths::data("downloadStatus.dat"),
                         json(R"({"data":[{"dienstId":"S1","downloadStatus":1},{"dienstId":"GONE","downloadStatus":2}]})"), false);
    auto manager = store();
    QJsonObject cached = entry("S1");
    // The entry claims status 2 while the table says 1. The table wins for S1, and S2, which has
    // no row, ends up with no package at all in spite of its own 2.
    cached.insert("status", 2);
    QJsonObject other = entry("S2");
    other.insert("status", 2);
    manager->loadKivos(cached, true);
    manager->loadKivos(other, true);
    QCOMPARE(manager->kivos().value("S1")->status(), KivoData::MainPackage);
    QCOMPARE(manager->kivos().value("S2")->status(), KivoData::NoPackage);
    // A lookup of a product without a row adds none.
    QVERIFY(!manager->downloadTable().contains("S2"));
    // S1 and GONE: a row stays in the table even when no product with its id is loaded.
    QCOMPARE(manager->downloadTable().size(), 2);

    // A later read of the table hands the products their status.
    StoreFixture::save(Paths::data("downloadStatus.dat"), json(R"({"data":[{"dienstId":"S2","downloadStatus":2}]})"), false);
    // Reading again merges. The new file holds S2 alone, yet S1 keeps its 1 from the first read.
    manager->loadDownloadedKivos();
    QCOMPARE(manager->kivos().value("S2")->status(), KivoData::CompletePackage);
    QCOMPARE(manager->downloadTable().value("S1"), 1);

    // The store's own table writes back every row.
    manager->saveDownloadedKivos();
    const QJsonArray rows = SecureIO::readFromDisk(Paths::data("downloadStatus.dat"), false).value("data").toArray();
    // S1 and GONE from the first file and S2 from the second, so saving loses no row that a later
    // file left out.
    QCOMPARE(rows.size(), 3);
}

void TestProductStore::offlineCacheErrors_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QByteArray>("file"); // "missing", or the bytes of the cache file
    // Offline, a missing file gives 0 and a file without any entry gives 1. Online, neither is
    // reported as an error.
    QTest::addColumn<int>("code");        // -1: no error

    QTest::newRow("missing, online") << true << QByteArray("missing") << -1;
    QTest::newRow("missing, offline") << false << QByteArray("missing") << 0;
    QTest::newRow("empty array, online") << true << QByteArray("[]").toHex() << -1;
    QTest::newRow("empty array, offline") << false << QByteArray("[]").toHex() << 1;
    // These bytes do not decode to a JSON array, so the file is treated like an empty one.
    QTest::newRow("unreadable, offline") << false << QByteArray("zz-not-hex") << 1;
}

void TestProductStore::offlineCacheErrors()
{
    QFETCH(bool, online);
    QFETCH(QByteArray, file);
    QFETCH(int, code);
    if (file != "missing")
        StoreFixture::writeFile(cachePath("user-1"), file);
    // The status is set before the store is built and stays the same during the load.
    m_fixture.status.change(online);
    auto manager = store();
    QSignalSpy errors(manager.get(), &KivoManager::error);
    QSignalSpy loaded(manager.get(), &KivoManager::kivoDataLoaded);
    // The warning is expected in every row, also in those without an error: QtTest fails a test
    // whose announced message does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^User has no offline Kivos!"));
    manager->getOfflineKivos(cachePath("user-1"));
    QCOMPARE(loaded.count(), 0);
    if (code < 0) {
        QCOMPARE(errors.count(), 0);
    } else {
        QCOMPARE(errors.count(), 1);
        // Source, message index and code. Index 2 is the message with the tag "KM/N: %1" seen in
        // construction().
        QCOMPARE(errors.at(0), (QList<QVariant>{manager->sourceId(), 2, code}));
    }
}

void TestProductStore::savesThatWriteNothing()
{
    auto manager = store();
    // Without products nothing is written, and an older cache stays as it was.
    StoreFixture::writeFile(cachePath("user-1"), "5b5d");
    // Having nothing to save counts as success. The "5b5d" in the older file is hex for "[]", so
    // even an empty cache is not rewritten.
    QVERIFY(manager->saveKivosToDisk(false));
    QCOMPARE(StoreFixture::readFile(cachePath("user-1")), QByteArray("5b5d"));

    QFile::remove(cachePath("user-1"));
    manager->loadKivos(entry("S1"), true);
    // A busy store refuses a save called with false and leaves the usage files unwritten too. The
    // same save with true goes through.
    manager->setBusy(true);
    QVERIFY(!manager->saveKivosToDisk(false));
    QVERIFY(!QFile::exists(cachePath("user-1")));
    QVERIFY(!QFile::exists(Paths::data("user-1/S1.dat")));
    QVERIFY(manager->saveKivosToDisk(true));
    QVERIFY(QFile::exists(cachePath("user-1")));

    // Without a signed-in user nothing is written either.
    QFile::remove(cachePath("user-1"));
    manager->setBusy(false);
    m_fixture.method->setIdentity(QString(), QString());
    QTest::ignoreMessage(QtWarningMsg, "Failed Saving Kivos due to invalid userId!");
    QVERIFY(!manager->saveKivosToDisk(false));
    QVERIFY(!QFile::exists(cachePath("user-1")));
}

void TestProductStore::failedCacheWrite()
{
    auto manager = store();
    manager->loadKivos(entry("S1"), true);
    // A folder in the place of the cache file makes opening it for writing fail, without depending
    // on file permissions.
    QVERIFY(QDir().mkpath(cachePath("user-1")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("userOfflineKivo_new.dat"));
    QVERIFY(!manager->saveKivosToDisk(false));
}

void TestProductStore::usersShareTheTable()
{
    {
        // The inner block ends the first user's store before the second one starts, so the status
        // can reach the second user only through the file on disk.
        auto first = store();
        first->loadKivos(entry("S1"), true);
        KivoData *record = first->kivos().value("S1");
        record->setStatus(KivoData::CompletePackage);
        record->updateDownloadStatus();
    }
    m_fixture.method->setIdentity(QStringLiteral("user-2"), QString());
    auto second = store();
    second->loadKivos(entry("S1"), true);
    QCOMPARE(second->kivos().value("S1")->status(), KivoData::CompletePackage);
    // A complete package, status 2, gives both numbers; a main package gives the 1 alone, as in
    // applicationList_data().
    QCOMPARE(second->getApplicationList("S1"), (QList<int>{1, 2}));
}

void TestProductStore::usageFileReadBack()
{
    StoreFixture::save(Paths::data("user-1/S1.dat"), QByteArray(R"({"clicks":7,"favorite":true})"));
    // A usage file that cannot be decoded must not stop the product from loading; its clicks start
    // at 0.
    StoreFixture::writeFile(Paths::data("user-1/S2.dat"), "not hex at all");
    auto manager = store();
    manager->loadKivos(entry("S1"), true);
    manager->loadKivos(entry("S2"), true);
    QCOMPARE(manager->kivos().value("S1")->clicks(), 7);
    QVERIFY(manager->kivos().value("S1")->favorite());
    QCOMPARE(manager->kivos().value("S2")->clicks(), 0);
    // A null record is answered with a warning and nothing else, so callers may pass one.
    QTest::ignoreMessage(QtWarningMsg, "Trying to get userData for invalid kivo!");
    manager->getUserData(nullptr);
}

void TestProductStore::applicationList_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("no package") << "S0" << QList<int>{};
    QTest::newRow("main package") << "S1" << QList<int>{1};
    QTest::newRow("complete") << "S2" << QList<int>{1, 2};
    QTest::newRow("unknown") << "S9" << QList<int>{};
    QTest::newRow("empty") << "" << QList<int>{};
}

void TestProductStore::applicationList()
{
    QFETCH(QString, id);
    QFETCH(QList<int>, expected);
    StoreFixture::save(Paths::data("downloadStatus.dat"),
                         json(R"({"data":[{"dienstId":"S1","downloadStatus":1},{"dienstId":"S2","downloadStatus":2}]})"), false);
    auto manager = store();
    for (const char *known : {"S0", "S1", "S2"})
        manager->loadKivos(entry(QString::fromLatin1(known)), true);
    QCOMPARE(manager->getApplicationList(id), expected);
    // Asking for "S9" or an empty id must not add a record to the store.
    QCOMPARE(manager->kivos().size(), 3);
}

void TestProductStore::refreshSignals()
{
    auto manager = store();
    QStringList log;
    connect(manager.get(), &KivoManager::kivoCountChanged, this, [&] { log << "count"; });
    connect(manager.get(), &KivoManager::kivoDataChanged, this, [&] { log << "data"; });
    connect(manager.get(), &KivoManager::kivoDataLoaded, this, [&] { log << "loaded"; });
    connect(manager.get(), &KivoManager::validKivoCountChanged, this, [&] { log << "valid"; });
    manager->refreshKivos();
    // The order is part of the check, so moving one of the signals inside refreshKivos() fails the
    // test.
    QCOMPARE(log, (QStringList{"count", "data", "loaded", "valid"}));

    // A product that becomes ready is validated.
    log.clear();
    // Loaded with false, the record is not ready yet, so no validation is announced until its
    // product information arrives.
    manager->loadKivos(entry("S1"), false);
    QVERIFY(!log.contains("valid"));
    manager->kivos().value("S1")->setProductInfo(json(R"({"titel":"T"})"));
    QCOMPARE(log.count("valid"), 1);
    QTest::ignoreMessage(QtCriticalMsg, "Tried Validating Invalid Kivo!");
    QVERIFY(!manager->validateKivo(nullptr));

    // A logout empties the store.
    emit m_fixture.login.loggedOut();
    // Checked straight after the signal, so the store must be emptied before the emit returns.
    QVERIFY(!manager->hasKivos());
}

void TestProductStore::conversionKeepsUsageFiles()
{
    // A cache and a usage file kept under the customer number.
    const QString oldFolder = Paths::data("C-77");
    StoreFixture::save(oldFolder + "/userOfflineKivo_new.dat",
                         QJsonDocument(QJsonArray{entry("S1"), entry("S2")}).toJson(QJsonDocument::Compact));
    StoreFixture::save(oldFolder + "/S1.dat", QByteArray(R"({"clicks":5,"favorite":true})"));
    // Both ids are known now and the folder of "user-1" does not exist yet, which together with
    // being online is what the move needs.
    m_fixture.method->setIdentity(QStringLiteral("user-1"), QStringLiteral("C-77"));

    auto manager = store();
    manager->checkCustomernumberConversion();
    QVERIFY(!QFileInfo::exists(oldFolder));
    QCOMPARE(manager->kivos().size(), 2);
    // The clicks come from the moved usage file, so the folder has to be moved before the products
    // are loaded.
    QCOMPARE(manager->kivos().value("S1")->clicks(), 5);
    QVERIFY(manager->kivos().value("S1")->favorite());
    QCOMPARE(SecureIO::readFromDisk(Paths::data("user-1/S1.dat"), false).value("clicks").toInt(), 5);
    QCOMPARE(SecureIO::readFromDisk(cachePath("user-1")).size(), 2);

    // Once the user-id folder exists, a customer folder that turns up again stays untouched.
    StoreFixture::save(oldFolder + "/S1.dat", QByteArray(R"({"clicks":1})"));
    const auto before = StoreFixture::snapshot();
    auto again = store();
    again->checkCustomernumberConversion();
    QCOMPARE(StoreFixture::snapshot(), before);
    // The call does not load the cache in the existing "user-1" folder either; that is left to
    // getOfflineKivos().
    QVERIFY(!again->hasKivos());
}

void TestProductStore::conversionConditions_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("customer");
    // Each row breaks one condition of the move: being online, having a customer number, the two
    // ids being different, and a folder with the customer's name being there.
    QTest::newRow("offline") << false << "user-1" << "C-77";
    QTest::newRow("no customer number") << true << "user-1" << "";
    QTest::newRow("same id") << true << "C-77" << "C-77";
    QTest::newRow("no folder") << true << "user-1" << "C-78";
}

void TestProductStore::conversionConditions()
{
    QFETCH(bool, online);
    QFETCH(QString, userId);
    QFETCH(QString, customer);
    // The folder is always C-77. The row for C-78 therefore has a cache on disk, but not under its
    // own number.
    StoreFixture::save(Paths::data("C-77/userOfflineKivo_new.dat"), QJsonDocument(QJsonArray{entry("S1")}).toJson());
    m_fixture.method->setIdentity(userId, customer);
    m_fixture.status.change(online);
    const auto before = StoreFixture::snapshot();
    auto manager = store();
    manager->checkCustomernumberConversion();
    QCOMPARE(StoreFixture::snapshot(), before);
    QVERIFY(!manager->hasKivos());
}

void TestProductStore::failedConversionLeavesFolder()
{
    StoreFixture::save(Paths::data("C-77/userOfflineKivo_new.dat"), QJsonDocument(QJsonArray{entry("S1")}).toJson());
    StoreFixture::save(Paths::data("C-77/S1.dat"), QByteArray(R"({"clicks":5})"));
    // A folder name longer than the file system allows: the move fails, also for the superuser.
    m_fixture.method->setIdentity(QString(300, QLatin1Char('u')), QStringLiteral("C-77"));
    const auto before = StoreFixture::snapshot();
    auto manager = store();
    QTest::ignoreMessage(QtWarningMsg, "KivoManager could not move the folder of C-77");
    manager->checkCustomernumberConversion();
    // After the failed move the customer folder must be complete and nothing half moved may be
    // left; the store does not load from the old folder either.
    QCOMPARE(StoreFixture::snapshot(), before);
    QVERIFY(!manager->hasKivos());
}

// Each row: which id is hostile and its value. Every state file stays byte-identical.
void TestProductStore::hostileIds_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("id");
    // Covers the parent and the current folder, an empty id, both kinds of separators and a
    // control character.
    const QStringList paths{"..", ".", "", "a/b", "../user-1", "a\\b", "x\ny"};
    for (const QString &id : paths) {
        // Keeps the test's row name on one line; the id itself is passed on unchanged.
        const QString shown = QString(id).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        QTest::newRow(qPrintable("service " + shown)) << "service" << id;
        QTest::newRow(qPrintable("user " + shown)) << "user" << id;
        QTest::newRow(qPrintable("customer " + shown)) << "customer" << id;
    }
    // A usage file is named after its id with ".dat" added, so this id would put the product's
    // clicks over "userOfflineKivo_new.dat", the user's cache.
    QTest::newRow("service named like the cache") << "service" << "userOfflineKivo_new";
    // Names of folders that sit beside the user folders. "Kivos" differs from "kivos" only in
    // case, which is the same folder on file systems that ignore case.
    for (const QString folder : {"kivos", "cache", "external", "Kivos"}) {
        QTest::newRow(qPrintable("user " + folder)) << "user" << folder;
        QTest::newRow(qPrintable("customer " + folder)) << "customer" << folder;
    }
}

void TestProductStore::hostileIds()
{
    QFETCH(QString, role);
    QFETCH(QString, id);
    // State files of every kind, and the folders a hostile id might name.
    StoreFixture::writeFile(Paths::data("autologin.dat"), "session-bytes");
    StoreFixture::save(Paths::data("downloadStatus.dat"), json(R"({"data":[{"dienstId":"S1","downloadStatus":1}]})"), false);
    StoreFixture::save(cachePath("user-1"), QJsonDocument(QJsonArray{entry("S1")}).toJson(QJsonDocument::Compact));
    StoreFixture::save(Paths::data("user-1/S1.dat"), QByteArray(R"({"clicks":2})"));
    StoreFixture::writeFile(Paths::kivo("S1") + "/app.html", "<html/>");
    StoreFixture::writeFile(Paths::data("cache/qml.bin"), "cache");
    StoreFixture::writeFile(Paths::external() + "/shared.pdf", "pdf");
    const auto before = StoreFixture::snapshot();
    // Makes sure the snapshot reaches the external folder; otherwise the comparisons below would
    // say nothing about it.
    QVERIFY(before.contains("external/shared.pdf"));

    // For the role "service" the identity stays the "user-1" of init(), whose files were written
    // above.
    if (role == "user")
        m_fixture.method->setIdentity(id, QStringLiteral("C-1"));
    else if (role == "customer")
        m_fixture.method->setIdentity(QStringLiteral("user-new"), id);
    auto manager = store();
    manager->checkCustomernumberConversion();
    QJsonObject product = entry(role == "service" ? id : QStringLiteral("S2"));
    product.insert("status", 2);
    // The same product goes in both ways, as a cached entry and as one from the service, because
    // either could let a bad id in.
    manager->loadKivos(product, true);
    manager->loadKivos(product, false);
    // Sets off each of the record's own ways of writing. With a hostile service id the store must
    // be empty, so the loop has nothing to run on.
    for (KivoData *record : manager->kivos()) {
        record->increaseClicks();
        record->setStatus(KivoData::MainPackage);
        record->updateDownloadStatus();
        record->replaceTrackingJS();
    }
    // Forced, so that a busy store cannot skip the save and make the test pass without trying it.
    manager->saveKivosToDisk(true);
    manager->getOfflineKivos(manager->offlineCachePath(id));

    const auto after = StoreFixture::snapshot();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (role != "service" && it.key() == "downloadStatus.dat")
            continue; // a good product's own row may change
        // A file that has disappeared gives a default value here, so deleting a state file is
        // caught like changing it.
        QCOMPARE(after.value(it.key()), it.value());
    }
    if (role == "service") {
        QVERIFY(!manager->hasKivos());
        // Compares the complete snapshots, so a new file fails the test as well as a changed one.
        QCOMPARE(after, before);
    } else {
        // Nothing was written outside the folder of a good id (a user without a subject id is
        // known by the customer number).
        const QString user = m_fixture.login.userId();
        // The slash at the end matters: a file under "user-newer/" must not pass for one under
        // "user-new/". For a user id such as ".." the prefix stays empty, and then any new file at
        // all is an error.
        const QString allowed = role == "customer" ? QStringLiteral("user-new/")
            : KivoData::isUsableUserFolder(user) ? user + QLatin1Char('/') : QString();
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!before.contains(it.key()))
                QVERIFY2(!allowed.isEmpty() && it.key().startsWith(allowed), qPrintable(it.key()));
        }
    }
    // The customer number "C-1" is a good one here, but a subject id that is set and unusable must
    // not lead the store to the customer's cache instead.
    if (role == "user" && !id.isEmpty())
        QVERIFY(manager->customerCachePath().isEmpty());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Has to come before the test object, because its fixture is a member and is built together
    // with it.
    StoreFixture::nameApplication();
    TestProductStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_productstore.moc"
