// The product's sub-records: strict JSON readers, writers into the caller's object, the package
// list's order and the update rules.
#include "kivoinfos.h"
#include "kivoserviceinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace ZelkoApp;

namespace {

// A syntax error in a fixture aborts the run with the offending text. Otherwise it would turn into
// an empty object, and tests that expect default values could pass by accident.
QJsonObject json(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(text, &error).object();
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", text.constData());
    return object;
}

// Lets the table-driven test treat the three record types alike through their base class. A kind
// other than "product" or "license" gives a usage record, so a misspelt kind in a data row is not
// reported here.
std::unique_ptr<AbstractJsonInfo> makeRecord(const QString &kind, const QJsonObject &object)
{
    if (kind == QLatin1String("product"))
        return std::make_unique<KivoProductInfo>(object);
    if (kind == QLatin1String("license"))
        return std::make_unique<KivoLicenseInfo>(object);
    return std::make_unique<KivoUserInfo>(object);
}

// Starts from an empty object, so the result holds just what this record writes.
QJsonObject written(const AbstractJsonInfo &record)
{
    QJsonObject object;
    record.toJson(&object);
    return object;
}

// Shortens a package list to texts such as "base:1", which makes both the sequence and the
// identity of the packages visible in one comparison.
QStringList order(const KivoServiceInfo &service)
{
    QStringList list;
    const QList<AdditionalInfo *> packages = service.additionalInfo();
    for (const AdditionalInfo *package : packages)
        list << package->kind + QLatin1Char(':') + package->aid;
    return list;
}

// The entries are pasted in as raw JSON, separated by commas where there are several. An empty
// text gives an answer with an empty list, which is different from an answer without the list.
QJsonObject serviceAnswer(const QByteArray &entries, const QByteArray &id = "S1")
{
    return json("{\"id\":\"" + id + "\",\"application_list\":[" + entries + "]}");
}

// An entry last saved in the older, version-based form (no previouslyModified).
const QByteArray kVersionedEntry = R"({"kind":"base","type":"archive","modified":"2021-03-01T10:00:00Z",
    "data":{"aid":"1","version":"1.1","diskVersion":"1.0"}})";

} // namespace

// The tests need neither files nor network: JSON goes in through a constructor or fromJson(), and
// the result is checked through getters, public package fields or toJson(). The first group covers
// the catalogue, entitlement and usage records, which are replaced on each read. The second covers
// the package list, which is merged instead and keeps local state between reads.
class TestProductRecords : public QObject
{
    Q_OBJECT
private slots:
    void readAndWrite_data();
    void readAndWrite();
    void writeIntoCallersObject();
    void readReplacesEverything();
    void nullTargets();
    void demoEntryDateIsValid();
    void clicksStampLastUse();

    void sorting_data();
    void sorting();
    void readMatchesByKindAndAid();
    void readKeepsWhatIsNotListed();
    void sizes_data();
    void sizes();
    void serviceRoundTrip();
    void versionsStayOnceDated();
    void updateRules_data();
    void updateRules();
    void updateCheckByVersion();
    void copiesSharePackages();
    void indicesOutsideTheList();
};

// Each row: a record kind, the object read, the keys expected in what it writes back.
void TestProductRecords::readAndWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // When additionalInfos is an object, the values outside it are ignored: "Outer" and "OUT" must
    // not appear. The subtitle was not given and is written as an empty text.
    QTest::newRow("catalogue item reads additionalInfos only")
        << "product"
        << QByteArray(R"({"titel":"Outer","produktnummer":"OUT","additionalInfos":{"titel":"Inner","produktnummer":"P1",
                "cover_url":"https://img.example/a b.png","dienstart":{"id":"7","value":"Buch"},"preis_euro_de":12.5,
                "is_kostenlos":true,"dienstList":["a","b"]}})")
        << QByteArray(R"({"titel":"Inner","produktnummer":"P1","cover_url":"https://img.example/a b.png",
                "dienstart":{"id":"7","value":"Buch"},"preis_euro_de":12.5,"dienstList":["a","b"],"untertitel":""})");
    // Here additionalInfos is a number and not an object, so the reader falls back to the top
    // level, which is the form that toJson() writes.
    QTest::newRow("cache entry reads its top level")
        << "product" << QByteArray(R"({"titel":"Top","additionalInfos":5,"klassenstufe":"5-6"})")
        << QByteArray(R"({"titel":"Top","klassenstufe":"5-6"})");
    // Values are not converted between types: the text "12.5" does not become a price but gives 0.
    // In a list of texts, wrong entries become empty texts instead of being dropped, so
    // ["a",3,null] keeps its length of three.
    QTest::newRow("catalogue type mismatches give defaults")
        << "product"
        << QByteArray(R"({"titel":12,"preis_euro_de":"12.5","is_kostenlos":"true","dienstart":"Buch",
                "dienstList":["a",3,null],"dienstVonList":"x","erscheinungs_datum_ist":17})")
        << QByteArray(R"({"titel":"","preis_euro_de":0,"dienstart":{"id":"","value":""},"dienstList":["a","",""],
                "dienstVonList":[],"erscheinungs_datum_ist":""})");
    // The fraction .750 is cut off and not rounded up. Text that is no date is written as an empty
    // string.
    QTest::newRow("catalogue dates at whole seconds, invalid as empty")
        << "product"
        << QByteArray(R"({"erscheinungs_datum_soll":"2020-05-01T08:30:15.750Z","erscheinungs_datum_ist":"gestern"})")
        << QByteArray(R"({"erscheinungs_datum_soll":"2020-05-01T08:30:15Z","erscheinungs_datum_ist":""})");
    // The from_date keeps its +01:00 offset when written and is not converted to UTC.
    QTest::newRow("entitlement with link")
        << "license"
        << QByteArray(R"({"dienst_id":"S1","produktnummer":"P1","bookshelf_id":"B","customer_id":"C","status_id":"A",
                "user_id":"U","_links":{"produkt":{"href":"https://x.example/p"}},"from_date":"2019-01-02T03:04:05+01:00"})")
        << QByteArray(R"({"dienst_id":"S1","produktnummer":"P1","bookshelf_id":"B","customer_id":"C","status_id":"A",
                "user_id":"U","_links":{"produkt":{"href":"https://x.example/p"}},"from_date":"2019-01-02T03:04:05+01:00"})");
    QTest::newRow("entitlement type mismatches give defaults")
        << "license" << QByteArray(R"({"dienst_id":42,"produktnummer":null,"_links":{"produkt":"x"},"from_date":1})")
        << QByteArray(R"({"dienst_id":"","produktnummer":"","_links":{"produkt":{"href":""}},"from_date":""})");
    QTest::newRow("usage record")
        << "user" << QByteArray(R"({"clicks":4,"favorite":true,"lastClicked":"2021-02-03T04:05:06Z","timestamp":"2021-01-01T00:00:00Z"})")
        << QByteArray(R"({"clicks":4,"favorite":true,"lastClicked":"2021-02-03T04:05:06Z","timestamp":"2021-01-01T00:00:00Z"})");
    QTest::newRow("usage type mismatches give defaults")
        << "user" << QByteArray(R"({"clicks":"4","favorite":"true","lastClicked":5})")
        << QByteArray(R"({"clicks":0,"favorite":false,"lastClicked":"","timestamp":""})");
    // A fraction is not rounded or cut: QJsonValue::toInt() returns its default for 2.5, hence 0
    // and not 2.
    QTest::newRow("usage clicks must be whole") << "user" << QByteArray(R"({"clicks":2.5})") << QByteArray(R"({"clicks":0})");
}

// Runs each row through read, write and read again, using the base class interface only.
void TestProductRecords::readAndWrite()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const std::unique_ptr<AbstractJsonInfo> record = makeRecord(kind, json(input));
    const QJsonObject out = written(*record);
    const QJsonObject want = json(expected);
    // Just the keys named in the row are compared, so a row can leave out defaults it is not
    // about. A key missing from the output still fails, because an undefined value equals none of
    // the expected ones.
    for (auto it = want.begin(); it != want.end(); ++it)
        QCOMPARE(out.value(it.key()), it.value());
    // The free-of-charge flag is read but not written back, and the nested catalogue object is
    // flattened to the top level. Neither key may appear for any kind of record.
    QVERIFY(!out.contains(QStringLiteral("is_kostenlos")));
    QVERIFY(!out.contains(QStringLiteral("additionalInfos")));
    // Reading data does not by itself mark a record as ready.
    QVERIFY(!record->ready());

    // What was written reads back to the same object.
    const std::unique_ptr<AbstractJsonInfo> again = makeRecord(kind, out);
    QCOMPARE(written(*again), out);
}

// toJson() adds to an object the caller already holds: foreign keys stay, and keys of the same
// name are overwritten. This makes the order of the calls matter when two records share a key.
void TestProductRecords::writeIntoCallersObject()
{
    const KivoLicenseInfo license(json(R"({"dienst_id":"S1","produktnummer":"L1"})"));
    const KivoProductInfo product(json(R"({"produktnummer":"P1","titel":"T"})"));
    QJsonObject target = json(R"({"other":1,"titel":"old"})");
    license.toJson(&target);
    product.toJson(&target);
    QCOMPARE(target.value("other").toInt(), 1);
    QCOMPARE(target.value("titel").toString(), QStringLiteral("T"));
    // The catalogue record writes after the entitlement record, so its number stands.
    QCOMPARE(target.value("produktnummer").toString(), QStringLiteral("P1"));
    QCOMPARE(target.value("dienst_id").toString(), QStringLiteral("S1"));
}

// A second read resets whatever the new object does not mention. The title, list, price and free
// flag from the first read must all be gone, with nothing left over next to the new subtitle.
void TestProductRecords::readReplacesEverything()
{
    KivoProductInfo product(json(R"({"titel":"T","dienstList":["a"],"preis_euro_de":3,"is_kostenlos":true})"));
    QVERIFY(product.gratis());
    product.fromJson(json(R"({"untertitel":"U"})"));
    QCOMPARE(product.title(), QString());
    QVERIFY(product.dienstList().isEmpty());
    QCOMPARE(product.price(), 0.0);
    QVERIFY(!product.gratis());
    QCOMPARE(product.subtitle(), QStringLiteral("U"));

    KivoUserInfo user(json(R"({"clicks":3,"favorite":true})"));
    user.fromJson(QJsonObject());
    QCOMPARE(user.clicks(), 0);
    QVERIFY(!user.favorite());
}

// A null target is answered with a critical message and no write. The texts differ per record
// type, and since an expected message that never appears fails the test, they are checked too.
void TestProductRecords::nullTargets()
{
    QTest::ignoreMessage(QtCriticalMsg, "Can't get ProductData Json!");
    KivoProductInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get LicenseData Json!");
    KivoLicenseInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get UserData Json!");
    KivoUserInfo().toJson(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "Can't get ServiceData Json!");
    // This record is given a package because an empty one writes nothing even into a valid object,
    // as serviceRoundTrip() shows.
    KivoServiceInfo(serviceAnswer(R"({"kind":"base","data":{"aid":"1"}})")).toJson(nullptr);
}

// The date has six digits of fractional seconds and an explicit offset. It is compared in UTC, so
// the result does not depend on the time zone of the machine.
void TestProductRecords::demoEntryDateIsValid()
{
    const KivoLicenseInfo demo(json(R"({"dienst_id":"D","from_date":"2018-09-11T22:00:00.000000+00:00"})"));
    QVERIFY(demo.fromDate().isValid());
    QCOMPARE(demo.fromDate().toUTC(), QDateTime(QDate(2018, 9, 11), QTime(22, 0), Qt::UTC));
}

// Setting the number it already has (2 to 2) is not a click and leaves the date alone. A different
// number (2 to 3) stamps the current time.
void TestProductRecords::clicksStampLastUse()
{
    KivoUserInfo user(json(R"({"clicks":2,"lastClicked":"2020-01-01T00:00:00Z"})"));
    const QDateTime before = user.lastClicked();
    user.setClicks(2);
    QCOMPARE(user.lastClicked(), before);
    user.setClicks(3);
    QCOMPARE(user.clicks(), 3);
    QVERIFY(user.lastClicked() > before);
    // The exact moment is unknown to the test, so a difference of under a minute in either
    // direction is accepted.
    QVERIFY(qAbs(user.lastClicked().secsTo(QDateTime::currentDateTime())) < 60);
}

// The order is the base package first, then the others by aid. The entrypoint column shows the use
// of this order: the product starts with the base package's page even when media is listed first.
void TestProductRecords::sorting_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("entrypoint");

    QTest::newRow("media listed before base")
        << QByteArray(R"({"kind":"media","data":{"aid":"1","entrypoint":"m.html"}},{"kind":"base","data":{"aid":"2","entrypoint":"app.html"}})")
        << QStringList{"base:2", "media:1"} << "app.html";
    // As text "10" comes before "2" and "2" before "9", so the result is 10, 2, 9. A numeric
    // comparison would give 2, 9, 10.
    QTest::newRow("aids compare as text")
        << QByteArray(R"({"kind":"x","data":{"aid":"9"}},{"kind":"x","data":{"aid":"10"}},{"kind":"x","data":{"aid":"2"}})")
        << QStringList{"x:10", "x:2", "x:9"} << "";
    // The entry "Base" is treated like any other kind and sorted by its aid, 1 before 2, while
    // "base" leads the list despite having the highest aid.
    QTest::newRow("base kind is case-sensitive")
        << QByteArray(R"({"kind":"Base","data":{"aid":"1"}},{"kind":"base","data":{"aid":"3"}},{"kind":"media","data":{"aid":"2"}})")
        << QStringList{"base:3", "Base:1", "media:2"} << "";
}

void TestProductRecords::sorting()
{
    QFETCH(QByteArray, entries);
    QFETCH(QStringList, expected);
    QFETCH(QString, entrypoint);
    const KivoServiceInfo service(serviceAnswer(entries));
    QCOMPARE(order(service), expected);
    QCOMPARE(service.entrypoint(), entrypoint);
}

// A package is recognised by its kind and aid together, not by its position. A later answer
// updates the existing object in place, so pointers held elsewhere stay valid and local state
// survives.
void TestProductRecords::readMatchesByKindAndAid()
{
    KivoServiceInfo service(serviceAnswer(R"({"kind":"base","modified":"2021-01-01T00:00:00Z","data":{"aid":"1","version":"2"}},
        {"kind":"media","modified":"2021-01-02T00:00:00Z","data":{"aid":"2"}})"));
    const QList<AdditionalInfo *> held = service.additionalInfo();
    AdditionalInfo *base = held.at(0);
    AdditionalInfo *media = held.at(1);
    // These three values stand for local state that the server knows nothing about: an install
    // date, a progress and a running download. The next answer does not contain them, so it must
    // not reset them.
    base->previouslyModified = QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    base->downloadProgress = 100;
    media->downloading = true;

    // The next answer lists media first and gives the base package a new title.
    service.fromJson(serviceAnswer(R"({"kind":"media","modified":"2021-01-02T00:00:00Z","data":{"aid":"2","title":"M"}},
        {"kind":"base","modified":"2021-02-01T00:00:00Z","data":{"aid":"1","title":"B"}})"));
    // Compares pointers: the same two objects in the same order, although the answer listed them
    // the other way round.
    QCOMPARE(service.additionalInfo(), held);
    QCOMPARE(base->title, QStringLiteral("B"));
    QCOMPARE(base->previouslyModified, QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(base->downloadProgress, 100);
    QCOMPARE(media->title, QStringLiteral("M"));
    QVERIFY(media->downloading);

    // A new key appends; the list never shrinks.
    service.fromJson(serviceAnswer(R"({"kind":"media","data":{"aid":"3"}})"));
    QCOMPARE(order(service), (QStringList{"base:1", "media:2", "media:3"}));
}

// An answer is a partial update. A package it does not list keeps its values, so here the base
// hash becomes "h9" while the media hash remains "h2".
void TestProductRecords::readKeepsWhatIsNotListed()
{
    KivoServiceInfo service(serviceAnswer(R"({"kind":"base","hash":"h1","data":{"aid":"1"}},{"kind":"media","hash":"h2","data":{"aid":"2"}})"));
    service.fromJson(serviceAnswer(R"({"kind":"base","hash":"h9","data":{"aid":"1"}})"));
    QCOMPARE(service.additionalInfo(0)->hash, QStringLiteral("h9"));
    QCOMPARE(service.additionalInfo(1)->hash, QStringLiteral("h2"));
    // An empty list, a missing list and an empty object are three different inputs with the same
    // result: nothing is removed and nothing is reset.
    service.fromJson(serviceAnswer(""));
    service.fromJson(json(R"({"id":"S1"})"));
    service.fromJson(QJsonObject());
    QCOMPARE(order(service), (QStringList{"base:1", "media:2"}));
    QCOMPARE(service.additionalInfo(0)->hash, QStringLiteral("h9"));

    // The service object may sit under "serviceInfos".
    service.fromJson(json(R"({"serviceInfos":{"id":"S2","application_list":[{"kind":"base","hash":"h0","data":{"aid":"1"}}]}})"));
    QCOMPARE(service.additionalInfo(0)->hash, QStringLiteral("h0"));
    // The service id takes no part in the matching. The package with kind "base" and aid "1" is
    // found again and takes over the new id "S2".
    QCOMPARE(service.additionalInfo(0)->id, QStringLiteral("S2"));
}

// A size has to arrive as a text made of digits alone. Anything else gives 0, including a real
// JSON number, a sign, a leading blank or trailing letters.
void TestProductRecords::sizes_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("digits") << QByteArray(R"("1234")") << qint64(1234);
    // 5000000000 is above the 32-bit limit of 4294967295, so a narrower type anywhere on the way
    // would change it.
    QTest::newRow("large") << QByteArray(R"("5000000000")") << qint64(5000000000LL);
    QTest::newRow("number") << QByteArray("1234") << qint64(0);
    QTest::newRow("negative") << QByteArray(R"("-5")") << qint64(0);
    QTest::newRow("trailing text") << QByteArray(R"("12a")") << qint64(0);
    QTest::newRow("blank") << QByteArray(R"(" 12")") << qint64(0);
    QTest::newRow("empty") << QByteArray(R"("")") << qint64(0);
}

void TestProductRecords::sizes()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    // The value is pasted in as raw JSON, so the quotes inside a data row decide whether the
    // reader sees a text or a number. The same value goes into both size fields, which must follow
    // the same rule.
    const KivoServiceInfo service(serviceAnswer(R"({"kind":"base","size":)" + value
                                                + R"(,"data":{"aid":"1","size_uncompressed":)" + value + "}}"));
    QCOMPARE(service.additionalInfo(0)->size, expected);
    QCOMPARE(service.additionalInfo(0)->sizeUncompressed, expected);
}

// Writes two packages out, reads them back into a new record and compares field by field,
// including what is deliberately lost on the way.
void TestProductRecords::serviceRoundTrip()
{
    QJsonObject untouched = json(R"({"keep":true})");
    // A record without packages adds no keys at all, not even an id or an empty list, so it cannot
    // overwrite what is already in the caller's object.
    KivoServiceInfo().toJson(&untouched);
    QCOMPARE(untouched, json(R"({"keep":true})"));

    const KivoServiceInfo service(serviceAnswer(R"(
        {"kind":"media","type":"archive","hash":"h2","url":"https://cdn.example/m.zip","size":"20",
         "modified":"2021-01-02T03:04:05.600Z","previouslyModified":"2021-01-01T00:00:00Z",
         "data":{"aid":"2","title":"Medien","size_uncompressed":"40","version":"1.0","diskVersion":"0.9"}},
        {"kind":"base","type":"archive","hash":"h1","url":"https://cdn.example/b.zip","size":"10",
         "modified":"2021-01-02T03:04:05Z",
         "data":{"aid":"1","title":"Basis","entrypoint":"app.html","description":"D","last_change":"2020-12-24T12:00:00Z",
                 "prerequest_aid":"0","required_runtime":"3","update_type":"full","version":"1.2"}})"));
    QJsonObject out;
    service.toJson(&out);
    QCOMPARE(out.value("id").toString(), QStringLiteral("S1"));
    const QJsonArray list = out.value("application_list").toArray();
    QCOMPARE(list.size(), 2);
    // The download address is not saved and has to come from a new answer. The id is written once
    // on the outer object, and the packages get it back from there when read.
    for (const QJsonValue &entry : list) {
        QVERIFY(!entry.toObject().contains("url"));
        QVERIFY(!entry.toObject().contains("id"));
    }

    const KivoServiceInfo back(out);
    QCOMPARE(order(back), order(service));
    for (int i = 0; i < 2; ++i) {
        const AdditionalInfo *a = service.additionalInfo(i);
        const AdditionalInfo *b = back.additionalInfo(i);
        QVERIFY(b->url.isEmpty());
        QCOMPARE(b->title, a->title);
        QCOMPARE(b->hash, a->hash);
        QCOMPARE(b->entryPoint, a->entryPoint);
        QCOMPARE(b->description, a->description);
        QCOMPARE(b->lastChange, a->lastChange);
        QCOMPARE(b->prerequestAid, a->prerequestAid);
        QCOMPARE(b->requiredRuntime, a->requiredRuntime);
        QCOMPARE(b->updateType, a->updateType);
        QCOMPARE(b->size, a->size);
        QCOMPARE(b->sizeUncompressed, a->sizeUncompressed);
        QCOMPARE(b->id, a->id);
        // The media date was read with .600 seconds but is written at whole seconds, so the two
        // are compared by second. The check after it confirms that the fraction is really gone.
        QCOMPARE(b->modified.toSecsSinceEpoch(), a->modified.toSecsSinceEpoch());
        QCOMPARE(b->modified.time().msec(), 0);
    }
    // The base package had no date: its versions travel. The media package was dated: its
    // versions are not read back.
    QCOMPARE(back.additionalInfo(0)->version, QStringLiteral("1.2"));
    QCOMPARE(back.additionalInfo(1)->version, QString());
    QCOMPARE(back.additionalInfo(1)->diskVersion, QString());
    QCOMPARE(back.additionalInfo(1)->previouslyModified, service.additionalInfo(1)->previouslyModified);
}

// Once a package has a previouslyModified date, that date decides about updates and versions from
// an answer are no longer taken. The values 7 and 6 set by hand must therefore survive an answer
// that says 8 and 5.
void TestProductRecords::versionsStayOnceDated()
{
    KivoServiceInfo service(serviceAnswer(R"({"kind":"base","previouslyModified":"2021-01-01T00:00:00Z","data":{"aid":"1","version":"1"}})"));
    AdditionalInfo *base = service.additionalInfo(0);
    base->version = QStringLiteral("7");
    base->diskVersion = QStringLiteral("6");
    service.fromJson(serviceAnswer(R"({"kind":"base","data":{"aid":"1","version":"8","diskVersion":"5"}})"));
    QCOMPARE(base->version, QStringLiteral("7"));
    QCOMPARE(base->diskVersion, QStringLiteral("6"));
    // The second answer carries no date, and the stored one must not be cleared by that.
    QCOMPARE(base->previouslyModified, QDateTime(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC));
}

// Each row: one package as read, then isModified on it twice.
void TestProductRecords::updateRules_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addColumn<int>("previousDaysBeforeModified"); // -1: previouslyModified stays invalid
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("diskVersion");

    // Without a modified date nothing can be decided: the answer is no, the versions 2 and 1 are
    // kept, and no previous date is made up.
    QTest::newRow("no modified date") << QByteArray(R"({"kind":"base","data":{"aid":"1","version":"2","diskVersion":"1"}})")
                                      << false << false << -1 << "2" << "1";
    // From 1 February to 1 March 2021 is 28 days. Asking does not count as updating, so the date
    // stays and the second call says yes again.
    QTest::newRow("installed before change")
        << QByteArray(R"({"kind":"base","modified":"2021-03-01T10:00:00Z","previouslyModified":"2021-02-01T10:00:00Z","data":{"aid":"1"}})")
        << true << true << 28 << "" << "";
    // Equal dates mean up to date; the installed date must be strictly earlier to report an
    // update.
    QTest::newRow("installed at change")
        << QByteArray(R"({"kind":"base","modified":"2021-03-01T10:00:00Z","previouslyModified":"2021-03-01T10:00:00Z","data":{"aid":"1"}})")
        << false << false << 0 << "" << "";
    // With neither a date nor versions to go by, the package takes over its modified date as the
    // previous one, giving a distance of 0 days and no update.
    QTest::newRow("never dated, no version")
        << QByteArray(R"({"kind":"base","modified":"2021-03-01T10:00:00Z","data":{"aid":"1"}})") << false << false << 0 << "" << "";
    // Version 1.1 against 1.0 on disk means an update is pending. It is carried over into dates by
    // setting the previous date one day before the modified one, and both versions are then
    // cleared.
    QTest::newRow("older versioned package with update") << kVersionedEntry << true << true << 1 << "" << "";
    // A version without a version on disk is not a pending update, since nothing is installed. The
    // previous date becomes the modified date and the version is cleared.
    QTest::newRow("new package, nothing installed")
        << QByteArray(R"({"kind":"base","modified":"2021-03-01T10:00:00Z","data":{"aid":"1","version":"1.0.3.1"}})")
        << false << false << 0 << "" << "";
    QTest::newRow("older versioned package up to date")
        << QByteArray(R"({"kind":"base","modified":"2021-03-01T10:00:00Z","data":{"aid":"1","version":"1.0","diskVersion":"1.0"}})")
        << false << false << 0 << "" << "";
}

// isModified() is more than a query: for a package without a previous date it sets one from the
// versions and clears them. The second call therefore takes the path by date and has to agree with
// the first.
void TestProductRecords::updateRules()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, first);
    QFETCH(bool, second);
    QFETCH(int, previousDaysBeforeModified);
    QFETCH(QString, version);
    QFETCH(QString, diskVersion);

    KivoServiceInfo service(serviceAnswer(entry));
    AdditionalInfo *package = service.additionalInfo(0);
    // A package without a modified date logs a critical message per call, so the expectation is
    // registered again before each one.
    if (!package->modified.isValid())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Invalid modified Date"));
    QCOMPARE(service.isModified(package), first);
    if (!package->modified.isValid())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Invalid modified Date"));
    QCOMPARE(service.isModified(package), second);
    if (previousDaysBeforeModified < 0)
        QVERIFY(!package->previouslyModified.isValid());
    else
        QCOMPARE(package->previouslyModified, package->modified.addDays(-previousDaysBeforeModified));
    QCOMPARE(package->version, version);
    QCOMPARE(package->diskVersion, diskVersion);

    // checkModified stops at the first modified package and reports it.
    KivoServiceInfo fresh(serviceAnswer(entry));
    if (!fresh.additionalInfo(0)->modified.isValid())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Invalid modified Date"));
    fresh.checkModified();
    QCOMPARE(fresh.updateAvailable(), first);
    // A null package counts as not modified.
    QVERIFY(!service.isModified(nullptr));
}

// Covers the older check, which compares version with diskVersion. The index picks a package and
// -1 goes through the list; a non-empty text is first stored as the version on disk.
void TestProductRecords::updateCheckByVersion()
{
    KivoServiceInfo service(serviceAnswer(R"({"kind":"base","data":{"aid":"1","version":"2"}},{"kind":"media","data":{"aid":"2","version":"3"}})"));
    // With an empty text nothing is stored, and a package without a version on disk does not count
    // as outdated.
    QVERIFY(!service.checkUpdateAvailable(QString(), -1));
    QVERIFY(service.checkUpdateAvailable(QStringLiteral("1"), -1));
    // The walk stops at the first differing package.
    QCOMPARE(service.additionalInfo(0)->diskVersion, QStringLiteral("1"));
    QCOMPARE(service.additionalInfo(1)->diskVersion, QString());
    service.setOldVersion(QStringLiteral("3"), 1);
    // Media now has 3 on disk and version 3, so there is no update, while base still has 1 against
    // 2.
    QVERIFY(!service.checkUpdateAvailable(QString(), 1));
    QVERIFY(service.checkUpdateAvailable(QString(), 0));
    // Without an index the version goes to both packages. The answers swap as a result: media is
    // at 3 against 2 and outdated, base at 2 against 2 and current.
    service.setOldVersion(QStringLiteral("2"));
    QCOMPARE(service.additionalInfo(1)->diskVersion, QStringLiteral("2"));
    QVERIFY(service.checkUpdateAvailable(QString(), 1));
    QVERIFY(!service.checkUpdateAvailable(QString(), 0));
    QVERIFY(!KivoServiceInfo().checkUpdateAvailable(QStringLiteral("1"), -1));
}

// Copying a record copies references to its packages, not the packages themselves. A change made
// through one copy is visible in the others, and a package must live until the last record holding
// it is gone.
void TestProductRecords::copiesSharePackages()
{
    auto original = std::make_unique<KivoServiceInfo>(serviceAnswer(R"({"kind":"base","data":{"aid":"1"}})"));
    AdditionalInfo *package = original->additionalInfo(0);
    {
        KivoServiceInfo copy = *original;
        QCOMPARE(copy.additionalInfo(0), package);
        copy.fromJson(serviceAnswer(R"({"kind":"base","hash":"h","data":{"aid":"1"}})"));
        KivoServiceInfo assigned;
        // Assigned in a separate statement so that the assignment operator is tested; writing it
        // in the declaration would run the copy constructor a second time.
        assigned = copy;
        QCOMPARE(assigned.additionalInfo(0), package);
    }
    // Both copies have been destroyed by now, and the original must still be able to use the
    // package.
    QCOMPARE(package->hash, QStringLiteral("h"));
    KivoServiceInfo survivor = *original;
    original.reset();
    // The reverse case: the original is gone and the later copy keeps the package alive.
    QCOMPARE(survivor.additionalInfo(0)->hash, QStringLiteral("h"));
}

// Bad indices must not crash, but the methods react differently: the lookup warns and returns
// nullptr, the version check still gives an answer, and the setter does nothing.
void TestProductRecords::indicesOutsideTheList()
{
    KivoServiceInfo service(serviceAnswer(R"({"kind":"base","data":{"aid":"1","version":"2","diskVersion":"1"}})"));
    QVERIFY(service.checkUpdateAvailable(QString(), 0));
    // The warning names the index together with the service id and the kind of a package, which
    // makes the product identifiable in a log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Trying to access invalid Additional Info at Index 3 for S1 \\(base\\)"));
    QCOMPARE(service.additionalInfo(3), nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Trying to access invalid Additional Info at Index -1"));
    QCOMPARE(service.additionalInfo(-1), nullptr);
    // Indices 5 and -2 match no package, yet the answer is the one for the package in the list,
    // whose version 2 differs from 1 on disk.
    QVERIFY(service.checkUpdateAvailable(QString(), 5));
    QVERIFY(service.checkUpdateAvailable(QString(), -2));
    service.setOldVersion(QStringLiteral("9"), 5);
    // Leaving out the index addresses the whole list, but another negative number such as -3 does
    // not, so the version on disk stays at 1.
    service.setOldVersion(QStringLiteral("9"), -3);
    QCOMPARE(service.additionalInfo(0)->diskVersion, QStringLiteral("1"));
}

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProductRecords)
#include "tst_productrecords.moc"
