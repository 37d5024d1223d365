#pragma once
// PDF values and the recursive-descent parser shared by the document layer
// and the content interpreter.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LpPdf {

enum PdfKind : int32_t {
    Null = 0,
    Bool = 1,
    Number = 2,
    Name = 3,
    String = 4,
    Array = 5,
    Dict = 6,
    Ref = 7,
    Keyword = 8,
};

// A plain value: copying duplicates the whole tree. A stream is a Dict with
// isStream set; its data stays in the file.
struct PdfObject {
    PdfKind kind = Null;
    bool boolValue = false;
    double number = 0;
    std::string text;              // Name (decoded, no slash), String bytes, Keyword word
    std::vector<PdfObject> items;  // Array elements or Dict values, file order
    std::vector<std::string> keys; // Dict keys, parallel to items
    int32_t refNum = 0;
    int32_t refGen = 0;
    bool isStream = false;
    uint64_t streamPos = 0;

    // First entry with this key; null when not a Dict or absent. Never follows references.
    const PdfObject* get(const char* key) const;

    bool isNumber() const { return kind == Number; }
    bool isName(const char* name) const;
};

// Each byte's class, for the lexer's innermost loops: 1 white space, 2 delimiter.
struct ByteClasses {
    uint8_t of[256];
    constexpr ByteClasses() : of()
    {
        for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
            of[c] = 1;
        for (unsigned char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
            of[c] = 2;
    }
};
inline constexpr ByteClasses kByteClasses;

inline bool isPdfSpace(unsigned char c) { return kByteClasses.of[c] == 1; }
inline bool isDelimiter(unsigned char c) { return kByteClasses.of[c] == 2; }
// Neither: a byte inside a word or a number.
inline bool isRegular(unsigned char c) { return kByteClasses.of[c] == 0; }

// Truncation toward zero; values outside the signed 32-bit range (and NaN) give INT32_MIN.
int32_t toInt32(double v);
// Truncation toward zero into an unsigned 64-bit offset (negative and NaN give 0).
uint64_t toUInt64(double v);
// A file or stream offset as written: like toUInt64, except that a negative
// value lies past the end of any data (all ones), so it is refused, not read at 0.
uint64_t toFileOffset(double v);

// A number token: digits and dots, a sign only in front, at least one digit.
bool isNumericToken(std::string_view t);
// A number token's value, read as its longest valid decimal prefix ("1.2.3"
// is 1.2) whatever the process locale; out of range gives +-HUGE_VAL or 0.
double decimalPrefixValue(std::string_view t);

struct PdfLexer {
    const std::string* data;
    uint64_t pos = 0;
    bool ended = false;
    int32_t depth = 0;
    // Values made by the current top-level parseObject call; bounded so that
    // a long array in inflated data cannot grow without end.
    uint64_t valueCount = 0;

    explicit PdfLexer(const std::string& bytes, uint64_t start = 0) : data(&bytes), pos(start) {}

    void skipSpace();
    // The word at pos, up to the next space or delimiter, read in place.
    std::string_view readWord()
    {
        const std::string& d = *data;
        const uint64_t begin = pos;
        while (pos < d.size() && isRegular(static_cast<unsigned char>(d[pos])))
            ++pos;
        if (pos >= d.size())
            ended = true;
        if (begin >= d.size())
            return std::string_view();
        return std::string_view(d.data() + begin, size_t(pos - begin));
    }
    std::string readToken() { return std::string(readWord()); }
    PdfObject parseObject(bool allowRefs);
};

} // namespace LpPdf
