#pragma once

#include <QObject>

class QTranslator;

namespace ZelkoApp {

// Installs Qt's German base translation and has the application menu re-translated from the event
// loop, retrying every 500 ms until the menu exists; then deletes itself.
class MenuBar : public QObject
{
    Q_OBJECT
public:
    MenuBar();

signals:
    void initLater();

private:
    void onInit();
    void onDelayed();
};

} // namespace ZelkoApp
