// Brisa's start-up sequence up to the first frame of the main window; prints "frame" then.

#include "deploymentsettings.h"
#include "desktopintegration.h"
#include "startup.h"

#include <QGuiApplication>
#include <QQuickView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QString error;
    if (!DeploymentSettings::loadForRun(QString(), &error))
        return 2;
    ZelkoApp::appInit();
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    QQuickView view;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        std::puts("frame");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    ZelkoApp::viewSetup(&view);
    auto menu = new ZelkoApp::MenuBar();
    emit menu->initLater();
    return app.exec();
}
