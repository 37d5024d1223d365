#include "paint/Image.h"

#include <algorithm>
#include <cstdint>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace LpPdf {

namespace {

// Past 16 threads decoding is bound by memory bandwidth and the file, and a
// page seldom has that many large images.
constexpr size_t kMaxImageThreads = 16;

int64_t declaredSamples(const ImgJob* job)
{
    return job ? int64_t(job->sourceWidth) * int64_t(job->sourceHeight) : 0;
}

// A job's mask goes on the same thread right after it, so the mask can be
// applied as soon as both are done.
void decodeWithMask(const PdfFile& file, ImgJob& job)
{
    decodeImageJob(file, job);
    if (job.mask) {
        decodeImageJob(file, *job.mask);
        applyMask(job);
    }
}

} // namespace

int imageThreadCount(size_t jobCount, unsigned hardware)
{
    const size_t cores = std::min<size_t>(std::max(1u, hardware), kMaxImageThreads);
    return int(std::min(cores, jobCount));
}

std::vector<ImgJob*> imageJobOrder(const std::vector<ImgJob*>& jobs)
{
    std::vector<ImgJob*> ordered = jobs;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ImgJob* a, const ImgJob* b) { return declaredSamples(a) > declaredSamples(b); });
    return ordered;
}

int runJobsOnThreads(const std::vector<ImgJob*>& ordered, int threads, const std::function<void(ImgJob&)>& work,
                     const ThreadStarter& startThread)
{
    JobRun run;
    const int started = run.start(ordered, threads, work, startThread);
    run.finish();
    return started;
}

JobRun::~JobRun()
{
    finish();
}

int JobRun::start(std::vector<ImgJob*> ordered, int threads, std::function<void(ImgJob&)> work,
                  const ThreadStarter& startThread)
{
    finish();
    ordered_ = std::move(ordered);
    work_ = std::move(work);
    next_ = 0;
    pending_.clear();
    for (const ImgJob* job : ordered_)
        if (job)
            pending_.insert(job);

    pool_.reserve(size_t(std::max(0, threads)));
    for (int t = 0; t < threads; ++t) {
        try {
            const auto body = [this] { workLoop(); };
            std::thread thread = startThread ? startThread(body) : std::thread(body);
            if (!thread.joinable())
                break;
            pool_.push_back(std::move(thread));
        } catch (...) {
            // The system refused a thread (std::system_error): the ones already
            // running drain the counter between them.
            break;
        }
    }
    if (pool_.empty() && threads > 0)
        workLoop(); // not one thread could be started: the render still gets its images
    return int(pool_.size());
}

void JobRun::workLoop()
{
    for (;;) {
        const uint64_t i = next_.fetch_add(1);
        if (i >= ordered_.size())
            return;
        ImgJob* job = ordered_[i];
        if (!job)
            continue;
        try {
            work_(*job);
        } catch (...) {
            // An exception must not leave a thread; the job stays as it is.
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pending_.erase(job);
        }
        doneChanged_.notify_all();
    }
}

void JobRun::waitFor(const ImgJob* job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    doneChanged_.wait(lock, [&] { return pending_.count(job) == 0; });
}

void JobRun::finish()
{
    for (std::thread& t : pool_)
        t.join();
    pool_.clear();
}

namespace {

// A cancelled render begins no more images; those begun run to their end.
void decodeUnlessCancelled(const PdfFile& file, ImgJob& job, const std::atomic<bool>* cancel)
{
    if (!cancel || !cancel->load())
        decodeWithMask(file, job);
}

} // namespace

void startImageJobs(const PdfFile& file, const std::vector<ImgJob*>& jobs, JobRun& run,
                    const std::atomic<bool>* cancel)
{
    if (jobs.empty())
        return;
    std::vector<ImgJob*> ordered = imageJobOrder(jobs);
    const int threads = imageThreadCount(ordered.size(), std::thread::hardware_concurrency());
    run.start(std::move(ordered), threads,
              [&file, cancel](ImgJob& job) { decodeUnlessCancelled(file, job, cancel); });
}

void runImageJobs(const PdfFile& file, const std::vector<ImgJob*>& jobs, const std::atomic<bool>* cancel)
{
    if (jobs.empty())
        return;
    try {
        const std::vector<ImgJob*> ordered = imageJobOrder(jobs);
        const int threads = imageThreadCount(ordered.size(), std::thread::hardware_concurrency());
        runJobsOnThreads(ordered, threads,
                         [&file, cancel](ImgJob& job) { decodeUnlessCancelled(file, job, cancel); });
#ifdef __GLIBC__
        // The decoding threads freed their compressed data and full-size
        // buffers into their own allocator arenas, which keep them; the page
        // raster comes next and is the largest allocation of the render.
        malloc_trim(0);
#endif
    } catch (...) {
        // Only the job list copy can fail here (out of memory); every thread
        // has been joined by then, and undecoded jobs are counted by the page.
    }
}

} // namespace LpPdf
