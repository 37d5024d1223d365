#include "paint/Jpeg.h"

#include <climits>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first

#include <jpeglib.h>

namespace LpPdf {

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own handler prints and exits the process. This one jumps back to
// the setjmp of the decoder call that went into libjpeg; nothing between the
// two has a destructor (only libjpeg's C frames lie in between).
[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

// Warnings (damaged data, which libjpeg patches up) are not printed.
void stayQuiet(j_common_ptr) {}

} // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct info{};
    ErrorJump error{};
    bool created = false;
    bool started = false;
    bool failed = false;
};

JpegDecoder::JpegDecoder() : state_(new State) {}

JpegDecoder::~JpegDecoder()
{
    // Safe after a jump back too: libjpeg frees all it holds in one go.
    if (state_->created)
        jpeg_destroy_decompress(&state_->info);
}

// Every libjpeg call below sits between a setjmp and the return of the same
// function, whose frame holds nothing but plain values.
bool JpegDecoder::start(const uint8_t* data, size_t size, int minWidth, int minHeight, int64_t maxPixels,
                        bool grey)
{
    State& s = *state_;
    if (s.created || !data || size == 0 || size > ULONG_MAX)
        return false;
    s.info.err = jpeg_std_error(&s.error.manager);
    s.error.manager.error_exit = jumpBack;
    s.error.manager.output_message = stayQuiet;
    if (setjmp(s.error.jump)) {
        s.failed = true;
        return false;
    }
    s.created = true;
    jpeg_create_decompress(&s.info);
    jpeg_mem_src(&s.info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (int64_t(s.info.image_width) * int64_t(s.info.image_height) > maxPixels)
        return false;
    // The markers (Adobe's transform flag, JFIF, component ids) have set the
    // stored colour space; what comes out is its plain form.
    switch (s.info.num_components) {
    case 1:
        s.info.out_color_space = JCS_GRAYSCALE;
        break;
    case 3:
        s.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        break;
    case 4:
        if (grey)
            return false; // libjpeg has no grey from CMYK
        s.info.out_color_space = JCS_CMYK;
        break;
    default:
        return false;
    }
    // The DCT scales while decoding, at a fraction of the work of a full
    // decode: each step down averages blocks as a box filter would.
    for (unsigned denom = 8;; denom /= 2) {
        s.info.scale_num = 1;
        s.info.scale_denom = denom;
        jpeg_calc_output_dimensions(&s.info);
        if (denom == 1 ||
            (int64_t(s.info.output_width) >= minWidth && int64_t(s.info.output_height) >= minHeight))
            break;
    }
    if (!jpeg_start_decompress(&s.info))
        return false;
    s.started = true;
    return true;
}

int JpegDecoder::width() const { return state_->started ? int(state_->info.output_width) : 0; }
int JpegDecoder::height() const { return state_->started ? int(state_->info.output_height) : 0; }
int JpegDecoder::components() const { return state_->started ? state_->info.output_components : 0; }

bool JpegDecoder::readRow(uint8_t* out)
{
    State& s = *state_;
    if (!s.started || s.failed || s.info.output_scanline >= s.info.output_height)
        return false;
    if (setjmp(s.error.jump)) {
        s.failed = true;
        return false;
    }
    JSAMPROW row = out;
    return jpeg_read_scanlines(&s.info, &row, 1) == 1;
}

} // namespace LpPdf
