#include "ui/Settings.h"

namespace Lp {

// The toolkit puts the application name into the registry path as it is
// given, so "AI/Lumaproof" would make one key named with a slash; the whole
// path names the two keys.
std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Norvale\\AI\\Lumaproof"),
                                       QSettings::NativeFormat);
}

} // namespace Lp
