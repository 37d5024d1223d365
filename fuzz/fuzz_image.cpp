// Image decoding: the sample path (raw and Flate rows, PNG predictors, 1 to
// 16 bits, Indexed and other spaces) and the JPEG path, with soft masks and
// stencil masks. The input's pieces become objects 3, 4, ... of a file (see
// FuzzInput.h); object 3 is the image, and its SMask or Mask may name the
// others. The target size varies with the input so that both averaging and
// one-to-one rows are reached.

#include "fuzz/FuzzInput.h"
#include "paint/Image.h"

#include <cstdint>
#include <string>

using namespace LpPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const LpFuzz::MemFile mem(LpFuzz::buildFile(LpFuzz::splitPieces(input)));
    PdfFile file;
    if (!mem.open(file))
        return 0;
    PdfDoc doc(&file);
    std::string error;
    if (!doc.open(error))
        return 0;
    const int maxWidth = 8 + int(size % 97);
    const int maxHeight = 8 + int(size % 89);
    ImgJobPtr job = makeImageJob(&doc, doc.getObject(3), maxWidth, maxHeight, ImageRole::ColorImage, 0);
    runImageJobs(file, {job.get()});
    return 0;
}
