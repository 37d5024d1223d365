#include "paint/Image.h"

#include "paint/Jpeg.h"
#include "paint/Pixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace LpPdf {

namespace {

// Raw image data is streamed from the file in windows of this size, so a
// 500 MB image stream costs 256 KiB of input memory, not its whole length.
// One window is read into again and again: a larger one only faulted in more
// fresh memory for each image (a page of ten photos: 2,000 faults more).
constexpr uint64_t kReadWindow = uint64_t(256) << 10;
// A stored row longer than this is refused before any buffer is allocated:
// it is a 16-bit CMYK row of eight million pixels, far beyond any real scan or
// photo, while a hostile Width of two billion would ask for gigabytes.
constexpr uint64_t kMaxRowBytes = uint64_t(64) << 20;
// Target rasters are sized by their placement on the page; a million pixels
// across is a hundred times the widest preview, so anything wider is hostile.
constexpr int64_t kMaxTargetWidth = int64_t(1) << 20;
// 256 million pixels (1 GiB of ARGB) bounds one image's raster in the same way.
constexpr int64_t kMaxTargetPixels = int64_t(1) << 28;
// libjpeg keeps every coefficient of a progressive picture until its last
// scan, 6 bytes a pixel at full chroma: 2^28 pixels (a 16384-pixel square,
// beyond any camera) is 1.5 GiB of it, and a hostile header could ask for 25.
constexpr int64_t kMaxJpegPixels = int64_t(1) << 28;
// Mask jobs nest one level below their image; deeper calls come from a loop.
constexpr int kMaxJobDepth = 2;
// The JPEG path holds its data in memory, Flate stages undone, on up to 16
// threads at once, so each image gets a cap by its declared size: a JPEG is
// smaller than its raw samples (the largest in the shared corpus and heavy
// benchmark take 0.63 bytes a pixel; four bytes a pixel is raw CMYK), and
// its headers (ICC profile, thumbnails, metadata) fit the floor. Beyond the
// cap the data is cut, as a Flate bomb would be, and the reader gives up.
constexpr uint64_t kJpegBytesPerPixel = 8;
constexpr uint64_t kJpegMinBytes = uint64_t(4) << 20;

uint64_t jpegByteLimit(const ImgJob& job)
{
    const uint64_t pixels = uint64_t(job.sourceWidth) * uint64_t(job.sourceHeight);
    return std::min(kInflateLimit, kJpegMinBytes + kJpegBytesPerPixel * pixels);
}

bool isDct(const std::string& name) { return name == "DCTDecode" || name == "DCT"; }

// Where each target column's run of source columns starts: x(j) = j * tw / sw
// is monotonic, so target column x takes source columns [start[x], start[x+1]).
std::vector<uint32_t> columnStarts(int64_t sw, int64_t tw)
{
    std::vector<uint32_t> start(size_t(tw) + 1);
    for (int64_t x = 0; x <= tw; ++x)
        start[size_t(x)] = uint32_t(std::min<int64_t>(sw, (x * sw + tw - 1) / tw));
    return start;
}

// Sums the raw sample values of one source row into integer accumulators; the
// Decode mapping is linear, so the mean maps the same way at flush time.
template <int N, int Step>
void addRowFixed(const uint8_t* row, const std::vector<uint32_t>& start, int64_t tw, uint64_t* acc)
{
    for (int64_t x = 0; x < tw; ++x) {
        const uint8_t* p = row + size_t(start[size_t(x)]) * N * Step;
        const uint8_t* e = row + size_t(start[size_t(x) + 1]) * N * Step;
        uint64_t s[N] = {};
        for (; p < e; p += N * Step) {
#pragma GCC unroll 8
            for (int c = 0; c < N; ++c)
                s[c] += p[c * Step];
        }
#pragma GCC unroll 8
        for (int c = 0; c < N; ++c)
            acc[size_t(x) * N + c] += s[c];
    }
}

inline unsigned sampleAt(const uint8_t* row, uint64_t p, int bits, unsigned vmax)
{
    switch (bits) {
    case 8:
        return row[p];
    case 16:
        return row[2 * p]; // high byte only
    default: {
        const uint64_t bit = p * uint64_t(bits);
        return (row[bit >> 3] >> (8 - int(bit & 7) - bits)) & vmax;
    }
    }
}

void addRowGeneric(const uint8_t* row, const std::vector<uint32_t>& start, int64_t tw, int n, int bits,
                   unsigned vmax, uint64_t* acc)
{
    for (int64_t x = 0; x < tw; ++x)
        for (uint64_t j = start[size_t(x)]; j < start[size_t(x) + 1]; ++j)
            for (int c = 0; c < n; ++c)
                acc[size_t(x) * n + c] += sampleAt(row, j * n + c, bits, vmax);
}

void addRowPalette(const uint8_t* row, const std::vector<uint32_t>& start, int64_t tw, int bits, unsigned vmax,
                   const std::vector<float>& palette, int m, float* acc)
{
    for (int64_t x = 0; x < tw; ++x) {
        float* a = acc + size_t(x) * m;
        for (uint64_t j = start[size_t(x)]; j < start[size_t(x) + 1]; ++j) {
            const float* entry = &palette[size_t(sampleAt(row, j, bits, vmax)) * m];
            for (int k = 0; k < m; ++k)
                a[k] += entry[k];
        }
    }
}

void addRow(const uint8_t* row, const std::vector<uint32_t>& start, int64_t tw, int n, int bits, unsigned vmax,
            uint64_t* acc)
{
    if (bits == 8 && n == 1)
        return addRowFixed<1, 1>(row, start, tw, acc);
    if (bits == 8 && n == 3)
        return addRowFixed<3, 1>(row, start, tw, acc);
    if (bits == 8 && n == 4)
        return addRowFixed<4, 1>(row, start, tw, acc);
    if (bits == 16 && n == 3)
        return addRowFixed<3, 2>(row, start, tw, acc);
    addRowGeneric(row, start, tw, n, bits, vmax, acc);
}

// A stored sample's whole value, all 16 bits of a 16-bit one, as colour-key
// ranges give it.
inline unsigned fullSampleAt(const uint8_t* row, uint64_t p, int bits, unsigned vmax)
{
    return bits == 16 ? unsigned(row[2 * p]) << 8 | row[2 * p + 1] : sampleAt(row, p, bits, vmax);
}

// As addRow and addRowPalette, for an image with a colour key: source pixels
// whose every sample lies in the key's ranges are left out, and kept counts
// the pixels of each target column that are not.
void addRowKeyed(const uint8_t* row, const std::vector<uint32_t>& start, int64_t tw, int n, int bits,
                 unsigned vmax, const std::vector<int32_t>& key, const std::vector<float>* palette, int m,
                 uint64_t* acc, float* accF, uint32_t* kept)
{
    for (int64_t x = 0; x < tw; ++x) {
        for (uint64_t j = start[size_t(x)]; j < start[size_t(x) + 1]; ++j) {
            bool keyed = true;
            for (int c = 0; c < n && keyed; ++c) {
                const int64_t v = fullSampleAt(row, j * n + c, bits, vmax);
                keyed = v >= key[size_t(2 * c)] && v <= key[size_t(2 * c + 1)];
            }
            if (keyed)
                continue;
            ++kept[x];
            if (palette) {
                const float* entry = &(*palette)[size_t(sampleAt(row, j, bits, vmax)) * m];
                for (int k = 0; k < m; ++k)
                    accF[size_t(x) * m + k] += entry[k];
            } else {
                for (int c = 0; c < n; ++c)
                    acc[size_t(x) * n + c] += sampleAt(row, j * n + c, bits, vmax);
            }
        }
    }
}

// Everything the sample path needs besides the rows themselves.
struct SamplePlan {
    int n = 1;            // components per stored sample
    int bits = 8;
    unsigned vmax = 255;
    float table[kMaxColorComponents][256] = {};
    double dmin[kMaxColorComponents] = {};
    double dspan[kMaxColorComponents] = {};
    bool palette = false;
    int m = 1;            // components per target pixel
    std::vector<float> paletteValues; // 256 x m
    const CS* convert = nullptr;
    bool memoise = false;
    // Grey and RGB bytes under their default Decode are their colour's bytes:
    // the mean goes to the pixel without a conversion (photos, most of all).
    bool direct = false;
    bool keyed = false; // a colour key is applied
};

// Colours already worked out for one image, keyed by the components as
// bytes: four pack into one number, more go by their byte string.
struct ColorMemo {
    std::unordered_map<uint32_t, QRgb> narrow;
    std::unordered_map<std::string, QRgb> wide;

    template <typename Make>
    QRgb find(const double* comps, int m, Make make)
    {
        if (m <= 4) {
            uint32_t key = 0;
            for (int k = 0; k < m; ++k)
                key = (key << 8) | toByte(comps[k]);
            auto found = narrow.find(key);
            if (found == narrow.end())
                found = narrow.emplace(key, make()).first;
            return found->second;
        }
        std::string key(size_t(m), '\0');
        for (int k = 0; k < m; ++k)
            key[size_t(k)] = char(toByte(comps[k]));
        auto found = wide.find(key);
        if (found == wide.end())
            found = wide.emplace(std::move(key), make()).first;
        return found->second;
    }
};

void buildTables(const ImgJob& job, SamplePlan& plan)
{
    const bool indexed = job.role == ImageRole::ColorImage && job.colorSpace &&
                         job.colorSpace->spaceKind == ColorKind::Indexed;
    for (int c = 0; c < plan.n; ++c) {
        double lo = 0, hi = indexed ? double(plan.vmax) : 1.0;
        if (job.decode.size() >= size_t(2 * c + 2)) {
            lo = job.decode[size_t(2 * c)];
            hi = job.decode[size_t(2 * c + 1)];
        }
        plan.dmin[c] = lo;
        plan.dspan[c] = hi - lo;
        for (unsigned v = 0; v <= plan.vmax; ++v)
            plan.table[c][v] = float(lo + (hi - lo) * v / plan.vmax);
    }

    const CS* space = job.colorSpace.get();
    plan.convert = space;
    if (indexed && space->base) {
        const CS& base = *space->base;
        plan.palette = true;
        plan.m = std::min(std::max(1, base.components), kMaxColorComponents);
        plan.paletteValues.assign(size_t(256) * plan.m, 0.0f);
        for (unsigned v = 0; v < 256; ++v)
            paletteEntry(*space, double(plan.table[0][v]), &plan.paletteValues[size_t(v) * plan.m]);
        plan.convert = &base;
    } else {
        plan.m = plan.n;
    }
    plan.memoise = plan.convert && (plan.convert->spaceKind == ColorKind::Indexed ||
                                    plan.convert->spaceKind == ColorKind::Separation);
    plan.direct = job.role == ImageRole::ColorImage && !plan.palette && plan.vmax == 255 && plan.convert &&
                  ((plan.convert->spaceKind == ColorKind::Gray && plan.m == 1) ||
                   (plan.convert->spaceKind == ColorKind::Rgb && plan.m == 3));
    for (int c = 0; c < plan.m && plan.direct; ++c)
        plan.direct = plan.dmin[c] == 0 && plan.dspan[c] == 1;
}

// The byte the conversion would give for the mean of count samples summed
// in acc: the same single-precision component, rounded the same way.
inline uint8_t meanByte(uint64_t acc, uint64_t count)
{
    const double component = double(float(double(acc) / double(count) / 255.0));
    return toByte(component);
}

// Writes one finished target row. rows is how many source rows went into it;
// with a colour key, kept holds how many source pixels of each column were
// not keyed out, and the rest show as transparency.
void flushRow(const SamplePlan& plan, const ImgJob& job, const std::vector<uint32_t>& start, uint64_t rows,
              std::vector<uint64_t>& acc, std::vector<float>& accF, std::vector<uint32_t>& kept, ColorMemo& memo,
              QImage& raster, int64_t y)
{
    const int64_t tw = job.targetWidth;
    if (rows > 0 && y >= 0 && y < job.targetHeight) {
        uchar* line = raster.scanLine(int(y));
        for (int64_t x = 0; x < tw; ++x) {
            const uint64_t all = uint64_t(start[size_t(x) + 1] - start[size_t(x)]) * rows;
            const uint64_t count = plan.keyed ? kept[size_t(x)] : all;
            if (count == 0)
                continue;
            if (plan.direct) {
                const uint64_t* a = &acc[size_t(x) * plan.m];
                const uint8_t r = meanByte(a[0], count);
                QRgb pixel = plan.m == 1 ? qRgb(r, r, r) : qRgb(r, meanByte(a[1], count), meanByte(a[2], count));
                if (count < all)
                    pixel = (pixel & 0x00FFFFFFu) | QRgb(toByte(double(count) / double(all))) << 24;
                reinterpret_cast<QRgb*>(line)[x] = pixel;
                continue;
            }
            double comps[kMaxColorComponents] = {};
            for (int k = 0; k < plan.m; ++k) {
                if (plan.palette) {
                    comps[k] = float(accF[size_t(x) * plan.m + k] / float(count));
                } else {
                    // Below 2^53 (any real image) the quotient is exact when
                    // it is whole, so a block of one value gives exactly that
                    // value's table entry.
                    const double mean = double(acc[size_t(x) * plan.m + k]) / double(count);
                    const double whole = std::min(std::floor(mean), double(plan.vmax));
                    comps[k] = mean == whole ? double(plan.table[k][size_t(whole)])
                                             : double(float(plan.dmin[k] + plan.dspan[k] * mean / plan.vmax));
                }
            }
            if (job.role != ImageRole::ColorImage) {
                const double v = job.role == ImageRole::SoftMask ? comps[0] : 1.0 - comps[0];
                line[x] = toByte(v);
                continue;
            }
            QRgb pixel;
            if (plan.memoise) {
                pixel = memo.find(comps, plan.m, [&] { return toColor(*plan.convert, comps).rgba(); });
            } else {
                pixel = toColor(*plan.convert, comps).rgba();
            }
            if (count < all)
                pixel = (pixel & 0x00FFFFFFu) | QRgb(toByte(double(count) / double(all))) << 24;
            reinterpret_cast<QRgb*>(line)[x] = pixel;
        }
    }
    std::fill(acc.begin(), acc.end(), 0);
    std::fill(accF.begin(), accF.end(), 0.0f);
    std::fill(kept.begin(), kept.end(), 0);
}

QImage emptyRaster(const ImgJob& job)
{
    QImage raster(job.targetWidth, job.targetHeight,
                  job.role == ImageRole::ColorImage ? QImage::Format_ARGB32 : QImage::Format_Alpha8);
    if (!raster.isNull())
        raster.fill(0);
    return raster;
}

// True when the sample path reads these filters: none, or one Flate stage.
bool takesSampleFilters(const std::vector<std::string>& filters, bool& flate)
{
    flate = false;
    for (const std::string& name : filters) {
        if (!isFlateName(name) || flate)
            return false; // unsupported filter, or a second Flate stage
        flate = true;
    }
    return true;
}

// Fills in the plan and the stored row length; false for a layout the sample
// path cannot take or sizes beyond the limits.
bool planSamples(const ImgJob& job, SamplePlan& plan, uint64_t& rowBytes)
{
    plan.n = job.role == ImageRole::ColorImage
                 ? std::max(1, job.colorSpace ? job.colorSpace->components : 1)
                 : 1;
    if (plan.n > kMaxColorComponents)
        return false;
    plan.bits = job.bitsPerComponent;
    if (plan.bits != 1 && plan.bits != 2 && plan.bits != 4 && plan.bits != 8 && plan.bits != 16)
        return false;
    plan.vmax = plan.bits == 16 ? 255u : (1u << plan.bits) - 1u;
    if (job.role == ImageRole::ColorImage && !job.colorSpace)
        return false;

    const int64_t tw = job.targetWidth, th = job.targetHeight;
    rowBytes = (uint64_t(job.sourceWidth) * uint64_t(plan.n) * uint64_t(plan.bits) + 7) / 8;
    if (rowBytes > kMaxRowBytes || tw > kMaxTargetWidth || tw * th > kMaxTargetPixels)
        return false;

    buildTables(job, plan);
    // A key with fewer ranges than components cannot be read, and is ignored.
    plan.keyed = job.role == ImageRole::ColorImage && job.colorKey.size() >= size_t(2 * plan.n);
    return true;
}

// The stored rows: the raw data, inflated, then un-predicted as the job says.
struct SampleSource {
    std::unique_ptr<InflateStream> inflater;
    std::unique_ptr<PredictorStream> unpredicted;
    ByteStream* rows = nullptr;
};

void openSampleSource(const ImgJob& job, ByteStream& raw, bool flate, SampleSource& source)
{
    // The predictor works on rows laid out by its own parameters, which need
    // not match the image's (ai-0034: BitsPerComponent 4 in DecodeParms of an
    // 8-bit image); the un-predicted bytes are then read as image rows.
    source.rows = &raw;
    if (!flate)
        return;
    source.inflater = std::make_unique<InflateStream>(raw);
    source.rows = source.inflater.get();
    const PredictorParms predictor{job.predictor, job.predictorColors, job.predictorBits, job.predictorColumns};
    if (hasPredictor(predictor)) {
        source.unpredicted = std::make_unique<PredictorStream>(*source.inflater, predictor, false);
        source.rows = source.unpredicted.get();
    }
}

// Reads the stored rows and averages each block of source samples that falls
// on one target pixel into the raster.
void scaleRows(const ImgJob& job, const SamplePlan& plan, ByteStream& source, uint64_t rowBytes, QImage& raster)
{
    const int64_t sw = job.sourceWidth, sh = job.sourceHeight;
    const int64_t tw = job.targetWidth, th = job.targetHeight;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    const std::vector<uint32_t> start = columnStarts(sw, tw);
    std::vector<uint64_t> acc(plan.palette ? 0 : size_t(tw) * plan.m, 0);
    std::vector<float> accF(plan.palette ? size_t(tw) * plan.m : 0, 0.0f);
    std::vector<uint32_t> kept(plan.keyed ? size_t(tw) : 0, 0);
    ColorMemo memo;

    int64_t targetRow = 0;
    uint64_t rowsIn = 0;
    for (int64_t r = 0; r < sh; ++r) {
        // Damaged data ends the picture; the rows already made are kept.
        if (source.read(row.data(), row.size()) < row.size())
            break;
        const int64_t y = r * th / sh;
        if (y != targetRow) {
            flushRow(plan, job, start, rowsIn, acc, accF, kept, memo, raster, targetRow);
            targetRow = y;
            rowsIn = 0;
        }
        if (plan.keyed)
            addRowKeyed(row.data(), start, tw, plan.n, plan.bits, plan.vmax, job.colorKey,
                        plan.palette ? &plan.paletteValues : nullptr, plan.m, acc.data(), accF.data(), kept.data());
        else if (plan.palette)
            addRowPalette(row.data(), start, tw, plan.bits, plan.vmax, plan.paletteValues, plan.m, accF.data());
        else
            addRow(row.data(), start, tw, plan.n, plan.bits, plan.vmax, acc.data());
        ++rowsIn;
    }
    flushRow(plan, job, start, rowsIn, acc, accF, kept, memo, raster, targetRow);
}

bool decodeSamples(ImgJob& job, ByteStream& raw)
{
    bool flate = false;
    if (!takesSampleFilters(job.filters, flate))
        return false;
    SamplePlan plan;
    uint64_t rowBytes = 0;
    if (!planSamples(job, plan, rowBytes))
        return false;
    QImage raster = emptyRaster(job);
    if (raster.isNull())
        return false;
    SampleSource source;
    openSampleSource(job, raw, flate, source);
    scaleRows(job, plan, *source.rows, rowBytes, raster);
    job.decodedImage = std::move(raster);
    return true;
}

// A JPEG's decoded rows, read as the sample path reads stored rows.
class JpegRows : public ByteStream {
public:
    explicit JpegRows(JpegDecoder& decoder)
        : decoder(decoder), row(size_t(decoder.width()) * size_t(decoder.components())), pos(row.size())
    {
    }

    size_t read(uint8_t* dst, size_t n) override
    {
        size_t done = 0;
        while (done < n) {
            if (pos == row.size()) {
                // Whole rows go straight to the reader's buffer.
                if (n - done >= row.size()) {
                    if (!decoder.readRow(dst + done))
                        break;
                    done += row.size();
                    continue;
                }
                if (!decoder.readRow(row.data()))
                    break;
                pos = 0;
            }
            const size_t take = std::min(n - done, row.size() - pos);
            std::memcpy(dst + done, row.data() + pos, take);
            done += take;
            pos += take;
        }
        return done;
    }

private:
    JpegDecoder& decoder;
    std::vector<uint8_t> row;
    size_t pos;
};

// The device space of a JPEG's own components, for an image whose colour
// space takes another number of them.
CSPtr jpegSpace(int components)
{
    switch (components) {
    case 3:
        return makeDeviceSpace(ColorKind::Rgb, 3);
    case 4:
        return makeDeviceSpace(ColorKind::Cmyk, 4);
    default:
        return makeDeviceSpace(ColorKind::Gray, 1);
    }
}

bool decodeJpeg(ImgJob& job, std::string& data)
{
    for (size_t i = 0; i + 1 < job.filters.size(); ++i)
        if (!isFlateName(job.filters[i]))
            return false;

    const uint64_t limit = jpegByteLimit(job);
    if (data.size() > limit)
        data.resize(limit);
    for (size_t i = 0; i + 1 < job.filters.size(); ++i) {
        std::string inflated;
        inflateData(data, inflated, limit); // a damaged stage keeps what it produced
        data.swap(inflated);
    }

    // libjpeg scales while decoding, to the smallest 1/8 step not below the
    // target: a 6000-pixel photo placed at 900 pixels costs an eighth-size
    // decode. Its samples then go the sample path's way (Decode, colour
    // space, averaging down to the target), as stored: CMYK data comes out
    // as ink, whatever an Adobe marker says about how other programs store it.
    const bool mask = job.role != ImageRole::ColorImage;
    JpegDecoder decoder;
    if (!decoder.start(reinterpret_cast<const uint8_t*>(data.data()), data.size(), job.targetWidth,
                       job.targetHeight, kMaxJpegPixels, mask))
        return false;
    ImgJob picture;
    picture.role = job.role;
    picture.sourceWidth = decoder.width();
    picture.sourceHeight = decoder.height();
    picture.targetWidth = std::min(job.targetWidth, picture.sourceWidth);
    picture.targetHeight = std::min(job.targetHeight, picture.sourceHeight);
    picture.bitsPerComponent = 8;
    picture.decode = job.decode;
    picture.colorSpace = job.colorSpace;
    if (!mask && (!job.colorSpace || job.colorSpace->components != decoder.components()))
        picture.colorSpace = jpegSpace(decoder.components());

    SamplePlan plan;
    uint64_t rowBytes = 0;
    if (!planSamples(picture, plan, rowBytes))
        return false;
    QImage raster = emptyRaster(picture);
    if (raster.isNull())
        return false;
    JpegRows rows(decoder);
    scaleRows(picture, plan, rows, rowBytes, raster);
    job.decodedImage = std::move(raster);
    return true;
}

bool decodeJob(const PdfFile& file, ImgJob& job)
{
    if (job.sourceWidth < 1 || job.sourceHeight < 1 || job.targetWidth < 1 || job.targetHeight < 1)
        return false;

    const bool jpeg = !job.filters.empty() && isDct(job.filters.back());
    if (job.inlineData) {
        MemoryStream bytes(*job.inlineData);
        if (!jpeg)
            return decodeSamples(job, bytes);
        std::string data = *job.inlineData;
        return decodeJpeg(job, data);
    }
    FileStream raw(file, job.dataOffset, job.dataLength, kReadWindow);
    if (job.dataLength != 0 && !raw.readable())
        return false; // nothing readable at the data offset

    if (jpeg) {
        std::string data;
        raw.readRest(data, jpegByteLimit(job));
        return decodeJpeg(job, data);
    }
    return decodeSamples(job, raw);
}

} // namespace

ImgJobPtr makeImageJob(PdfDoc* doc, const PdfObject* image, int maxWidth, int maxHeight, ImageRole role,
                       int depth)
{
    auto job = std::make_shared<ImgJob>();
    job->role = role;
    if (!image || image->kind != Dict || depth > kMaxJobDepth)
        return job;

    job->sourceWidth = toInt32(numberOf(doc, image->get("Width"), 0));
    job->sourceHeight = toInt32(numberOf(doc, image->get("Height"), 0));
    job->targetWidth = std::max(1, std::min(job->sourceWidth, maxWidth));
    job->targetHeight = std::max(1, std::min(job->sourceHeight, maxHeight));

    const PdfObject* imageMask = resolveObject(doc, image->get("ImageMask"));
    if (imageMask && imageMask->kind == Bool && imageMask->boolValue) {
        job->bitsPerComponent = 1;
        if (job->role == ImageRole::ColorImage)
            job->role = ImageRole::StencilMask;
    } else {
        job->bitsPerComponent =
            toInt32(numberOf(doc, image->get("BitsPerComponent"), job->role == ImageRole::StencilMask ? 1 : 8));
    }

    job->colorSpace = job->role == ImageRole::ColorImage
                          ? makeColorSpace(doc, image->get("ColorSpace"), nullptr, 0)
                          : makeDeviceSpace(ColorKind::Gray, 1);
    job->decode = numberArray(doc, image->get("Decode"));

    if (doc) {
        uint64_t start = 0, length = 0;
        if (doc->streamExtent(*image, start, length)) {
            job->dataOffset = start;
            job->dataLength = length;
        }
        std::vector<const PdfObject*> parms;
        doc->filterList(*image, job->filters, parms);
        for (const PdfObject* p : parms) {
            if (!p)
                continue;
            const PredictorParms predictor = predictorParms(doc, p);
            job->predictor = predictor.predictor;
            job->predictorColors = predictor.colors;
            job->predictorBits = predictor.bitsPerComponent;
            job->predictorColumns = predictor.columns;
        }
    }

    if (role == ImageRole::ColorImage && job->role == ImageRole::ColorImage) {
        const PdfObject* smask = resolveObject(doc, image->get("SMask"));
        const PdfObject* mask = resolveObject(doc, image->get("Mask"));
        // A mask is decoded at the size it is drawn at, capped by its own
        // size, not by the colour image's.
        if (smask && smask->kind == Dict)
            job->mask = makeImageJob(doc, smask, maxWidth, maxHeight, ImageRole::SoftMask, depth + 1);
        else if (mask && mask->kind == Dict && mask->isStream)
            job->mask = makeImageJob(doc, mask, maxWidth, maxHeight, ImageRole::StencilMask, depth + 1);
        else if (mask && mask->kind == Array)
            for (double v : numberArray(doc, mask))
                job->colorKey.push_back(toInt32(v));
    }
    return job;
}

void decodeImageJob(const PdfFile& file, ImgJob& job)
{
    job.decoded = false;
    job.decodedImage = QImage();
    bool ok = false;
    try {
        ok = decodeJob(file, job);
    } catch (...) {
        // Memory for this job's buffers ran out (or Qt threw): the job stays
        // undecoded and the page goes on without it.
        ok = false;
    }
    if (!ok)
        job.decodedImage = QImage();
    job.decoded = ok;
}

void applyMask(ImgJob& job)
{
    if (!job.decoded || !job.mask || job.decodedImage.isNull())
        return;
    if (!job.mask->decoded) {
        // Drawn unmasked, the image would be a solid rectangle where the file
        // shows a shape; it counts as not shown instead.
        job.decoded = false;
        job.decodedImage = QImage();
        return;
    }
    try {
        // The mask is decoded at its own placement size, so a 2 x 2 colour
        // image with a large soft mask (a flat colour in the mask's shape,
        // pdf-0063) keeps its shape: both go to the larger of the two sizes.
        QImage& image = job.decodedImage;
        QImage alpha = job.mask->decodedImage;
        const QSize common(std::max(image.width(), alpha.width()), std::max(image.height(), alpha.height()));
        if (image.size() != common)
            image = image.scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (alpha.size() != common)
            alpha = alpha.scaled(common, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (alpha.format() != QImage::Format_Alpha8)
            alpha = alpha.convertToFormat(QImage::Format_Alpha8);
        if (image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        if (alpha.isNull() || image.isNull() || alpha.size() != image.size()) {
            job.decoded = false;
            job.decodedImage = QImage();
            return;
        }
        for (int y = 0; y < image.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* a = alpha.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                line[x] = (line[x] & 0x00FFFFFFu) | (QRgb(a[x]) << 24);
        }
    } catch (...) {
        // Not enough memory to bring the two to one size: not shown.
        job.decoded = false;
        job.decodedImage = QImage();
    }
}

} // namespace LpPdf
