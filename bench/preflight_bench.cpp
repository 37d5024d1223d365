// The fast render with and without its preflight, side by side in one
// process: median wall time of each over several runs, and their ratio.
// Usage: preflight_bench [--runs N] [--only plain|preflight|diagnose] FILE[:PIXELS]...
// (--only runs one variant, for instruction counts under callgrind;
// diagnose runs only the pass the window makes before an exact render).

#include "render/PageDiagnosis.h"
#include "render/RenderFast.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds(const std::wstring& path, int pixels, bool preflight)
{
    const auto start = std::chrono::steady_clock::now();
    const RenderResult r =
        preflight ? LpPdf::renderFastWithPreflight(path, 0, pixels) : LpPdf::renderFast(path, 0, pixels);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok)
        std::fprintf(stderr, "failed: %s\n", r.error.toStdString().c_str());
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::string only;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else
            files.push_back(argv[i]);
    }
    std::printf("%-28s %8s %10s %10s %7s\n", "file", "pixels", "plain s", "preflight s", "ratio");
    for (const std::string& arg : files) {
        const size_t colon = arg.rfind(':');
        const bool sized = colon != std::string::npos && colon + 1 < arg.size() && std::isdigit(arg[colon + 1]);
        const std::string file = sized ? arg.substr(0, colon) : arg;
        const int pixels = sized ? std::atoi(arg.c_str() + colon + 1) : 2000;
        const std::wstring path = QString::fromStdString(file).toStdWString();
        if (only == "diagnose") {
            for (int i = 0; i < runs; ++i)
                LpPdf::diagnosePage(path, 0);
            continue;
        }
        std::vector<double> plain, checked;
        // Alternating, so that drift in the machine's load touches both alike.
        for (int i = 0; i < runs; ++i) {
            if (only != "preflight")
                plain.push_back(seconds(path, pixels, false));
            if (only != "plain")
                checked.push_back(seconds(path, pixels, true));
        }
        const double a = median(plain), b = median(checked);
        std::printf("%-28s %8d %10.3f %10.3f %7.3f\n", file.substr(file.rfind('/') + 1).c_str(), pixels, a, b,
                    a > 0 ? b / a : 0);
    }
    return 0;
}
