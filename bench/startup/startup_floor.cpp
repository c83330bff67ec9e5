// The least program that shows a Qt Quick window with the web engine initialised, as large as
// Brisa's window at its start; prints "frame"
// at its first frame. With BENCH_T0 in the environment it prints "phase NAME MS" lines on standard
// error, as the Brisa program does.

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QtWebEngine/qtwebengineglobal.h>

#include <atomic>
#include <cstdio>
#include <ctime>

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

} // namespace

int main(int argc, char *argv[])
{
    phase("main");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    phase("application");
    QQuickView view;
    // Told on the render thread the moment the frame is on screen.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        static std::atomic_bool once {false};
        if (once.exchange(true))
            return;
        phase("frame");
        std::puts("frame");
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/floor.qml")));
    // At Brisa's initial size: its window starts at the screen's work area, maximised.
    if (QScreen *screen = view.screen())
        view.setGeometry(screen->availableGeometry());
    view.showMaximized();
    phase("viewSetup");
    return app.exec();
}
