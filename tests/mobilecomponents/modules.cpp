/*
 * Registers the QML modules the tests import and gives the tests small helpers to build an object
 * from inline QML, find an item by object name and click it. registerAll() has to run before
 * create() is handed QML that imports those modules. An item found with item() can go straight to
 * click(), which needs it to be in a window.
 */
#include "modules.h"

#include "applicationsettings.h"
#include "deploymentsettings.h"
#include "mobilecomponents.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace MobileModules {

void registerAll()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    DeploymentSettings::setCurrent(DeploymentSettings::defaults());
    Tamo::MobileComponents::registerTypes();
    static ApplicationSettings *settings = new ApplicationSettings();
    qmlRegisterSingletonType<ApplicationSettings>("hollin.Mobile.ApplicationSettings", 1, 0, "ApplicationSettings",
                                                  [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                      // The singleton is a process-wide static, so no
                                                      // engine may delete it; a second engine is handed
                                                      // the same object.
                                                      QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
                                                      return settings;
                                                  });
}

QObject *create(QQmlEngine *engine, const QByteArray &qml)
{
    QQmlComponent component(engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/test/inline.qml")));
    QObject *object = component.create();
    if (!object)
        qWarning("%s", qPrintable(component.errorString()));
    return object;
}

QQuickItem *item(QQuickWindow *window, const QString &name)
{
    return window ? window->findChild<QQuickItem *>(name) : nullptr;
}

void click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

} // namespace MobileModules
