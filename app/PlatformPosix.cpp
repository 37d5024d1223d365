#include "app/Platform.h"

#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace Lp {

// Large renders spend much of their time in page faults: every fresh page of
// a decoded photo, a progressive JPEG's coefficient buffer or the page raster
// faults once per 4 KiB. Huge pages cut those faults about fifty-fold, but on
// systems that grant them only on request, glibc's allocator asks for them
// only when told so by a tunable, and tunables are read at process start. So
// the render command starts itself again once, with the tunable set. Where
// huge pages are always or never on, or the restart fails, it simply goes on.
namespace {

void restartWithHugePages(char* argv[])
{
    constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return; // set already, by us or by whoever started us
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f)
        return;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, f) != nullptr;
    std::fclose(f);
    if (!read || !std::strstr(mode, "[madvise]"))
        return;
    std::string value = tunables && *tunables ? std::string(tunables) + ":" + kTunable : std::string(kTunable);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Still here: the restart failed. Leave the environment as it was.
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace

void prepareRenderProcess(char* argv[])
{
    restartWithHugePages(argv);
    // glibc raises the amount of freed memory it keeps at the top of its
    // heap each time a large block is freed, up to 64 MiB, and a page's
    // peak grew by megabytes no longer in use (the decoded content's old
    // buffer, say). A fixed threshold gives them back, as the Windows heap
    // gives back its large blocks.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    // The command shows no window and must work without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void endProcess(int code) { _exit(code); }

void setOwnerWindow(QWidget& window, qint64 owner)
{
    if (owner == 0 || !window.windowHandle())
        return;
    if (QWindow* ownerWindow = QWindow::fromWinId(WId(owner)))
        window.windowHandle()->setTransientParent(ownerWindow);
}

} // namespace Lp
