#include "ui/Settings.h"

namespace Lp {

// The slash makes a folder AI/ below Norvale/, as the registry key has a
// subkey AI on Windows.
std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Norvale"),
                                       QStringLiteral("AI/Lumaproof"));
}

} // namespace Lp
