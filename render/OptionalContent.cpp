#include "render/OptionalContent.h"

#include "render/Interp.h"

#include <optional>

namespace LpPdf {

namespace {

// As many hops as PdfDoc::resolve follows, so a group is known by the
// number of the object that resolve would reach.
constexpr int kMaxGroupHops = 16;

// The number of the object a value names (the last reference followed to
// reach it); 0 for a direct value, which no configuration can list.
int32_t namedNumber(PdfDoc& doc, const PdfObject* obj)
{
    int32_t num = 0;
    for (int hop = 0; obj && obj->kind == Ref && hop < kMaxGroupHops; ++hop) {
        num = obj->refNum;
        obj = doc.getObject(num);
    }
    return num;
}

const PdfObject* resolvedDict(PdfDoc& doc, const PdfObject* obj)
{
    const PdfObject* v = doc.resolve(obj);
    return v && v->kind == Dict ? v : nullptr;
}

bool isResolvedName(PdfDoc& doc, const PdfObject* obj, const char* name)
{
    const PdfObject* v = doc.resolve(obj);
    return v && v->kind == Name && v->text == name;
}

// Calls fn with each element of a resolved array, or with the value itself
// when it is not an array (OCGs may name a single group).
template <typename Fn>
void forEachItem(PdfDoc& doc, const PdfObject* list, Fn fn)
{
    const PdfObject* v = doc.resolve(list);
    if (!v)
        return;
    if (v->kind != Array) {
        fn(list);
        return;
    }
    for (const PdfObject& item : v->items)
        fn(&item);
}

void setGroupState(PdfDoc& doc, OcVisibility& vis, const PdfObject* group, bool visible)
{
    const int32_t num = namedNumber(doc, group);
    if (num == 0)
        return;
    if (visible)
        vis.hiddenGroups.erase(num);
    else
        vis.hiddenGroups.insert(num);
}

bool arrayHasName(PdfDoc& doc, const PdfObject* list, const char* name)
{
    bool found = false;
    forEachItem(doc, list, [&](const PdfObject* item) { found = found || isResolvedName(doc, item, name); });
    return found;
}

// An AS entry for the Print event that manages the Print category sets each
// of its groups to the PrintState of that group's usage.
void applyPrintUsage(PdfDoc& doc, OcVisibility& vis, const PdfObject* as)
{
    const PdfObject* list = doc.resolve(as);
    if (!list || list->kind != Array)
        return;
    for (const PdfObject& entry : list->items) {
        const PdfObject* app = resolvedDict(doc, &entry);
        if (!app || !isResolvedName(doc, app->get("Event"), "Print") ||
            !arrayHasName(doc, app->get("Category"), "Print"))
            continue;
        forEachItem(doc, app->get("OCGs"), [&](const PdfObject* group) {
            const PdfObject* dict = resolvedDict(doc, group);
            const PdfObject* usage = dict ? resolvedDict(doc, dict->get("Usage")) : nullptr;
            const PdfObject* print = usage ? resolvedDict(doc, usage->get("Print")) : nullptr;
            const PdfObject* state = print ? doc.resolve(print->get("PrintState")) : nullptr;
            if (state && state->kind == Name && (state->text == "ON" || state->text == "OFF"))
                setGroupState(doc, vis, group, state->text == "ON");
        });
    }
}

bool groupVisible(PdfDoc& doc, const OcVisibility& vis, const PdfObject* group)
{
    const int32_t num = namedNumber(doc, group);
    return num == 0 || vis.hiddenGroups.count(num) == 0;
}

struct Expression {
    PdfDoc& doc;
    const OcVisibility& vis;
    int nodes = 0;
    bool unreadable = false;

    // The value of one operand or expression; none when it has no value
    // (null, a stray number), so that it takes no part in And and Or.
    std::optional<bool> eval(const PdfObject* obj, int depth)
    {
        if (unreadable || depth > kMaxExpressionDepth || ++nodes > kMaxExpressionNodes) {
            unreadable = true;
            return std::nullopt;
        }
        const PdfObject* v = doc.resolve(obj);
        if (!v)
            return std::nullopt;
        if (v->kind == Dict)
            return groupVisible(doc, vis, obj);
        if (v->kind != Array || v->items.empty())
            return std::nullopt;
        const PdfObject* op = doc.resolve(&v->items[0]);
        if (!op || op->kind != Name)
            return std::nullopt;
        std::optional<bool> result;
        for (size_t i = 1; i < v->items.size() && !unreadable; ++i) {
            const std::optional<bool> operand = eval(&v->items[i], depth + 1);
            if (!operand)
                continue;
            if (op->text == "Not")
                return !*operand;
            if (op->text == "And")
                result = result.value_or(true) && *operand;
            else if (op->text == "Or")
                result = result.value_or(false) || *operand;
            else
                return std::nullopt;
        }
        return result;
    }
};

bool membershipVisible(PdfDoc& doc, const OcVisibility& vis, const PdfObject& md)
{
    if (const PdfObject* ve = md.get("VE")) {
        Expression expr{doc, vis};
        const std::optional<bool> value = expr.eval(ve, 0);
        if (expr.unreadable)
            return true;
        if (value)
            return *value;
    }
    int on = 0;
    int off = 0;
    forEachItem(doc, md.get("OCGs"), [&](const PdfObject* group) {
        // Null entries and deleted groups take no part.
        if (resolvedDict(doc, group))
            ++(groupVisible(doc, vis, group) ? on : off);
    });
    if (on + off == 0)
        return true;
    const PdfObject* policy = doc.resolve(md.get("P"));
    const std::string p = policy && policy->kind == Name ? policy->text : "AnyOn";
    if (p == "AllOn")
        return off == 0;
    if (p == "AnyOff")
        return off > 0;
    if (p == "AllOff")
        return on == 0;
    return on > 0;
}

bool isMembership(PdfDoc& doc, const PdfObject& dict)
{
    const PdfObject* type = doc.resolve(dict.get("Type"));
    if (type && type->kind == Name)
        return type->text == "OCMD";
    return dict.get("OCGs") || dict.get("VE");
}

} // namespace

OcVisibility makeOcVisibility(PdfDoc& doc, const PdfObject* catalog)
{
    OcVisibility vis;
    const PdfObject* properties = catalog ? resolvedDict(doc, catalog->get("OCProperties")) : nullptr;
    const PdfObject* config = properties ? resolvedDict(doc, properties->get("D")) : nullptr;
    if (!config)
        return vis;
    if (isResolvedName(doc, config->get("BaseState"), "OFF"))
        forEachItem(doc, properties->get("OCGs"), [&](const PdfObject* g) { setGroupState(doc, vis, g, false); });
    forEachItem(doc, config->get("ON"), [&](const PdfObject* g) { setGroupState(doc, vis, g, true); });
    forEachItem(doc, config->get("OFF"), [&](const PdfObject* g) { setGroupState(doc, vis, g, false); });
    applyPrintUsage(doc, vis, config->get("AS"));
    return vis;
}

bool isOcVisible(PdfDoc& doc, OcVisibility& visibility, const PdfObject* oc)
{
    const PdfObject* dict = resolvedDict(doc, oc);
    if (!dict)
        return true;
    if (!isMembership(doc, *dict))
        return groupVisible(doc, visibility, oc);
    const int32_t num = namedNumber(doc, oc);
    if (num != 0) {
        const auto known = visibility.memberships.find(num);
        if (known != visibility.memberships.end())
            return known->second;
    }
    const bool visible = membershipVisible(doc, visibility, *dict);
    if (num != 0 && visibility.memberships.size() < kMaxRememberedMemberships)
        visibility.memberships.emplace(num, visible);
    return visible;
}

// Marked-content sections, as the interpreter meets them.

bool inHiddenSection(const Interp& in)
{
    return in.hiddenFrom != 0;
}

void beginMarkedContent(Interp& in, const std::vector<PdfObject>& operands, const PdfObject* resources)
{
    ++in.markedOpen;
    if (inHiddenSection(in) || !in.oc || operands.size() < 2)
        return;
    const PdfObject& tag = operands[operands.size() - 2];
    if (tag.kind != Name || tag.text != "OC")
        return;
    const PdfObject& property = operands.back();
    const PdfObject* oc = &property;
    if (property.kind == Name)
        oc = namedResource(in.doc, resources, "Properties", property.text);
    if (!isOcVisible(*in.doc, *in.oc, oc)) {
        in.hiddenFrom = in.markedOpen;
        // A direct dictionary lives only as long as the operands.
        in.hiddenBy = property.kind == Name ? in.doc->resolve(oc) : nullptr;
    }
}

void endMarkedContent(Interp& in)
{
    // An EMC without its own BMC or BDC in this content string is ignored.
    if (in.markedOpen == in.markedFloor)
        return;
    if (in.hiddenFrom == in.markedOpen)
        in.hiddenFrom = 0;
    --in.markedOpen;
}

uint64_t enterMarkedScope(Interp& in)
{
    const uint64_t outerFloor = in.markedFloor;
    in.markedFloor = in.markedOpen;
    return outerFloor;
}

void leaveMarkedScope(Interp& in, uint64_t outerFloor)
{
    if (in.hiddenFrom > in.markedFloor)
        in.hiddenFrom = 0;
    in.markedOpen = in.markedFloor;
    in.markedFloor = outerFloor;
}

bool isXObjectVisible(Interp& in, const PdfObject& xobj)
{
    return !in.oc || isOcVisible(*in.doc, *in.oc, xobj.get("OC"));
}

} // namespace LpPdf
