/*
 * Parses the programs of PDF calculator functions into blocks of ops and runs them on a stack of
 * doubles. parseCalculator gives each brace group its own entry in func.program; ops refer to
 * these entries by index, and operator words become indexes into kOperators, so a run compares no
 * strings. runBlock walks one block and recurses into those that if and ifelse select. Parsing has
 * to be finished before a run, which only reads the program and keeps its state in the caller's
 * CalcStack. Malformed text either fails the parse or leaves ops that do nothing; a run reports no
 * errors.
 */
#include "paint/Function.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace LpPdf {

namespace {

// Brace groups nested deeper than this below the program's own braces make the
// function unusable; real tint transforms nest two or three levels.
constexpr int kMaxBraceDepth = 16;
// Blocks run deeper than this are skipped. The parser's brace limit already
// keeps real nesting below it; this guards the run on its own.
constexpr int kMaxRunDepth = 32;
// A block stops once the stack holds more values than this; real programs
// keep a handful of values (one per input and output plus temporaries).
constexpr int kMaxStackValues = 1000;
// Ops and blocks one program may hold. Real programs have at most a few
// thousand; the bound keeps a huge decoded stream from turning into gigabytes
// of parsed ops.
constexpr size_t kMaxProgramOps = 100000;

// runBlock still executes an op at exactly kMaxStackValues values. With 1000 values, copy pops its
// count and can then repeat the 999 left, giving 1998, which has to fit the array.
static_assert(2 * kMaxStackValues < kCalcStackCapacity,
              "copy may double a stack that just passed the run limit");

// The calculator measures angles with this value of pi, not the full double.
constexpr double kCalcPi = 3.14159265358979;

// Braces end a word without any space around them, so "mul}if" reads as mul, a closing brace and
// if.
bool endsToken(unsigned char c) { return isPdfSpace(c) || c == '{' || c == '}'; }

// -------- stack access: a missing operand reads as 0 and is not popped --------

double pop(CalcStack& s) { return s.size > 0 ? s.values[--s.size] : 0.0; }

void push(CalcStack& s, double v)
{
    // A value that does not fit is dropped, so a full stack keeps its older values.
    if (s.size < kCalcStackCapacity)
        s.values[s.size++] = v;
}

// Truncation toward zero to 64 bits; NaN and values outside the range give the
// most negative value, as the document layer does for 32 bits.
int64_t toInt64(double v)
{
    // Written as a negated range test because NaN fails both comparisons. Exactly -2^63 fails it
    // too, but gets the same value it would have been cast to.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
        return std::numeric_limits<int64_t>::min();
    // The test above has to come first: casting a double that does not fit the integer type is
    // undefined behaviour.
    return static_cast<int64_t>(v);
}

void binary(CalcStack& s, double (*f)(double, double))
{
    // The right-hand operand is on top, so it comes off first: 5 3 sub gives 2. With a single
    // value on the stack, 3 sub computes 0 - 3 = -3.
    const double b = pop(s);
    const double a = pop(s);
    push(s, f(a, b));
}

void binaryInt(CalcStack& s, double (*f)(int64_t, int64_t))
{
    // Operands are truncated before the operation, so 7.9 2.9 idiv works on 7 and 2 and gives 3.
    const int64_t b = toInt64(pop(s));
    const int64_t a = toInt64(pop(s));
    push(s, f(a, b));
}

// On an empty stack the operand reads as 0 and the result is still pushed: cos then leaves 1.
void unary(CalcStack& s, double (*f)(double)) { push(s, f(pop(s))); }

double degrees(double radians)
{
    // atan2 gives angles from -180 to 180 degrees; negative ones move up a full turn, so -1 0 atan
    // gives 270 rather than -90.
    const double d = radians * 180.0 / kCalcPi;
    return d < 0 ? d + 360.0 : d;
}

// Repeats the top n values in their order: 1 2 3 2 copy leaves 1 2 3 2 3.
void opCopy(CalcStack& s)
{
    if (s.size == 0)
        return;
    const int64_t n = toInt64(pop(s));
    // The count is already off the stack here, so n is compared with the values below it. A bad
    // count is consumed and nothing is copied.
    if (n <= 0 || n > s.size)
        return;
    // start is fixed before the pushes, which change s.size; reading relative to the moving top
    // would copy the wrong values.
    const int start = s.size - static_cast<int>(n);
    for (int i = 0; i < n; ++i)
        push(s, s.values[start + i]);
}

void opIndex(CalcStack& s)
{
    const double n = pop(s);
    // A negative index gives 0 instead of failing, and still takes the place of the operand.
    if (n < 0) {
        push(s, 0);
        return;
    }
    const int64_t i = toInt64(n);
    // Index 0 is the top once the operand is popped: for 5 6 7 1 index, size is 3 and values[1],
    // the 6, is pushed. NaN became a negative i above and gives 0.
    push(s, i >= 0 && i < s.size ? s.values[s.size - 1 - i] : 0.0);
}

void opRoll(CalcStack& s)
{
    // With fewer than two values the operands are incomplete, and the stack is emptied.
    if (s.size < 2) {
        s.size = 0;
        return;
    }
    const int64_t j = toInt64(pop(s));
    const int32_t n = toInt32(pop(s));
    // Both operands are gone by now, so n counts only the values to be rolled. Rejecting n < 1
    // also keeps the remainder below from dividing by zero.
    if (n < 1 || n > s.size)
        return;
    // Brings any j, negative ones included, into 0..n-1. For n = 3, j = -1 gives (3 - 1) % 3 = 2,
    // the same as rolling up by two.
    const int k = static_cast<int>((n + j % n) % n);
    double* top = s.values + s.size;
    // The top k values move below the other n - k: a b c 3 1 roll has k = 1 and leaves c a b.
    std::rotate(top - n, top - k, top);
}

void opExch(CalcStack& s)
{
    const double b = pop(s);
    const double a = pop(s);
    push(s, b);
    push(s, a);
}

void opNot(CalcStack& s)
{
    // Tested apart from the pop, though a missing operand would read as 0 and also give 1.
    if (s.size == 0) {
        push(s, 1);
        return;
    }
    const double b = pop(s);
    // 0 and 1 are treated as truth values because the stack does not tell booleans from numbers.
    // Other values get a bitwise complement after truncation, so 5 becomes -6.
    if (b == 0)
        push(s, 1);
    else if (b == 1)
        push(s, 0);
    else
        push(s, static_cast<double>(~toInt64(b)));
}

double shift(int64_t a, int64_t b)
{
    // The left shift is done on unsigned bits so that bits moving into or past the sign are well
    // defined. Counts wrap at 64: a shift by 64 leaves the value as it is.
    const uint64_t ua = static_cast<uint64_t>(a);
    if (b >= 0)
        return static_cast<double>(static_cast<int64_t>(ua << (b % 64)));
    // Negated as unsigned because -INT64_MIN does not fit in int64_t.
    const unsigned by = static_cast<unsigned>((0 - static_cast<uint64_t>(b)) % 64);
    // Shifts right with rounding toward minus infinity without shifting a negative number: for -5
    // by 1, ~(-5) is 4, 4 >> 1 is 2 and ~2 is -3.
    return static_cast<double>(a >= 0 ? a >> by : ~(~a >> by));
}

struct CalcOperator {
    // The word as it is spelled in the program; the match is exact, including case.
    const char* name;
    void (*run)(CalcStack&);
};

// The PDF calculator's operator set. Integer operators truncate their operands
// toward zero; a zero divisor gives 0 rather than a trap.
const CalcOperator kOperators[] = {
    {"add", [](CalcStack& s) { binary(s, [](double a, double b) { return a + b; }); }},
    {"sub", [](CalcStack& s) { binary(s, [](double a, double b) { return a - b; }); }},
    {"mul", [](CalcStack& s) { binary(s, [](double a, double b) { return a * b; }); }},
    {"div", [](CalcStack& s) { binary(s, [](double a, double b) { return b == 0 ? 0.0 : a / b; }); }},
    // INT64_MIN / -1 does not fit and traps on common hardware; the double
    // result is still exact.
    {"idiv", [](CalcStack& s) {
         // Division truncates toward zero, so -7 2 idiv gives -3.
         binaryInt(s, [](int64_t a, int64_t b) {
             return b == 0 ? 0.0 : b == -1 ? -static_cast<double>(a) : static_cast<double>(a / b);
         });
     }},
    {"mod", [](CalcStack& s) {
         binaryInt(s, [](int64_t a, int64_t b) {
             // A remainder by -1 is 0 for every a; answering directly avoids INT64_MIN % -1, which
             // overflows just as the division does. Otherwise the sign follows a: -7 3 mod gives
             // -1.
             return b == 0 || b == -1 ? 0.0 : static_cast<double>(a % b);
         });
     }},
    {"neg", [](CalcStack& s) { unary(s, [](double b) { return -b; }); }},
    {"abs", [](CalcStack& s) { unary(s, [](double b) { return std::fabs(b); }); }},
    {"ceiling", [](CalcStack& s) { unary(s, [](double b) { return std::ceil(b); }); }},
    {"floor", [](CalcStack& s) { unary(s, [](double b) { return std::floor(b); }); }},
    {"round", [](CalcStack& s) { unary(s, [](double b) { return std::floor(b + 0.5); }); }},
    {"truncate", [](CalcStack& s) { unary(s, [](double b) { return std::trunc(b); }); }},
    {"cvi", [](CalcStack& s) { unary(s, [](double b) { return std::trunc(b); }); }},
    {"cvr", [](CalcStack&) {}},
    {"sqrt", [](CalcStack& s) { unary(s, [](double b) { return b > 0 ? std::sqrt(b) : 0.0; }); }},
    {"sin", [](CalcStack& s) { unary(s, [](double b) { return std::sin(b * kCalcPi / 180.0); }); }},
    {"cos", [](CalcStack& s) { unary(s, [](double b) { return std::cos(b * kCalcPi / 180.0); }); }},
    {"atan", [](CalcStack& s) { binary(s, [](double a, double b) { return degrees(std::atan2(a, b)); }); }},
    {"exp", [](CalcStack& s) { binary(s, [](double a, double b) { return std::pow(a, b); }); }},
    {"ln", [](CalcStack& s) { unary(s, [](double b) { return std::log(std::max(b, 1e-30)); }); }},
    {"log", [](CalcStack& s) { unary(s, [](double b) { return std::log10(std::max(b, 1e-30)); }); }},
    {"eq", [](CalcStack& s) { binary(s, [](double a, double b) { return a == b ? 1.0 : 0.0; }); }},
    {"ne", [](CalcStack& s) { binary(s, [](double a, double b) { return a != b ? 1.0 : 0.0; }); }},
    {"gt", [](CalcStack& s) { binary(s, [](double a, double b) { return a > b ? 1.0 : 0.0; }); }},
    {"ge", [](CalcStack& s) { binary(s, [](double a, double b) { return a >= b ? 1.0 : 0.0; }); }},
    {"lt", [](CalcStack& s) { binary(s, [](double a, double b) { return a < b ? 1.0 : 0.0; }); }},
    {"le", [](CalcStack& s) { binary(s, [](double a, double b) { return a <= b ? 1.0 : 0.0; }); }},
    {"and", [](CalcStack& s) { binaryInt(s, [](int64_t a, int64_t b) { return static_cast<double>(a & b); }); }},
    {"or", [](CalcStack& s) { binaryInt(s, [](int64_t a, int64_t b) { return static_cast<double>(a | b); }); }},
    {"xor", [](CalcStack& s) { binaryInt(s, [](int64_t a, int64_t b) { return static_cast<double>(a ^ b); }); }},
    {"not", opNot},
    {"bitshift", [](CalcStack& s) { binaryInt(s, shift); }},
    {"true", [](CalcStack& s) { push(s, 1); }},
    {"false", [](CalcStack& s) { push(s, 0); }},
    {"pop", [](CalcStack& s) { pop(s); }},
    {"dup", [](CalcStack& s) { push(s, s.size > 0 ? s.values[s.size - 1] : 0.0); }},
    {"exch", opExch},
    {"copy", opCopy},
    {"index", opIndex},
    {"roll", opRoll},
};
constexpr int kOperatorCount = static_cast<int>(sizeof kOperators / sizeof kOperators[0]);

// An unknown word gives -1 and does not fail the parse; runBlock passes over such an op without
// touching the stack.
int32_t operatorIndex(const std::string& word)
{
    for (int i = 0; i < kOperatorCount; ++i)
        if (word == kOperators[i].name)
            return i;
    return -1;
}

// Gives the budget its starting point, so blocks already in func count toward kMaxProgramOps.
size_t opCount(const Func& func)
{
    size_t n = func.program.size();
    for (const CodeBlock& b : func.program)
        n += b.size();
    return n;
}

// ops counts the blocks and ops of the whole program so far.
bool parseBlock(const std::string& text, size_t& position, Func& func, int blockIndex, int depth,
                size_t& ops)
{
    // depth is 0 for the program's own block when called from makeFunction's build, and each
    // nested group adds one.
    if (depth > kMaxBraceDepth)
        return false;
    while (position < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[position]);
        if (isPdfSpace(c)) {
            ++position;
            continue;
        }
        if (c == '}') {
            ++position;
            return true;
        }
        // Each group and each word counts once, also if and ifelse, which add no op of their own.
        // ops is shared by reference, so nested blocks draw on the same limit.
        if (++ops > kMaxProgramOps)
            return false;
        CalcOp op;
        if (c == '{') {
            ++position;
            // The group is known by its index, which stays valid however many blocks the recursive
            // call appends.
            const int32_t inner = static_cast<int32_t>(func.program.size());
            func.program.emplace_back();
            if (!parseBlock(text, position, func, inner, depth + 1, ops))
                return false;
            op.opKind = OpKind::OperatorOp;
            op.opName = "{";
            op.block = inner;
            // Added after the recursion and looked up afresh, since appending blocks may have
            // moved this one in memory.
            func.program[blockIndex].push_back(std::move(op));
            continue;
        }
        const size_t start = position;
        // c is neither space nor brace here, so the token has at least one character and the outer
        // loop always advances.
        while (position < text.size() && !endsToken(static_cast<unsigned char>(text[position])))
            ++position;
        std::string token = text.substr(start, position - start);
        // This reference holds until the op is pushed: nothing below adds to func.program within
        // the same pass of the loop.
        CodeBlock& block = func.program[blockIndex];
        const auto isBraceGroup = [&](size_t fromEnd) {
            return block.size() >= fromEnd && block[block.size() - fromEnd].opKind == OpKind::OperatorOp &&
                   block[block.size() - fromEnd].opName == "{";
        };
        if (isNumericToken(token)) {
            op.opKind = OpKind::NumberOp;
            op.opValue = decimalPrefixValue(token);
        } else if (token == "if" && isBraceGroup(1)) {
            // The group's op is rewritten in place and keeps its block index. Without a group just
            // before it, if falls to the last branch and becomes an unknown word.
            block.back().opKind = OpKind::IfOp;
            block.back().opName.clear();
            continue;
        } else if (token == "ifelse" && isBraceGroup(2) && isBraceGroup(1)) {
            // In {A} {B} ifelse the last op is B. Its index is saved before it is dropped, and the
            // op for A then carries both branches.
            const int32_t elseBlock = block.back().block;
            block.pop_back();
            block.back().opKind = OpKind::IfElseOp;
            block.back().opName.clear();
            block.back().elseBlock = elseBlock;
            continue;
        } else {
            op.opKind = OpKind::OperatorOp;
            op.opIndex = operatorIndex(token);
            op.opName = std::move(token);
        }
        block.push_back(std::move(op));
    }
    // Text that ends before the closing brace is accepted, at every open level, with what was read
    // so far.
    return true;
}

} // namespace

bool parseCalculator(const std::string& text, size_t& position, Func& func, int blockIndex, int depth)
{
    // The caller must already have added the target block and set position just past its opening
    // brace. On failure func may be left partly filled.
    if (blockIndex < 0 || blockIndex >= static_cast<int>(func.program.size()))
        return false;
    size_t ops = opCount(func);
    return parseBlock(text, position, func, blockIndex, depth, ops);
}

// There are no loops in the language, and the parser refers to each nested block from a single op,
// so one run executes an op at most once.
void runBlock(const Func& func, int blockIndex, CalcStack& stack, int depth)
{
    if (blockIndex < 0 || blockIndex >= static_cast<int>(func.program.size()) || depth > kMaxRunDepth)
        return;
    for (const CalcOp& op : func.program[blockIndex]) {
        // Leaves this block only, but the size stays above the limit, so each enclosing block
        // stops at its next op too.
        if (stack.size > kMaxStackValues)
            return;
        switch (op.opKind) {
        case OpKind::NumberOp:
            push(stack, op.opValue);
            break;
        case OpKind::IfOp:
            // An empty stack counts as false. A NaN condition differs from 0 and therefore runs
            // the block.
            if (stack.size > 0 && pop(stack) != 0)
                runBlock(func, op.block, stack, depth + 1);
            break;
        case OpKind::IfElseOp:
            if (stack.size > 0 && pop(stack) != 0)
                runBlock(func, op.block, stack, depth + 1);
            else
                runBlock(func, op.elseBlock, stack, depth + 1);
            break;
        case OpKind::OperatorOp:
            // Filters out words that operatorIndex did not find.
            if (op.opIndex >= 0 && op.opIndex < kOperatorCount)
                kOperators[op.opIndex].run(stack);
            break;
        }
    }
}

} // namespace LpPdf
