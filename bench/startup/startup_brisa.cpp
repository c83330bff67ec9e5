// Brisa's start-up sequence up to the first frame of the main window; prints "frame" then.
// With --signin it goes on until the login panel's view has loaded a page of the identity server
// (the page's own load signal) and prints "signin" then.
// With BENCH_T0 (CLOCK_MONOTONIC seconds at the process's start) in the environment, it prints
// "phase NAME MS" lines on standard error: milliseconds since then at the end of each step.

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "desktopintegration.h"
#include "startup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

void phase(const char *name)
{
    static const bool enabled = qEnvironmentVariableIsSet("BENCH_T0");
    if (!enabled)
        return;
    static const double base = qEnvironmentVariable("BENCH_T0").toDouble();
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "phase %s %.1f\n", name, (double(now.tv_sec) + now.tv_nsec / 1e9 - base) * 1000.0);
}

void say(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

// Reports the first page of the identity server that the login panel's view has loaded; follows
// the view's loader, which may make its view later.
class SignInWatcher : public QObject
{
    Q_OBJECT
public:
    SignInWatcher(QQmlEngine *engine, QObject *loader, const QString &host)
        : m_loader(loader)
    {
        QQmlComponent component(engine);
        component.setData(R"(
import QtQml 2.15
import QtWebEngine 1.10
Connections {
    property string host: ""
    signal shown()
    ignoreUnknownSignals: true
    function onLoadingChanged(request) {
        if (request.status === WebEngineView.LoadSucceededStatus && String(request.url).indexOf(host) === 0) {
            enabled = false
            shown()
        }
    }
}
)", QUrl(QStringLiteral("qrc:/bench/signinwatcher.qml")));
        m_connections = component.create();
        if (!m_connections) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(component.errorString()));
            return;
        }
        m_connections->setParent(this);
        m_connections->setProperty("host", host);
        connect(m_connections, SIGNAL(shown()), this, SIGNAL(shown()));
        connect(loader, SIGNAL(itemChanged()), this, SLOT(follow()));
        follow();
    }
    bool isValid() const { return m_connections; }

signals:
    void shown();

private slots:
    void follow() { m_connections->setProperty("target", m_loader->property("item")); }

private:
    QObject *m_loader;
    QObject *m_connections = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    phase("main");
    const bool untilSignIn = argc > 1 && qstrcmp(argv[1], "--signin") == 0;
    QString error;
    if (!DeploymentSettings::loadForRun(QString(), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    ZelkoApp::appInit();
    phase("appInit");
    QGuiApplication app(argc, argv);
    phase("application");
    ZelkoApp::appSetup(&app);
    phase("appSetup");
    if (!ZelkoApp::prepareFileStore(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    phase("prepareFileStore");
    ZelkoApp::registerTypes();
    phase("registerTypes");
    QQuickView view;
    // Told on the render thread the moment the frame is on screen, whatever the GUI thread does.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [untilSignIn] {
        static std::atomic_bool once {false};
        if (once.exchange(true))
            return;
        phase("frame");
        say("frame");
        if (!untilSignIn)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }, Qt::DirectConnection);

    phase("view");
    ZelkoApp::viewSetup(&view);
    phase("viewSetup");
    std::unique_ptr<SignInWatcher> watcher;
    if (untilSignIn) {
        QQuickItem *root = view.rootObject();
        QObject *panel = root ? root->findChild<QObject *>(QStringLiteral("loginPopup")) : nullptr;
        QObject *loader = panel ? panel->findChild<QObject *>(QStringLiteral("loginWebView")) : nullptr;
        if (!loader)
            return 3;
        watcher = std::make_unique<SignInWatcher>(view.engine(), loader,
                                                  ApplicationSettings::instance()->keycloakUrl().toString());
        if (!watcher->isValid())
            return 3;
        QObject::connect(watcher.get(), &SignInWatcher::shown, &app, [] {
            phase("signin");
            say("signin");
            QCoreApplication::exit(0);
        });
    }
    auto menu = new ZelkoApp::MenuBar();
    emit menu->initLater();
    return app.exec();
}

#include "startup_brisa.moc"
