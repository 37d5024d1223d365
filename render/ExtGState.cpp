// The gs operator: named graphics-state parameter dictionaries.
#include "render/Interp.h"

#include <QPainter>

namespace LpPdf {

void applyExtGState(Interp& in, const std::string& name, const PdfObject* resources, int depth)
{
    PdfDoc& doc = *in.doc;
    const PdfObject* dict = doc.resolve(namedResource(&doc, resources, "ExtGState", name));
    if (!dict || dict->kind != Dict)
        return;
    // A key and the GState number it sets, joined by a pointer to member, so one more
    // number-valued entry needs only a row in kKeys.
    struct Key {
        const char* key;
        double GState::*field;
    };
    static const Key kKeys[] = {
        {"ca", &GState::fillAlpha},
        {"CA", &GState::strokeAlpha},
        {"LW", &GState::lineWidth},
    };
    // A key that is absent or not a number leaves its value alone: << /ca 0.5 >> changes fillAlpha
    // and nothing else.
    for (const Key& k : kKeys) {
        const PdfObject* v = doc.resolve(dict->get(k.key));
        if (v && v->kind == Number)
            in.gs.*k.field = v->number;
    }
    QPainter::CompositionMode mode;
    if (blendModeOf(&doc, dict->get("BM"), mode))
        in.gs.blendMode = mode;
    if (const PdfObject* smask = dict->get("SMask"))
        setSoftMask(in, smask, resources, depth);
    // Told last, so the listener finds the new values already in in.gs.
    if (in.listener)
        in.listener->extGStateSet(in, *dict);
}

} // namespace LpPdf
