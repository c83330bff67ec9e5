#pragma once

#include <QByteArray>
#include <QString>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace MobileModules {

// Registers the framework's QML modules and the application's configuration module, once.
void registerAll();
// Creates the QML object of `qml` in `engine`; null with the errors logged on failure.
QObject *create(QQmlEngine *engine, const QByteArray &qml);
// An item of a window, by object name.
QQuickItem *item(QQuickWindow *window, const QString &name);
// Clicks the centre of an item.
void click(QQuickItem *item);

} // namespace MobileModules
