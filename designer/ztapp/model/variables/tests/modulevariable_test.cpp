// Module variable data: the array range rule, the "CUSTOM" default, what a float holds, names and
// listed items.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ztapp/model/variables/modulevariable.h"

namespace {

// One row serves both array types: the integers are converted to doubles for the float array.
// hasList tells a missing list, passed as null, from an empty one.
struct RangeCase {
    const char* what;
    int size;
    std::vector<int> defaults;
    bool hasList;
    int wantSize;
    std::vector<int> wantElements;
    int wantDefault;
};

// A longer list overrules the size: 2 with {1, 2, 3, 4} gives four elements. A shorter one is
// padded with its last value, which also becomes the default, so 5 with {1, 2} gains three more 2s
// and the default 2.
TEST(ModuleVariableArrayRange, SizeAndElementsFollowTheDefaultList)
{
    const RangeCase cases[] = {
        {"longer list raises the size", 2, {1, 2, 3, 4}, true, 4, {1, 2, 3, 4}, 4},
        {"equal list", 3, {7, 8, 9}, true, 3, {7, 8, 9}, 9},
        {"shorter list padded with its last value", 5, {1, 2}, true, 5, {1, 2, 2, 2, 2}, 2},
        {"empty list fills with 0", 3, {}, true, 3, {0, 0, 0}, 0},
        {"no list fills with 0", 3, {}, false, 3, {0, 0, 0}, 0},
        {"size 0 with no list", 0, {}, false, 0, {}, 0},
    };
    for (const RangeCase& c : cases) {
        CModuleVariable iv(intArrayType);
        iv.mSetIntArrayRange(c.size, false, "", -10, false, "", 10, false, "", c.hasList ? &c.defaults : nullptr,
                             false, "");
        EXPECT_EQ(iv.m_arraySize, c.wantSize) << c.what;
        EXPECT_EQ(iv.m_intArray, c.wantElements) << c.what;
        EXPECT_EQ(iv.m_intDefault, c.wantDefault) << c.what;

        std::vector<double> d(c.defaults.begin(), c.defaults.end());
        CModuleVariable fv(floatArrayType);
        // The maximum here is 1, yet {7, 8, 9} is expected back unchanged: setting the range does
        // not hold the listed defaults to it.
        fv.mSetFloatArrayRangeAligned(c.size, false, "", 0, false, "", 1, false, "", c.hasList ? &d : nullptr, false,
                                      "", 8, true, "top.n");
        std::vector<double> want(c.wantElements.begin(), c.wantElements.end());
        EXPECT_EQ(fv.m_arraySize, c.wantSize) << c.what;
        EXPECT_EQ(fv.m_floatArray, want) << c.what;
        EXPECT_EQ(fv.m_alignment, 8);
        EXPECT_TRUE(fv.m_alignmentIsExpression);
    }
}

// The return value tells of the refusal, and the variable keeps size 0 with no elements, so size
// and vector still agree.
TEST(ModuleVariableArrayRange, AbsurdSizesAreRefused)
{
    CModuleVariable v(intArrayType);
    EXPECT_FALSE(v.mSetIntArrayRange(2000000000, false, "", 0, false, "", 1, false, "", nullptr, false, ""));
    EXPECT_EQ(v.m_arraySize, 0);
    EXPECT_TRUE(v.m_intArray.empty());
}

// The call marks the default as an expression, but the exact text CUSTOM clears that mark and sets
// m_customDefault instead. The value is then the number given beside it, 3.
TEST(ModuleVariableRanges, CustomDefaultIsKeptAsTextButNotComputed)
{
    CModuleVariable v(intType);
    v.mSetAttributes("gain", "", "", true, true, "slider");
    v.mSetIntRange(0, false, "", true, 10, false, "", false, 3, true, "CUSTOM");
    EXPECT_TRUE(v.m_customDefault);
    EXPECT_FALSE(v.m_intDefaultIsExpression);
    EXPECT_EQ(v.m_intDefaultExpression, "CUSTOM");
    EXPECT_EQ(v.m_intValue, 3);
    EXPECT_TRUE(v.m_minModify);
    EXPECT_FALSE(v.mIsInspectable());

    CModuleVariable w(floatType);
    w.mSetAttributes("g", "", "", true, false, nullptr);
    // The match is case sensitive: lower-case "custom" is an ordinary expression, so this default
    // counts as computed.
    w.mSetFloatRange(0, false, "", false, 1, false, "", false, 0.5, true, "custom");
    EXPECT_FALSE(w.m_customDefault);
    EXPECT_TRUE(w.m_floatDefaultIsExpression);
    EXPECT_FALSE(w.mIsInspectable());   // computed
}

// The control word is the text before the colon, whatever its case, as the inspector panels read it;
// triggers and peak holds always write.
TEST(ModuleVariableAttributes, TheControlWordSaysWhoWritesTheValue)
{
    const struct {
        const char* text;
        ZtCtrlWord word;
        bool alwaysWrite;
    } cases[] = {
        {"trigger", ZtCtrlWord::kTrigger, true},
        {"Trigger: format=%.1f", ZtCtrlWord::kTrigger, true},
        {"PEAKHOLD", ZtCtrlWord::kPeakHold, true},
        {"trigger max=1", ZtCtrlWord::kWrites, false},   // no colon: the whole text is the word
        {"meter100dB", ZtCtrlWord::kMeter, false},
        {"Meter: ticks=4", ZtCtrlWord::kMeter, false},
        {"numericdisplay", ZtCtrlWord::kDisplay, false},
        {"display: format=%d", ZtCtrlWord::kDisplay, false},
        {"slider", ZtCtrlWord::kWrites, false},
        {"", ZtCtrlWord::kWrites, false},
    };
    // The word has to match as a whole: "Trigger: format=%.1f" is cut at the colon and recognised,
    // while "trigger max=1" is not and falls back to kWrites, as "slider" and the empty text do.
    for (const auto& c : cases) {
        CModuleVariable v(intType);
        v.mSetAttributes("x", "", "", false, true, c.text);
        EXPECT_EQ(v.m_ctrlWord, c.word) << c.text;
        EXPECT_EQ(v.m_alwaysWrite, c.alwaysWrite) << c.text;
    }
    CModuleVariable v(intType);
    // An integer variable refuses pointer details. A slave pointer accepts them but does not
    // become a struct pointer.
    EXPECT_FALSE(v.mSetPointerInfo("T", "", "", ""));
    CModuleVariable s(slavePtrType);
    EXPECT_TRUE(s.mSetPointerInfo("buf", "", "", ""));
    EXPECT_FALSE(s.m_isStructPointer);
}

// A float variable holds what the DSP's float holds: the boundary is where the conversion to float
// becomes infinite, not the largest float itself.
TEST(ModuleVariableTypes, AFloatHoldsNothingBeyondFloatsRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The largest float is 0x1.fffffep127 and the next step would be 2^128; this is the middle
    // between them, and a tie goes to the even neighbour, which is infinity. So 3.4028235e38,
    // slightly above the largest float, is still held, while 3.4028236e38 is not.
    const double halfway = 0x1.ffffffp127;   // from here on a float rounds to infinity
    const struct {
        double value;
        bool held;
    } cases[] = {
        {0, true},
        {-1e-300, true},
        {3.4028235e38, true},   // the largest float as usually printed
        {std::numeric_limits<float>::max(), true},
        {std::nextafter(halfway, 0.0), true},
        {halfway, false},
        {3.4028236e38, false},
        {-3.5e38, false},
        {1e300, false},
        {-inf, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        for (int type : {floatType, floatArrayType}) {
            EXPECT_EQ(ZtTypeHolds(type, c.value), c.held) << c.value << " " << GetVariableTypeName(type);
            // Checks the table against the conversion itself, so the expected results cannot drift
            // from what a cast to float gives.
            EXPECT_EQ(std::isfinite(static_cast<float>(c.value)), c.held) << c.value;
        }
    }
    // The other types are given any number: they truncate, clamp or clip it on their own roads.
    for (int type : {intType, intArrayType, int16Type, fract16Type, fract32ArrayType})
        EXPECT_TRUE(ZtTypeHolds(type, 1e300)) << GetVariableTypeName(type);
}

CModuleVariable* MakeInt(const char* name, bool settable)
{
    auto* v = new CModuleVariable(intType);
    v->mSetAttributes(name, "", "", settable, false, "");
    return v;
}

TEST(ModuleVariableNames, SymbolExpressionsOfVariableMembersAndPointee)
{
    CModuleVariable s(ptrType);
    s.mSetAttributes("st", "", "", false, false, "");
    s.mSetPointerInfo("T", "", "", "");
    s.m_members.push_back(MakeInt("a", true));
    s.mSetSymbolNames("Layout1", "Mixer1");
    // The variable's own symbol has a dot before its name, while a member's joins instance and
    // pointer name without one: Layout1_Mixer1.st, but Layout1_Mixer1st.a.
    EXPECT_EQ(s.m_symbolExpression, "&Layout1_Mixer1.st");
    EXPECT_EQ(s.m_members[0]->m_symbolExpression, "&Layout1_Mixer1st.a");

    CModuleVariable a(ptrType);
    a.mSetAttributes("buf", "", "", false, false, "");
    a.m_pointee = new CModuleVariable(intArrayType);
    a.mSetSymbolNames("Layout1", "Mixer1");
    // The pointee was given no name of its own, so its symbol comes from the pointer's name.
    EXPECT_EQ(a.m_pointee->m_symbolExpression, "&Layout1_Mixer1buf");
    a.mSetDecoderSymbolNames("Dec", "d1");
    EXPECT_EQ(a.m_symbolExpression, "&DecPublic.d1.buf");
    // 14 is the highest type number with a name. The numbers just outside the range, 15 and -1,
    // give "unknown".
    EXPECT_EQ(GetVariableTypeName(14), std::string("int16ArrayType"));
    EXPECT_EQ(GetVariableTypeName(15), std::string("unknown"));
    EXPECT_EQ(GetVariableTypeName(-1), std::string("unknown"));
}

TEST(ModuleVariableItems, PointersListTheirPointeeOrMembers)
{
    CModuleVariable withPointee(ptrType);
    withPointee.mSetPointerInfo("arr", "", "", "");
    withPointee.m_pointee = new CModuleVariable(intArrayType);
    withPointee.m_pointee->mSetAttributes("arr", "", "", true, false, "");
    // A pointer with a pointee counts as one item, and the index is not checked: 5 still gives the
    // pointer itself, and inspectable 3 gives the pointee.
    EXPECT_EQ(withPointee.mGetItemCount(), 1);
    EXPECT_EQ(withPointee.mGetItem(5), &withPointee);
    EXPECT_EQ(withPointee.mGetInspectableCount(), 1);
    EXPECT_EQ(withPointee.mGetInspectable(3), withPointee.m_pointee);

    CModuleVariable withMembers(ptrType);
    withMembers.mSetPointerInfo("T", "", "", "");
    // With members the index is checked, and inspectable ones are numbered without gaps: a is not
    // settable, so b is 0, c is 1, and 2 gives null.
    withMembers.m_members = {MakeInt("a", false), MakeInt("b", true), MakeInt("c", true)};
    EXPECT_EQ(withMembers.mGetItemCount(), 3);
    EXPECT_EQ(withMembers.mGetItem(2), withMembers.m_members[2]);
    EXPECT_EQ(withMembers.mGetItem(3), nullptr);
    EXPECT_EQ(withMembers.mGetInspectableCount(), 2);
    EXPECT_EQ(withMembers.mGetInspectable(1), withMembers.m_members[2]);
    EXPECT_EQ(withMembers.mGetInspectable(2), nullptr);

    CModuleVariable scalar(intType);
    EXPECT_EQ(scalar.mGetItem(7), &scalar);
    // A meta variable is not listed: the count drops to 0, and index 0 gives null where index 7
    // gave the variable before.
    scalar.m_isMeta = true;
    EXPECT_EQ(scalar.mGetItemCount(), 0);
    EXPECT_EQ(scalar.mGetItem(0), nullptr);

    CModuleVariable user(userPtrType);
    EXPECT_EQ(user.mGetItemCount(), 0);
}

}  // namespace
