// The remote update configuration against a loopback update server: the values read, the popup
// rule, failures that keep the values, the user agent and the bearer token on redirects.

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "platformmanager.h"
#include "remotesettings.h"
#include "remotesettingsrequest.h"
#include "requesthooks.h"
#include "testhttpserver.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ZelkoApp::RemoteSettings;
using ZelkoApp::RemoteSettingsRequest;

namespace {

// Drives RemoteSettings against two HTTP servers on this machine and checks what it reads, signals
// and sends. A test gives m_server an answer for this path, lets fetch() run one reload to its
// end, then compares the values, the signal counts and the requests the server recorded. The
// servers, the network manager and the application settings are shared, while a test builds its
// own RemoteSettings and so starts without values. initTestCase() has to point the deployment at
// m_server before a request is made, because the update host is taken from there.
const QByteArray filePath("/software/brisa/update_config_macos.json");

// Stands in for the login's handler: every request it sees carries a bearer token.
class BearerHandler : public SimpleNet::GlobalRequestHandler
{
public:
    // Constructing the handler is what installs it, so a test only has to keep the object alive
    // while its requests should carry the token.
    BearerHandler() { setInstance(this); }
    // The token ends up in the request as "Authorization: Bearer secret-token", the exact header
    // that redirects() looks for on both servers.
    void initRequest(SimpleNet::Request *request) override { request->addBearerAuth(QStringLiteral("secret-token")); }
};

} // namespace

// Covers the rows of good and bad answers first, then repeated, refused, stalled and redirected
// fetches. Tests that fetch set their own route for the file, so none relies on an answer left by
// another.
class TstRemoteSettings : public QObject
{
    Q_OBJECT

private:
    TestHttpServer m_server;
    TestHttpServer m_otherServer; // another origin: same host, other port
    QNetworkAccessManager m_network;
    // A pointer, because the object must be created after initTestCase() has replaced the current
    // deployment; a plain member would exist before that.
    std::unique_ptr<ApplicationSettings> m_settings;
    // Build number of the running program, read once. The rows add offsets to it, so "newer" and
    // "older" hold whatever the real number is.
    int m_build = 0;

    // Fetches once and waits for the end of the fetch.
    bool fetch(RemoteSettings &remote)
    {
        // The spy must exist before reload(), or the change to busy would be missed and the count
        // below would wait for a signal that has already gone.
        QSignalSpy busy(&remote, &RemoteSettings::busyChanged);
        if (!remote.reload())
            return false;
        // reload() must report busy by the time it returns; a fetch that is not under way by then
        // counts as failed.
        if (!remote.busy())
            return false;
        // One signal marks the start and a second the end. If both have come there is nothing to
        // wait for, otherwise the next one gets up to 30 seconds. A true result says only that the
        // fetch ended: an answer of 404 passes here too.
        return busy.count() >= 2 || busy.wait(30000) ? !remote.busy() : false;
    }

private slots:
    void initTestCase()
    {
        // Both servers listen first, since the update host set below is m_server's own address.
        QVERIFY(m_server.listen());
        QVERIFY(m_otherServer.listen());
        Tamo::PlatformManager::ensureInstance();
        DeploymentSettings deployment = DeploymentSettings::defaults();
        deployment.updateHost = m_server.url();
        DeploymentSettings::setCurrent(deployment);
        m_settings = std::make_unique<ApplicationSettings>();
        // Needs the instance ensured above; fetchAndRule() builds its file versions from this
        // number.
        m_build = Tamo::PlatformManager::instance()->buildNumber();
        // An empty user agent would make the header comparison in fetchAndRule() pass even for a
        // request without that header.
        QVERIFY(!m_settings->useragent().isEmpty());
    }

    void init()
    {
        // Runs before each test and each data row, so the request counts start from zero;
        // fetchAndRule() expects exactly one GET per row.
        m_server.clearRequests();
        m_otherServer.clearRequests();
    }

    void fetchAndRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // %1: the running build number plus the row's offset
        // Added to the running build to get the version in the file: with build 500 and offset 1
        // the body says 501.
        QTest::addColumn<int>("versionOffset");
        QTest::addColumn<bool>("changed"); // updateInfoChanged emitted
        // -1 is what version() gives before a good fetch, so the marker for "same as the file" has
        // to be another number.
        QTest::addColumn<int>("version");  // -2: the running build plus the offset
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("title");

        const QByteArray info = "{\"infoUpdate\":true,\"version\":%1,\"updateTitle\":\"Neue Version\","
                                "\"updateText\":\"Bitte <a href=\\\"https://x.test\\\">laden</a>.\"}";
        // These three rows fix the popup rule: with the info flag set, only a version above the
        // running build makes the popup due, so offsets 0 and -1 give false.
        QTest::newRow("info, same build") << 200 << info << 0 << true << -2 << false << false << QStringLiteral("Neue Version");
        QTest::newRow("info, newer build") << 200 << info << 1 << true << -2 << false << true << QStringLiteral("Neue Version");
        QTest::newRow("info, older build") << 200 << info << -1 << true << -2 << false << false << QStringLiteral("Neue Version");
        QTest::newRow("forced, newer build") << 200 << QByteArray("{\"forceUpdate\":true,\"version\":%1}") << 5 << true << -2
                                             << true << true << QString();
        // Even a forced update shows no popup when the running build already has the file's
        // version; forceUpdate() itself still reads true.
        QTest::newRow("forced, same build") << 200 << QByteArray("{\"forceUpdate\":true,\"version\":%1}") << 0 << true << -2
                                            << true << false << QString();
        // A version in quotes is not taken as a number. It reads as 0, so no popup is due although
        // the text names a build 100 ahead, and the changed object is still signalled.
        QTest::newRow("version as text") << 200 << QByteArray("{\"infoUpdate\":true,\"version\":\"%1\"}") << 100 << true << 0
                                         << false << false << QString();
        // With build 500 the file says 600.5. It is neither rounded nor cut to 600 but reads as 0,
        // which is not newer than the running build.
        QTest::newRow("version with a fraction") << 200 << QByteArray("{\"infoUpdate\":true,\"version\":%1.5}") << 100 << true
                                                 << 0 << false << false << QString();
        // The version is 100 ahead, so only the missing non-debug flags keep the popup away.
        QTest::newRow("debug flags only") << 200
                                          << QByteArray("{\"forceUpdateDebug\":true,\"infoUpdateDebug\":true,\"version\":%1}")
                                          << 100 << true << -2 << false << false << QString();
        // Flags count only as JSON booleans: the text "true" and the number 1 both read as false.
        QTest::newRow("flags of another type") << 200 << QByteArray("{\"forceUpdate\":\"true\",\"infoUpdate\":1,\"version\":%1}")
                                               << 100 << true << -2 << false << false << QString();
        // The body would make a popup due if it were read, so this row shows that the status alone
        // discards it.
        QTest::newRow("404") << 404 << QByteArray("{\"infoUpdate\":true,\"version\":%1}") << 100 << false << -1 << false << false
                             << QString();
        QTest::newRow("500") << 500 << QByteArray("") << 0 << false << -1 << false << false << QString();
        // An empty object equals the state before the fetch, hence no signal and a version that
        // stays -1.
        QTest::newRow("empty object") << 200 << QByteArray("{}") << 0 << false << -1 << false << false << QString();
        QTest::newRow("empty body") << 200 << QByteArray("") << 0 << false << -1 << false << false << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>%1</html>") << 0 << false << -1 << false << false << QString();
        // The object inside the array would force an update, but the top level has to be an
        // object.
        QTest::newRow("array") << 200 << QByteArray("[{\"forceUpdate\":true,\"version\":%1}]") << 100 << false << -1 << false
                               << false << QString();
    }

    void fetchAndRule()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, versionOffset);
        QFETCH(bool, changed);
        QFETCH(int, version);
        QFETCH(bool, force);
        QFETCH(bool, popup);
        QFETCH(QString, title);
        const int fileVersion = m_build + versionOffset;
        // The replacement works on this row's own copy of the body; rows without the %1 marker
        // pass through as they are.
        m_server.route(filePath, status, body.replace("%1", QByteArray::number(fileVersion)));

        RemoteSettings remote;
        remote.setNetwork(&m_network);
        QSignalSpy info(&remote, &RemoteSettings::updateInfoChanged);
        QSignalSpy data(&remote, &RemoteSettings::dataChanged);
        QVERIFY(fetch(remote));

        // One changed file gives one signal of each kind, not one for each value that differs.
        QCOMPARE(info.count(), changed ? 1 : 0);
        QCOMPARE(data.count(), changed ? 1 : 0);
        // -2 is swapped for the number written into the file; other expectations are compared as
        // they stand.
        QCOMPARE(remote.version(), version == -2 ? fileVersion : version);
        QCOMPARE(remote.forceUpdate(), force);
        QCOMPARE(remote.updateTitle(), title);
        QCOMPARE(remote.updatePopupDue(m_build, false), popup);
        QVERIFY(!remote.updatePopupDue(m_build, true)); // never in debug builds
        if (!changed)
            QCOMPARE(remote.data(), QJsonObject());

        // Checked before constLast(), which needs a list that is not empty.
        QCOMPARE(m_server.count(filePath, "GET"), 1);
        const TestHttpServer::Request &seen = m_server.requests().constLast();
        QCOMPARE(QString::fromUtf8(seen.headers.value("user-agent")), m_settings->useragent());
        QVERIFY(!seen.headers.contains("cookie"));
    }

    void valuesExposed()
    {
        m_server.route(filePath, 200,
                       "{\"updateTitle\":\"T\",\"updateText\":\"<b>x</b>\",\"forceUpdate\":false,\"forceUpdateDebug\":true,"
                       "\"infoUpdate\":true,\"infoUpdateDebug\":true,\"version\":42,\"extra\":[1]}");
        RemoteSettings remote;
        // The value before the first fetch; the failure rows and the stalled fetch compare against
        // the same -1.
        QCOMPARE(remote.version(), -1);
        remote.setNetwork(&m_network);
        QVERIFY(fetch(remote));
        QCOMPARE(remote.updateTitle(), QStringLiteral("T"));
        QCOMPARE(remote.updateText(), QStringLiteral("<b>x</b>"));
        QVERIFY(!remote.forceUpdate());
        QVERIFY(remote.forceUpdateDebug());
        QVERIFY(remote.infoUpdate());
        QVERIFY(remote.infoUpdateDebug());
        QCOMPARE(remote.version(), 42);
        // A key without an accessor of its own stays reachable through data().
        QCOMPARE(remote.data().value(QStringLiteral("extra")).toArray(), QJsonArray{1});
        // The same properties as QML reads them.
        QCOMPARE(remote.property("updateTitle").toString(), QStringLiteral("T"));
        QCOMPARE(remote.property("version").toInt(), 42);
    }

    // The same file twice changes nothing the second time; a changed file and a failure after a
    // good fetch behave as the file's values say, the failure keeping them.
    void refetch()
    {
        const QByteArray first = "{\"infoUpdate\":true,\"version\":7}";
        m_server.route(filePath, 200, first);
        RemoteSettings remote;
        remote.setNetwork(&m_network);
        QSignalSpy info(&remote, &RemoteSettings::updateInfoChanged);
        QSignalSpy data(&remote, &RemoteSettings::dataChanged);
        QVERIFY(fetch(remote));
        QVERIFY(fetch(remote));
        // The second fetch did reach the server, as the total of four requests at the end shows,
        // but equal content is not signalled again.
        QCOMPARE(info.count(), 1);
        QCOMPARE(data.count(), 1);

        m_server.route(filePath, 404, "");
        QVERIFY(fetch(remote));
        QCOMPARE(info.count(), 1);
        // The values of the first file outlive the 404: the version stays 7 and the info flag
        // stays set.
        QCOMPARE(remote.version(), 7);
        QVERIFY(remote.infoUpdate());

        m_server.route(filePath, 200, "{\"forceUpdate\":true,\"version\":8}");
        QVERIFY(fetch(remote));
        QCOMPARE(info.count(), 2);
        QVERIFY(remote.forceUpdate());
        // The new file leaves infoUpdate out, and the flag falls back to false: a good fetch
        // replaces the old values and does not merge into them.
        QVERIFY(!remote.infoUpdate());
        QCOMPARE(remote.version(), 8);
        QCOMPARE(m_server.count(filePath), 4);
    }

    void refusedReloads()
    {
        RemoteSettings remote;
        QVERIFY(!remote.reload()); // no network access manager
        // The expected message has to be announced before the call that logs it, and the test
        // fails if it does not come.
        QTest::ignoreMessage(QtCriticalMsg, "Invalid Network for RemoteSettings!");
        remote.setNetwork(nullptr);
        QVERIFY(!remote.network());

        // A stalled answer keeps the first fetch running; a second one is refused.
        m_server.route(filePath, [](const TestHttpServer::Request &, QTcpSocket *) {});
        remote.setNetwork(&m_network);
        QSignalSpy busy(&remote, &RemoteSettings::busyChanged);
        // The fetch runs asynchronously, so reload() returns while the server has not answered;
        // the route above never will.
        QVERIFY(remote.reload());
        QVERIFY(remote.busy());
        QCOMPARE(busy.count(), 1);
        QVERIFY(!remote.reload());
        // Waits until the first request has arrived, which also shows that the refused reload had
        // added none.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.count(filePath), 1, 30000);

        // Setting autoreload starts a fetch once.
        RemoteSettings automatic;
        automatic.setNetwork(&m_network);
        QSignalSpy autoreload(&automatic, &RemoteSettings::autoreloadChanged);
        automatic.setAutoreload(true);
        // Setting the same value again gives no second signal, as the count of 1 below checks.
        automatic.setAutoreload(true);
        QCOMPARE(autoreload.count(), 1);
        QVERIFY(automatic.busy());
    }

    void requestSetup()
    {
        // The cast selects the constructor that takes only an object. This one reports the macOS
        // platform, while the one with a network manager used further down reports none.
        RemoteSettingsRequest request(static_cast<QObject *>(nullptr));
        QCOMPARE(request.platform(), int(RemoteSettingsRequest::MacOS));
        QCOMPARE(request.url(), m_server.url(QString::fromLatin1(filePath)));
        QCOMPARE(request.name(), QStringLiteral("RemoteSettings"));
        QVERIFY(request.responseRequired());
        QVERIFY(!request.cookies());
        QCOMPARE(request.redirects(), QNetworkRequest::NoLessSafeRedirectPolicy);

        // Other platforms have no file: nothing is sent.
        RemoteSettingsRequest other(&m_network, nullptr);
        QCOMPARE(other.platform(), int(RemoteSettingsRequest::NoPlatform));
        QCOMPARE(other.platformUrl(), QString());
        // The 0 is NoPlatform as a number; request() then returns false and the platform's address
        // is empty.
        QTest::ignoreMessage(QtInfoMsg, "RemoteSettings not implemented for 0");
        QVERIFY(!other.request());
    }

    // With a bearer token on the request, a redirect to another origin is not followed and the
    // token never reaches it; a redirect on the same origin still works. Without credentials a
    // redirect to another origin is followed.
    void redirects_data()
    {
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<bool>("otherOrigin");
        // Tells whether the version 99 behind the redirect arrives. Only a bearer token together
        // with another origin stops it.
        QTest::addColumn<bool>("fetched");
        QTest::newRow("bearer, other origin") << true << true << false;
        QTest::newRow("bearer, same origin") << true << false << true;
        QTest::newRow("no credentials, other origin") << false << true << true;
    }

    // An answer that stops in the middle of its body ends the fetch by the transfer time-out;
    // the values stay and the next fetch can start.
    void stalledAnswerEndsTheFetch()
    {
        m_server.route(filePath, [](const TestHttpServer::Request &, QTcpSocket *socket) {
            // The chunk length e is hexadecimal for 14, the exact size of the text {"infoUpdate":
            // that follows. The chunk is therefore complete, but the closing chunk of length zero
            // never comes and the reply stays open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "e\r\n{\"infoUpdate\":\r\n");
        });
        RemoteSettings remote;
        remote.setNetwork(&m_network);
        QSignalSpy busy(&remote, &RemoteSettings::busyChanged);
        QVERIFY(remote.reload());
        // The request is a child of the settings object and is looked up after reload(), while it
        // is running.
        auto *request = remote.findChild<RemoteSettingsRequest *>();
        QVERIFY(request);
        QCOMPARE(request->transferTimeout(), SimpleNet::Request::DefaultTransferTimeout);
        // Shortened on the running request, after the default was checked, so the test does not
        // have to sit out the full time.
        request->setTransferTimeout(300);
        QTRY_VERIFY_WITH_TIMEOUT(!remote.busy(), 30000);
        // The half object received so far is thrown away, so the version is still the one from
        // before the fetch.
        QCOMPARE(remote.version(), -1);

        // busy() is false again, so reload() accepts a new fetch, and the replaced route now gives
        // a whole file.
        m_server.route(filePath, 200, "{\"infoUpdate\":true,\"version\":7}");
        QVERIFY(fetch(remote));
        QCOMPARE(remote.version(), 7);
    }

    void redirects()
    {
        QFETCH(bool, bearer);
        QFETCH(bool, otherOrigin);
        QFETCH(bool, fetched);
        const QByteArray moved = "/moved/update.json";
        const QUrl target = (otherOrigin ? m_otherServer : m_server).url(QString::fromLatin1(moved));
        // The location is a full address with host and port, so the same path can lead to either
        // server.
        m_server.route(filePath, 302, "", "text/plain", {{"Location", target.toEncoded()}});
        const QByteArray file = "{\"infoUpdate\":true,\"version\":99}";
        // Both servers hold the same file, so the version shows only that the redirect was
        // followed; the recorded requests show where it went.
        m_server.route(moved, 200, file);
        m_otherServer.route(moved, 200, file);

        // Declared outside the condition so that the handler lives until the fetch, redirect
        // included, is over.
        std::unique_ptr<BearerHandler> handler;
        if (bearer)
            handler = std::make_unique<BearerHandler>();
        RemoteSettings remote;
        remote.setNetwork(&m_network);
        QVERIFY(fetch(remote));
        handler.reset();

        QCOMPARE(remote.version(), fetched ? 99 : -1);
        // The first request must carry the token, otherwise its absence on the other server would
        // prove nothing.
        if (bearer)
            QCOMPARE(m_server.requests().constFirst().headers.value("authorization"), QByteArray("Bearer secret-token"));
        for (const TestHttpServer::Request &seen : m_otherServer.requests())
            QVERIFY2(!seen.headers.contains("authorization"), "the token reached another origin");
        // Not even a request without the token may arrive there, because the redirect is not
        // followed at all.
        if (bearer && otherOrigin)
            QCOMPARE(m_otherServer.requests().size(), 0);
    }
};

// The tests need an event loop for sockets and timers but no windows, so the program runs on a
// core application.
QTEST_GUILESS_MAIN(TstRemoteSettings)
#include "tst_remotesettings.moc"
