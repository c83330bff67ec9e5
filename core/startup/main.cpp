#include "deploymentsettings.h"
#include "desktopintegration.h"
#include "startup.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickView>

#include <openssl/crypto.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    // OpenSSL's own exit handler would free per-thread state that Qt's network and pool threads
    // may still be releasing as the process ends; the process's end frees it instead.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // A malformed deployment file stops the run before anything else starts.
    QString error;
    if (!DeploymentSettings::loadForRun(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2),
                                        &error)) {
        std::fprintf(stderr, "brisa: %s\n", qUtf8Printable(error));
        return 2;
    }

    ZelkoApp::appInit();
    QGuiApplication app(argc, argv);
    ZelkoApp::appSetup(&app);
    if (!ZelkoApp::prepareFileStore(&error)) {
        std::fprintf(stderr, "brisa: %s\n", qUtf8Printable(error));
        return 2;
    }
    ZelkoApp::registerTypes();
    int result = 0;
    {
        QQuickView view;
        ZelkoApp::viewSetup(&view);
        // Closing the window ends the run, even when Qt still counts a hidden helper window of its
        // own (seen: an unmapped main window with the event loop running on).
        QObject::connect(&view, &QWindow::visibleChanged, &app, [](bool visible) {
            if (!visible)
                QCoreApplication::quit();
        });
        auto menu = new ZelkoApp::MenuBar();
        emit menu->initLater();
        result = app.exec();
    }
    return result;
}
