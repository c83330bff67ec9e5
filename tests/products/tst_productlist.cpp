// The product list model and its sort and filter proxy over a real product store fed from offline
// caches, with the item-model tester watching both throughout.
#include "kivomanager.h"
#include "kivomodels.h"
#include "storefixture.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

using namespace ZelkoApp;

namespace {

// Builds one product as the offline cache stores it. The "base" package in application_list
// matters: countFollowsReadiness strips it to get products that are not ready, and the filter
// leaves those out. Passing a null fromDate gives a product without a usable date, as sortFixture
// does for "C".
QJsonObject entry(const QString &id, const QString &title, const QString &fromDate = QStringLiteral("2020-01-01T00:00:00Z"))
{
    return QJsonObject{
        {QStringLiteral("dienst_id"), id},
        {QStringLiteral("produktnummer"), QStringLiteral("978-3-") + id},
        {QStringLiteral("titel"), title},
        {QStringLiteral("from_date"), fromDate},
        {QStringLiteral("application_list"),
         QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("base")},
                                {QStringLiteral("modified"), QStringLiteral("2021-01-01T00:00:00Z")},
                                {QStringLiteral("data"), QJsonObject{{QStringLiteral("aid"), QStringLiteral("1")}}}}}},
    };
}

// Ids and titles carry the running number, so entries(3) gives S0 to S2 and entries(5) repeats
// those three and adds S3 and S4. A second, longer cache therefore extends the first instead of
// replacing its products.
QJsonArray entries(int count, int offset = 0)
{
    QJsonArray array;
    for (int i = offset; i < offset + count; ++i)
        array.append(entry(QStringLiteral("S%1").arg(i), QStringLiteral("Titel %1").arg(i)));
    return array;
}

// The folder name has to match the identity that init() sets.
QString cachePath()
{
    return Paths::data(QStringLiteral("user-1/userOfflineKivo_new.dat"));
}

// Puts the file in place but loads nothing; the store reads it when getOfflineKivos is called. A
// failed write aborts the run here, since it would otherwise surface later as a row count that
// never arrives.
void writeCache(const QJsonArray &array)
{
    if (!StoreFixture::save(cachePath(), QJsonDocument(array).toJson(QJsonDocument::Compact)))
        qFatal("cannot write the offline cache");
}

// Usage data sits in one file per product, named after its id, beside the cache. Both callers
// write it before the store loads the cache.
void writeUsage(const QString &id, const QJsonObject &usage)
{
    StoreFixture::save(Paths::data(QStringLiteral("user-1/%1.dat").arg(id)), usage, false);
}

// Goes through at() row by row, so the list shows the model's row order as well as its contents.
QStringList idsOf(const KivoModel &model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids.append(model.at(i)->dienstId());
    return ids;
}

// Uses the filter's own at(), which counts in sorted and filtered rows, so the result is the order
// a view would show.
QStringList titlesOf(const KivoFilter &filter)
{
    QStringList titles;
    for (int i = 0; i < filter.rowCount(); ++i)
        titles.append(filter.at(i)->titel());
    return titles;
}

// Compares titles in order; an expected entry "a|b" is a group whose members may come in any order.
bool matchesGroups(const QStringList &actual, const QStringList &expected)
{
    // Start of the next group in the actual list. For "zebra", "Äpfel", "Birnen|Zoo|Mathe|Mathe"
    // it moves 0, 1, 2, 6, and 6 must then be the number of titles.
    int at = 0;
    for (const QString &group : expected) {
        QStringList members = group.split(QLatin1Char('|'));
        // mid() returns fewer entries when the list runs out, so a list that is too short fails
        // the comparison below without reading past its end.
        const QStringList got = actual.mid(at, members.size());
        QStringList sortedGot = got;
        // Both sides get the same plain sort, used just to compare them regardless of order.
        // Duplicates survive it, so a group with "Mathe" twice needs two such titles.
        std::sort(members.begin(), members.end());
        std::sort(sortedGot.begin(), sortedGot.end());
        if (sortedGot != members)
            return false;
        at += members.size();
    }
    // Titles left over after the last group make the match fail.
    return at == actual.size();
}

} // namespace

// Every test builds its own store, model and filter as locals, in that order, so they are
// destroyed in reverse and nothing outlives what it reads from. The usual course is to write cache
// files, attach the store, load, wait for the queued refresh, then check rows and signals. The
// fixture and the testers are the state shared between tests.
class TestProductList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void placeholdersBeforeProducts();
    void updates_data();
    void updates();
    void staysBoundUntilTheRowsAreReported();
    void resetReleasesAfterSignals();
    void downloadingCount();
    void roles();
    void lookups();
    void sortOrders_data();
    void sortOrders();
    void demoSwitch();
    void sourceChoice();
    void setterSignals();
    void countFollowsReadiness();
    void qmlSortRole();

private:
    std::unique_ptr<KivoManager> store();
    void watch(QAbstractItemModel *model);
    void loadCache(KivoManager *manager, KivoModel *model, int expectedRows);
    void sortFixture(KivoManager *manager);

    // Lends its settings and status to each store, so it has to outlive them; as a member it does.
    StoreFixture m_fixture;
    // Kept here rather than as locals so that watch() can be called for several models in a test;
    // cleanup() empties it.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
};

// Qt Test runs this before each test function and each data row, so no row sees the cache or usage
// files of the one before it. The identity must be set before a store is made, because the files
// are looked up under it.
void TestProductList::init()
{
    StoreFixture::freshFolders();
    m_fixture.method->setIdentity(QStringLiteral("user-1"), QString());
    m_fixture.status.change(true);
}

void TestProductList::cleanup()
{
    m_testers.clear();
    // Objects released with deleteLater would otherwise wait for an event loop; asking for this
    // event type by name delivers them now, so they do not run into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Hands out a fresh store that the calling test owns. Declare it before the model that uses it, so
// that the model goes first at the end of the test.
std::unique_ptr<KivoManager> TestProductList::store()
{
    return std::make_unique<KivoManager>(nullptr, m_fixture.settings.get(), &m_fixture.status);
}

// Attach the tester before the model gets its data, so that the first filling is checked too. In
// Fatal mode a broken item-model rule aborts at the signal that broke it, not at some later
// comparison.
void TestProductList::watch(QAbstractItemModel *model)
{
    m_testers.push_back(std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal));
}

// Loads the cache and waits until the model shows the expected number of rows. The wait ends at
// once if the model already has that many, so it proves a refresh only when expectedRows differs
// from the present count, as from 25 placeholders to 3 products.
void TestProductList::loadCache(KivoManager *manager, KivoModel *model, int expectedRows)
{
    manager->getOfflineKivos(cachePath());
    // The store's signals reach the model queued.
    QTRY_COMPARE(model->rowCount(), expectedRows);
    QTRY_COMPARE(idsOf(*model).size(), expectedRows);
}

void TestProductList::placeholdersBeforeProducts()
{
    auto manager = store();
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    QSignalSpy count(&model, &KivoModel::countChanged);
    model.setDataProvider(manager.get());
    // Checked without waiting: attaching a store fills the model with its 25 placeholders inside
    // the call, and reports that as one count change.
    QCOMPARE(model.rowCount(), 25);
    QCOMPARE(count.count(), 1);
    for (int i = 0; i < model.rowCount(); ++i) {
        QVERIFY(model.at(i)->placeholder());
        QVERIFY(!model.at(i)->ready());
    }
    // The filter passes products that are ready, so placeholders give it no rows, and first() and
    // last() return null.
    QCOMPARE(filter.count(), 0);
    QVERIFY(!filter.first());
    QVERIFY(!filter.last());
    QVERIFY(model.loading());
    QCOMPARE(model.progress(), 0);

    // The store's loading progress goes through directly.
    emit manager->progressChanged(40);
    QCOMPARE(model.progress(), 40);

    // Without a store a refresh changes nothing.
    model.setDataProvider(nullptr);
    QCOMPARE(model.rowCount(), 25);
}

// Each row describes one refresh in terms of the signals it may cause. From 25 placeholders to 3
// products, rows 3 to 24 are removed and 0 to 2 change. From 3 to 5, rows 3 and 4 are inserted,
// and again just 0 to 2 are reported changed, because new rows need no change notice. From 4 to 4
// all four change and the count stays silent.
void TestProductList::updates_data()
{
    QTest::addColumn<int>("before");      // products before; 0 = placeholders, -1 = after a reset
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("inserted");    // first inserted row, -1 none
    QTest::addColumn<int>("removedFrom"); // first removed row, -1 none
    QTest::addColumn<int>("changedTo");   // last row reported changed, -1 none
    QTest::addColumn<int>("countSignals");

    QTest::newRow("placeholders to fewer") << 0 << 3 << -1 << 3 << 2 << 1;
    QTest::newRow("more") << 3 << 5 << 3 << -1 << 2 << 1;
    QTest::newRow("as many") << 4 << 4 << -1 << -1 << 3 << 0;
    QTest::newRow("from empty") << -1 << 4 << 0 << -1 << -1 << 1;
}

void TestProductList::updates()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, inserted);
    QFETCH(int, removedFrom);
    QFETCH(int, changedTo);
    QFETCH(int, countSignals);

    auto manager = store();
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    model.setDataProvider(manager.get());
    // Brings the model to its starting point. A positive number loads that many products first; 0
    // leaves the placeholders from setDataProvider.
    if (before > 0) {
        writeCache(entries(before));
        loadCache(manager.get(), &model, before);
    } else if (before < 0) {
        // Emitting the announcement alone, without a real reset, leaves the model at 0 rows. A
        // full reset() would take it on to placeholders, as resetReleasesAfterSignals shows.
        emit manager->aboutToReset();
        QTRY_COMPARE(model.rowCount(), 0);
    }
    const int rowsBefore = model.rowCount();
    // A QPointer turns null when its object is deleted, so these observe the facades' lifetime
    // without prolonging it.
    QList<QPointer<ZelkoApp::Kivo>> old;
    for (int i = 0; i < rowsBefore; ++i)
        old.append(model.at(i));

    // The spies start after the set-up, so they count the signals of the second load and nothing
    // earlier.
    QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy countSpy(&model, &KivoModel::countChanged);
    QSignalSpy kivosSpy(&model, &KivoModel::kivosChanged);
    QSignalSpy filterCount(&filter, &KivoFilter::countChanged);
    // Stays -1 if countChanged never fires, as in the "as many" row, where the check on it is
    // skipped.
    int aliveAtCount = -1;
    // The connection is direct, so the count is taken while the signal is still being delivered.
    // That is the moment at which the dropped facades must still exist.
    connect(&model, &KivoModel::countChanged, this, [&] {
        aliveAtCount = 0;
        for (const auto &facade : qAsConst(old))
            aliveAtCount += facade ? 1 : 0;
    });
    writeCache(entries(after));
    manager->getOfflineKivos(cachePath());
    // One queued refresh reports it all.
    QTRY_VERIFY(insertedSpy.count() + removedSpy.count() + changedSpy.count() > 0);
    QCOMPARE(model.rowCount(), after);

    // At most one insertion and one removal are allowed: a refresh has to report its rows as a
    // single block at the end of the list, not row by row.
    QCOMPARE(insertedSpy.count(), inserted < 0 ? 0 : 1);
    if (inserted >= 0) {
        QCOMPARE(insertedSpy.at(0).at(1).toInt(), inserted);
        // The block reaches to the last row: with 5 products after 3 it is rows 3 to 4.
        QCOMPARE(insertedSpy.at(0).at(2).toInt(), after - 1);
    }
    QCOMPARE(removedSpy.count(), removedFrom < 0 ? 0 : 1);
    if (removedFrom >= 0) {
        QCOMPARE(removedSpy.at(0).at(1).toInt(), removedFrom);
        // Counted in the old rows: shrinking from 25 placeholders to 3 removes 3 to 24.
        QCOMPARE(removedSpy.at(0).at(2).toInt(), rowsBefore - 1);
    }
    QCOMPARE(changedSpy.count(), changedTo < 0 ? 0 : 1);
    if (changedTo >= 0) {
        QCOMPARE(changedSpy.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changedSpy.at(0).at(1).toModelIndex().row(), changedTo);
        // By Qt's convention an empty role list means that every role may have changed, which fits
        // rows that move to another product.
        QVERIFY(changedSpy.at(0).at(2).value<QVector<int>>().isEmpty());
    }
    QCOMPARE(countSpy.count(), countSignals);
    // kivosChanged may come more often than countChanged, but not less often.
    QCOMPARE(kivosSpy.count() >= countSignals, true);
    QCOMPARE(filter.count(), after);
    // Holds for the "as many" row too: the filter announces its count even though it is 4 before
    // and after.
    QVERIFY(filterCount.count() > 0);

    // Rows follow the store's order; facades that stayed are reused by position.
    QStringList storeIds;
    // The expected order is read from the store instead of being assumed to be S0, S1 and so on,
    // since the store hands its products out as a container keyed by id.
    for (const KivoData *record : manager->kivos())
        storeIds.append(record->dienstId());
    QCOMPARE(idsOf(model), storeIds);
    // Compares pointers, not ids: the facade at a position has to be the same object even if it
    // now shows another product.
    for (int i = 0; i < qMin(rowsBefore, after); ++i)
        QCOMPARE(model.at(i), old.at(i).data());
    // Dropped facades live until the model's signals are delivered, then they are gone.
    if (countSignals > 0)
        QCOMPARE(aliveAtCount, rowsBefore);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Runs when the model shrank; otherwise after is not below rowsBefore and there is nothing to
    // check.
    for (int i = after; i < rowsBefore; ++i)
        QVERIFY(!old.at(i));
    for (int i = 0; i < after; ++i)
        QVERIFY(!model.at(i)->placeholder());
}

// While the rows are reported inserted or removed, the rows that stay still show what they showed;
// they move to their new products only afterwards.
void TestProductList::staysBoundUntilTheRowsAreReported()
{
    auto manager = store();
    KivoModel model;
    watch(&model);
    model.setDataProvider(manager.get());
    // Rows 3 to 24 are the 22 facades that a cache of three products makes superfluous, hence the
    // 22 expected below.
    QList<QPointer<ZelkoApp::Kivo>> leaving;
    for (int i = 3; i < 25; ++i)
        leaving.append(model.at(i));

    QStringList seenAtRemoval;
    int aliveAtCount = 0;
    // rowsRemoved arrives once the rows are gone, so rowCount() is already 3 here and the loop
    // sees just the rows that stay. Binding them to products before this signal would put ids in
    // the list instead of "placeholder".
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] {
        for (int i = 0; i < model.rowCount(); ++i)
            seenAtRemoval.append(model.at(i)->placeholder() ? QStringLiteral("placeholder") : model.at(i)->dienstId());
    });
    connect(&model, &KivoModel::countChanged, this, [&] {
        for (const auto &facade : qAsConst(leaving))
            aliveAtCount += facade ? 1 : 0;
    });
    writeCache(entries(3));
    loadCache(manager.get(), &model, 3);
    // Three entries also mean that a single removal was reported; a second one would have appended
    // more.
    QCOMPARE(seenAtRemoval, (QStringList{QStringLiteral("placeholder"), QStringLiteral("placeholder"), QStringLiteral("placeholder")}));
    QCOMPARE(aliveAtCount, 22);
    for (int i = 0; i < 3; ++i)
        QVERIFY(model.at(i)->ready());

    // And the other way: three products, two more come.
    const QStringList before = idsOf(model);
    QStringList seenAtInsertion;
    // Looks at the first three rows alone, because the two inserted ones have nothing to compare
    // with.
    connect(&model, &QAbstractItemModel::rowsInserted, this, [&] {
        for (int i = 0; i < 3; ++i)
            seenAtInsertion.append(model.at(i)->dienstId());
    });
    writeCache(entries(5));
    loadCache(manager.get(), &model, 5);
    // The store may order five products differently from three, so a row can end up on another
    // product. At the time of the insertion signal it must still show its former id.
    QCOMPARE(seenAtInsertion, before);
}

void TestProductList::resetReleasesAfterSignals()
{
    auto manager = store();
    writeCache(entries(4));
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    model.setDataProvider(manager.get());
    loadCache(manager.get(), &model, 4);
    QCOMPARE(filter.count(), 4);

    QList<QPointer<ZelkoApp::Kivo>> old;
    for (int i = 0; i < 4; ++i)
        old.append(model.at(i));
    // One entry per signal instead of a single number, so the checks can tell the first reset from
    // the one that follows.
    QList<int> aliveAtReset;
    QList<int> aliveAtCount;
    const auto alive = [&old] {
        int n = 0;
        for (const auto &f : qAsConst(old))
            n += f ? 1 : 0;
        return n;
    };
    connect(&model, &QAbstractItemModel::modelReset, this, [&] { aliveAtReset.append(alive()); });
    connect(&model, &KivoModel::countChanged, this, [&] { aliveAtCount.append(alive()); });
    QSignalSpy filterCount(&filter, &KivoFilter::countChanged);
    QSignalSpy filterFirst(&filter, &KivoFilter::firstChanged);

    // Logout: the store resets, then announces itself empty; the model goes empty, then back to
    // placeholders.
    manager->reset();
    // Waits for the end state. The way there is 4 products, 0 rows, then 25 placeholders.
    QTRY_COMPARE(model.rowCount(), 25);
    // The reset, then the placeholder swap after it; at the reset's signals all four still live.
    QCOMPARE(aliveAtReset.size(), 2);
    // The first entries are what counts: the facades may be released after the first reset, so
    // later signals can find fewer alive.
    QCOMPARE(aliveAtReset.first(), 4);
    QCOMPARE(aliveAtCount.first(), 4);
    QCOMPARE(filter.count(), 0);
    QVERIFY(filterCount.count() > 0);
    QVERIFY(filterFirst.count() > 0);
    QVERIFY(!filter.first());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the pending deletions are delivered, none of the four facades may remain.
    QCOMPARE(alive(), 0);
}

void TestProductList::downloadingCount()
{
    auto manager = store();
    writeCache(entries(3));
    KivoModel model;
    watch(&model);
    model.setDataProvider(manager.get());
    loadCache(manager.get(), &model, 3);
    QSignalSpy downloading(&model, &KivoModel::downloadingChanged);

    // The test changes the store's records directly; the model hears of it through their signals,
    // and the checks below follow without a wait.
    KivoData *first = manager->kivos().value(QStringLiteral("S0"));
    KivoData *second = manager->kivos().value(QStringLiteral("S1"));
    first->setDownloading(true);
    // A second notice of the same product counts it once.
    emit first->downloadingChanged();
    QCOMPARE(model.downloading(), 1);
    second->setDownloading(true);
    QCOMPARE(model.downloading(), 2);
    first->setDownloading(false);
    QCOMPARE(model.downloading(), 1);
    QCOMPARE(model.downloadingIds(), QStringList{QStringLiteral("S1")});
    // One signal each for S0 starting, S1 starting and S0 stopping. The repeated notice for S0
    // changed nothing, so it must not be announced.
    QCOMPARE(downloading.count(), 3);

    // A logout during a download does not keep the count: keep-screen-on must not outlive it.
    manager->reset();
    QTRY_COMPARE(model.rowCount(), 25);
    QCOMPARE(model.downloading(), 0);
    // S1 was still loading, so the reset takes the count from 1 to 0 and adds the fourth signal.
    QCOMPARE(downloading.count(), 4);
}

// Fills a product from all three files the store combines, the cache entry, the usage file and the
// download status, then reads it back through each role. The files must be written before the
// store loads.
void TestProductList::roles()
{
    QJsonObject product = entry(QStringLiteral("R1"), QStringLiteral("Übungsheft"), QStringLiteral("2022-04-01T08:00:00Z"));
    product.insert(QStringLiteral("untertitel"), QStringLiteral("Klasse 5"));
    product.insert(QStringLiteral("bestandteil"), QStringLiteral("Arbeitsheft"));
    product.insert(QStringLiteral("alternate_produktnummer"), QStringLiteral("ALT-1"));
    product.insert(QStringLiteral("status_id"), QStringLiteral("st-7"));
    product.insert(QStringLiteral("bookshelf_id"), QStringLiteral("bs-9"));
    product.insert(QStringLiteral("cover_url"), QStringLiteral("http://127.0.0.1:9/cover/R1.png"));
    product.insert(QStringLiteral("preis_euro_de"), 12.5);
    product.insert(QStringLiteral("is_kostenlos"), true);
    product.insert(QStringLiteral("_links"), QJsonObject{{QStringLiteral("produkt"), QJsonObject{{QStringLiteral("href"), QStringLiteral("http://127.0.0.1:9/p/R1")}}}});
    writeCache(QJsonArray{product});
    writeUsage(QStringLiteral("R1"), QJsonObject{{QStringLiteral("clicks"), 7},
                                                 {QStringLiteral("lastClicked"), QStringLiteral("2024-02-03T04:05:06Z")},
                                                 {QStringLiteral("timestamp"), QStringLiteral("2023-01-02T03:04:05Z")},
                                                 {QStringLiteral("favorite"), true}});
    // The source of the 2 expected for role 276.
    StoreFixture::save(Paths::data("downloadStatus.dat"), QJsonObject{{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("dienstId"), QStringLiteral("R1")}, {QStringLiteral("downloadStatus"), 2}}}}}, false);
    auto manager = store();
    KivoModel model;
    watch(&model);
    model.setDataProvider(manager.get());
    loadCache(manager.get(), &model, 1);
    const QModelIndex row = model.index(0);

    const QHash<int, QByteArray> names = model.roleNames();
    // Numbers and names are written out instead of taken from the enum, so inserting a role in the
    // middle fails here. QML code can rely on the plain numbers, as qmlSortRole does with 256.
    const QList<std::tuple<int, QByteArray, QVariant>> table{
        {256, "titel", QStringLiteral("Übungsheft")},
        {257, "subtitle", QStringLiteral("Klasse 5")},
        {258, "bestandteil", QStringLiteral("Arbeitsheft")},
        {259, "productNumber", QStringLiteral("978-3-R1")},
        {260, "productNumberAlternative", QStringLiteral("ALT-1")},
        {261, "statusId", QStringLiteral("st-7")},
        {262, "coverUrl", QUrl(QStringLiteral("http://127.0.0.1:9/cover/R1.png"))},
        {263, "clicks", 7},
        {264, "bookshelfId", QStringLiteral("bs-9")},
        {265, "dienstId", QStringLiteral("R1")},
        {266, "timestamp", QDateTime::fromString(QStringLiteral("2023-01-02T03:04:05Z"), Qt::ISODate)},
        {269, "lastClicked", QDateTime::fromString(QStringLiteral("2024-02-03T04:05:06Z"), Qt::ISODate)},
        {270, "productLink", QStringLiteral("http://127.0.0.1:9/p/R1")},
        {271, "ready", true},
        {273, "gratis", true},
        {274, "favorite", true},
        {275, "price", 12.5},
        {276, "status", 2},
    };
    // The one extra is role 277, which returns the facade itself and is checked separately below.
    QCOMPARE(names.size(), table.size() + 1);
    for (const auto &[role, name, value] : table) {
        QCOMPARE(names.value(role), name);
        QCOMPARE(model.data(row, role), value);
    }
    QCOMPARE(names.value(277), QByteArray("kivo"));
    QCOMPARE(model.data(row, 277).value<ZelkoApp::Kivo *>(), model.at(0));
    QCOMPARE(model.data(row, Qt::DisplayRole), model.data(row, KivoModel::TitelRole));
    // Gaps within the range of roles, numbers beyond it and a standard role that the model does
    // not serve give an invalid value, not an empty string or 0.
    for (int other : {267, 268, 272, 278, 1000, int(Qt::DecorationRole)})
        QVERIFY2(!model.data(row, other).isValid(), qPrintable(QString::number(other)));
    // With a single row, sibling(1, 0) is an invalid index, and data() has to accept it.
    QVERIFY(!model.data(model.index(0).sibling(1, 0), 256).isValid());
}

// The titles are chosen so that sorting by title gives L2, L3, L1. The filter's own row numbers
// can thus differ from the model's, which is what separates its at() from its get().
void TestProductList::lookups()
{
    auto manager = store();
    writeCache(QJsonArray{entry(QStringLiteral("L1"), QStringLiteral("Zoo")), entry(QStringLiteral("L2"), QStringLiteral("Affe")),
                          entry(QStringLiteral("L3"), QStringLiteral("Mond"))});
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    // Set before there is any data, so the rows have to be sorted as they arrive; sortOrders
    // covers the opposite sequence.
    filter.setSortRole(KivoModel::TitelRole);
    model.setDataProvider(manager.get());
    loadCache(manager.get(), &model, 3);

    for (const char *id : {"L1", "L2", "L3"}) {
        const QString key = QString::fromLatin1(id);
        const int row = model.indexOf(key);
        QVERIFY(row >= 0);
        QCOMPARE(model.kivo(key)->dienstId(), key);
        QCOMPARE(model.at(row), model.kivo(key));
        QCOMPARE(model.at(model.index(row)), model.kivo(key));
        // The filter's indexOf and get speak of the source's rows, at of its own.
        QCOMPARE(filter.indexOf(key), row);
        QCOMPARE(filter.get(row), model.kivo(key));
        QCOMPARE(filter.get(model.index(row)), model.kivo(key));
        QCOMPARE(filter.Kivo(key), model.kivo(key));
    }
    QCOMPARE(titlesOf(filter), (QStringList{QStringLiteral("Affe"), QStringLiteral("Mond"), QStringLiteral("Zoo")}));
    QCOMPARE(filter.first()->dienstId(), QStringLiteral("L2"));
    QCOMPARE(filter.last()->dienstId(), QStringLiteral("L1"));
    QCOMPARE(filter.at(filter.index(1, 0))->dienstId(), QStringLiteral("L3"));

    // Null ids, unknown ids, rows on either side of the range and invalid indexes give -1 or null.
    // Row 3 is the first one past the end.
    QCOMPARE(model.indexOf(QString()), -1);
    QCOMPARE(model.indexOf(QStringLiteral("L9")), -1);
    QVERIFY(!model.kivo(QString()));
    QVERIFY(!model.at(-1));
    QVERIFY(!model.at(3));
    QVERIFY(!model.at(QModelIndex()));
    QCOMPARE(filter.indexOf(QString()), -1);
    QVERIFY(!filter.Kivo(QString()));
    QVERIFY(!filter.at(-1));
    QVERIFY(!filter.at(3));
    QVERIFY(!filter.at(QModelIndex()));
    QVERIFY(!filter.get(-1));

    // A filter without any source must answer the same way.
    KivoFilter empty;
    QCOMPARE(empty.indexOf(QStringLiteral("L1")), -1);
    QVERIFY(!empty.get(0));
    QVERIFY(!empty.first());
}

// Six products that tell the orders apart: umlaut and lower-case initials, two equal titles,
// missing dates, favourites, installed, busy and idle, and a demo.
void TestProductList::sortFixture(KivoManager *manager)
{
    // "C" has a null date and "E" and "F" share a title but differ in date and clicks, so the two
    // "Mathe" can change places without the title list showing it.
    const QJsonArray products{
        entry(QStringLiteral("A"), QStringLiteral("Äpfel"), QStringLiteral("2021-03-01T00:00:00Z")),
        entry(QStringLiteral("B"), QStringLiteral("Birnen"), QStringLiteral("2022-01-01T00:00:00Z")),
        entry(QStringLiteral("C"), QStringLiteral("zebra"), QString()),
        entry(QStringLiteral("D"), QStringLiteral("Zoo"), QStringLiteral("2020-01-01T00:00:00Z")),
        entry(QStringLiteral("E"), QStringLiteral("Mathe"), QStringLiteral("2023-01-01T00:00:00Z")),
        entry(QStringLiteral("F"), QStringLiteral("Mathe"), QStringLiteral("2019-06-01T00:00:00Z")),
    };
    // Its title sorts ahead of the others, so demoSwitch can see in first() whether demos are
    // shown.
    QJsonObject demo = entry(QStringLiteral("G"), QStringLiteral("Aaa Demo"));
    demo.insert(QStringLiteral("isDemo"), true);
    QJsonArray all = products;
    all.append(demo);
    writeCache(all);
    // A null last leaves the key out entirely, which stands for a product that was never used.
    const auto usage = [](int clicks, const char *last, bool favorite) {
        QJsonObject object{{QStringLiteral("clicks"), clicks}, {QStringLiteral("favorite"), favorite}};
        if (last)
            object.insert(QStringLiteral("lastClicked"), QString::fromLatin1(last));
        return object;
    };
    writeUsage(QStringLiteral("A"), usage(5, "2024-05-01T00:00:00Z", true));
    writeUsage(QStringLiteral("B"), usage(1, nullptr, false));
    writeUsage(QStringLiteral("C"), usage(9, "2024-06-01T00:00:00Z", true));
    writeUsage(QStringLiteral("D"), usage(0, "2023-01-01T00:00:00Z", false));
    writeUsage(QStringLiteral("E"), usage(3, "2022-01-01T00:00:00Z", false));
    writeUsage(QStringLiteral("F"), usage(2, nullptr, false));
    manager->getOfflineKivos(cachePath());
    // The records can be fetched right after the load because the store fills itself within the
    // call; just the model's rows come later, so callers wait for those. "C" and "F" are left
    // idle.
    manager->kivos().value(QStringLiteral("A"))->setStatus(KivoData::CompletePackage);
    manager->kivos().value(QStringLiteral("B"))->setStatus(KivoData::MainPackage);
    manager->kivos().value(QStringLiteral("D"))->setDownloading(true);
    manager->kivos().value(QStringLiteral("E"))->setExtracting(true);
}

// The expected lists follow from sortFixture. By use count, the clicks 0, 1, 2, 3, 5, 9 belong to
// D, B, F, E, A, C, giving Zoo, Birnen, Mathe, Mathe, Äpfel, zebra. Groups joined with "|" mark
// ties whose order is left open, such as "B" and "F", neither of which has a last use. An empty
// list means that the model's own order is expected.
void TestProductList::sortOrders_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("titles");

    const int asc = Qt::AscendingOrder;
    const int desc = Qt::DescendingOrder;
    const struct {
        const char *name;
        int role;
        int order;
        QStringList titles;
    } cases[] = {
        {"title ascending (Alle A-Z)", 256, asc, {"Äpfel", "Birnen", "Mathe", "Mathe", "zebra", "Zoo"}},
        {"title descending", 256, desc, {"Zoo", "zebra", "Mathe", "Mathe", "Birnen", "Äpfel"}},
        {"use count", 263, asc, {"Zoo", "Birnen", "Mathe", "Mathe", "Äpfel", "zebra"}},
        {"added, newest first (Neu)", 266, desc, {"Mathe", "Birnen", "Äpfel", "Zoo", "Mathe", "zebra"}},
        {"added, missing date earliest", 266, asc, {"zebra", "Mathe", "Zoo", "Äpfel", "Birnen", "Mathe"}},
        {"last used first (Zuletzt genutzt)", 269, desc, {"zebra", "Äpfel", "Zoo", "Mathe", "Birnen|Mathe"}},
        {"favourites last", 274, asc, {"Birnen|Zoo|Mathe|Mathe", "Äpfel", "zebra"}},
        {"favourites first", 274, desc, {"zebra", "Äpfel", "Birnen|Zoo|Mathe|Mathe"}},
        {"installed, busy, idle (Offline verfügbar)", 276, desc, {"Birnen", "Äpfel", "Zoo", "Mathe", "zebra|Mathe"}},
        {"no sort role keeps the model's order", 0, asc, {}},
        {"unknown sort role keeps the model's order", 999, desc, {}},
    };
    // The same lists must hold under each default locale. Swedish is the telling one: its alphabet
    // puts Ä after Z, so a sort that followed the default locale would move "Äpfel" to the end.
    // Eleven cases in three locales make 33 rows.
    for (const char *locale : {"de_DE", "en_US", "sv_SE"}) {
        for (const auto &c : cases)
            QTest::addRow("%s, %s", c.name, locale) << QString::fromLatin1(locale) << c.role << c.order << c.titles;
    }
}

void TestProductList::sortOrders()
{
    QFETCH(QString, locale);
    QFETCH(int, role);
    QFETCH(int, order);
    QFETCH(QStringList, titles);

    // A default-constructed QLocale copies the current default, so it has to be taken before the
    // next line replaces it.
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    auto manager = store();
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    // Hides "G", which leaves six of the seven model rows in the filter.
    filter.setShowDemos(false);
    model.setDataProvider(manager.get());
    sortFixture(manager.get());
    QTRY_COMPARE(model.rowCount(), 7);
    QTRY_COMPARE(filter.count(), 6);

    // Role and order are set once the rows are there, so the filter has to re-sort what it already
    // shows.
    filter.setSortRole(role);
    filter.setSortOrder(Qt::SortOrder(order));
    // Put back ahead of the comparison below, because a failing check returns from the function.
    QLocale::setDefault(saved);
    if (titles.isEmpty()) {
        QStringList sourceOrder;
        for (int i = 0; i < model.rowCount(); ++i) {
            // Skips the demo as the filter does, so that the two lists can be compared one to one.
            if (!model.at(i)->isDemo())
                sourceOrder.append(model.at(i)->titel());
        }
        QCOMPARE(titlesOf(filter), sourceOrder);
    } else {
        QVERIFY2(matchesGroups(titlesOf(filter), titles), qPrintable(titlesOf(filter).join(QStringLiteral(", "))));
    }
}

void TestProductList::demoSwitch()
{
    auto manager = store();
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    filter.setSortRole(KivoModel::TitelRole);
    model.setDataProvider(manager.get());
    sortFixture(manager.get());
    QTRY_COMPARE(filter.count(), 7);
    QCOMPARE(filter.first()->titel(), QStringLiteral("Aaa Demo"));

    // The switch is a matter for the filter alone: the model underneath may neither lose rows nor
    // reset, as the last two checks demand.
    QSignalSpy modelRows(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy modelReset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&filter, &KivoFilter::countChanged);
    QSignalSpy first(&filter, &KivoFilter::firstChanged);
    filter.setShowDemos(false);
    QCOMPARE(filter.count(), 6);
    QCOMPARE(filter.first()->titel(), QStringLiteral("Äpfel"));
    QVERIFY(count.count() > 0);
    QVERIFY(first.count() > 0);
    filter.setShowDemos(true);
    QCOMPARE(filter.count(), 7);
    QCOMPARE(filter.first()->titel(), QStringLiteral("Aaa Demo"));
    QCOMPARE(modelRows.count(), 0);
    QCOMPARE(modelReset.count(), 0);
}

// Covers how a filter picks its source when it holds both a model and another filter. setSource
// sorts its argument into one of the two slots by type, and dataSource decides which slot is used.
void TestProductList::sourceChoice()
{
    KivoModel model;
    KivoFilter inner(&model, nullptr);
    KivoFilter outer;
    watch(&outer);
    QSignalSpy source(&outer, &KivoFilter::sourceChanged);

    outer.setSource(&model);
    QCOMPARE(outer.model(), &model);
    QCOMPARE(outer.source(), &model);
    QCOMPARE(outer.sourceModel(), &model);
    // An inner filter wins under Auto and Filter, the model under Model.
    outer.setSource(&inner);
    QCOMPARE(outer.filter(), &inner);
    QCOMPARE(outer.source(), &inner);
    QCOMPARE(outer.sourceModel(), &inner);
    // One change to the model and one to the inner filter.
    QCOMPARE(source.count(), 2);

    outer.setDataSource(KivoFilter::Model);
    QCOMPARE(outer.source(), &inner); // chosen again at the next change
    // This is the filter's own signal without arguments, not the item model's dataChanged, which
    // takes indexes. It makes the outer filter choose again.
    emit inner.dataChanged();
    QCOMPARE(outer.source(), &model);
    outer.setDataSource(KivoFilter::Filter);
    emit model.kivosChanged();
    QCOMPARE(outer.source(), &inner);
    // Under Filter there is no falling back: the source becomes null although the model is still
    // held.
    outer.setFilter(nullptr);
    QVERIFY(!outer.source());
    QVERIFY(!outer.sourceModel());
    outer.setDataSource(KivoFilter::Auto);
    outer.setFilter(&inner);
    QCOMPARE(outer.source(), &inner);

    // Anything else changes nothing.
    QStringListModel other;
    source.clear();
    // An unrelated model type and null are both ignored by setSource. To empty a slot, the slot's
    // own setter is needed, as with setFilter(nullptr) above.
    outer.setSource(&other);
    outer.setSource(nullptr);
    QCOMPARE(outer.model(), &model);
    QCOMPARE(outer.filter(), &inner);
    QCOMPARE(outer.source(), &inner);
    QCOMPARE(source.count(), 0);
}

void TestProductList::setterSignals()
{
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    QSignalSpy role(&filter, &KivoFilter::sortRoleChanged);
    QSignalSpy order(&filter, &KivoFilter::sortOrderChanged);
    QSignalSpy filterSignal(&filter, &KivoFilter::filterChanged);
    QSignalSpy demos(&filter, &KivoFilter::showDemosChanged);
    QSignalSpy modelSignal(&filter, &KivoFilter::modelChanged);
    QSignalSpy dataSource(&filter, &KivoFilter::dataSourceChanged);

    // The defaults matter for the next block, which sets exactly these values again and expects
    // silence.
    QCOMPARE(filter.sortRole(), 0);
    QCOMPARE(filter.sortOrder(), Qt::AscendingOrder);
    QVERIFY(filter.showDemos());
    QCOMPARE(filter.dataSource(), KivoFilter::Auto);

    filter.setSortRole(0);
    filter.setSortOrder(Qt::AscendingOrder);
    filter.setShowDemos(true);
    filter.setModel(&model);
    filter.setDataSource(KivoFilter::Auto);
    for (QSignalSpy *spy : {&role, &order, &filterSignal, &demos, &modelSignal, &dataSource})
        QCOMPARE(spy->count(), 0);

    filter.setSortRole(256);
    filter.setSortOrder(Qt::DescendingOrder);
    filter.setShowDemos(false);
    filter.setDataSource(KivoFilter::Model);
    QCOMPARE(role.count(), 1);
    QCOMPARE(order.count(), 1);
    // One filterChanged over all four changes, so they do not each announce a new filter.
    QCOMPARE(filterSignal.count(), 1);
    QCOMPARE(demos.count(), 1);
    QCOMPARE(dataSource.count(), 1);
    // The base class's own sort role stays out of it.
    QCOMPARE(filter.QSortFilterProxyModel::sortRole(), int(Qt::DisplayRole));
}

// Products made ready by the service answers reach the filter's count, which the welcome text
// reads.
void TestProductList::countFollowsReadiness()
{
    auto manager = store();
    KivoModel model;
    KivoFilter filter(&model, nullptr);
    watch(&model);
    watch(&filter);
    model.setDataProvider(manager.get());
    // Entries without packages: not ready until their service answer comes.
    QJsonArray bare;
    for (int i = 0; i < 3; ++i) {
        QJsonObject product = entry(QStringLiteral("N%1").arg(i), QStringLiteral("Neu %1").arg(i));
        product.remove(QStringLiteral("application_list"));
        bare.append(product);
    }
    writeCache(bare);
    // The model shows products that are not ready, the filter does not: three rows here against
    // none there.
    loadCache(manager.get(), &model, 3);
    QCOMPARE(filter.count(), 0);

    QSignalSpy count(&filter, &KivoFilter::countChanged);
    // The answer carries the package list that the cache entry lacked, and that is what makes the
    // product ready.
    const QJsonObject service = entry(QStringLiteral("N1"), QString());
    manager->kivos().value(QStringLiteral("N1"))->setServiceInfo(service);
    QVERIFY(manager->kivos().value(QStringLiteral("N1"))->ready());
    // Checked without a wait, so the filter has to take the product in while setServiceInfo is
    // still running.
    QCOMPARE(filter.count(), 1);
    QVERIFY(count.count() > 0);
    QCOMPARE(filter.first()->dienstId(), QStringLiteral("N1"));
    manager->kivos().value(QStringLiteral("N2"))->setServiceInfo(entry(QStringLiteral("N2"), QString()));
    QCOMPARE(filter.count(), 2);
}

// In QML the filter's own sort role is reached, also when the model comes after the binding.
void TestProductList::qmlSortRole()
{
    auto manager = store();
    writeCache(QJsonArray{entry(QStringLiteral("Q1"), QStringLiteral("Zirkel")), entry(QStringLiteral("Q2"), QStringLiteral("Ölfarbe")),
                          entry(QStringLiteral("Q3"), QStringLiteral("Lineal"))});
    KivoModel model;
    model.setDataProvider(manager.get());
    loadCache(manager.get(), &model, 3);

    // The types must be registered before the component is created, under the same module name and
    // version that its import line uses.
    qmlRegisterType<KivoModel>("hollin.Mobile.ZelkoApp", 1, 0, "KivoModel");
    qmlRegisterType<KivoFilter>("hollin.Mobile.ZelkoApp", 1, 0, "KivoFilter");
    QQmlEngine engine;
    // The first pass sets the model from C++ after creation; the second sets "later", so that the
    // model arrives through the QML binding. Each pass builds a new object.
    for (const bool late : {false, true}) {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick 2.15\nimport hollin.Mobile.ZelkoApp 1.0\n"
                                     "KivoFilter {\n property int role: 256\n property var later: null\n"
                                     " sortRole: role\n sortOrder: Qt.DescendingOrder\n model: later\n"
                                     " property int seenRole: 0\n onSortRoleChanged: seenRole = sortRole\n"
                                     " function refresh() { invalidateFilter(); return count }\n}\n"),
                          QUrl());
        // create() leaves ownership with the caller, so the object is released at the end of each
        // pass, before the component and the engine.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *filter = qobject_cast<KivoFilter *>(object.get());
        // Already 256 with no model attached: the role is kept until there are rows to sort.
        QCOMPARE(filter->sortRole(), 256);
        QCOMPARE(filter->sortOrder(), Qt::DescendingOrder);
        if (late) {
            object->setProperty("later", QVariant::fromValue(&model));
        } else {
            filter->setModel(&model);
        }
        QCOMPARE(titlesOf(*filter), (QStringList{QStringLiteral("Zirkel"), QStringLiteral("Ölfarbe"), QStringLiteral("Lineal")}));
        // With no sort role the model's order comes back.
        object->setProperty("role", 0);
        QCOMPARE(object->property("seenRole").toInt(), 0);
        QStringList modelOrder;
        for (int i = 0; i < model.rowCount(); ++i)
            modelOrder.append(model.at(i)->titel());
        QCOMPARE(titlesOf(*filter), modelOrder);
        object->setProperty("role", 256);
        // seenRole was 0 just above, so the 256 shows that the change handler ran for this change.
        QCOMPARE(object->property("seenRole").toInt(), 256);
        QVariant rows;
        // Calls invalidateFilter and reads count from inside QML. The result is taken as a
        // QVariant because functions declared in QML without types return that.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "refresh", Q_RETURN_ARG(QVariant, rows)));
        QCOMPARE(rows.toInt(), 3);
        // The base class's sort role stays untouched.
        QCOMPARE(filter->QSortFilterProxyModel::sortRole(), int(Qt::DisplayRole));
    }
}

// Gives the tests a QCoreApplication, which the queued signals need, without a GUI. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestProductList)
#include "tst_productlist.moc"
