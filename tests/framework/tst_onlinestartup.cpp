// The online state with the application's own start-up objects: the probe stays off until the
// system proxy's first reload, which a loaded main file switches on.

#include "deploymentsettings.h"
#include "mobilecomponents.h"
#include "networkstatus.h"
#include "platformmanager.h"
#include "platformtools/platformtools.h"
#include "startup.h"
#include "testhttpserver.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

TestHttpServer *s_server = nullptr;

} // namespace

class TstOnlineStartup : public QObject
{
    Q_OBJECT

private slots:
    void probeWaitsForTheSystemProxy()
    {
        using Tamo::MobileComponents::ApiNetworkStatus;
        Tamo::MobileComponents::NetworkStatus *status = ZelkoApp::processObjects().networkStatus;
        PlatformTools::SystemProxy *proxy = PlatformTools::SystemProxy::instance();
        QVERIFY(status && proxy);
        ApiNetworkStatus *probe = status->apiNetworkStatus();
        QCOMPARE(probe->url(), s_server->url());
        QCOMPARE(proxy->url(), s_server->url());

        QStringList events;
        connect(proxy, &PlatformTools::SystemProxy::autoreloadChanged, this, [&] { events << "autoreload"; });
        connect(proxy, &PlatformTools::SystemProxy::reloaded, this, [&] { events << "reloaded"; });
        connect(probe, &ApiNetworkStatus::busyChanged, this, [&](bool busy) {
            if (busy)
                events << "probe";
        });
        QSignalSpy finished(status, &Tamo::MobileComponents::NetworkStatus::finished);

        // Start-up made everything and reads the state, but sends nothing.
        QVERIFY(!status->isEnabled());
        status->online();
        status->update();
        QTest::qWait(400);
        QCOMPARE(s_server->count("/", "HEAD"), 0);
        QVERIFY(events.isEmpty());

        const QString file = QStringLiteral(BRISA_SOURCE_DIR "/tests/framework/onlinestart.qml");
        const QList<QObject *> expected{status, proxy, PlatformTools::Keyboard::instance(),
                                        PlatformTools::StatusBar::instance(), Tamo::PlatformManager::instance()};
        for (int round = 0; round < 2; ++round) {
            auto engine = std::make_unique<QQmlEngine>();
            QQmlComponent component(engine.get(), QUrl::fromLocalFile(file));
            std::unique_ptr<QObject> shell(component.create());
            QVERIFY2(shell, qPrintable(component.errorString()));
            const QVariantList objects = shell->property("objects").toList();
            QCOMPARE(objects.size(), expected.size());
            for (int i = 0; i < objects.size(); ++i)
                QCOMPARE(objects.at(i).value<QObject *>(), expected.at(i));

            if (round == 0) {
                // Exactly one probe, and only after the auto-reload went on and reported.
                QTRY_COMPARE(finished.count(), 1);
                // (QML handlers of a signal run before C++ connections, so "reloaded" is logged last.)
                QCOMPARE(events.value(0), QStringLiteral("autoreload"));
                QCOMPARE(events.count(QStringLiteral("probe")), 1);
                QCOMPARE(events.count(QStringLiteral("reloaded")), 1);
                QCOMPARE(s_server->count("/", "HEAD"), 1);
                QVERIFY(probe->isKnown());
                QVERIFY(status->online());
                const TestHttpServer::Request &head = s_server->requests().last();
                QVERIFY(!head.headers.contains("authorization"));
                QVERIFY(!head.headers.contains("cookie"));

                // The handler ran once: a later reload forces no further probe.
                proxy->reload();
                QTest::qWait(300);
                QCOMPARE(s_server->count("/", "HEAD"), 1);
            }
            shell.reset();
            engine.reset();
            // The engine is gone; the process objects live on.
            QCOMPARE(PlatformTools::SystemProxy::instance(), proxy);
            QCOMPARE(status->apiNetworkStatus(), probe);
            QVERIFY(probe->isKnown());
        }
        // A second engine and file switched nothing on again (auto-reload was already on).
        QCOMPARE(s_server->count("/", "HEAD"), 1);
        QCOMPARE(PlatformTools::StatusBar::instance()->theme(), PlatformTools::StatusBar::Dark);
    }
};

int main(int argc, char *argv[])
{
    ZelkoApp::appInit();
    qInstallMessageHandler(nullptr); // this test shows its log output
    QGuiApplication app(argc, argv);
    TestHttpServer server;
    if (!server.listen())
        return 3;
    server.route("/", 200, QByteArray(), QByteArray());
    s_server = &server;
    DeploymentSettings deployment = DeploymentSettings::defaults();
    deployment.ssoHost = server.url();
    DeploymentSettings::setCurrent(deployment);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    TstOnlineStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_onlinestartup.moc"
