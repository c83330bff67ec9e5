#pragma once

#include <functional>

namespace ZelkoApp::ApplicationMenu {

// Has the platform re-translate its application menu with the installed translators. Answers
// false while the platform's menu is not there yet, true once it has been translated. This
// platform has no native application menu, so there is never anything to wait for.
bool translate();

// Replaces the platform step (tests); an empty function restores it.
void setPlatformTranslate(std::function<bool()> function);

} // namespace ZelkoApp::ApplicationMenu
