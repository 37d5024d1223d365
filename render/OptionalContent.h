#pragma once
// Optional content (layers): which groups the document's default
// configuration hides when printing, and whether a group or membership
// dictionary named by content or an XObject is visible.

#include "pdf/PdfDoc.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace LpPdf {

struct OcVisibility {
    // Object numbers of the groups hidden when the page prints; every other
    // group, listed or not, is visible.
    std::set<int32_t> hiddenGroups;
    // Results for membership dictionaries already evaluated, by object
    // number: content names the same few ones in section after section.
    std::map<int32_t, bool> memberships;
};

// Documents list a few hundred membership dictionaries at most; beyond this
// many results are no longer remembered, only evaluated anew.
constexpr size_t kMaxRememberedMemberships = 65536;
// Visibility expressions written by real tools nest a handful of levels; a
// deeper (or cyclic) expression is treated as unreadable, and so visible.
constexpr int kMaxExpressionDepth = 32;
// Operands visited while evaluating one expression: references can make a
// shallow expression name the same sub-expression exponentially often.
constexpr int kMaxExpressionNodes = 4096;

// The groups hidden by the catalog's OCProperties: the default configuration
// D (BaseState, then ON, then OFF), then the print usage its AS entries
// apply. No OCProperties hides nothing.
OcVisibility makeOcVisibility(PdfDoc& doc, const PdfObject* catalog);

// True when oc (a group or membership dictionary, a reference to one, or
// null) lets its content print. Anything unreadable is visible.
bool isOcVisible(PdfDoc& doc, OcVisibility& visibility, const PdfObject* oc);

// Marked content, as the interpreter meets it. Inside a hidden section nothing
// is painted or counted, while state, path and clip operators still run.
struct Interp;
bool inHiddenSection(const Interp& in);
// BMC (no operands needed) and BDC; only a BDC tagged OC can hide.
void beginMarkedContent(Interp& in, const std::vector<PdfObject>& operands, const PdfObject* resources);
void endMarkedContent(Interp& in);
// Sections belong to one content string: its EMC cannot close the caller's,
// and those it leaves open close with it. Enter returns what leave restores.
uint64_t enterMarkedScope(Interp& in);
void leaveMarkedScope(Interp& in, uint64_t outerFloor);
// False when the XObject's OC entry hides it.
bool isXObjectVisible(Interp& in, const PdfObject& xobj);

} // namespace LpPdf
