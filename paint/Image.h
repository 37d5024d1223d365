#pragma once
// Image jobs: made on the render thread, decoded on worker threads using only
// the job and the file.

#include "paint/ColorSpace.h"
#include "pdf/PdfDoc.h"

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace LpPdf {

enum class ImageRole : int32_t { ColorImage = 0, SoftMask = 1, StencilMask = 2 };

struct ImgJob {
    uint64_t dataOffset = 0;
    uint64_t dataLength = 0;
    // An inline image's data, taken from the content in place of the file's.
    std::shared_ptr<const std::string> inlineData;
    std::vector<std::string> filters;
    int32_t predictor = 1;
    int32_t predictorColors = 1;
    int32_t predictorBits = 8;
    int32_t predictorColumns = 1;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t bitsPerComponent = 8;
    CSPtr colorSpace;
    std::vector<double> decode;
    // A Mask array: for each component the lowest and highest stored sample
    // value (before Decode) of the colours keyed out; empty when none.
    std::vector<int32_t> colorKey;
    ImageRole role = ImageRole::ColorImage;
    std::shared_ptr<ImgJob> mask;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    QImage decodedImage;
    bool decoded = false;
};
using ImgJobPtr = std::shared_ptr<ImgJob>;

// Never empty.
ImgJobPtr makeImageJob(PdfDoc* doc, const PdfObject* image, int maxWidth, int maxHeight,
                       ImageRole role, int depth);
void decodeImageJob(const PdfFile& file, ImgJob& job);
// Replaces the alpha of job's raster by its decoded mask's values, both
// brought to the larger of their sizes; a mask that failed to decode leaves
// the job undecoded.
void applyMask(ImgJob& job);
// Decodes every job (and its mask) on up to 16 threads, largest first; returns after joining.
void runImageJobs(const PdfFile& file, const std::vector<ImgJob*>& jobs, const std::atomic<bool>* cancel = nullptr);

// The pieces of runImageJobs, open to tests.
// Threads for jobCount jobs when the system reports `hardware` logical processors
// (0 when there is no job).
int imageThreadCount(size_t jobCount, unsigned hardware);
// The hand-out order: largest declared sample count first.
std::vector<ImgJob*> imageJobOrder(const std::vector<ImgJob*>& jobs);
// Starts a thread through startThread, which may throw std::system_error.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
// Hands the jobs out in order through one atomic counter to `threads` threads and
// joins them; returns how many threads were started. Threads that cannot be
// started are done without; with none at all the calling thread does the work.
int runJobsOnThreads(const std::vector<ImgJob*>& ordered, int threads, const std::function<void(ImgJob&)>& work,
                     const ThreadStarter& startThread = {});

// Jobs being worked on by threads while the caller goes on: the caller waits
// for one job when it needs it, and every thread is joined by finish() or the
// destructor. A job is finished with once waitFor has returned for it.
class JobRun {
public:
    JobRun() = default;
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;
    ~JobRun();

    // As runJobsOnThreads, but returns once the threads are started (after
    // the work itself when not one could be).
    int start(std::vector<ImgJob*> ordered, int threads, std::function<void(ImgJob&)> work,
              const ThreadStarter& startThread = {});
    // Returns once job is done; at once for a job this run does not hold.
    void waitFor(const ImgJob* job);
    void finish();

private:
    void workLoop();

    std::vector<ImgJob*> ordered_;
    std::function<void(ImgJob&)> work_;
    std::atomic<uint64_t> next_{0};
    std::vector<std::thread> pool_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    std::set<const ImgJob*> pending_;
};

// runImageJobs in the background: decoding starts at once on the threads and
// waitFor hands over one image, decoded with its mask.
void startImageJobs(const PdfFile& file, const std::vector<ImgJob*>& jobs, JobRun& run,
                    const std::atomic<bool>* cancel = nullptr);

} // namespace LpPdf
