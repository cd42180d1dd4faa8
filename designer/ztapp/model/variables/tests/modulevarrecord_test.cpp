// The layout file record of a module variable: byte-exact per version, round trips, the set marks
// kept beside the records, and records that describe impossible arrays or nest without end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ztapp/model/variables/modulevariable.h"

using zt::archive::CArchive;

namespace {

class Bytes {
public:
    Bytes& i32(std::int32_t v) { return raw(&v, 4); }
    Bytes& flag(bool v) { m_b.push_back(v ? 1 : 0); return *this; }
    Bytes& dbl(double v) { return raw(&v, 8); }
    Bytes& flt(float v) { return raw(&v, 4); }
    Bytes& str(const std::string& s)
    {
        m_b.push_back(static_cast<std::uint8_t>(s.size()));   // short texts only
        return raw(s.data(), s.size());
    }
    Bytes& count(std::uint16_t n) { return raw(&n, 2); }
    Bytes& raw(const void* p, size_t n)
    {
        auto* c = static_cast<const std::uint8_t*>(p);
        m_b.insert(m_b.end(), c, c + n);
        return *this;
    }
    std::vector<std::uint8_t> m_b;
};

// One record with recognisable values; real fields narrow for version 200 and below.
Bytes Record(int version, int type, int size, std::vector<int> ints, std::vector<double> reals, bool pointee = false)
{
    bool narrow = version <= 200;
    auto real = [&](Bytes& b, double v) -> Bytes& { return narrow ? b.flt(static_cast<float>(v)) : b.dbl(v); };
    Bytes b;
    b.i32(version).i32(type).str("gain").str("desc").str("parameter").flag(true).flag(false);
    b.str("slider").str("Layout1").str("Mix1").str("&Layout1_Mix1.gain").flag(false);
    b.i32(7).i32(-1).flag(false).str("").i32(9).flag(true).str("top.n").i32(2).flag(false).str("");
    real(b, 0.5);
    real(b, -1.5).flag(false).str("");
    real(b, 2.25).flag(true).str("top.m");
    real(b, 0.75).flag(false).str("");
    b.flag(true).flag(false);
    b.i32(size).flag(false).str("");
    b.str("").str("").str("").str("").flag(false);
    b.str("top.gain").str("top.gain.min").str("top.gain.max").str("");
    b.count(static_cast<std::uint16_t>(ints.size()));
    for (int v : ints)
        b.i32(v);
    b.count(static_cast<std::uint16_t>(reals.size()));
    for (double v : reals)
        real(b, v);
    b.count(0).flag(pointee);
    return b;
}

void Tail(Bytes& b, int version)
{
    if (version >= 2500)
        b.flag(true).i32(16).str("top.a").str("top.gain.alignment");
    if (version >= 2501)
        b.flag(true);
    if (version >= 2502)
        b.str("GainState");
    if (version >= 2505)
        b.flag(true);
}

std::unique_ptr<CModuleVariable> Load(const std::vector<std::uint8_t>& bytes, bool* failed = nullptr,
                                      zt::archive::ArchiveError* error = nullptr)
{
    CArchive ar(CArchive::load, bytes);
    auto v = std::make_unique<CModuleVariable>();
    v->Serialize(ar);
    if (failed)
        *failed = ar.IsFailed();
    if (error)
        *error = ar.GetError();
    return v;
}

// Whatever the variable holds, the record written is version 2504 with exactly its fields: a reader of
// such records reads a layout of this program to the end.
TEST(VariableRecord, StoresVersion2504WithExactlyItsFields)
{
    CModuleVariable v(floatArrayType);
    v.mSetAttributes("gain", "desc", "parameter", true, false, "slider");
    v.mSetSymbolNames("Layout1", "Mix1");
    v.m_intValue = 7;
    v.m_intMin = -1;
    v.m_intMax = 9;
    v.m_intMaxIsExpression = true;
    v.m_intMaxExpression = "top.n";
    v.m_intDefault = 2;
    v.m_floatValue = 0.5;
    v.m_floatMin = -1.5;
    v.m_floatMax = 2.25;
    v.m_floatMaxIsExpression = true;
    v.m_floatMaxExpression = "top.m";
    v.m_floatDefault = 0.75;
    v.m_minModify = true;
    v.m_arraySize = 2;
    v.m_evalName = "top.gain";
    v.m_evalMinName = "top.gain.min";
    v.m_evalMaxName = "top.gain.max";
    v.m_floatArray = {0.25, 0.125};
    v.m_alignmentIsExpression = true;
    v.m_alignment = 16;
    v.m_alignmentExpression = "top.a";
    v.m_evalAlignmentName = "top.gain.alignment";
    v.m_customDefault = true;
    v.m_structTypeName = "GainState";
    v.m_setByProgram = true;  // not in the record: beside it (ZtSetMarks)
    v.m_alwaysWrite = true;   // not stored
    v.m_dspAddress = 1234;    // not stored

    Bytes want = Record(2504, floatArrayType, 2, {}, {0.25, 0.125});
    Tail(want, 2504);
    CArchive ar(CArchive::store);
    v.Serialize(ar);
    EXPECT_EQ(ar.Buffer(), want.m_b);
}

TEST(VariableRecord, VersionGatesOnLoading)
{
    for (int version : {200, 201, 2499, 2500, 2501, 2502, 2504, 2505}) {
        Bytes b = Record(version, floatArrayType, 2, {}, {0.25, 0.125});
        Tail(b, version);
        bool failed = true;
        auto v = Load(b.m_b, &failed);
        ASSERT_FALSE(failed) << version;
        EXPECT_EQ(v->m_name, "gain");
        EXPECT_EQ(v->m_usage, "parameter");
        EXPECT_EQ(v->m_symbolExpression, "&Layout1_Mix1.gain");
        EXPECT_EQ(v->m_intMaxExpression, "top.n");
        EXPECT_DOUBLE_EQ(v->m_floatValue, 0.5) << version;
        EXPECT_DOUBLE_EQ(v->m_floatMin, -1.5) << version;
        EXPECT_DOUBLE_EQ(v->m_floatMax, 2.25) << version;
        EXPECT_DOUBLE_EQ(v->m_floatDefault, 0.75) << version;
        EXPECT_EQ(v->m_floatArray, (std::vector<double>{0.25, 0.125})) << version;
        EXPECT_EQ(v->m_alignment, version >= 2500 ? 16 : 0) << version;
        EXPECT_EQ(v->m_evalAlignmentName, version >= 2500 ? "top.gain.alignment" : "") << version;
        EXPECT_EQ(v->m_customDefault, version >= 2501) << version;
        EXPECT_EQ(v->m_structTypeName, version >= 2502 ? "GainState" : "") << version;
        // Only the records of earlier programs of version 2505 carry the set mark; without it, and
        // without marks beside the records, none counts as the user's.
        EXPECT_EQ(v->m_setByProgram, version >= 2505) << version;
        EXPECT_FALSE(v->m_alwaysWrite);
        EXPECT_EQ(v->m_ctrlWord, ZtCtrlWord::kWrites);
        EXPECT_EQ(v->m_dspAddress, 0);
    }
}

TEST(VariableRecord, RoundTripWithPointeeAndMembers)
{
    CModuleVariable owner(ptrType);
    owner.mSetAttributes("st", "", "", false, false, "");
    owner.mSetPointerInfo("StType", "pm", "high", "static");
    auto* m = new CModuleVariable(intArrayType);
    std::vector<int> d = {4, 5, 6};
    m->mSetAttributes("coef", "", "", true, true, "trigger");
    m->mSetIntArrayRange(3, false, "", 0, false, "", 10, false, "", &d, false, "");
    owner.m_members.push_back(m);
    owner.m_members.push_back(new CModuleVariable(userPtrType));
    auto* inner = new CModuleVariable(ptrType);
    inner->mSetPointerInfo("arr", "", "", "");
    inner->m_pointee = new CModuleVariable(fract16ArrayType);
    std::vector<double> e = {0.5, -0.25};
    inner->m_pointee->mSetFloatArrayRange(2, false, "", -1, false, "", 1, false, "", &e, false, "");
    owner.m_pointee = nullptr;
    owner.m_members.push_back(inner);

    CArchive out(CArchive::store);
    out.WriteObject(&owner);
    CArchive in(CArchive::load, out.Buffer());
    std::unique_ptr<CModuleVariable> back(in.ReadObjectAs<CModuleVariable>());
    ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
    ASSERT_TRUE(back);
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(back->m_memorySpace, "pm");
    EXPECT_EQ(back->m_alloc, "static");
    ASSERT_EQ(back->m_members.size(), 3u);
    EXPECT_EQ(back->m_members[0]->m_intArray, d);
    // The control word is classified again from the stored text.
    EXPECT_EQ(back->m_members[0]->m_ctrlType, "trigger");
    EXPECT_EQ(back->m_members[0]->m_ctrlWord, ZtCtrlWord::kTrigger);
    EXPECT_TRUE(back->m_members[0]->m_alwaysWrite);
    EXPECT_EQ(back->m_members[1]->m_type, userPtrType);
    ASSERT_TRUE(back->m_members[2]->m_pointee);
    EXPECT_EQ(back->m_members[2]->m_pointee->m_type, fract16ArrayType);
    EXPECT_EQ(back->m_members[2]->m_pointee->m_floatArray, e);

    CArchive again(CArchive::store);
    again.WriteObject(back.get());
    EXPECT_EQ(again.Buffer(), out.Buffer());
}

// Variables as an instance holds them: a, then st with the members m0 and m1 (m1 pointing at p), then b
// pointing at q, whose pointee r has the member s. Their records are written in that order.
struct MarkedTree {
    CModuleVariableList list;
    std::vector<CModuleVariable*> inRecordOrder;
    MarkedTree()
    {
        auto make = [this](int type) {
            auto* v = new CModuleVariable(type);
            inRecordOrder.push_back(v);
            return v;
        };
        CModuleVariable* a = make(intType);
        CModuleVariable* st = make(ptrType);
        st->m_members.push_back(make(floatType));
        CModuleVariable* m1 = make(ptrType);
        st->m_members.push_back(m1);
        m1->m_pointee = make(floatArrayType);
        CModuleVariable* b = make(ptrType);
        b->m_pointee = make(ptrType);
        b->m_pointee->m_pointee = make(ptrType);
        b->m_pointee->m_pointee->m_members.push_back(make(intArrayType));
        list = {a, st, b};
    }
    ~MarkedTree()
    {
        for (CModuleVariable* v : list)
            delete v;
    }
    std::string Flags() const
    {
        std::string f;
        for (const CModuleVariable* v : inRecordOrder)
            f += v->m_setByProgram ? '1' : '0';
        return f;
    }
};

// One character for each record, in the order they are written; read back, each mark goes to the
// variable it came from.
TEST(VariableSetMarks, FollowTheOrderOfTheRecords)
{
    const struct {
        const char* flags;   // a st m0 m1 p b q r s
        const char* marks;
    } cases[] = {
        {"000000000", ""},          {"100000000", "1"},         {"000010000", "00001"},
        {"000000001", "000000001"}, {"010100110", "01010011"},  {"111111111", "111111111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        MarkedTree made;
        for (std::size_t i = 0; i < made.inRecordOrder.size(); ++i)
            made.inRecordOrder[i]->m_setByProgram = c.flags[i] == '1';
        EXPECT_EQ(ZtSetMarks(made.list), c.marks);
        MarkedTree read;
        ZtApplySetMarks(read.list, c.marks);
        EXPECT_EQ(read.Flags(), c.flags);
    }
}

// Marks only add: a mark a record of an earlier program gave stays; a character other than '1', or one
// past the last variable, marks nothing.
TEST(VariableSetMarks, OnlyAddToWhatTheRecordsSaid)
{
    MarkedTree t;
    t.inRecordOrder[2]->m_setByProgram = true;
    ZtApplySetMarks(t.list, "0x01000000111");
    EXPECT_EQ(t.Flags(), "001100000");
}

TEST(VariableRecord, ImpossibleArraysArePaddedOrRefused)
{
    // Fewer elements than the size: padded with the default.
    Bytes shortList = Record(2504, intArrayType, 4, {1, 2}, {});
    Tail(shortList, 2504);
    bool failed = true;
    auto v = Load(shortList.m_b, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(v->m_intArray, (std::vector<int>{1, 2, 2, 2}));

    Bytes negative = Record(2504, intArrayType, -3, {}, {});
    Tail(negative, 2504);
    Load(negative.m_b, &failed);
    EXPECT_TRUE(failed);

    Bytes huge = Record(2504, floatArrayType, 0x7FFFFFFF, {}, {});
    Tail(huge, 2504);
    Load(huge.m_b, &failed);
    EXPECT_TRUE(failed);

    Bytes truncated = Record(2504, intArrayType, 1, {1}, {});
    truncated.m_b.resize(truncated.m_b.size() - 3);
    Load(truncated.m_b, &failed);
    EXPECT_TRUE(failed);
}

TEST(VariableRecord, PointeeNestingIsBounded)
{
    Bytes b;
    for (int i = 0; i < 100; ++i) {
        Bytes r = Record(2504, ptrType, 0, {}, {}, true);
        b.raw(r.m_b.data(), r.m_b.size());
    }
    bool failed = false;
    zt::archive::ArchiveError error{};
    Load(b.m_b, &failed, &error);
    EXPECT_EQ(error, zt::archive::ArchiveError::tooDeep);

    // A legitimate chain well inside the bound loads.
    Bytes ok;
    for (int i = 0; i < 3; ++i) {
        Bytes r = Record(2504, ptrType, 0, {}, {}, i < 2);
        ok.raw(r.m_b.data(), r.m_b.size());
    }
    for (int i = 0; i < 3; ++i)
        Tail(ok, 2504);
    auto v = Load(ok.m_b, &failed);
    EXPECT_FALSE(failed);
    ASSERT_TRUE(v->m_pointee && v->m_pointee->m_pointee);
    EXPECT_EQ(v->m_pointee->m_pointee->m_pointee, nullptr);
}

TEST(VariableRecord, MemberBackReferenceIsRefusedNotFreedTwice)
{
    // A damaged file whose member list names an object already read (found by fuzzing): the load
    // fails cleanly instead of one variable being owned, and freed, twice.
    const char* src = std::getenv("ZT_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    auto bytes = zt::archive::CArchive::ReadFileBytes(std::string(src) + "/fuzz/corpus/modulevar/member-backreference");
    ASSERT_TRUE(bytes.has_value());
    CArchive ar(CArchive::load, *bytes);
    std::unique_ptr<CModuleVariable> v(ar.ReadObjectAs<CModuleVariable>());
    EXPECT_TRUE(ar.IsFailed());
    EXPECT_EQ(v, nullptr);
}

}  // namespace
