#include "app/Platform.h"

#include <QWidget>

#include <windows.h>

namespace Lp {

// Nothing to prepare: Windows always has a desktop for the toolkit's own
// platform plug-in, which shows nothing unless asked, and the allocator needs
// no restart.
void prepareRenderProcess(char*[]) {}

void endProcess(int code)
{
    TerminateProcess(GetCurrentProcess(), UINT(code));
    // TerminateProcess on the own process does not return; the compiler
    // cannot know that.
    ExitProcess(UINT(code));
}

void setOwnerWindow(QWidget& window, qint64 owner)
{
    if (owner == 0)
        return;
    // The handle is used as given; whether it names a window is the
    // system's business.
    SetWindowLongPtrW(reinterpret_cast<HWND>(window.winId()), GWLP_HWNDPARENT, LONG_PTR(owner));
}

} // namespace Lp
