// The local notification scheduler: the list, its store file and the restore at start.
#include "localnotificationsbase.h"
#include "lockedfolder.h"
#include "mobilecomponents.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using Tamo::MobileComponents::LocalNotification;
using Tamo::MobileComponents::LocalNotificationsBase;

namespace {

// Shared by all tests and filled by collect(); init() empties it, so each test counts only its own
// warnings.
QStringList s_warnings;
QtMessageHandler s_previous = nullptr;
// Keeps the warnings for the tests and hands every message on to the handler that was there
// before, so the test log stays complete.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
    if (s_previous)
        s_previous(type, context, message);
}

// Qt 5.15 marks the binary JSON functions as deprecated. The warning is switched off for these two
// helpers only, up to the matching pop.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
// The file's form, spelt out here independently of the scheduler.
QByteArray encodeFile(const QJsonArray &list)
{
    // qCompress() puts the uncompressed length in front of the data as four big-endian bytes,
    // which decodeFile() reads back.
    return qCompress(QJsonDocument(list).toBinaryData());
}

// Gives an empty array for anything that cannot be decoded. The length is compared only when the
// caller passes declaredLength; without it a wrong header goes unnoticed here.
QJsonArray decodeFile(const QByteArray &bytes, quint32 *declaredLength = nullptr)
{
    if (declaredLength)
        *declaredLength = bytes.size() >= 4 ? qFromBigEndian<quint32>(bytes.constData()) : 0;
    const QByteArray binary = qUncompress(bytes);
    // qUncompress() uses the stored length only as a first guess for its buffer and can succeed
    // with a wrong one, so the header has to be compared separately.
    if (declaredLength && quint32(binary.size()) != *declaredLength)
        return {};
    return QJsonDocument::fromBinaryData(binary).array();
}
QT_WARNING_POP

QJsonObject entry(const QString &name, const QDateTime &date, const QString &text)
{
    // The date is stored as milliseconds since 1970 in a JSON number. A double holds whole numbers
    // exactly up to 2^53, far above present timestamps.
    return {{QStringLiteral("name"), name}, {QStringLiteral("date"), double(date.toMSecsSinceEpoch())},
            {QStringLiteral("text"), text}};
}

// Records what reaches the platform's scheduling step.
class Recording : public LocalNotificationsBase
{
public:
    QStringList scheduled;
    // The restore at start passes its entries through this virtual method too, so the list shows
    // both direct calls and restored entries. The name is noted before the base class decides, so
    // a refused notification would be listed as well.
    void schedule(LocalNotification *notification) override
    {
        if (notification)
            scheduled << notification->name();
        LocalNotificationsBase::schedule(notification);
    }
};

} // namespace

// The tests share the store file on disk and s_warnings, and init() resets both. Otherwise each
// test builds its own scheduler, whose restore runs only once the event loop does.
class TestLocalNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void notificationRecord();
    void storedForm_data();
    void storedForm();
    void scheduleReplacesByNameAndRefuses();
    void cancelling();
    void fileForm();
    void burstWritesOnceFiveSecondsAfterTheLastChange();
    void restoreDropsAndRewrites();
    void corruptOrMissingFile_data();
    void corruptOrMissingFile();
    void failedWriteKeepsOldFile();
    void fromQml();

private:
    // Asks a temporary scheduler for the path; it is gone at the end of the expression, before the
    // event loop runs again.
    QString storePath() const { return LocalNotificationsBase().storePath(); }
    // A missing file and an empty one both give an empty array, so tests that care about the
    // difference ask QFile::exists().
    QByteArray readStore() const
    {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
    // remaining lines still run.
    void writeStore(const QByteArray &bytes)
    {
        // The cache folder may not exist yet, and opening a file for writing does not create it.
        QVERIFY(QDir().mkpath(QFileInfo(storePath()).absolutePath()));
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QDateTime inMinutes(int minutes) const { return QDateTime::currentDateTimeUtc().addSecs(60 * minutes); }
};

void TestLocalNotifications::initTestCase()
{
    s_previous = qInstallMessageHandler(collect);
    QCOMPARE(QFileInfo(storePath()).fileName(), QStringLiteral("storednotifications.dat"));
    QCOMPARE(QFileInfo(storePath()).absolutePath(), QStandardPaths::standardLocations(QStandardPaths::CacheLocation).first());
}

// Called by QtTest before each test function and each data row. The warnings are cleared last,
// after storePath() has created its temporary scheduler.
void TestLocalNotifications::init()
{
    QFile::remove(storePath());
    s_warnings.clear();
}

void TestLocalNotifications::notificationRecord()
{
    LocalNotification n;
    QSignalSpy names(&n, &LocalNotification::nameChanged);
    QSignalSpy badges(&n, &LocalNotification::badgeChanged);
    n.setName(QStringLiteral("a"));
    // Setting the same value again is silent, and so is setBadge(0), because 0 is the default.
    // Hence one signal for each of the two properties below.
    n.setName(QStringLiteral("a"));
    n.setBadge(0);
    n.setBadge(3);
    QCOMPARE(names.count(), 1);
    QCOMPARE(badges.count(), 1);
    // With a fixed seed the hash of a name does not depend on the seed that Qt picks for each
    // process.
    QCOMPARE(n.hash(), qHash(QStringLiteral("a"), 1337));
    QCOMPARE(LocalNotification::hash(QStringLiteral("a")), n.hash());

    // Validity: name, text, a date that has not passed.
    QVERIFY(!n.isValid());
    n.setText(QStringLiteral("t"));
    QVERIFY(!n.isValid());
    n.setDate(inMinutes(1));
    QVERIFY(n.isValid());
    // Validity is judged against the current time, so a record that was valid turns invalid once
    // its date has passed.
    n.setDate(QDateTime::currentDateTimeUtc().addSecs(-1));
    QVERIFY(!n.isValid());

    // populate resets the rest and says nothing.
    n.setTitle(QStringLiteral("T"));
    n.setData({{QStringLiteral("k"), 1}});
    // The title is watched because populate() changes it from "T" to empty, which would be
    // signalled if it went through a notifying setter.
    QSignalSpy any(&n, &LocalNotification::titleChanged);
    n.populate(QStringLiteral("b"), QStringLiteral("x"), inMinutes(2));
    QCOMPARE(any.count(), 0);
    // Still 1 from the first setName(), although populate() has changed the name from "a" to "b".
    QCOMPARE(names.count(), 1);
    QCOMPARE(n.title(), QString());
    QCOMPARE(n.badge(), 0);
    QCOMPARE(n.data(), QJsonObject());
    QCOMPARE(n.name(), QStringLiteral("b"));
}

void TestLocalNotifications::storedForm_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("badge");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QJsonObject>("data");
    // In alphabetical order, as QJsonObject::keys() returns them sorted.
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("only the three") << QString() << 0 << QString() << QJsonObject() << QStringList{"date", "name", "text"};
    // A badge of -2 is stored like 0, by leaving out the key, so it comes back as 0 and the round
    // trip yields the same object.
    QTest::newRow("negative badge left out") << QString() << -2 << QString() << QJsonObject() << QStringList{"date", "name", "text"};
    QTest::newRow("all") << "Titel" << 4 << "ding.wav" << QJsonObject{{"id", 9}}
                         << QStringList{"badge", "data", "date", "name", "sound", "text", "title"};
}

void TestLocalNotifications::storedForm()
{
    QFETCH(QString, title);
    QFETCH(int, badge);
    QFETCH(QString, sound);
    QFETCH(QJsonObject, data);
    QFETCH(QStringList, keys);
    // The odd 123 ms show that the date is kept to the millisecond and not cut to whole seconds.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1900000000123, Qt::UTC);
    LocalNotification n;
    // populate() has to come first, because it resets title, badge, sound and data.
    n.populate(QStringLiteral("Erinnerung"), QStringLiteral("Hausaufgaben"), date);
    n.setTitle(title);
    n.setBadge(badge);
    n.setSound(sound);
    n.setData(data);
    const QJsonObject stored = n.toJsonObject();
    QCOMPARE(stored.keys(), keys);
    QCOMPARE(stored.value("date").toDouble(), 1900000000123.0);

    // The object comes back without a parent, so the caller owns it and has to delete it.
    QScopedPointer<LocalNotification> back(LocalNotification::fromJsonObject(stored));
    QCOMPARE(back->parent(), nullptr);
    QCOMPARE(back->toJsonObject(), stored);
    QCOMPARE(back->date(), date);

    // Missing keys turn into defaults. A missing date becomes 0 ms, the start of 1970, which is a
    // valid date but one in the past.
    QScopedPointer<LocalNotification> empty(LocalNotification::fromJsonObject({}));
    QCOMPARE(empty->date().toMSecsSinceEpoch(), qint64(0));
    QCOMPARE(empty->name(), QString());
    QCOMPARE(empty->badge(), 0);
}

void TestLocalNotifications::scheduleReplacesByNameAndRefuses()
{
    LocalNotificationsBase scheduler;
    // Held by scoped pointers declared after the scheduler, so they are deleted before it.
    QScopedPointer<LocalNotification> first(scheduler.create(QStringLiteral("a"), QStringLiteral("eins"), inMinutes(5)));
    QScopedPointer<LocalNotification> second(scheduler.create(QStringLiteral("b"), QStringLiteral("zwei"), inMinutes(6)));
    QScopedPointer<LocalNotification> later(scheduler.create(QStringLiteral("a"), QStringLiteral("neu"), inMinutes(7)));
    scheduler.schedule(first.data());
    scheduler.schedule(second.data());
    scheduler.schedule(later.data());
    // A name is unique in the list. The second "a" takes the place of the first at index 0 instead
    // of being appended, so "b" stays second.
    QCOMPARE(scheduler.notifications(), (QJsonArray{later->toJsonObject(), second->toJsonObject()}));

    // Refused: no date, a date a second ago; accepted: an empty text.
    QScopedPointer<LocalNotification> noDate(scheduler.create(QStringLiteral("c"), QStringLiteral("x")));
    QScopedPointer<LocalNotification> past(
        scheduler.create(QStringLiteral("d"), QStringLiteral("x"), QDateTime::currentDateTimeUtc().addSecs(-1)));
    // schedule() is less strict than isValid(), which also demands a text. The restore does drop
    // an entry without text, as restoreDropsAndRewrites() shows.
    QScopedPointer<LocalNotification> noText(scheduler.create(QStringLiteral("e"), QString(), inMinutes(1)));
    scheduler.schedule(noDate.data());
    scheduler.schedule(past.data());
    scheduler.schedule(nullptr);
    scheduler.schedule(noText.data());
    QCOMPARE(s_warnings.filter(QStringLiteral("Cannot schedule notification with invalid date")).size(), 1);
    QCOMPARE(s_warnings.filter(QStringLiteral("Cannot schedule a notification in the past")).size(), 1);
    // "a", "b" and "e": the null pointer adds nothing, like the two refused ones.
    QCOMPARE(scheduler.notifications().size(), 3);
    QCOMPARE(scheduler.notifications().last().toObject().value("name").toString(), QStringLiteral("e"));
    // Null even though "a" is scheduled: in this base class get() does not hand out what
    // notifications() lists.
    QCOMPARE(scheduler.get(QStringLiteral("a")), nullptr);
    QCOMPARE(scheduler.launchNotification(), nullptr);
}

void TestLocalNotifications::cancelling()
{
    LocalNotificationsBase scheduler;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        // Deleted at the end of each pass, while its entry stays in the list: the scheduler keeps
        // the values, not the object.
        QScopedPointer<LocalNotification> n(scheduler.create(name, QStringLiteral("t"), inMinutes(1)));
        scheduler.schedule(n.data());
    }
    LocalNotification nameless;
    // Entries are found by name, so a record without one only causes a warning and leaves the list
    // as it is.
    scheduler.cancel(&nameless);
    QCOMPARE(s_warnings.filter(QStringLiteral("Cannot cancel notification without name")).size(), 1);
    QCOMPARE(scheduler.notifications().size(), 2);
    scheduler.cancel(QStringLiteral("a"));
    QCOMPARE(scheduler.notifications().size(), 1);
    QCOMPARE(scheduler.notifications().first().toObject().value("name").toString(), QStringLiteral("b"));
    scheduler.cancelAll();
    QCOMPARE(scheduler.notifications(), QJsonArray());
    // The write is still pending after cancelAll(), so the emptied list reaches the file too.
    QVERIFY(scheduler.findChild<QTimer *>()->isActive());
}

// Writes directly instead of waiting for the timer and decodes the result with the helper above. A
// name outside ASCII and a nested data object have to survive the trip.
void TestLocalNotifications::fileForm()
{
    LocalNotificationsBase scheduler;
    QScopedPointer<LocalNotification> n(scheduler.create(QStringLiteral("ä"), QStringLiteral("Text"), inMinutes(3)));
    n->setData({{QStringLiteral("seite"), 12}});
    scheduler.schedule(n.data());
    QVERIFY(scheduler.storeNotifications());
    quint32 length = 0;
    const QJsonArray decoded = decodeFile(readStore(), &length);
    // A file with fewer than four bytes would give 0. If the header did not match the data,
    // decodeFile() would return an empty array and the next comparison would fail.
    QVERIFY(length > 0);
    QCOMPARE(decoded, (QJsonArray{n->toJsonObject()}));
}

void TestLocalNotifications::burstWritesOnceFiveSecondsAfterTheLastChange()
{
    LocalNotificationsBase scheduler;
    QTimer *timer = scheduler.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 5000);
    QVERIFY(timer->isSingleShot());
    // The warning about the missing file shows that the deferred restore is over, so it cannot
    // disturb the timing below.
    QTRY_VERIFY(!s_warnings.filter(QStringLiteral("Failed to open stored notifications file for reading")).isEmpty());

    QElapsedTimer sinceLast;
    for (int i = 0; i < 3; ++i) {
        if (i)
            QTest::qWait(700);
        QScopedPointer<LocalNotification> n(scheduler.create(QStringLiteral("n%1").arg(i), QStringLiteral("t"), inMinutes(5)));
        scheduler.schedule(n.data());
        // Restarted on each pass, so in the end it measures from the third change only.
        sinceLast.start();
        // After the third change about 1.4 s have passed since the first, and nothing may be on
        // disk yet.
        QVERIFY(!QFile::exists(storePath()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(storePath()), 15000);
    // A timer started by the first change alone would have written 3.6 s after the third.
    QVERIFY2(sinceLast.elapsed() >= 4700, qPrintable(QString::number(sinceLast.elapsed())));
    QVERIFY(!timer->isActive());
    QCOMPARE(decodeFile(readStore()), scheduler.notifications());
    QCOMPARE(scheduler.notifications().size(), 3);
}

void TestLocalNotifications::restoreDropsAndRewrites()
{
    const QDateTime soon = inMinutes(10);
    // Of the six entries only the first "keep" is restored. The others are in the past, without
    // text, a second "keep", a name scheduled anew, or without a name.
    writeStore(encodeFile({entry("keep", soon, "bleibt"), entry("expired", QDateTime::currentDateTimeUtc().addSecs(-5), "alt"),
                           entry("silent", soon, ""), entry("keep", soon, "doppelt"), entry("fresh", soon, "aus der Datei"),
                           QJsonObject{{"text", "ohne Namen"}, {"date", double(soon.toMSecsSinceEpoch())}}}));

    // Created after the file is written, since this scheduler has to find it when it restores.
    Recording scheduler;
    // Scheduled before the deferred restore runs: this one stays, the stored one of its name does not.
    QScopedPointer<LocalNotification> fresh(scheduler.create(QStringLiteral("fresh"), QStringLiteral("neu"), soon));
    scheduler.schedule(fresh.data());
    QCOMPARE(scheduler.scheduled, QStringList{"fresh"});
    // The dropped entries do not reach schedule() at all. Of two stored entries with one name the
    // first wins, whereas in direct calls to schedule() the later one replaces the earlier.
    QTRY_COMPARE(scheduler.scheduled, (QStringList{"fresh", "keep"}));

    const QJsonArray expected{fresh->toJsonObject(), entry("keep", soon, "bleibt")};
    QCOMPARE(scheduler.notifications(), expected);
    // Rewritten at once, without the dropped entries.
    QCOMPARE(decodeFile(readStore()), expected);
}

void TestLocalNotifications::corruptOrMissingFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("present");
    // The bytes of this row are not used, as nothing is written when present is false.
    QTest::newRow("missing") << QByteArray() << false;
    // The length is given because the text contains zero bytes, at which it would otherwise end: 4
    // bytes and the 7 letters make 11.
    QTest::newRow("garbage") << QByteArray("\x00\x00\x10\x00garbage", 11) << true;
    // Unpacks without error, but the content is JSON text and not the binary form, so the failure
    // comes one step later than in the other rows.
    QTest::newRow("compressed, not binary JSON") << qCompress(QByteArray("[{\"name\":\"a\"}]")) << true;
    // Keeps the four length bytes and only the first eight of the compressed data.
    QTest::newRow("cut short") << encodeFile({entry("a", inMinutes(5), "t")}).left(12) << true;
    QTest::newRow("empty") << QByteArray("") << true;
}

void TestLocalNotifications::corruptOrMissingFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, present);
    if (present)
        writeStore(bytes);
    Recording scheduler;
    // Gives the deferred restore its turn, so the empty results below come from a restore that has
    // run.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(scheduler.scheduled, QStringList());
    QCOMPARE(scheduler.notifications(), QJsonArray());
    // The warning is about opening the file only. Damaged or empty content counts as an empty list
    // without this message.
    QCOMPARE(s_warnings.filter(QStringLiteral("Failed to open stored notifications file for reading")).size(), present ? 0 : 1);
}

void TestLocalNotifications::failedWriteKeepsOldFile()
{
    LocalNotificationsBase scheduler;
    QScopedPointer<LocalNotification> n(scheduler.create(QStringLiteral("alt"), QStringLiteral("t"), inMinutes(5)));
    scheduler.schedule(n.data());
    QVERIFY(scheduler.storeNotifications());
    const QByteArray old = readStore();

    QScopedPointer<LocalNotification> other(scheduler.create(QStringLiteral("neu"), QStringLiteral("t"), inMinutes(5)));
    // The list in memory now has two entries while the file still holds one.
    scheduler.schedule(other.data());
    {
        // The block ends the lock's lifetime, since the write after it has to succeed.
        LockedFolder locked(QFileInfo(storePath()).absolutePath());
        if (!locked.isActive())
            QSKIP("cannot keep files from being created here");
        QVERIFY(!scheduler.storeNotifications());
    }
    QCOMPARE(s_warnings.filter(QStringLiteral("Failed to open stored notifications file for writing")).size(), 1);
    // A failed write must leave the old file byte for byte, neither emptied nor half written.
    QCOMPARE(readStore(), old);
    QVERIFY(scheduler.storeNotifications());
    // The failure did not touch the list in memory either: the next write stores both entries.
    QCOMPARE(decodeFile(readStore()).size(), 2);
}

void TestLocalNotifications::fromQml()
{
    // Has to come before the component is compiled, or the import of hollin.Mobile is not found.
    Tamo::MobileComponents::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The dates lie one minute ahead because schedule() refuses those in the past. The badge is
    // set between create() and schedule(), so it has to be part of the stored entry.
    component.setData(R"(
        import QtQml 2.15
        import hollin.Mobile 1.6
        LocalNotifications {
            property string madeName
            Component.onCompleted: {
                var n = create("qml", "aus QML", new Date(Date.now() + 60000))
                n.badge = 2
                madeName = n.name
                schedule(n)
                schedule(create("weg", "x", new Date(Date.now() + 60000)))
                cancel("weg")
            }
        }
    )", QUrl(QStringLiteral("qrc:/notifications.qml")));
    // Component.onCompleted runs inside create(), so the script's results can be checked right
    // away.
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *scheduler = qobject_cast<LocalNotificationsBase *>(object.data());
    QVERIFY(scheduler);
    QCOMPARE(object->property("madeName").toString(), QStringLiteral("qml"));
    // Two were scheduled and "weg" was cancelled by its name, which leaves "qml".
    QCOMPARE(scheduler->notifications().size(), 1);
    QCOMPARE(scheduler->notifications().first().toObject().value("badge").toInt(), 2);
}

QTEST_MAIN(TestLocalNotifications)
#include "tst_localnotifications.moc"
