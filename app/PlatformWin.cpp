#include "app/Platform.h"

#include <QWidget>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace Lp {

// Windows always has a desktop for the toolkit's own platform plug-in, which
// shows nothing unless asked, and the allocator needs no restart. Standard
// output is opened in text mode, which would turn each LF of the preflight
// JSON into CR LF: what a command prints is the bytes it would write to a file.
void prepareRenderProcess(char*[])
{
    _setmode(_fileno(stdout), _O_BINARY);
}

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
