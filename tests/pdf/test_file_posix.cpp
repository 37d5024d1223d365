// What the POSIX file reader refuses: folders, FIFOs, unreadable files.
#include "pdf/PdfFile.h"

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace LpPdf;
using TestPdf::TempFile;

namespace {

TEST(File, OpenFailsForWhatIsNotARegularFile)
{
    PdfFile f;
    EXPECT_FALSE(openPdfFile("/nonexistent/dir/x.pdf", f));
    EXPECT_FALSE(f.isOpen());
    TempFile t("x");
    const std::string dir = t.path.substr(0, t.path.rfind('/'));
    EXPECT_FALSE(openPdfFile(dir, f));
    EXPECT_FALSE(f.isOpen());
    // A FIFO without a writer must neither open nor hang.
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(openPdfFile(fifo, f));
    unlink(fifo.c_str());
}

TEST(File, UnreadableFileDoesNotOpen)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TempFile t("%PDF-1.4");
    chmod(t.path.c_str(), 0);
    PdfFile f;
    EXPECT_FALSE(openPdfFile(t.path, f));
}

} // namespace
