#include "pdf/PdfObject.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace LpPdf {

namespace {

// Real files nest dictionaries and arrays a handful of levels deep; 64 levels
// leave ample room while keeping the recursive parse to a few kilobytes of stack.
constexpr int32_t kMaxNesting = 64;

// One object holds at most this many values (about 128 MB of parsed values).
// The largest arrays a page needs, a Kids list of 100,001 pages or a long TJ
// array, stay far below it; a megabyte of Flate can inflate to a gigabyte of
// "0 0 0 ...", which would otherwise parse to sixty times its size.
constexpr uint64_t kMaxValuesPerObject = uint64_t(1) << 20;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An optional sign followed by at least one digit and nothing else.
bool isIntegerToken(std::string_view t)
{
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i)
        if (!isDigit(static_cast<unsigned char>(t[i])))
            return false;
    return true;
}

// A decimal integer token as a 32-bit value; out of range gives INT32_MIN like
// every other number-to-integer conversion of the layer.
int32_t integerTokenValue(std::string_view t)
{
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > int64_t(1) << 32)
            return std::numeric_limits<int32_t>::min();
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

std::string decodeName(std::string raw)
{
    if (raw.find('#') == std::string::npos)
        return raw;
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int hi = hexValue(static_cast<unsigned char>(raw[i + 1]));
            const int lo = hexValue(static_cast<unsigned char>(raw[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

struct Cursor {
    PdfLexer& lex;
    const std::string& d;

    bool atEnd() const { return lex.pos >= d.size(); }
    unsigned char peek(uint64_t ahead = 0) const { return static_cast<unsigned char>(d[lex.pos + ahead]); }
    bool has(uint64_t count) const { return lex.pos + count <= d.size(); }
};

PdfObject parseHexString(Cursor c)
{
    PdfObject obj;
    obj.kind = String;
    ++c.lex.pos;
    std::string digits;
    bool closed = false;
    while (!c.atEnd()) {
        const unsigned char b = c.peek();
        ++c.lex.pos;
        if (b == '>') {
            closed = true;
            break;
        }
        if (hexValue(b) >= 0)
            digits += static_cast<char>(b);
    }
    if (!closed)
        c.lex.ended = true;
    if (digits.size() % 2)
        digits += '0';
    obj.text.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2)
        obj.text += static_cast<char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1]));
    return obj;
}

PdfObject parseLiteralString(Cursor c)
{
    PdfObject obj;
    obj.kind = String;
    ++c.lex.pos;
    int nesting = 1;
    while (!c.atEnd()) {
        const unsigned char b = c.peek();
        ++c.lex.pos;
        if (b == '\\') {
            if (c.atEnd()) {
                c.lex.ended = true;
                return obj;
            }
            const unsigned char e = c.peek();
            ++c.lex.pos;
            switch (e) {
            case '\n':
                break;
            case '\r':
                if (!c.atEnd() && c.peek() == '\n')
                    ++c.lex.pos;
                break;
            case 'b': obj.text += '\x08'; break;
            case 'f': obj.text += '\x0C'; break;
            case 'n': obj.text += '\n'; break;
            case 'r': obj.text += '\r'; break;
            case 't': obj.text += '\t'; break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    for (int k = 0; k < 2 && !c.atEnd() && c.peek() >= '0' && c.peek() <= '7'; ++k) {
                        value = value * 8 + (c.peek() - '0');
                        ++c.lex.pos;
                    }
                    obj.text += static_cast<char>(value & 0xFF);
                } else {
                    obj.text += static_cast<char>(e);
                }
            }
        } else if (b == '(') {
            ++nesting;
            obj.text += '(';
        } else if (b == ')') {
            if (--nesting == 0)
                return obj;
            obj.text += ')';
        } else {
            obj.text += static_cast<char>(b);
        }
    }
    c.lex.ended = true;
    return obj;
}

PdfObject parseDict(Cursor c, bool allowRefs)
{
    PdfObject obj;
    obj.kind = Dict;
    c.lex.pos += 2;
    c.lex.skipSpace();
    if (c.atEnd()) {
        c.lex.ended = true;
        return obj;
    }
    for (;;) {
        if (c.has(2) && c.peek() == '>' && c.peek(1) == '>') {
            c.lex.pos += 2;
            return obj;
        }
        PdfObject key = c.lex.parseObject(allowRefs);
        if (c.lex.ended)
            return obj;
        if (key.kind == Name) {
            PdfObject value = c.lex.parseObject(allowRefs);
            if (c.lex.ended)
                return obj;
            obj.keys.push_back(std::move(key.text));
            obj.items.push_back(std::move(value));
        }
        c.lex.skipSpace();
        if (c.atEnd()) {
            c.lex.ended = true;
            return obj;
        }
    }
}

PdfObject parseArray(Cursor c, bool allowRefs)
{
    PdfObject obj;
    obj.kind = Array;
    ++c.lex.pos;
    c.lex.skipSpace();
    if (c.atEnd()) {
        c.lex.ended = true;
        return obj;
    }
    for (;;) {
        if (c.peek() == ']') {
            ++c.lex.pos;
            return obj;
        }
        obj.items.push_back(c.lex.parseObject(allowRefs));
        if (c.lex.ended)
            return obj;
        c.lex.skipSpace();
        if (c.atEnd()) {
            c.lex.ended = true;
            return obj;
        }
    }
}

// "N G R" after the integer token first, which has just been read. On success
// the lexer stands after the R; otherwise it is put back after first.
bool tryReference(Cursor c, std::string_view first, PdfObject& out)
{
    const uint64_t savedPos = c.lex.pos;
    const bool savedEnded = c.lex.ended;
    bool reachedEnd = false;
    bool isRef = false;
    std::string_view second;
    c.lex.skipSpace();
    if (c.atEnd()) {
        reachedEnd = true;
    } else if (!isDelimiter(c.peek())) {
        second = c.lex.readWord();
        if (c.atEnd()) {
            reachedEnd = true;
        } else if (isIntegerToken(second)) {
            c.lex.skipSpace();
            if (c.atEnd())
                reachedEnd = true;
            else if (c.peek() == 'R' &&
                     (!c.has(2) || isPdfSpace(c.peek(1)) || isDelimiter(c.peek(1))))
                isRef = true;
        }
    }
    if (isRef) {
        ++c.lex.pos;
        c.lex.ended = savedEnded;
        out.kind = Ref;
        out.refNum = integerTokenValue(first);
        out.refGen = integerTokenValue(second);
        return true;
    }
    c.lex.pos = savedPos;
    c.lex.ended = savedEnded || reachedEnd;
    return false;
}

PdfObject parseWord(Cursor c, bool allowRefs)
{
    PdfObject obj;
    // Read in place: most words of a content stream are numbers, and only a
    // keyword's text is kept.
    const std::string_view t = c.lex.readWord();
    const unsigned char first = t.empty() ? 0 : static_cast<unsigned char>(t[0]);
    // Operators and other words skip the number tests.
    if (isDigit(first) || first == '+' || first == '-' || first == '.') {
        if (allowRefs && isIntegerToken(t) && tryReference(c, t, obj))
            return obj;
        if (isNumericToken(t)) {
            obj.kind = Number;
            obj.number = decimalPrefixValue(t);
            return obj;
        }
    } else if ((first == 't' && t == "true") || (first == 'f' && t == "false")) {
        obj.kind = Bool;
        obj.boolValue = first == 't';
        return obj;
    } else if (first == 'n' && t == "null") {
        return obj;
    }
    obj.kind = Keyword;
    obj.text.assign(t);
    return obj;
}

PdfObject parseValue(Cursor c, bool allowRefs)
{
    c.lex.skipSpace();
    if (c.atEnd()) {
        c.lex.ended = true;
        return PdfObject();
    }
    const unsigned char b = c.peek();
    switch (b) {
    case '/': {
        ++c.lex.pos;
        PdfObject name;
        name.kind = Name;
        name.text = decodeName(c.lex.readToken());
        return name;
    }
    case '<':
        if (c.has(2) && c.peek(1) == '<')
            return parseDict(c, allowRefs);
        return parseHexString(c);
    case '(':
        return parseLiteralString(c);
    case '[':
        return parseArray(c, allowRefs);
    case ']': case '>': case '{': case '}': case ')': {
        ++c.lex.pos;
        PdfObject keyword;
        keyword.kind = Keyword;
        keyword.text.assign(1, static_cast<char>(b));
        return keyword;
    }
    default:
        return parseWord(c, allowRefs);
    }
}

} // namespace

int32_t toInt32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

uint64_t toUInt64(double v)
{
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    if (!(v > 0))
        return 0;
    if (v >= kTwo64)
        return std::numeric_limits<uint64_t>::max();
    if (v >= kTwo63)
        return static_cast<uint64_t>(v - kTwo63) + (uint64_t(1) << 63);
    return static_cast<uint64_t>(v);
}

uint64_t toFileOffset(double v)
{
    return v < 0 ? std::numeric_limits<uint64_t>::max() : toUInt64(v);
}

// Digits and dots, a sign only in front, at least one digit. Exponents are not
// PDF syntax, so "1e5" falls through to a keyword.
bool isNumericToken(std::string_view t)
{
    bool digit = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (isDigit(c))
            digit = true;
        else if (c == '.' || (i == 0 && (c == '+' || c == '-')))
            continue;
        else
            return false;
    }
    return digit;
}

// The longest valid decimal prefix ("1.2.3" reads as 1.2, "5." as 5). The
// conversion does not depend on the process locale, which the toolkit changes.
double decimalPrefixValue(std::string_view t)
{
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    const size_t begin = i;
    // One pass over the prefix, the digits gathered as an integer on the way
    // (no more of them than a 64-bit integer holds; past 15 they are not used).
    int64_t whole = 0;
    size_t digits = 0, fraction = 0;
    bool point = false;
    bool nonZeroWhole = false;
    while (i < t.size()) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (isDigit(c)) {
            if (digits < 18)
                whole = whole * 10 + (c - '0');
            ++digits;
            if (point)
                ++fraction;
            else
                nonZeroWhole = nonZeroWhole || c != '0';
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        ++i;
    }
    if (digits == 0)
        return 0;
    // Most numbers in content streams are short. Up to 15 digits they are an
    // exact integer in a double, and that integer over an exact power of ten
    // is one correctly rounded division: the double the general conversion
    // gives, at a fraction of its cost.
    if (i == t.size() && i - begin <= 16 && digits <= 15) {
        static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8,
                                           1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
        const double v = static_cast<double>(whole) / kTens[fraction];
        return negative ? -v : v;
    }
    double v = 0;
    const auto r = std::from_chars(t.data() + begin, t.data() + i, v, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range)
        v = nonZeroWhole ? HUGE_VAL : 0;
    return negative ? -v : v;
}

const PdfObject* PdfObject::get(const char* key) const
{
    if (kind != Dict)
        return nullptr;
    const size_t len = std::strlen(key);
    for (size_t i = 0; i < keys.size() && i < items.size(); ++i)
        if (keys[i].size() == len && std::memcmp(keys[i].data(), key, len) == 0)
            return &items[i];
    return nullptr;
}

bool PdfObject::isName(const char* name) const
{
    return kind == Name && text == name;
}

void PdfLexer::skipSpace()
{
    const std::string& d = *data;
    while (pos < d.size()) {
        const unsigned char c = static_cast<unsigned char>(d[pos]);
        if (isPdfSpace(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < d.size() && d[pos] != '\r' && d[pos] != '\n')
                ++pos;
        } else {
            return;
        }
    }
}

PdfObject PdfLexer::parseObject(bool allowRefs)
{
    if (++depth == 1)
        valueCount = 0;
    if (depth > kMaxNesting || ++valueCount > kMaxValuesPerObject) {
        --depth;
        ended = true;
        return PdfObject();
    }
    PdfObject result = parseValue(Cursor{*this, *data}, allowRefs);
    --depth;
    return result;
}

} // namespace LpPdf
