#pragma once
// PDF functions (types 0, 2, 3, 4 and arrays of functions). Records are
// immutable and evaluated concurrently from image worker threads.

#include "pdf/PdfDoc.h"

#include <memory>
#include <string>
#include <vector>

namespace LpPdf {

enum class OpKind : int32_t { NumberOp = 0, OperatorOp = 1, IfOp = 2, IfElseOp = 3 };

struct CalcOp {
    OpKind opKind = OpKind::NumberOp;
    double opValue = 0;
    std::string opName;
    int32_t block = -1;
    int32_t elseBlock = -1;
    // OperatorOp: the operator's row in the calculator's table, found once at
    // parse time so evaluation per pixel does no string comparison; -1 for
    // words the calculator does not know.
    int32_t opIndex = -1;
};
using CodeBlock = std::vector<CalcOp>;

struct Func {
    int32_t functionType = -1;
    std::vector<double> domain;
    std::vector<double> range;
    std::vector<double> c0;
    std::vector<double> c1;
    double exponent = 1;
    std::vector<int32_t> sampleSize;
    int32_t bitsPerSample = 8;
    std::vector<double> encode;
    std::vector<double> sampleDecode;
    std::string samples;
    std::vector<std::shared_ptr<const Func>> functions;
    std::vector<double> bounds;
    std::vector<CodeBlock> program;
    std::vector<std::shared_ptr<const Func>> parts;
};
using FuncPtr = std::shared_ptr<const Func>;

FuncPtr makeFunction(PdfDoc* doc, const PdfObject* object, int depth);
int countOutputs(const Func& func);
// Writes at most min(countOutputs(func), outputCapacity) entries of outputs.
void evalFunction(const Func& func, const double* inputs, int inputCount, double* outputs,
                  int outputCapacity);

// The calculator (type 4). parseCalculator fills func.program[blockIndex].
bool parseCalculator(const std::string& text, size_t& position, Func& func, int blockIndex, int depth);

// The calculator's operand stack, fixed-size so that evaluation per pixel never
// allocates. Execution stops once more than 1000 values are held, checked
// before each operator; the biggest single step (copy of the whole stack)
// at most doubles that, so 2048 values can never overflow.
constexpr int kCalcStackCapacity = 2048;
struct CalcStack {
    double values[kCalcStackCapacity];
    int size = 0;
};
void runBlock(const Func& func, int blockIndex, CalcStack& stack, int depth);


} // namespace LpPdf
