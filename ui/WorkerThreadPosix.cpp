/*
 * Runs the job on a detached thread, which nobody can join.
 */
#include "ui/MainWin.h"

#include <thread>
#include <utility>

namespace Lp {

void startDetachedThread(std::function<void()> job)
{
    std::thread(std::move(job)).detach();
}

} // namespace Lp
