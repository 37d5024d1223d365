#include "ui/MainWin.h"

#include <windows.h>
#include <process.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace Lp {

namespace {

unsigned __stdcall runJob(void* argument) noexcept
{
    const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(argument));
    (*job)();
    return 0;
}

} // namespace

// The thread is the system's own, its handle closed at once, rather than a
// std::thread detached: with mingw-w64's winpthreads a detach that comes after
// the job has ended but before its thread has exited puts the thread's record
// back for reuse while the exiting thread still writes to it. The next threads
// then share one record: one window render ran twice, another never, and the
// job's state was freed twice.
void startDetachedThread(std::function<void()> job)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(job));
    const uintptr_t thread = _beginthreadex(nullptr, 0, runJob, owned.get(), 0, nullptr);
    if (thread == 0)
        throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    owned.release();
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

} // namespace Lp
