// Times the document layer on real files: open (cross-reference data), the
// page walk, and reading every listed object and decoding every stream.
//
//   open_streams [-r REPEATS] [FILE|FOLDER ...]
//
// Without paths it reads the shared corpus. Each file is processed REPEATS
// times (default 3) and the fastest run is reported, in milliseconds.

#include "pdf/PdfDoc.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace LpPdf;

namespace {

using Clock = std::chrono::steady_clock;

// A double count keeps fractions of a millisecond; a whole-number count would show short steps as
// 0.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Results of one pass over a file; main also uses one as the running total. A pass that stops
// early leaves the fields it did not reach at zero.
struct Run {
    bool opened = false;
    double openMs = 0, pagesMs = 0, objectsMs = 0, decodeMs = 0;
    size_t pages = 0, objects = 0, streams = 0, decoded = 0;
    uint64_t decodedBytes = 0;
};

// The file and document are local, so each repeat parses from the start instead of finding objects
// an earlier repeat loaded. The page walk needs an opened document, and decoding needs the list
// gathered by the object step.
Run processFile(const std::string& path)
{
    Run r;
    PdfFile file;
    if (!openPdfFile(path, file) || !hasPdfHeader(file))
        return r;
    auto t0 = Clock::now();
    PdfDoc doc(&file);
    std::string error;
    // An encrypted file counts as not opened: its openMs is kept, but the later steps are skipped.
    r.opened = doc.open(error) && !doc.encrypted;
    r.openMs = msSince(t0);
    if (!r.opened)
        return r;

    t0 = Clock::now();
    const PdfObject* catalog = doc.resolve(&doc.root);
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(catalog ? doc.resolve(catalog->get("Pages")) : nullptr, pages, visited, 0);
    r.pages = pages.size();
    r.pagesMs = msSince(t0);

    t0 = Clock::now();
    std::vector<const PdfObject*> streams;
    // Object number 0 heads the free list in a PDF cross-reference table, so real objects start at
    // 1.
    for (size_t n = 1; n < doc.xref.size(); ++n) {
        const PdfObject* o = doc.getObject(static_cast<int32_t>(n));
        r.objects += o && o->kind != Null;
        // The decode step reads these pointers again, so they must stay valid while later objects
        // load.
        if (o && o->isStream)
            streams.push_back(o);
    }
    r.objectsMs = msSince(t0);

    t0 = Clock::now();
    for (const PdfObject* s : streams) {
        std::string out;
        // Adds 1 on success. Whatever a failed decode leaves in out still counts in decodedBytes.
        r.decoded += doc.decodeStream(*s, out);
        r.decodedBytes += out.size();
    }
    r.streams = streams.size();
    r.decodeMs = msSince(t0);
    return r;
}

// A folder gives its entries one level deep; a path that stat cannot read adds nothing.
void addPath(const std::string& path, std::vector<std::string>& files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(path + "/" + e->d_name);
        closedir(dir);
    }
    // readdir promises no order, so sorting keeps the table the same from run to run.
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
}

} // namespace

int main(int argc, char** argv)
{
    int repeats = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and is raised to 1, so each file is processed at
        // least once.
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            addPath(argv[i], files);
    }
    // Also reached when the paths given yielded no file.
    if (argc == 1 || files.empty())
        addPath(LP_CORPUS_DIR, files);

    std::printf("%-28s %9s %8s %8s %9s %9s %6s %7s %9s\n", "file", "size KB", "open", "pages", "objects",
                "decode", "pages", "streams", "MB out");
    Run total;
    double totalBytes = 0;
    for (const std::string& path : files) {
        Run best;
        for (int k = 0; k < repeats; ++k) {
            const Run r = processFile(path);
            // The first run is taken as it is, because no run could beat the zeros best starts
            // with. The whole run is kept, so its four times belong together.
            if (k == 0 || r.openMs + r.pagesMs + r.objectsMs + r.decodeMs <
                              best.openMs + best.pagesMs + best.objectsMs + best.decodeMs)
                best = r;
        }
        struct stat st;
        stat(path.c_str(), &st);
        totalBytes += static_cast<double>(st.st_size);
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
        const std::string name = path.substr(path.rfind('/') + 1);
        std::printf("%-28s %9.0f %8.2f %8.2f %9.2f %9.2f %6zu %3zu/%-3zu %9.2f%s\n", name.c_str(),
                    st.st_size / 1024.0, best.openMs, best.pagesMs, best.objectsMs, best.decodeMs, best.pages,
                    best.decoded, best.streams, best.decodedBytes / 1048576.0, best.opened ? "" : "  (not opened)");
        total.openMs += best.openMs;
        total.pagesMs += best.pagesMs;
        total.objectsMs += best.objectsMs;
        total.decodeMs += best.decodeMs;
        total.streams += best.streams;
        total.decoded += best.decoded;
        total.decodedBytes += best.decodedBytes;
    }
    std::printf("%-28s %9.0f %8.2f %8.2f %9.2f %9.2f %6s %3zu/%-3zu %9.2f\n", "total", totalBytes / 1024.0,
                total.openMs, total.pagesMs, total.objectsMs, total.decodeMs, "", total.decoded, total.streams,
                total.decodedBytes / 1048576.0);
    return 0;
}
