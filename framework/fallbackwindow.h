#pragma once

#include <QString>
#include <functional>

class QObject;
class QQuickWindow;
class QUrl;

namespace Tamo::MobileComponents {

// Creates the QML window that stands in for a native dialog, in the QML context of the dialog
// object, hidden and centred on the mouse cursor; `prepare` runs before its bindings complete.
// Logs the failure and answers null when the dialog has no engine or the file gives no window.
QQuickWindow *createFallbackWindow(QObject *dialog, const QUrl &file, const char *kind,
                                   const std::function<void(QQuickWindow *)> &prepare);

// Moves the window so that the mouse cursor is at its centre.
void centreOnCursor(QQuickWindow *window);

} // namespace Tamo::MobileComponents
