/*
 * Maps a variable's type and control-type word to a control kind, and a variable list to the
 * ordered controls of a panel. The inspector and decoder rules differ, but share the scalar and
 * slider-word tests. Both are passed as callables into one two-pass walk, which splits the control
 * text, asks the rule for a kind and drops the variables that get none. Nothing is stored between
 * calls. The resulting choices and shapes point at the caller's variables, so they must not be
 * used after those are destroyed.
 */
#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

#include <strings.h>

#include "ztapp/definitions/util/dlgfunctions.h"

namespace {

bool Is(const std::string& word, const char* name) { return strcasecmp(word.c_str(), name) == 0; }

// The words that decide who writes a value are classified where the variable keeps its own.
bool IsDisplay(const std::string& w) { return ZtClassifyCtrlWord(w) == ZtCtrlWord::kDisplay; }
bool IsMeter(const std::string& w) { return ZtClassifyCtrlWord(w) == ZtCtrlWord::kMeter; }

// The tests run in order and the slider test comes first, so an empty word gives a min/max
// control. A word that no test knows gives None, which leaves the inspector rule free to try its
// display and meter words afterwards.
ZtCtrlKind ScalarKind(bool integer, const std::string& w)
{
    if (ZtIsSliderKind(w))
        return integer ? ZtCtrlKind::MinMaxInt : ZtCtrlKind::MinMaxFloat;
    if (Is(w, "toggle"))
        return ZtCtrlKind::Toggle;
    if (ZtClassifyCtrlWord(w) == ZtCtrlWord::kTrigger)
        return ZtCtrlKind::Trigger;
    return ZtCtrlKind::None;
}

// Size is tested together with the text words, before the slider words, so a long array overrides
// its own word: 17 elements with "knob" become an ArrayText, 16 with "knob" a MinMaxArray. A
// peak-hold word likewise counts only up to 16 elements.
ZtCtrlKind InspectorArrayKind(int n, const std::string& w)
{
    if (Is(w, "text") || Is(w, "list") || Is(w, "string") || n >= 17)
        return ZtCtrlKind::ArrayText;
    if (ZtIsSliderKind(w))
        return ZtCtrlKind::MinMaxArray;
    if (ZtClassifyCtrlWord(w) == ZtCtrlWord::kPeakHold)
        return ZtCtrlKind::PeakHold;
    return ZtCtrlKind::None;
}

// Unlike the inspector's rule, "string" is no text word here and there is no peak hold: 8 elements
// with "string" get no control, while 17 get the ArrayText through their size.
ZtCtrlKind DecoderArrayKind(int n, const std::string& w)
{
    if (Is(w, "text") || Is(w, "list") || n >= 17)
        return ZtCtrlKind::ArrayText;
    if (ZtIsSliderKind(w))
        return ZtCtrlKind::MinMaxArray;
    return ZtCtrlKind::None;
}

ZtControlChoice Choice(ZtCtrlKind kind, CModuleVariable* v, std::string word, ZtAttributes attrs, int x = 0)
{
    ZtControlChoice c;
    c.kind = kind;
    c.variable = v;
    c.typeWord = std::move(word);
    c.attributes = std::move(attrs);
    c.x = x;
    return c;
}

}  // namespace

// Returns string literals, so the caller may keep the pointer and need not free it. None gives ""
// rather than null.
const char* ZtCtrlClassName(ZtCtrlKind kind)
{
    switch (kind) {
    case ZtCtrlKind::MinMaxInt: return "CCtrlMinMaxInt";
    case ZtCtrlKind::MinMaxFloat: return "CCtrlMinMaxFloat";
    case ZtCtrlKind::Toggle: return "CCtrlToggle";
    case ZtCtrlKind::Trigger: return "CCtrlTrigger";
    case ZtCtrlKind::Monitor: return "CCtrlMonitor";
    case ZtCtrlKind::Meter: return "CCtrlMeter";
    case ZtCtrlKind::MinMaxArray: return "CDlgMinMaxArray";
    case ZtCtrlKind::ArrayText: return "CDlgArrayText";
    case ZtCtrlKind::PeakHold: return "CCtrlPeakHold";
    case ZtCtrlKind::None: break;
    }
    return "";
}

// The integer and real sliders share one template, so a template number alone does not tell the
// kind. 0 stands for no template.
unsigned ZtCtrlTemplate(ZtCtrlKind kind)
{
    switch (kind) {
    case ZtCtrlKind::MinMaxInt:
    case ZtCtrlKind::MinMaxFloat: return 1600;
    case ZtCtrlKind::Toggle: return 1606;
    case ZtCtrlKind::Trigger: return 1605;
    case ZtCtrlKind::Monitor: return 1608;
    case ZtCtrlKind::Meter: return 313;
    case ZtCtrlKind::MinMaxArray: return 235;
    case ZtCtrlKind::ArrayText: return 1607;
    case ZtCtrlKind::PeakHold: return 30724;
    case ZtCtrlKind::None: break;
    }
    return 0;
}

bool ZtIsArrayControl(ZtCtrlKind kind)
{
    return kind == ZtCtrlKind::MinMaxArray || kind == ZtCtrlKind::ArrayText || kind == ZtCtrlKind::PeakHold;
}

std::string ZtSplitCtrlType(const std::string& ctrlType, ZtAttributes& attributes)
{
    attributes.clear();   // a text without a colon leaves the map alone
    return ParseCtrlType(ctrlType.c_str(), attributes);
}

// Keys are compared exactly, case included, so the known names must be spelled as the map holds
// them. With keys "foo", "height" and "zoom" and only "height" known, the result is "foo, zoom".
std::string ZtUnknownKeys(const ZtAttributes& attributes, const std::vector<const char*>& known)
{
    std::string out;
    for (const auto& entry : attributes) {
        bool found = false;
        for (const char* k : known)
            found = found || entry.first == k;
        if (found)
            continue;
        if (!out.empty())
            out += ", ";
        out += entry.first;
    }
    return out;
}

// The empty word counts as a slider, which is what gives a plain number without control-type text
// its default control.
bool ZtIsSliderKind(const std::string& w)
{
    return w.empty() || Is(w, "sliderUp") || Is(w, "knob") || Is(w, "spin") || Is(w, "slider");
}

ZtCtrlKind ZtInspectorControlFor(const CModuleVariable& v, const std::string& w, bool member, bool ownerCtrlEmpty)
{
    switch (v.m_type) {
    case intType:
    case int16Type: {
        // An integer takes the monitor for a display word both at top level and as a structure
        // member. The scalar kinds are tried first, so the monitor is only a fallback.
        ZtCtrlKind k = ScalarKind(true, w);
        if (k == ZtCtrlKind::None && IsDisplay(w))
            k = ZtCtrlKind::Monitor;
        return k;
    }
    case floatType:
    case fract16Type:
    case fract32Type: {
        ZtCtrlKind k = ScalarKind(false, w);
        // Real and fractional scalars fall back to a monitor or meter at top level only. As a
        // member, one with a display or meter word that is no scalar word stays without a control.
        if (k == ZtCtrlKind::None && !member) {
            if (IsDisplay(w))
                k = ZtCtrlKind::Monitor;
            else if (IsMeter(w))
                k = ZtCtrlKind::Meter;
        }
        return k;
    }
    case intArrayType:
    case floatArrayType:
    case fract16ArrayType:
    case fract32ArrayType:
    case int16ArrayType:
        return InspectorArrayKind(v.m_arraySize, w);
    case floatReadType:
        // Read-only reals get a control only through the pointer variable that owns them.
        if (!member)
            return ZtCtrlKind::None;
        // The owner's empty text is tested before the meter word, so a member marked as a meter
        // still becomes a monitor when its pointer variable has no control-type text.
        if (IsDisplay(w) || ownerCtrlEmpty)
            return ZtCtrlKind::Monitor;
        return IsMeter(w) ? ZtCtrlKind::Meter : ZtCtrlKind::None;
    case intReadType:
        if (member && (IsDisplay(w) || ownerCtrlEmpty))
            return ZtCtrlKind::Monitor;
        return ZtCtrlKind::None;
    default:
        return ZtCtrlKind::None;
    }
}

// Handles fewer types than the inspector: 16-bit integers, fractional types and their arrays reach
// the default and get nothing. Ordinary scalars have no monitor fallback here either, only the
// read types do.
ZtCtrlKind ZtDecoderControlFor(const CModuleVariable& v, const std::string& w, bool member)
{
    switch (v.m_type) {
    case intType:
        return ScalarKind(true, w);
    case floatType:
        return ScalarKind(false, w);
    case intArrayType:
    case floatArrayType:
        return DecoderArrayKind(v.m_arraySize, w);
    case floatReadType: {
        // Top level: the whole control-type text empty; a member: its type word empty.
        const bool empty = member ? w.empty() : v.m_ctrlType.empty();
        if (IsDisplay(w) || empty)
            return ZtCtrlKind::Monitor;
        return IsMeter(w) ? ZtCtrlKind::Meter : ZtCtrlKind::None;
    }
    // Tests the type word at both levels, whereas the real read type above looks at the whole
    // control text when it is not a member.
    case intReadType:
        return IsDisplay(w) || w.empty() ? ZtCtrlKind::Monitor : ZtCtrlKind::None;
    default:
        return ZtCtrlKind::None;
    }
}

namespace {

// The two passes of a panel: the top-level variables, then for each pointer variable its pointed-to
// array (when pointeeTypeOk) or its structure members.
template <typename TopKind, typename PointeeOk, typename ArrayKind, typename MemberKind, typename Column>
std::vector<ZtControlChoice> ChooseInTwoPasses(const CModuleVariableList& list, TopKind top, PointeeOk pointeeOk,
                                               ArrayKind arrayKind, MemberKind member, Column column)
{
    std::vector<ZtControlChoice> out;
    auto consider = [&](CModuleVariable* v, auto kindOf) {
        // Null entries and variables that are not inspectable are skipped here, so both passes and
        // the pointed-to arrays obey the same filter.
        if (!v || !v->mIsInspectable())
            return;
        ZtAttributes attrs;
        std::string w = ZtSplitCtrlType(v->m_ctrlType, attrs);
        // The kind is worked out while w is still intact; the word and attributes are moved into
        // the choice only afterwards.
        const ZtCtrlKind k = kindOf(*v, w);
        if (k != ZtCtrlKind::None)
            out.push_back(Choice(k, v, std::move(w), std::move(attrs), column(k)));
    };
    // This pass finishes before any pointer is followed, so every top-level control precedes every
    // member or pointed-to array in the result.
    for (CModuleVariable* v : list)
        consider(v, top);
    // The pointer variable itself is not tested for being inspectable, only its targets are. A
    // target reached through two pointers is listed twice.
    for (CModuleVariable* p : list) {
        if (!p || p->m_type != ptrType)
            continue;
        if (CModuleVariable* t = p->m_pointee) {
            if (pointeeOk(t->m_type))
                consider(t, [&](const CModuleVariable& v, const std::string& w) { return arrayKind(v.m_arraySize, w); });
            // A pointee rules out the members even when its type is refused, so a pointer variable
            // gives either one array control or its members' controls, not both.
            continue;
        }
        for (CModuleVariable* m : p->m_members)
            consider(m, [&](const CModuleVariable& v, const std::string& w) { return member(v, w, *p); });
    }
    return out;
}

}  // namespace

// Accepts every array type as a pointee and passes on whether the owner's control text is empty,
// which decides about monitors for read-only members. The column stays 0.
std::vector<ZtControlChoice> ZtChooseInspectorControls(const CModuleVariableList& variables)
{
    return ChooseInTwoPasses(
        variables, [](const CModuleVariable& v, const std::string& w) { return ZtInspectorControlFor(v, w); },
        [](int type) { return IsArrayType(type); }, InspectorArrayKind,
        [](const CModuleVariable& v, const std::string& w, const CModuleVariable& owner) {
            return ZtInspectorControlFor(v, w, true, owner.m_ctrlType.empty());
        },
        [](ZtCtrlKind) { return 0; });
}

// Follows pointers only to integer and real arrays. The column depends on the kind found: 4 for
// array controls, 8 for the others.
std::vector<ZtControlChoice> ZtChooseDecoderControls(const CModuleVariableList& parameters)
{
    return ChooseInTwoPasses(
        parameters, [](const CModuleVariable& v, const std::string& w) { return ZtDecoderControlFor(v, w); },
        [](int type) { return type == intArrayType || type == floatArrayType; }, DecoderArrayKind,
        [](const CModuleVariable& v, const std::string& w, const CModuleVariable&) {
            return ZtDecoderControlFor(v, w, true);
        },
        [](ZtCtrlKind k) { return ZtIsArrayControl(k) ? 4 : 8; });
}

// Keeps the order of the choices, so two lists compare equal only with the same controls in the
// same sequence. An array growing from 8 to 12 elements keeps its kind and variable but changes
// its shape. A choice without a variable gets size 0.
std::vector<ZtControlShape> ZtControlShapes(const std::vector<ZtControlChoice>& choices)
{
    std::vector<ZtControlShape> out;
    out.reserve(choices.size());
    for (const ZtControlChoice& c : choices)
        out.push_back({c.kind, c.variable, c.variable ? c.variable->m_arraySize : 0});
    return out;
}
