#include "paint/Function.h"

#include "paint/ColorSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace LpPdf {

namespace {

// Functions nest through stitching functions and arrays of functions; real
// files use two or three levels. Deeper ones (including a function that lists
// itself) are unusable.
constexpr int kMaxFunctionDepth = 8;
// Every reference to a function is built anew, so a few objects that list each
// other many times would expand exponentially within the depth limit. Real
// gradients and tint transforms have at most a few hundred sub-functions.
constexpr int kMaxFunctionsPerBuild = 4096;
// Decoded sample tables and programs per top-level build. The document layer
// already limits one stream to 1 GiB; this keeps a stream listed many times
// from being inflated again and again. Real sample tables are kilobytes.
constexpr uint64_t kMaxDecodedPerBuild = uint64_t(256) << 20;
// PDF sample widths go up to 32 bits; up to 64 still read exactly. A wider one
// would read bit by bit up to the end of the table (gigabits) on every
// evaluation; it reads as 0 like a width of 0.
constexpr int kMaxSampleBits = 64;

struct BuildBudget {
    int functionsLeft = kMaxFunctionsPerBuild;
    uint64_t bytesLeft = kMaxDecodedPerBuild;
};

bool decodeWithin(PdfDoc* doc, const PdfObject& stream, std::string& out, BuildBudget& budget)
{
    if (!doc || !stream.isStream || budget.bytesLeft == 0)
        return false;
    const bool ok = doc->decodeStream(stream, out);
    budget.bytesLeft -= std::min<uint64_t>(budget.bytesLeft, out.size());
    return ok;
}

bool hasPair(const std::vector<double>& list, int64_t index)
{
    return static_cast<int64_t>(list.size()) >= 2 * index + 2;
}

double clampToPair(double v, const std::vector<double>& list, int64_t index)
{
    if (!hasPair(list, index))
        return v;
    return std::min(std::max(v, list[2 * index]), list[2 * index + 1]);
}

double valueOr(const std::vector<double>& list, size_t index, double fallback)
{
    return index < list.size() ? list[index] : fallback;
}

// The sample bytes past what the nearest-sample lookup can ever read are
// dropped: only the first Size[0] positions of n outputs are used.
void keepReadableSamples(Func& f)
{
    const int64_t positions = f.sampleSize.empty() ? 1 : std::max<int64_t>(f.sampleSize[0], 1);
    const int64_t bits = std::max(f.bitsPerSample, 1);
    const int64_t outputs = std::max<int64_t>(countOutputs(f), 1);
    // positions < 2^31, outputs < 2^31 (a vector length / 2), bits < 2^31:
    // compare in steps so the product cannot overflow.
    const uint64_t dataBits = uint64_t(f.samples.size()) * 8;
    if (uint64_t(positions) * uint64_t(outputs) > dataBits / uint64_t(bits))
        return;
    const uint64_t needed = (uint64_t(positions) * uint64_t(outputs) * uint64_t(bits) + 7) / 8;
    if (needed < f.samples.size()) {
        f.samples.resize(needed);
        f.samples.shrink_to_fit();
    }
}

FuncPtr build(PdfDoc* doc, const PdfObject* object, int depth, BuildBudget& budget);

FuncPtr buildDict(PdfDoc* doc, const PdfObject& dict, int depth, BuildBudget& budget)
{
    auto f = std::make_shared<Func>();
    f->functionType = toInt32(numberOf(doc, dict.get("FunctionType"), -1));
    f->domain = numberArray(doc, dict.get("Domain"));
    f->range = numberArray(doc, dict.get("Range"));
    switch (f->functionType) {
    case 2:
        f->c0 = numberArray(doc, dict.get("C0"));
        f->c1 = numberArray(doc, dict.get("C1"));
        if (f->c0.empty())
            f->c0 = {0.0};
        if (f->c1.empty())
            f->c1 = {1.0};
        f->exponent = numberOf(doc, dict.get("N"), 1);
        break;
    case 3: {
        const PdfObject* list = resolveObject(doc, dict.get("Functions"));
        if (list && list->kind == Array) {
            for (const PdfObject& item : list->items)
                if (FuncPtr sub = build(doc, &item, depth + 1, budget))
                    f->functions.push_back(std::move(sub));
        }
        f->bounds = numberArray(doc, dict.get("Bounds"));
        f->encode = numberArray(doc, dict.get("Encode"));
        break;
    }
    case 4: {
        std::string text;
        if (!decodeWithin(doc, dict, text, budget))
            return nullptr;
        const size_t brace = text.find('{');
        if (brace == std::string::npos)
            return nullptr;
        size_t position = brace + 1;
        f->program.emplace_back();
        if (!parseCalculator(text, position, *f, 0, 0))
            return nullptr;
        break;
    }
    case 0:
        for (double v : numberArray(doc, dict.get("Size")))
            f->sampleSize.push_back(toInt32(v));
        f->bitsPerSample = toInt32(numberOf(doc, dict.get("BitsPerSample"), 8));
        f->encode = numberArray(doc, dict.get("Encode"));
        f->sampleDecode = numberArray(doc, dict.get("Decode"));
        if (!decodeWithin(doc, dict, f->samples, budget))
            return nullptr;
        keepReadableSamples(*f);
        break;
    default:
        return nullptr;
    }
    return f;
}

FuncPtr build(PdfDoc* doc, const PdfObject* object, int depth, BuildBudget& budget)
{
    const PdfObject* obj = resolveObject(doc, object);
    if (!obj || depth > kMaxFunctionDepth || budget.functionsLeft <= 0)
        return nullptr;
    --budget.functionsLeft;
    if (obj->kind == Array) {
        auto f = std::make_shared<Func>();
        for (const PdfObject& item : obj->items) {
            FuncPtr part = build(doc, &item, depth + 1, budget);
            if (!part)
                return nullptr;
            f->parts.push_back(std::move(part));
        }
        return f;
    }
    if (obj->kind == Dict)
        return buildDict(doc, *obj, depth, budget);
    return nullptr;
}

// One sample of a type 0 table: bits from bit offset index * width on, most
// significant first. Widths of 8 and 16 read whole bytes and give 0 unless all
// of them exist; other widths skip the bits past the data.
double readSample(const std::string& data, int width, uint64_t index)
{
    if (width <= 0 || width > kMaxSampleBits)
        return 0;
    const uint64_t dataBits = uint64_t(data.size()) * 8;
    if (index > dataBits / uint64_t(width))
        return 0;
    const uint64_t p = index * uint64_t(width);
    const auto byteAt = [&](uint64_t i) { return static_cast<unsigned char>(data[i]); };
    if (width == 8)
        return p / 8 < data.size() ? byteAt(p / 8) : 0;
    if (width == 16)
        return p / 8 + 1 < data.size() ? byteAt(p / 8) * 256.0 + byteAt(p / 8 + 1) : 0;
    uint64_t value = 0;
    const uint64_t end = std::min(p + uint64_t(width), dataBits);
    for (uint64_t bit = p; bit < end; ++bit)
        value = (value << 1) | ((byteAt(bit / 8) >> (7 - bit % 8)) & 1u);
    return static_cast<double>(value);
}

void evalSampled(const Func& f, double x, int n, double* outputs, int writable)
{
    const int64_t size = f.sampleSize.empty() ? 1 : f.sampleSize[0];
    double e0 = 0, e1 = static_cast<double>(size - 1);
    if (f.encode.size() >= 2) {
        e0 = f.encode[0];
        e1 = f.encode[1];
    }
    const double d0 = valueOr(f.domain, 0, 0);
    const double d1 = f.domain.size() >= 2 ? f.domain[1] : 1;
    const double e = d1 > d0 ? e0 + (x - d0) * (e1 - e0) / (d1 - d0) : e0;
    int64_t i = toInt32(std::floor(e + 0.5));
    i = std::max<int64_t>(std::min<int64_t>(i, size - 1), 0);
    const double scale = std::pow(2.0, f.bitsPerSample);
    const double divisor = std::max(scale - 1, 1.0);
    for (int h = 0; h < writable; ++h) {
        const double s = readSample(f.samples, f.bitsPerSample, uint64_t(n) * uint64_t(i) + uint64_t(h));
        double u = 0, v = 1;
        if (hasPair(f.sampleDecode, h)) {
            u = f.sampleDecode[2 * h];
            v = f.sampleDecode[2 * h + 1];
        } else if (hasPair(f.range, h)) {
            u = f.range[2 * h];
            v = f.range[2 * h + 1];
        }
        outputs[h] = u + s * (v - u) / divisor;
    }
}

void evalStitching(const Func& f, double x, double* outputs, int outputCapacity)
{
    size_t k = 0;
    while (k < f.bounds.size() && x >= f.bounds[k])
        ++k;
    const size_t s = std::min(k, f.functions.size() - 1);
    const double low = s == 0 ? valueOr(f.domain, 0, 0) : f.bounds[s - 1];
    const double high = s < f.bounds.size() ? f.bounds[s] : f.domain.size() >= 2 ? f.domain[1] : 1;
    const double e0 = valueOr(f.encode, 2 * s, 0);
    const double e1 = valueOr(f.encode, 2 * s + 1, 1);
    const double xs = low < high ? e0 + (x - low) * (e1 - e0) / (high - low) : e0;
    evalFunction(*f.functions[s], &xs, 1, outputs, outputCapacity);
}

void evalCalculator(const Func& f, const double* inputs, int inputCount, int n, double* outputs,
                    int outputCapacity)
{
    CalcStack stack;
    for (int j = 0; j < inputCount && j < kCalcStackCapacity; ++j)
        stack.values[stack.size++] = clampToPair(inputs[j], f.domain, j);
    runBlock(f, 0, stack, 0);
    // The top of the stack is the last output; outputs past the caller's array
    // still take their values off the stack.
    int k = n - 1;
    for (; k >= outputCapacity && stack.size > 0; --k)
        --stack.size;
    for (k = std::min(k, outputCapacity - 1); k >= 0; --k) {
        const double v = stack.size > 0 ? stack.values[--stack.size] : 0.0;
        outputs[k] = clampToPair(v, f.range, k);
    }
}

} // namespace

FuncPtr makeFunction(PdfDoc* doc, const PdfObject* object, int depth)
{
    BuildBudget budget;
    return build(doc, object, depth, budget);
}

int countOutputs(const Func& func)
{
    if (!func.parts.empty())
        return static_cast<int>(std::min<size_t>(func.parts.size(), INT32_MAX));
    if (!func.range.empty())
        return static_cast<int>(std::min<size_t>(func.range.size() / 2, INT32_MAX));
    if (func.functionType == 2)
        return static_cast<int>(std::min<size_t>(std::max(func.c0.size(), func.c1.size()), INT32_MAX));
    if (func.functionType == 3 && !func.functions.empty())
        return countOutputs(*func.functions[0]);
    return 0;
}

void evalFunction(const Func& func, const double* inputs, int inputCount, double* outputs, int outputCapacity)
{
    if (outputCapacity < 0)
        outputCapacity = 0;
    if (!func.parts.empty()) {
        const int count = std::min<int64_t>(func.parts.size(), outputCapacity);
        for (int i = 0; i < count; ++i) {
            double scratch[kMaxColorComponents] = {};
            evalFunction(*func.parts[i], inputs, inputCount, scratch, kMaxColorComponents);
            outputs[i] = scratch[0];
        }
        return;
    }
    const int n = countOutputs(func);
    const int writable = std::min(n, outputCapacity);
    double x = inputCount >= 1 ? inputs[0] : 0;
    if (func.domain.size() >= 2)
        x = std::min(std::max(x, func.domain[0]), func.domain[1]);
    switch (func.functionType) {
    case 2: {
        const double d = std::pow(std::max(x, 0.0), func.exponent);
        for (int j = 0; j < writable; ++j) {
            const double a = valueOr(func.c0, j, 0);
            const double b = valueOr(func.c1, j, 1);
            outputs[j] = clampToPair(a + d * (b - a), func.range, j);
        }
        return;
    }
    case 3:
        if (!func.functions.empty()) {
            evalStitching(func, x, outputs, outputCapacity);
            return;
        }
        break;
    case 4:
        evalCalculator(func, inputs, inputCount, n, outputs, outputCapacity);
        return;
    case 0:
        evalSampled(func, x, n, outputs, writable);
        return;
    default:
        break;
    }
    for (int j = 0; j < writable; ++j)
        outputs[j] = 0;
}

} // namespace LpPdf
