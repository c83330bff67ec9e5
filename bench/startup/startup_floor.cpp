// The least program that shows a Qt Quick window with the web engine initialised; prints "frame"
// at its first frame.

#include <QGuiApplication>
#include <QQuickView>
#include <QtWebEngine/qtwebengineglobal.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    QQuickView view;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        std::puts("frame");
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }, Qt::QueuedConnection);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/floor.qml")));
    view.showMaximized();
    return app.exec();
}
