// Where the main window's creation time goes: after Brisa's start-up steps up to the view's own
// set-up, compiles and creates each QML file named on the command line in one engine, in the
// given order, and prints the milliseconds of each step. A name without ":" is a file of
// qrc:/qml/ ("Toolbar"), anything else a URL. Earlier files leave their imports and types loaded,
// so each line shows what that file adds.
//   bench_startup_qml file:///tmp/controls.qml Toolbar LoginBrowserPage main

#include "deploymentsettings.h"
#include "desktopintegration.h"
#include "mobilecomponents.h"
#include "startup.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QString error;
    if (!DeploymentSettings::loadForRun(QString(), &error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    ZelkoApp::appInit();
    qInstallMessageHandler(nullptr);
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    ZelkoApp::registerTypes();
    QQuickView view;
    Tamo::MobileComponents::setupView(&view, nullptr);
    QQuickItem holder;
    for (const QString &name : app.arguments().mid(1)) {
        const QUrl url(name.contains(QLatin1Char(':')) ? name : QStringLiteral("qrc:/qml/%1.qml").arg(name));
        QElapsedTimer timer;
        timer.start();
        QQmlComponent component(view.engine(), url);
        const qint64 compiled = timer.nsecsElapsed();
        QObject *object = component.create();
        const qint64 created = timer.nsecsElapsed() - compiled;
        if (auto item = qobject_cast<QQuickItem *>(object))
            item->setParentItem(&holder);
        std::printf("%-28s compile %6.1f ms  create %6.1f ms%s\n", qPrintable(name), compiled / 1e6, created / 1e6,
                    object ? "" : "  (not created)");
    }
    return 0;
}
