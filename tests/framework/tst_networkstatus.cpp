// The online state over a stand-in for the system's network view and a probe against a loopback
// server that counts HEAD requests.

#include "networkstatus.h"
#include "networkstatussource.h"
#include "testhttpserver.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using Tamo::MobileComponents::ApiNetworkStatus;
using Tamo::MobileComponents::NetworkStatus;
using Tamo::MobileComponents::NetworkStatusSource;

namespace {

// The tests drive an online state whose two inputs they control: a source with hand-set fields and
// a loopback server whose status code becomes the probe's verdict. A fixture joins both to a
// status object and records its signals, so a test changes the source or calls the status, then
// checks the value, the signals and the number of HEAD requests. The expected precedence is an
// override set by change() first, then the last verdict, then the system's value. Nothing is
// probed until enable() has been called and a check is forced, either directly or by a signal from
// the source.
class FakeSource : public NetworkStatusSource
{
public:
    FakeSource()
        : NetworkStatusSource(NoManager{}, nullptr)
    {
    }
    bool isOnline() const override { return online; }
    QNetworkConfiguration::BearerType bearerType() const override { return bearer; }
    QString name() const override { return configName; }
    QString identifier() const override { return configId; }

    // Writing to these fields emits nothing. A test that wants the status to react must emit the
    // source's signal itself or call update(); online() needs neither, because it asks the source
    // again.
    bool online = true;
    QNetworkConfiguration::BearerType bearer = QNetworkConfiguration::BearerUnknown;
    QString configName = QStringLiteral("eth0");
    QString configId = QStringLiteral("1");
};

class CountingStatus : public NetworkStatus
{
public:
    using NetworkStatus::NetworkStatus;
    // Counts the calls that may emit and then runs the real update, so behaviour is unchanged. A
    // call made from the base constructor would not reach this override, so the count covers the
    // time after construction.
    void updateStatus(bool emitChanges) override
    {
        if (emitChanges)
            ++updates;
        NetworkStatus::updateStatus(emitChanges);
    }
    int updates = 0;
};

// Member order matters. The source must exist before the status that takes it, and the spies need
// a finished status. Destruction runs in reverse, so the server outlives the status that sends
// requests to it. The source pointer is kept so that tests can change its fields.
struct Fixture
{
    TestHttpServer server;
    FakeSource *source = new FakeSource();
    CountingStatus status{source, nullptr};
    QSignalSpy onlineChanged{&status, &NetworkStatus::onlineChanged};
    QSignalSpy finished{&status, &NetworkStatus::finished};

    // The route is in place before the status learns the URL, so a probe finds its answer ready.
    // Tests that need a failing verdict pass 500 instead of the default 200.
    explicit Fixture(int answer = 200)
    {
        server.listen();
        server.route("/", answer, QByteArray(), QByteArray());
        status.apiNetworkStatus()->setUrl(server.url(QStringLiteral("/")));
    }
    int heads() const { return server.count("/", "HEAD"); }
    // The first verdict, as the application gets it: enable, then a forced check.
    bool firstVerdict()
    {
        status.enable();
        status.forceCheck();
        // Waits for a count of exactly one, so it suits a fresh fixture: had a check already
        // finished, it would return at once without waiting for the new one. After five seconds
        // without a verdict it returns false.
        return QTest::qWaitFor([this] { return finished.count() == 1; }, 5000);
    }
    // Turns the recorded signals into a list of values, so a test can compare their order and
    // content as well as their number.
    QList<bool> emitted() const
    {
        QList<bool> values;
        for (const QList<QVariant> &args : onlineChanged)
            values << args.value(0).toBool();
        return values;
    }
};

} // namespace

class TstNetworkStatus : public QObject
{
    Q_OBJECT

private slots:
    void beforeAnyVerdictTheSystemAnswers_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("system online") << true;
        QTest::newRow("system offline") << false;
    }

    void beforeAnyVerdictTheSystemAnswers()
    {
        QFETCH(bool, system);
        Fixture f;
        f.source->online = system;
        QCOMPARE(f.status.online(), system);
        QVERIFY(!f.status.busy());
        QVERIFY(!f.status.isEnabled());
        // Read afresh at every evaluation.
        f.source->online = !system;
        // Reading through the property system takes the path a QML binding would take, not the
        // direct C++ call used above.
        QCOMPARE(f.status.property("online").toBool(), !system);
        // Enabled, passive reads still start no probe; only a forced check does.
        f.status.enable();
        QVERIFY(f.status.isEnabled());
        QCOMPARE(f.status.check(), !system);
        QCOMPARE(f.status.update(), !system);
        // Gives a wrongly started probe time to reach the server; without the wait, a count of
        // zero would prove nothing.
        QTest::qWait(300);
        QCOMPARE(f.heads(), 0);
        QVERIFY(!f.status.apiNetworkStatus()->isKnown());
    }

    // In the first two rows the system and the server disagree, so the result shows which one
    // wins. In the third the value is true before and after the probe, yet one onlineChanged(true)
    // is still expected: the first verdict is announced even when it changes nothing.
    void theVerdictDecides_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("system online, server fails") << true << 500 << false;
        QTest::newRow("system offline, server answers") << false << 200 << true;
        QTest::newRow("system online, server answers") << true << 200 << true;
    }

    void theVerdictDecides()
    {
        QFETCH(bool, system);
        QFETCH(int, answer);
        QFETCH(bool, expected);
        Fixture f(answer);
        f.source->online = system;
        // Attached before the check starts, so it catches both edges: busy going on and going off
        // make the two signals expected below.
        QSignalSpy busy(&f.status, &NetworkStatus::busyChanged);
        f.status.enable();
        QCOMPARE(f.status.forceCheck(), system); // the verdict before the new probe: none yet
        QVERIFY(f.status.busy());
        QTRY_COMPARE(f.finished.count(), 1);
        QVERIFY(!f.status.busy());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(f.status.online(), expected);
        // The first verdict is announced once, with the new state.
        QCOMPARE(f.emitted(), QList<bool>{expected});
        // Within the cool-down reads start nothing, whatever the system says.
        f.source->online = !expected;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.status.online(), expected);
        QTest::qWait(200);
        QCOMPARE(f.heads(), 1);
    }

    // The calls are script text because undefined has to arrive the way JavaScript passes it. In
    // the last row change(true) sets the override and change(1) removes it: a number is not read
    // as true, so the offline system value returns.
    void change_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("online");
        QTest::newRow("true over offline") << false << "s.change(true)" << true;
        QTest::newRow("false over online") << true << "s.change(false)" << false;
        QTest::newRow("undefined, system online") << true << "s.change(true); s.change(undefined)" << true;
        QTest::newRow("undefined, system offline") << false << "s.change(true); s.change(undefined)" << false;
        QTest::newRow("a number clears too") << false << "s.change(true); s.change(1)" << false;
    }

    void change()
    {
        QFETCH(bool, system);
        QFETCH(QString, call);
        QFETCH(bool, online);
        Fixture f;
        f.source->online = system;
        // An object without a parent that is wrapped by newQObject() would otherwise belong to the
        // script engine, which could then delete a member of the fixture.
        QQmlEngine::setObjectOwnership(&f.status, QQmlEngine::CppOwnership);
        QJSEngine js;
        js.globalObject().setProperty(QStringLiteral("s"), js.newQObject(&f.status));
        const QJSValue result = js.evaluate(call);
        // evaluate() returns a script error as a value. Without this check a mistake in the call
        // would show up as a wrong online state.
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(f.status.online(), online);
        QVERIFY(!f.onlineChanged.isEmpty());
        QCOMPARE(f.onlineChanged.last().value(0).toBool(), online);
    }

    // The source stays online throughout while the server answers 500. Clearing the override
    // therefore has to give false: the status falls back to the verdict, not to the system's
    // value. An invalid QVariant clears it, as undefined does from script.
    void overrideBeatsTheVerdict()
    {
        Fixture f(500);
        QVERIFY(f.firstVerdict());
        QVERIFY(!f.status.online());
        f.status.change(true);
        QVERIFY(f.status.online());
        f.status.change(QVariant());
        QVERIFY(!f.status.online());
        QCOMPARE(f.emitted(), (QList<bool>{false, true, false}));
    }

    // Forced offline makes online(), check() and forceCheck() return false and stops the probe
    // even though the status is enabled. The switch is announced by forceOfflineChanged alone;
    // onlineChanged stays silent in both directions. No verdict was ever obtained, so switching
    // back gives the source's value, true.
    void forceOffline()
    {
        Fixture f;
        QSignalSpy toggled(&f.status, &NetworkStatus::forceOfflineChanged);
        f.status.enable();
        f.status.toggleForceOffline();
        QVERIFY(f.status.forceOffline());
        QCOMPARE(toggled.count(), 1);
        QVERIFY(!f.status.online());
        QVERIFY(!f.status.check());
        QVERIFY(!f.status.forceCheck());
        QTest::qWait(300);
        QCOMPARE(f.heads(), 0);
        QVERIFY(f.onlineChanged.isEmpty());
        f.status.toggleForceOffline();
        QCOMPARE(toggled.count(), 2);
        QVERIFY(f.onlineChanged.isEmpty());
        QVERIFY(f.status.online());
    }

    // update() announces a value when it differs from the previous one. Going offline gives one
    // signal, repeating the call gives none, and going online again gives the second.
    void updateAnnouncesAChange()
    {
        Fixture f;
        f.source->online = false;
        QCOMPARE(f.status.update(), false);
        QCOMPARE(f.emitted(), QList<bool>{false});
        QCOMPARE(f.status.update(), false);
        QCOMPARE(f.onlineChanged.count(), 1);
        f.source->online = true;
        QCOMPARE(f.status.update(), true);
        QCOMPARE(f.emitted(), (QList<bool>{false, true}));
    }

    void systemGoesOffline()
    {
        Fixture f;
        QVERIFY(f.firstVerdict());
        QVERIFY(f.status.online());
        // Drops the announcement of the first verdict, so the list checked below holds just what
        // the system's change caused.
        f.onlineChanged.clear();
        f.source->online = false;
        emit f.source->onlineStateChanged(false);
        // At once, with the system's value; a forced probe runs and the last verdict still stands.
        QCOMPARE(f.emitted(), QList<bool>{false});
        QVERIFY(f.status.busy());
        QVERIFY(f.status.online());
        QTRY_COMPARE(f.finished.count(), 2);
        QCOMPARE(f.heads(), 2);
    }

    // The three signals come 50 ms apart and the count is still zero after the last wait, so the
    // reaction is delayed and the burst is merged. That zero also shows that the first verdict did
    // not go through updateStatus(true).
    void burstOfChangesGivesOneReevaluation()
    {
        Fixture f;
        QVERIFY(f.firstVerdict());
        QSignalSpy type(&f.status, &NetworkStatus::typeChanged);
        QSignalSpy name(&f.status, &NetworkStatus::nameChanged);
        QSignalSpy mobile(&f.status, &NetworkStatus::mobileChanged);
        f.source->bearer = QNetworkConfiguration::BearerWLAN;
        f.source->configName = QStringLiteral("wlan0");
        for (int i = 0; i < 3; ++i) {
            emit f.source->configurationsChanged();
            QTest::qWait(50);
        }
        QCOMPARE(f.status.updates, 0);
        QTRY_COMPARE(f.status.updates, 1);
        QTRY_COMPARE(f.finished.count(), 2);
        // Leaves time for a second, late update to show itself before the counts are checked
        // again.
        QTest::qWait(400);
        QCOMPARE(f.status.updates, 1);
        QCOMPARE(f.heads(), 2); // the first verdict and one forced check
        QCOMPARE(type.count(), 1);
        QCOMPARE(type.first().value(0).value<NetworkStatus::Type>(), NetworkStatus::WLAN);
        QCOMPARE(name.count(), 1);
        // The bearer went from unknown to WLAN. Neither counts as mobile, so there is no change to
        // signal.
        QCOMPARE(mobile.count(), 0);
        QCOMPARE(f.status.apiNetworkStatus()->timeout(), 5);
    }

    // Three separate results hang on the bearer. The timeout is 5 for Ethernet and WLAN and 30 for
    // the other rows, including unknown and out-of-range values. Mobile is true for 2G, 3G and 4G;
    // CDMA2000, HSPA and LTE become Unknown and are not mobile, though they get the longer
    // timeout.
    void bearerTypes_data()
    {
        QTest::addColumn<int>("bearer");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<int>("timeout");
        using C = QNetworkConfiguration;
        using S = NetworkStatus;
        QTest::newRow("Ethernet") << int(C::BearerEthernet) << int(S::Ethernet) << false << 5;
        QTest::newRow("WLAN") << int(C::BearerWLAN) << int(S::WLAN) << false << 5;
        QTest::newRow("2G") << int(C::Bearer2G) << int(S::Mobile2G) << true << 30;
        QTest::newRow("CDMA2000") << int(C::BearerCDMA2000) << int(S::Unknown) << false << 30;
        QTest::newRow("HSPA") << int(C::BearerHSPA) << int(S::Unknown) << false << 30;
        QTest::newRow("Bluetooth") << int(C::BearerBluetooth) << int(S::Bluetooth) << false << 30;
        QTest::newRow("LTE") << int(C::BearerLTE) << int(S::Unknown) << false << 30;
        QTest::newRow("3G") << int(C::Bearer3G) << int(S::Mobile3G) << true << 30;
        QTest::newRow("4G") << int(C::Bearer4G) << int(S::Mobile4G) << true << 30;
        QTest::newRow("unknown") << int(C::BearerUnknown) << int(S::Unknown) << false << 30;
        QTest::newRow("out of range") << 99 << int(S::Unknown) << false << 30;
    }

    void bearerTypes()
    {
        QFETCH(int, bearer);
        QFETCH(int, type);
        QFETCH(bool, mobile);
        QFETCH(int, timeout);
        auto source = new FakeSource();
        // Set before the status is built, so the values checked below come from its constructor
        // and need no update or signal.
        source->bearer = QNetworkConfiguration::BearerType(bearer);
        NetworkStatus status(source, nullptr);
        QCOMPARE(int(status.type()), type);
        QCOMPARE(status.mobile(), mobile);
        QCOMPARE(status.apiNetworkStatus()->timeout(), timeout);
    }

    // The destructor has to clear the static pointer, or instance() would keep returning a deleted
    // object.
    void instancePointer()
    {
        auto first = std::make_unique<NetworkStatus>(new FakeSource(), nullptr);
        QCOMPARE(NetworkStatus::instance(), first.get());
        first.reset();
        QCOMPARE(NetworkStatus::instance(), nullptr);
    }

    void systemManagerByDefault()
    {
        // Without a source of its own it reads Qt's network configuration manager.
        NetworkStatus status;
        QVERIFY(status.source());
        QVERIFY(!status.isEnabled());
    }
};

QTEST_GUILESS_MAIN(TstNetworkStatus)
#include "tst_networkstatus.moc"
