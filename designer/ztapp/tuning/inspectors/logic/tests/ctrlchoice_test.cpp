// Which control a variable gets, on an inspector panel and on a decoder panel.
#include <gtest/gtest.h>

#include <memory>

#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

namespace {

// Checks which control kind follows from a variable's type, control text and array size, on both
// panels. Var builds a tunable variable held by a unique_ptr. The first two tests call
// ZtSplitCtrlType, which returns the type word and puts what follows the colon into an attribute
// map; the single-variable choosers then take that word. The last test hands raw pointers to the
// list choosers, which also reach into structure members and pointees, so the unique_ptrs have to
// outlive the list and the results read from it.
std::unique_ptr<CModuleVariable> Var(int type, const char* ctrl, int n = 0, const char* name = "v")
{
    auto v = std::make_unique<CModuleVariable>(type);
    v->m_name = name;
    v->m_ctrlType = ctrl;
    v->m_tunable = true;
    v->m_arraySize = n;
    return v;
}

// One variable with the kind expected on each of the two panels, so a row shows where they differ.
struct Case {
    int type;
    const char* ctrl;
    int n;
    ZtCtrlKind inspector;
    ZtCtrlKind decoder;
};

using K = ZtCtrlKind;

TEST(ControlChoice, ByTypeAndFirstWordOfTheControlType)
{
    // The neighbouring rows mark the limits. An int array of 16 gets element controls and one of
    // 17 gets text. A peakhold array of 8 gets its own control on the inspector, while one of 20
    // falls back to text on both panels. Upper and lower case are alike, as "SLIDER" and "Trigger"
    // show. K::None means that the panel shows no control for that variable.
    const Case cases[] = {
        {intType, "", 0, K::MinMaxInt, K::MinMaxInt},
        {int16Type, "SLIDER", 0, K::MinMaxInt, K::None},
        {intType, "spin", 0, K::MinMaxInt, K::MinMaxInt},
        {intType, "toggle", 0, K::Toggle, K::Toggle},
        {intType, "Trigger", 0, K::Trigger, K::Trigger},
        {intType, "display", 0, K::Monitor, K::None},
        {intType, "meter: units=dB", 0, K::None, K::None},
        {floatType, "knob: units=Hz ticks=10", 0, K::MinMaxFloat, K::MinMaxFloat},
        {fract16Type, "sliderUp", 0, K::MinMaxFloat, K::None},
        {floatType, "meter: units=dB", 0, K::Meter, K::None},
        {fract32Type, "meter100dB", 0, K::Meter, K::None},
        {floatType, "numericDisplay", 0, K::Monitor, K::None},
        {floatType, "dial", 0, K::None, K::None},
        {intArrayType, "", 16, K::MinMaxArray, K::MinMaxArray},
        {intArrayType, "", 17, K::ArrayText, K::ArrayText},
        {floatArrayType, "knob", 17, K::ArrayText, K::ArrayText},
        {floatArrayType, "list", 2, K::ArrayText, K::ArrayText},
        {int16ArrayType, "string", 4, K::ArrayText, K::None},
        {intArrayType, "string", 4, K::ArrayText, K::None},
        {fract32ArrayType, "peakhold", 8, K::PeakHold, K::None},
        {floatArrayType, "peakhold", 20, K::ArrayText, K::ArrayText},
        {floatArrayType, "peakhold", 8, K::PeakHold, K::None},
        {floatReadType, "", 0, K::None, K::Monitor},
        {floatReadType, "meter", 0, K::None, K::Meter},
        {intReadType, "meter", 0, K::None, K::None},
        {intReadType, "", 0, K::None, K::Monitor},
        {ptrType, "", 0, K::None, K::None},
    };
    for (const Case& c : cases) {
        auto v = Var(c.type, c.ctrl, c.n);
        ZtAttributes a;
        // Both choosers get this one word, "meter" for "meter: units=dB", and not the full control
        // text.
        const std::string w = ZtSplitCtrlType(v->m_ctrlType, a);
        SCOPED_TRACE(std::string(GetVariableTypeName(c.type)) + " '" + c.ctrl + "' n=" + std::to_string(c.n));
        EXPECT_EQ(ZtInspectorControlFor(*v, w), c.inspector);
        EXPECT_EQ(ZtDecoderControlFor(*v, w), c.decoder);
    }
}

TEST(ControlChoice, AttributesFollowTheTypeWord)
{
    ZtAttributes a{{"stale", "1"}};
    // The entry already in the map has to go, and "Ticks" comes back as the key "ticks", while the
    // value "Hz" keeps its case.
    EXPECT_EQ(ZtSplitCtrlType("knob: units=Hz Ticks=10", a), "knob");
    EXPECT_EQ(a, (ZtAttributes{{"ticks", "10"}, {"units", "Hz"}}));
    // A text without a colon leaves no attributes of an earlier variable behind.
    EXPECT_EQ(ZtSplitCtrlType("toggle", a), "toggle");
    EXPECT_TRUE(a.empty());
}

// The second pass: members of a structure pointer, and a pointed-to array.
TEST(ControlChoice, StructureMembersAndPointeesFollowTheTopLevel)
{
    auto gain = Var(floatType, "slider", 0, "gain");
    auto notInspectable = Var(floatType, "", 0, "hidden");
    // An untunable variable appears in neither result below.
    notInspectable->m_tunable = false;
    auto ptr = Var(ptrType, "", 0, "state");
    // release() ends the unique_ptr's ownership, so from here on the raw pointer in m_members is
    // the one that counts.
    ptr->m_members.push_back(Var(floatType, "meter", 0, "level").release());       // none as a member
    ptr->m_members.push_back(Var(floatReadType, "", 0, "rms").release());          // owner text empty: monitor
    ptr->m_members.push_back(Var(intReadType, "display", 0, "count").release());
    ptr->m_members.push_back(Var(intType, "toggle", 0, "on").release());
    auto table = Var(ptrType, "", 0, "table");
    table->m_pointee = Var(floatArrayType, "", 4, "coeffs").release();
    auto metered = Var(ptrType, "text", 0, "metered");
    metered->m_members.push_back(Var(floatReadType, "meter", 0, "out").release());
    metered->m_members.push_back(Var(floatReadType, "", 0, "quiet").release());    // owner text set: none

    // The pointer "state" stands before "gain" on purpose: "gain" still comes out first, because
    // pointers are followed only after the top level.
    CModuleVariableList list{ptr.get(), gain.get(), notInspectable.get(), table.get(), metered.get()};
    std::vector<std::pair<std::string, K>> got;
    for (const ZtControlChoice& c : ZtChooseInspectorControls(list))
        got.emplace_back(c.variable->m_name, c.kind);
    // After "gain" come the members in list order: "rms", "count" and "on" from "state", "coeffs"
    // from "table", "out" from "metered". "level" and "quiet" get nothing here.
    const std::vector<std::pair<std::string, K>> want{{"gain", K::MinMaxFloat}, {"rms", K::Monitor},
                                                      {"count", K::Monitor},    {"on", K::Toggle},
                                                      {"coeffs", K::MinMaxArray}, {"out", K::Meter}};
    EXPECT_EQ(got, want);

    // The decoder: arrays in column 4, everything else in column 8; members by the decoder's table,
    // a floatRead member with an empty type word gets a monitor whatever its owner's text.
    std::vector<std::tuple<std::string, K, int>> dec;
    for (const ZtControlChoice& c : ZtChooseDecoderControls(list))
        dec.emplace_back(c.variable->m_name, c.kind, c.x);
    // Same order as above, plus "quiet". "level" stays out here too, since a plain float with
    // "meter" has no decoder control.
    const std::vector<std::tuple<std::string, K, int>> wantDec{
        {"gain", K::MinMaxFloat, 8}, {"rms", K::Monitor, 8},   {"count", K::Monitor, 8}, {"on", K::Toggle, 8},
        {"coeffs", K::MinMaxArray, 4}, {"out", K::Meter, 8}, {"quiet", K::Monitor, 8}};
    EXPECT_EQ(dec, wantDec);
}

}  // namespace
