#pragma once
// A compact text form of parsed values, so a test table states expected
// results as one short string: numbers as %g, names with a slash, strings in
// parentheses with bytes outside printable ASCII as \xHH, references as "N G R",
// keywords as kw:word.

#include "pdf/PdfObject.h"

#include <cstdio>
#include <string>

namespace TestPdf {

inline std::string describe(const LpPdf::PdfObject& o)
{
    using namespace LpPdf;
    char buf[64];
    switch (o.kind) {
    case Null:
        return "null";
    case Bool:
        return o.boolValue ? "true" : "false";
    case Number:
        std::snprintf(buf, sizeof buf, "%g", o.number);
        return buf;
    case Name:
        return "/" + o.text;
    case String: {
        std::string s = "(";
        for (unsigned char c : o.text) {
            if (c >= 0x20 && c < 0x7F && c != '\\') {
                s += static_cast<char>(c);
            } else {
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                s += buf;
            }
        }
        return s + ")";
    }
    case Array: {
        std::string s = "[";
        for (size_t i = 0; i < o.items.size(); ++i)
            s += (i ? " " : "") + describe(o.items[i]);
        return s + "]";
    }
    case Dict: {
        std::string s = "<<";
        for (size_t i = 0; i < o.items.size(); ++i)
            s += " /" + o.keys[i] + " " + describe(o.items[i]);
        return s + " >>";
    }
    case Ref:
        return std::to_string(o.refNum) + " " + std::to_string(o.refGen) + " R";
    case Keyword:
        return "kw:" + o.text;
    }
    return "?";
}

// describe() of an object a document handed back, or "nullptr".
inline std::string describe(const LpPdf::PdfObject* o)
{
    return o ? describe(*o) : "nullptr";
}

} // namespace TestPdf
