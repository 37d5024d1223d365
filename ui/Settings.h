#pragma once
// Where the window keeps its settings: the current user's registry key
// HKEY_CURRENT_USER\Software\Norvale\AI\Lumaproof on Windows, the toolkit's
// native file (~/.config/Norvale/AI/Lumaproof.conf) elsewhere. One file per
// platform (SettingsPosix.cpp, SettingsWin.cpp).

#include <QSettings>

#include <memory>

namespace Lp {

// A settings object of its own for each caller, closed when it is dropped.
std::unique_ptr<QSettings> openSettings();

} // namespace Lp
