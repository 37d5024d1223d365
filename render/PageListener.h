#pragma once
// Whoever watches a page as the interpreter runs it, beside the painter:
// each mark the page makes, with the graphics state it is made in. The
// interpreter calls a listener only from the pass it is attached to, and
// never for content that does not print as such (the groups that make soft
// masks). While one is attached the interpreter also keeps what only a
// listener needs: the text state and matrices, and the clip's box in page
// space.

#include <cstdint>
#include <string>
#include <vector>

namespace LpPdf {

struct Interp;
struct PdfObject;

class PageListener {
public:
    virtual ~PageListener() = default;
    // A colour operator set the fill or stroke colour: space is the space
    // it set (cs, CS, and the device spaces of g, rg, k and their stroking
    // forms), with the space's first colour; null when only the colour
    // changed, to the values among operands.
    virtual void colourSet(Interp& in, bool fill, const PdfObject* space, const std::vector<PdfObject>& operands,
                           const PdfObject* resources) = 0;
    // Tf named a font; the listener returns the id kept in the state.
    virtual int32_t fontSet(Interp& in, const std::string& name, const PdfObject* resources) = 0;
    // A path is about to be filled and/or stroked.
    virtual void pathPainted(Interp& in, bool fill, bool stroke) = 0;
    // An image XObject (objNum 0 when given directly) or an inline image's
    // dictionary, drawn into the unit square of the current transformation.
    virtual void imagePlaced(Interp& in, int32_t objNum, const PdfObject& image, bool inlineImage,
                             const PdfObject* resources) = 0;
    virtual void shadingPainted(Interp& in, const PdfObject* shading) = 0;
    // A text-showing operator with its string or array operand (null when absent).
    virtual void textShown(Interp& in, const PdfObject* operand) = 0;
    virtual void extGStateSet(Interp& in, const PdfObject& dict) = 0;
    // A Form about to run its content.
    virtual void formEntered(Interp& in, const PdfObject& form) = 0;
    // Content that would have painted, left out because oc hides it.
    virtual void hiddenContent(Interp& in, const PdfObject* oc) = 0;
};

} // namespace LpPdf
