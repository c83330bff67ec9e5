// The product facade and its package views: re-emission, rebinding and detaching, ownership, the
// package model's roles and signal fan-out, the package actions, and the names QML reads.
#include "kivo.h"
#include "kivodownloadmanager.h"

#include <QJsonDocument>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ZelkoApp;

namespace {

// Drives Kivo facades, their AdditionalInfosModel and its AdditionalInfos wrappers from KivoData
// records built out of literal JSON. A test makes a record through product(), attaches a facade or
// model, changes or destroys the record, then checks signals and values read from the far end.
// Nothing here enters an event loop, so objects released with deleteLater stay until a test
// flushes the deferred deletes itself, and the tests use that gap to check the state in between.
// Records normally belong to m_owner, which init() renews, so nothing carries over from one test
// to the next. Log output is captured through one file-wide pointer, so only one LogCollector may
// be alive at a time.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// The media entry comes first on purpose: the tests expect base at row 0 and media at row 1, so
// passing shows that the rows do not simply follow the JSON order. Sizes are strings here, and
// size_uncompressed sits inside "data" while size sits beside it; roleTable expects both as
// numbers, 10 and 30, for the base package.
const QByteArray kTwoPackages = R"({"id":"S1","application_list":[
    {"kind":"media","type":"archive","size":"20","hash":"h2","modified":"2021-01-02T00:00:00Z",
     "data":{"aid":"2","title":"Medien","entrypoint":"media.html"}},
    {"kind":"base","type":"archive","size":"10","hash":"h1","modified":"2021-01-01T00:00:00Z",
     "data":{"aid":"1","title":"Basis","entrypoint":"app.html","size_uncompressed":"30"}}]})";
// Carries no type, size, hash or modified date, so it also covers a record with those keys absent.
// Its title differs from "Basis", which lets a test tell old rows from new ones.
const QByteArray kOnePackage = R"({"id":"S1","application_list":[{"kind":"base","data":{"aid":"1","title":"Neu"}}]})";

// Collects log lines, so a test can count what the product's download step was asked for.
QStringList *s_log = nullptr;
// A message handler is a plain function without a context argument, so the target list has to be
// reached through s_log. Messages arriving while s_log is null are dropped, and none are passed on
// to the handler that was installed before.
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (s_log)
        s_log->append(message);
}

// Captures log lines for the length of a scope. While one is alive, QtTest's own handler is
// replaced, so QTest::ignoreMessage cannot see messages logged in that time. Collectors must not
// be nested: the inner destructor would null s_log and leave the outer one collecting nothing.
struct LogCollector
{
    LogCollector() : previous(qInstallMessageHandler(collect)) { s_log = &lines; }
    ~LogCollector()
    {
        // The pointer is cleared before the handler is restored, so no message can be appended to
        // a list that is about to be destroyed.
        s_log = nullptr;
        qInstallMessageHandler(previous);
    }
    // Counts the lines that contain the text, not its occurrences; a line holding it twice counts
    // once.
    int count(const QString &part) const { return lines.filter(part).size(); }
    QStringList lines;
    QtMessageHandler previous;
};

// The facade's signals without arguments, by the product signal that feeds them.
const char *const kForwarded[] = {"licenseInfoChanged", "productInfoChanged", "serviceInfoChanged", "userInfoChanged",
                                  "downloadingChanged", "extractingChanged", "recentlyDownloadedChanged",
                                  "statusChanged", "removed", "downloadFinished", "downloadFailed"};

// Builds by hand what the SIGNAL() macro yields, where a leading "2" marks a signal: "removed"
// becomes "2removed()". This allows a spy on a name known only at run time, but only for signals
// without arguments.
QByteArray signalOf(const char *name)
{
    return QByteArray("2") + name + "()";
}

} // namespace

// QtTest runs the private slots in the order declared. It calls init() before each test function
// and each data row, and takes the rows for a test from the slot of the same name ending in _data.
class TestProductFacade : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void facadesReEmitUntilRebound();
    void attachAnnouncesEverything();
    void detachWhenProductDestroyed();
    void ownershipOfParentlessProducts();
    void roleTable();
    void rebuildReleasesWrappersLater();
    void progressFanOut_data();
    void progressFanOut();
    void downloadChecksIndex();
    void updatePackagesByStatus_data();
    void updatePackagesByStatus();
    void flipAndFavourite();
    void versionText();
    void qmlNames();

private:
    KivoData *product(const QByteArray &service = kTwoPackages);
    // Parent of the records product() makes. Replacing it in init() deletes the records of the
    // test before, whose local facades are gone by then.
    std::unique_ptr<QObject> m_owner;
};

void TestProductFacade::init()
{
    m_owner = std::make_unique<QObject>();
}

// Returns a record owned by m_owner, so callers must not keep it past the test. Having a parent
// also matters to Kivo::setData, which takes over records that have none.
KivoData *TestProductFacade::product(const QByteArray &service)
{
    auto *record = new KivoData(m_owner.get());
    record->setLicenseInfo(json(R"({"dienst_id":"S1","produktnummer":"P1"})"));
    record->setProductInfo(json(R"({"titel":"Mathe 5"})"));
    record->setServiceInfo(json(service));
    return record;
}

void TestProductFacade::facadesReEmitUntilRebound()
{
    KivoData *record = product();
    KivoData *other = product();
    Kivo first(record, nullptr);
    Kivo second(record, nullptr);

    // Two facades share the record, so a count of one on each shows that both are connected and
    // that neither is connected twice.
    for (const char *name : kForwarded) {
        QSignalSpy a(&first, signalOf(name).constData());
        QSignalSpy b(&second, signalOf(name).constData());
        // Invoking a signal by name emits it. The call returns false if the record has no such
        // signal, so a renamed one fails here rather than as a missing count.
        QVERIFY2(QMetaObject::invokeMethod(record, name), name);
        QVERIFY2(a.count() == 1 && b.count() == 1, name);
    }
    QSignalSpy ready(&first, &Kivo::readyChanged);
    emit record->readyChanged(true);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toBool(), true);

    // Rebound to another product, the first facade no longer hears the old one.
    first.setData(other);
    QCOMPARE(first.data(), other);
    for (const char *name : kForwarded) {
        // The spies are made after the rebind, so signals announced by setData itself are not
        // counted against the old record.
        QSignalSpy a(&first, signalOf(name).constData());
        QSignalSpy b(&second, signalOf(name).constData());
        QMetaObject::invokeMethod(record, name);
        QVERIFY2(a.isEmpty() && b.count() == 1, name);
    }
    QSignalSpy heard(&first, &Kivo::licenseInfoChanged);
    emit other->licenseInfoChanged();
    QCOMPARE(heard.count(), 1);
}

// Checks that attaching a product sends one signal for each piece of state, in a fixed order, and
// that setting the same product again sends none.
void TestProductFacade::attachAnnouncesEverything()
{
    KivoData *record = product();
    Kivo facade;
    QStringList log;
    connect(&facade, &Kivo::licenseInfoChanged, this, [&] { log << "license"; });
    connect(&facade, &Kivo::productInfoChanged, this, [&] { log << "product"; });
    connect(&facade, &Kivo::serviceInfoChanged, this, [&] { log << "service"; });
    connect(&facade, &Kivo::userInfoChanged, this, [&] { log << "user"; });
    connect(&facade, &Kivo::readyChanged, this, [&](bool ready) { log << (ready ? "ready" : "unready"); });
    connect(&facade, &Kivo::downloadingChanged, this, [&] { log << "downloading"; });
    connect(&facade, &Kivo::extractingChanged, this, [&] { log << "extracting"; });
    connect(&facade, &Kivo::statusChanged, this, [&] { log << "status"; });

    // The %1 stands where readyChanged belongs and is filled with the record's own ready state.
    // For a ready record the expected log reads "license product service user ready downloading
    // extracting status".
    const QStringList eight{"license", "product", "service", "user", "%1", "downloading", "extracting", "status"};
    facade.setData(record);
    QCOMPARE(log.join(' '), eight.join(' ').arg(record->ready() ? "ready" : "unready"));
    QCOMPARE(facade.titel(), QStringLiteral("Mathe 5"));

    // The same product again announces nothing.
    log.clear();
    facade.setData(record);
    QVERIFY(log.isEmpty());
}

void TestProductFacade::detachWhenProductDestroyed()
{
    KivoData *record = product();
    // Set before attaching so that the fall back to NoPackage after the delete is a visible
    // change.
    record->setStatus(KivoData::CompletePackage);
    Kivo facade(record, nullptr);
    AdditionalInfosModel *model = facade.additionalInfos();
    QCOMPARE(model->count(), 2);
    QPointer<AdditionalInfos> wrapper = model->first();
    QCOMPARE(wrapper->title(), QStringLiteral("Basis"));
    QCOMPARE(facade.status(), Kivo::CompletePackage);

    QSignalSpy ready(&facade, &Kivo::readyChanged);
    QSignalSpy status(&facade, &Kivo::statusChanged);
    QSignalSpy count(model, &AdditionalInfosModel::countChanged);
    // Deleting a QObject removes it from its parent, so m_owner will not delete the record a
    // second time.
    delete record;

    QCOMPARE(facade.data(), nullptr);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toBool(), false);
    QCOMPARE(status.count(), 1);
    QCOMPARE(model->count(), 0);
    QCOMPARE(model->dataProvider(), nullptr);
    // Only a lower bound is checked: emptying the model may announce its count more than once.
    QVERIFY(count.count() >= 1);
    // A wrapper QML may still hold reads as empty until it goes.
    QVERIFY(wrapper);
    QVERIFY(wrapper->title().isEmpty());
    QCOMPARE(wrapper->size(), 0);

    QCOMPARE(facade.status(), Kivo::NoPackage);
    QVERIFY(facade.titel().isEmpty() && facade.dienstId().isEmpty() && !facade.ready());
    QVERIFY(!facade.fromDate().isValid() && facade.coverUrl().isEmpty());
    QCOMPARE(facade.clicks(), 0);
    // Actions without a product do nothing; flip still works.
    facade.clicked();
    facade.toggleFavorite();
    facade.download(0);
    facade.updatePackages();
    facade.remove();
    facade.abortDownload();
    facade.flip();
    QVERIFY(facade.flipped());

    // No event loop runs here, so the deferred deletion of the wrapper has to be flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!wrapper);
}

void TestProductFacade::ownershipOfParentlessProducts()
{
    // A parentless product (a placeholder row) becomes the facade's; one with an owner stays its owner's.
    auto facade = std::make_unique<Kivo>();
    QPointer<KivoData> placeholder = new KivoData();
    facade->setData(placeholder);
    QCOMPARE(placeholder->parent(), facade.get());

    QPointer<KivoData> owned = product();
    facade->setData(owned);
    QCOMPARE(owned->parent(), m_owner.get());
    QVERIFY(placeholder); // released later, not under a running signal
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!placeholder);

    // Detaching must leave a record alone if it has another owner.
    facade->setData(nullptr);
    QVERIFY(owned);

    QPointer<KivoData> second = new KivoData();
    facade->setData(second);
    // Creates the model while the second record is attached, so destroying the facade has to take
    // down both the model and the record it reads from.
    facade->additionalInfos();
    facade.reset();
    QVERIFY(!second);
    QVERIFY(owned);
}

void TestProductFacade::roleTable()
{
    KivoData *record = product();
    AdditionalInfosModel model(record, nullptr);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.dataProvider(), record);

    struct Role
    {
        int value;
        const char *name;
        QVariant base;
    };
    // The numbers are written out instead of using the enum, so renumbering a role fails the test.
    // Role 7 is named "has", not "hash", and the QML delegate below reads it by that name.
    const QList<Role> roles{
        {0, "url", QUrl()},
        {1, "aid", QStringLiteral("1")},
        {4, "title", QStringLiteral("Basis")},
        {7, "has", QStringLiteral("h1")},
        {8, "type", QStringLiteral("archive")},
        {9, "kind", QStringLiteral("base")},
        {11, "modified", QDateTime::fromString(QStringLiteral("2021-01-01T00:00:00Z"), Qt::ISODate)},
        {13, "size", qlonglong(10)},
        {14, "sizeUncompressed", qlonglong(30)},
        {15, "downloading", false},
        {16, "extracting", false},
    };
    const QHash<int, QByteArray> names = model.roleNames();
    const QModelIndex base = model.index(0);
    for (const Role &role : roles) {
        QCOMPARE(names.value(role.value), QByteArray(role.name));
        QCOMPARE(model.data(base, role.value), role.base);
    }
    QCOMPARE(names.size(), 18);
    QVERIFY(!names.contains(17));
    QVERIFY(!names.values().contains("hash"));
    // SavedToDiskRole is expected to give an invalid value even for an existing row.
    QVERIFY(!model.data(base, AdditionalInfosModel::SavedToDiskRole).isValid());
    QCOMPARE(names.value(AdditionalInfosModel::InfosRole), QByteArray("infos"));
    QCOMPARE(model.data(base, AdditionalInfosModel::InfosRole).value<QObject *>(), model.at(0));
    QCOMPARE(model.data(model.index(1), AdditionalInfosModel::TitleRole).toString(), QStringLiteral("Medien"));

    QCOMPARE(model.first(), model.at(0));
    QCOMPARE(model.last(), model.at(1));
    QCOMPARE(model.at(model.index(1)), model.at(1));
    QCOMPARE(model.at(2), nullptr);
    QCOMPARE(model.at(-1), nullptr);
    // Row 5 lies beyond the two rows, and asking for its data must give an invalid value instead
    // of reading past the end.
    QVERIFY(!model.data(model.index(5), AdditionalInfosModel::TitleRole).isValid());

    AdditionalInfosModel empty;
    QCOMPARE(empty.count(), 0);
    QCOMPARE(empty.first(), nullptr);
    QCOMPARE(empty.last(), nullptr);
}

void TestProductFacade::rebuildReleasesWrappersLater()
{
    KivoData *record = product(kOnePackage);
    AdditionalInfosModel model(record, nullptr);
    QPointer<AdditionalInfos> old = model.at(0);
    QCOMPARE(old->title(), QStringLiteral("Neu"));
    // Both spies start after the first build, so the counts below cover just the one rebuild.
    QSignalSpy count(&model, &AdditionalInfosModel::countChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    record->setServiceInfo(json(kTwoPackages));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(count.count(), 1);
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.first()->title(), QStringLiteral("Basis"));
    // Comparing pointers is meaningful because the old wrapper is still alive, so its address
    // cannot have been reused for a new one.
    QVERIFY(model.first() != old);
    // The replaced wrapper stays until the event loop runs, for bindings still on it, and reads
    // as empty meanwhile.
    QVERIFY(old);
    QVERIFY(old->title().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old);

    // Another provider, then none.
    KivoData *other = product();
    QSignalSpy provider(&model, &AdditionalInfosModel::dataProviderChanged);
    model.setDataProvider(other);
    QCOMPARE(model.count(), 2);
    model.setDataProvider(nullptr);
    QCOMPARE(model.count(), 0);
    QCOMPARE(provider.count(), 2);
    // Both former providers change here. The count staying at 0 shows that setDataProvider dropped
    // its connections to each of them.
    record->setServiceInfo(json(kTwoPackages));
    other->setServiceInfo(json(kOnePackage));
    QCOMPARE(model.count(), 0);
}

void TestProductFacade::progressFanOut_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("progress") << QByteArray("progressChanged");
    QTest::newRow("downloading") << QByteArray("downloadingChanged");
    QTest::newRow("extracting") << QByteArray("extractingChanged");
}

// One emission on the record must reach the wrappers of both packages exactly once, since these
// signals do not say which package they concern.
void TestProductFacade::progressFanOut()
{
    QFETCH(QByteArray, name);
    KivoData *record = product();
    Kivo facade(record, nullptr);
    AdditionalInfosModel *model = facade.additionalInfos();
    QSignalSpy base(model->at(0), signalOf(name).constData());
    QSignalSpy media(model->at(1), signalOf(name).constData());
    QVERIFY(QMetaObject::invokeMethod(record, name.constData()));
    QCOMPARE(base.count(), 1);
    QCOMPARE(media.count(), 1);
}

void TestProductFacade::downloadChecksIndex()
{
    Kivo facade(product(), nullptr);
    // The valid indexes are 0 and 1, so -1 and 2 are the nearest values outside on either side.
    for (int index : {-1, 2}) {
        // Must come before the call it covers. It also makes the message mandatory: the test fails
        // if the message is not logged.
        QTest::ignoreMessage(QtCriticalMsg, "Invalid Additional Info for downloading!");
        facade.download(index);
    }
    // The model is made on the first download.
    QVERIFY(facade.findChild<AdditionalInfosModel *>());
}

// The columns give the installed state, the address requests expected for each kind, and the
// expected number of warnings. With nothing installed there is only the warning, with the main
// package only base is asked for, and with the complete package both are.
void TestProductFacade::updatePackagesByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("media");
    QTest::addColumn<int>("warnings");
    QTest::newRow("none") << int(KivoData::NoPackage) << 0 << 0 << 1;
    QTest::newRow("main") << int(KivoData::MainPackage) << 1 << 0 << 0;
    QTest::newRow("complete") << int(KivoData::CompletePackage) << 1 << 1 << 0;
}

void TestProductFacade::updatePackagesByStatus()
{
    QFETCH(int, status);
    QFETCH(int, base);
    QFETCH(int, media);
    QFETCH(int, warnings);
    KivoData *record = product();
    record->setStatus(KivoData::KivoStatus(status));
    // An update is pending, so the product's download step takes every package it is asked for.
    for (AdditionalInfo *package : record->additionalInfo())
        package->previouslyModified = package->modified.addDays(-1);
    record->checkUpdateAvailable();
    Kivo facade(record, nullptr);
    // Created after the setup so that only messages from updatePackages() are counted.
    LogCollector log;
    facade.updatePackages();
    // Each package asked for gets an address request (refused here: the product has no network).
    const auto asked = [record](const QString &kind) {
        int n = 0;
        for (const DownloadUrlRefreshRequest *request : record->findChildren<DownloadUrlRefreshRequest *>())
            n += request->kind() == kind ? 1 : 0;
        return n;
    };
    QCOMPARE(asked(QStringLiteral("base")), base);
    QCOMPARE(asked(QStringLiteral("media")), media);
    QCOMPARE(log.count(QStringLiteral("Trying to Update non existent Kivo!")), warnings);
    // Shows that updatePackages() handed only valid row numbers to the download step.
    QCOMPARE(log.count(QStringLiteral("Invalid Additional Info")), 0);
}

void TestProductFacade::flipAndFavourite()
{
    KivoData *record = product();
    Kivo facade(record, nullptr);
    QSignalSpy flipped(&facade, &Kivo::flippedChanged);
    facade.flip();
    QVERIFY(facade.flipped());
    facade.flip();
    QVERIFY(!facade.flipped());
    QCOMPARE(flipped.count(), 2);

    QSignalSpy user(&facade, &Kivo::userInfoChanged);
    facade.toggleFavorite();
    QVERIFY(facade.favorite() && record->favorite());
    facade.clicked();
    QCOMPARE(facade.clicks(), 1);
    // One change comes from the favourite and one from the click; more are tolerated.
    QVERIFY(user.count() >= 2);
    facade.toggleFavorite();
    QVERIFY(!facade.favorite());
}

void TestProductFacade::versionText()
{
    KivoData *record = product();
    Kivo facade(record, nullptr);
    // The four values go into one arg() call, which replaces them in a single pass, so a percent
    // sign inside a value is not taken for a placeholder.
    const QString line = QStringLiteral("%1-%2:<br><font color='blue'>%3 %4</font><br>");
    const QLocale locale;
    QString expected = QStringLiteral("<br>");
    // Follows the record's own package order, so the comparison fixes the order of the lines as
    // well as their text.
    for (const AdditionalInfo *package : record->additionalInfo())
        expected += line.arg(package->kind.toUpper(), QStringLiteral("Modified"), package->version,
                             locale.toString(package->modified, QLocale::ShortFormat));
    QCOMPARE(facade.versions(), expected);
    QVERIFY(facade.versions().contains(QStringLiteral("BASE-Modified")));
    QVERIFY(!facade.versions().contains(QStringLiteral("PreviouslyModified")));

    record->setStatus(KivoData::MainPackage);
    // With the main package installed, both packages get a second line with the earlier date,
    // including media. The next check shows that the lines are grouped by package: both base lines
    // come before the first media line.
    QCOMPARE(facade.versions().count(QStringLiteral("-PreviouslyModified:")), 2);
    QVERIFY(facade.versions().indexOf(QStringLiteral("BASE-PreviouslyModified"))
            < facade.versions().indexOf(QStringLiteral("MEDIA-Modified")));

    facade.setData(nullptr);
    QCOMPARE(facade.versions(), QStringLiteral("<br>"));
}

void TestProductFacade::qmlNames()
{
    // The type has to be registered before the component is compiled, or its import would fail to
    // resolve.
    qmlRegisterType<Kivo>("hollin.Mobile.ZelkoApp", 1, 0, "Kivo");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml 2.15
import QtQml.Models 2.15
import hollin.Mobile.ZelkoApp 1.0 as ZelkoApp
QtObject {
    property ZelkoApp.Kivo kivo
    property int complete: ZelkoApp.Kivo.CompletePackage
    property bool installed: kivo !== null && kivo.status === ZelkoApp.Kivo.CompletePackage
    property var titles: []
    property string first: kivo && kivo.additionalInfos.first ? kivo.additionalInfos.first.title : ""
    property int count: kivo ? kivo.additionalInfos.count : -1
    property Instantiator rows: Instantiator {
        model: kivo ? kivo.additionalInfos : null
        delegate: QtObject { property string title: model.infos.title; property string hash: model.has }
    }
    function collect() {
        var result = []
        for (var i = 0; i < rows.count; ++i)
            result.push(rows.objectAt(i).title + "/" + rows.objectAt(i).hash)
        return result
    }
}
)",
                      QUrl(QStringLiteral("qrc:/facade.qml")));
    // create() returns null when the QML has errors. The root is declared after the engine and
    // component, so it is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    // Pins the number behind CompletePackage as QML sees it.
    QCOMPARE(root->property("complete").toInt(), 2);

    KivoData *record = product();
    record->setStatus(KivoData::CompletePackage);
    Kivo facade(record, nullptr);
    root->setProperty("kivo", QVariant::fromValue(&facade));
    QVERIFY(root->property("installed").toBool());
    QCOMPARE(root->property("count").toInt(), 2);
    QCOMPARE(root->property("first").toString(), QStringLiteral("Basis"));
    QVariant titles;
    // A function written in QML hands its result back as a QVariant, whatever it returns.
    QMetaObject::invokeMethod(root.get(), "collect", Q_RETURN_ARG(QVariant, titles));
    QCOMPARE(titles.toStringList(), (QStringList{"Basis/h1", "Medien/h2"}));

    // A new service record replaces the rows and what QML reads from them.
    record->setServiceInfo(json(QByteArray(kTwoPackages).replace("Basis", "Neu")));
    QCOMPARE(root->property("first").toString(), QStringLiteral("Neu"));
    QMetaObject::invokeMethod(root.get(), "collect", Q_RETURN_ARG(QVariant, titles));
    QCOMPARE(titles.toStringList(), (QStringList{"Neu/h1", "Medien/h2"}));
    // The facade is declared after the root and so dies first. Clearing the property lets the
    // bindings settle on no product while the facade still exists.
    root->setProperty("kivo", QVariant());
}

// Supplies main(), which creates the application object and runs the tests. The moc output is
// included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestProductFacade)
#include "tst_productfacade.moc"
