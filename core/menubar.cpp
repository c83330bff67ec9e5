/*
 * Runs a retry loop on the event loop: initLater leads to onInit(), whose timer calls onDelayed(),
 * which deletes the object or emits initLater again.
 */
#include "menubar.h"

#include "applicationmenu.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

namespace ZelkoApp {

MenuBar::MenuBar()
    : QObject(nullptr)
{
    // Lives for the run; a missing file leaves Qt's texts in English.
    auto translator = new QTranslator();
    if (!translator->load(QStringLiteral("qtbase_de.qm"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        qWarning("MenuBar could not load qtbase_de.qm");
    QCoreApplication::installTranslator(translator);
    // The constructor does not emit initLater, so the loop starts only once the signal is emitted
    // from elsewhere.
    connect(this, &MenuBar::initLater, this, &MenuBar::onInit, Qt::QueuedConnection);
}

void MenuBar::onInit()
{
    QTimer::singleShot(500, this, &MenuBar::onDelayed);
}

void MenuBar::onDelayed()
{
    if (ApplicationMenu::translate()) {
        // Requires an object created with new.
        deleteLater();
        return;
    }
    emit initLater();
}

} // namespace ZelkoApp
