#include "applicationmenu.h"

namespace ZelkoApp::ApplicationMenu {

namespace {

std::function<bool()> &platformTranslate()
{
    static std::function<bool()> function;
    return function;
}

} // namespace

bool translate()
{
    if (platformTranslate())
        return platformTranslate()();
    // No native application menu on this platform: Qt's own dialogs and menus pick up the
    // installed translation when they are made.
    return true;
}

void setPlatformTranslate(std::function<bool()> function) { platformTranslate() = std::move(function); }

} // namespace ZelkoApp::ApplicationMenu
