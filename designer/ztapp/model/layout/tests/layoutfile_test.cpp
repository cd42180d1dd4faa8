// The layout file: head and rows, a round trip of a layout of the sample modules, version gates,
// and damaged files that must fail without harming the model.
#include <algorithm>
#include <cstring>

#include "ztapp/model/layout/tests/layouttestutil.h"

using zt::archive::CArchive;

namespace {
// Copied byte by byte because the offsets used here need not be aligned for an int32. The range is
// not checked, so callers must keep at + 4 within the buffer.
std::int32_t IntAt(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
// Overwrites in place, so the size and all later offsets stay as they were.
void PutIntAt(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

std::vector<std::uint8_t> Store(CZtModel& m)
{
    CArchive ar(CArchive::store);
    EXPECT_TRUE(m.mSerializeDocument(ar));
    return ar.Buffer();
}
// The archive's mode alone turns the same mSerializeDocument that Store calls into a read. The
// bytes come by value and are moved on, so a test can load its own buffer again and again.
bool Load(CZtModel& m, std::vector<std::uint8_t> bytes, std::string* error = nullptr)
{
    CArchive ar(CArchive::load, std::move(bytes));
    return m.mSerializeDocument(ar, error);
}
// Where the diagram record of a component begins: its version 1, id and origin.
std::size_t RecordOf(const std::vector<std::uint8_t>& b, const zt::diagram::Component& c)
{
    // Tries every byte offset, as records follow strings and single bytes and so fall on no fixed
    // boundary. The 16 covers the four int32 compared; a shorter buffer gives no match, and the
    // first match wins.
    for (std::size_t at = 0; at + 16 <= b.size(); ++at)
        if (IntAt(b, at) == 1 && IntAt(b, at + 4) == c.GetId() && IntAt(b, at + 8) == c.GetOrigin().x &&
            IntAt(b, at + 12) == c.GetOrigin().y)
            return at;
    ADD_FAILURE() << "no record of component " << c.GetId();
    return 0;
}
// Bytes of the diagram section alone: the model's rows start right after it.
std::size_t SectionSize(CZtModel& m)
{
    CArchive ar(CArchive::store);
    // The qualified call bypasses virtual dispatch and runs the base's own Serialize, so the
    // model's rows stay out of the count. The document's version word is not in it either, hence
    // the 4 that callers add.
    m.zt::diagram::Model::Serialize(ar);
    return ar.Buffer().size();
}
}  // namespace

// Each test fills the fixture's model with Build, turns it into bytes with Store and reads these,
// often patched first, into a fresh model attached to the same document. As only the bytes pass
// between the two models, whatever the second one shows must have come from the file or from its
// own defaults.
class LayoutFileTest : public LayoutTest {
protected:
    // Two gains and a mixer between the layout pins, wired, with lists and values of every row.
    void Build(CZtModel& m)
    {
        // Nothing below adds a layout pin, so these two calls must already have provided input
        // pins 0 and 1 and output pin 0 for the wires.
        m.mAttach(&svc.frame.document, nullptr);
        ASSERT_TRUE(m.mInitLayout(&svc.frame.document, false));
        CZtBaseSymbol* g1 = AddModule(m, "Gain", "Gain1", 200, 80);
        CZtBaseSymbol* g2 = AddModule(m, "Gain", "Gain2", 200, 240);
        CZtBaseSymbol* mix = AddModule(m, "Mixer", "Mix1", 500, 120);
        ASSERT_TRUE(g1 && g2 && mix);
        Wire(m, m.mGetInputPin(0)->mGetPort(), g1->mGetInputPort(0));
        Wire(m, m.mGetInputPin(1)->mGetPort(), g2->mGetInputPort(0));
        Wire(m, g1->mGetOutputPort(0), mix->mGetInputPort(0));
        Wire(m, g2->mGetOutputPort(0), mix->mGetInputPort(1));
        Wire(m, mix->mGetOutputPort(0), m.mGetOutputPin(0)->mGetPort());
        // Values chosen to show losses: 16 differs from the ticks VersionGates presets, the half
        // in the rate would vanish in an integer, and the lists hold a negative number and an
        // empty string.
        m.mSetTickSize(16);
        m.mSetAssumedSamplingRate(44100.5f);
        m.m_spareValues = {7, -1};
        m.m_spareNamesA = {"never written", ""};
        m.m_spareNamesB = {"b"};
    }
};

TEST_F(LayoutFileTest, HeadAndModelVersionWords)
{
    Build(model);
    const auto bytes = Store(model);
    ASSERT_GT(bytes.size(), 8u);
    // Little-endian document version: 0x09C8 is 9 * 256 + 200 = 2504.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<std::uint8_t>{0xC8, 0x09, 0, 0}));
    // The model writes a version word of its own, the first of its rows, behind the 4-byte
    // document version and the diagram section.
    EXPECT_EQ(IntAt(bytes, 4 + SectionSize(model)), 2504);
}

TEST_F(LayoutFileTest, RoundTripKeepsEveryField)
{
    Build(model);
    const std::string path = tmp.path + "/Demo.ztl";
    ASSERT_TRUE(model.mStoreLayoutFile(path, nullptr, false, zt::SaveAlone));

    // Attached but not initialised, so the pins compared below can only come from the file.
    CZtModel back;
    back.mAttach(&svc.frame.document, nullptr);
    std::string error;
    ASSERT_TRUE(back.mLoadLayoutFile(path, &error)) << error;
    EXPECT_FALSE(g_bOldFileVersion);
    EXPECT_EQ(back.m_moduleIds, model.m_moduleIds);
    EXPECT_EQ(back.m_linkIds, model.m_linkIds);
    EXPECT_EQ(back.m_inputPinIds, model.m_inputPinIds);
    EXPECT_EQ(back.m_outputPinIds, model.m_outputPinIds);
    EXPECT_EQ(back.m_spareValues, model.m_spareValues);
    EXPECT_EQ(back.m_spareNamesA, model.m_spareNamesA);
    EXPECT_EQ(back.m_spareNamesB, model.m_spareNamesB);
    EXPECT_EQ(back.mGetTickSize(), 16);
    // Compares the bits, so even a rounding in the last place would fail.
    EXPECT_EQ(std::memcmp(&back.m_assumedSamplingRate, &model.m_assumedSamplingRate, 4), 0);
    EXPECT_EQ(back.mGetSamplingRateProperty(), 48000);
    ExpectListsMatch(back);

    // Pairing by index is sound because the id lists were found equal, order included.
    for (int i = 0; i < model.mGetModuleCount(); ++i) {
        CZtBaseSymbol* a = model.mGetModule(i);
        CZtBaseSymbol* b = back.mGetModule(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mGetInstanceName(), a->mGetInstanceName());
        EXPECT_EQ(b->mGetModuleName(), a->mGetModuleName());
        EXPECT_EQ(b->GetOrigin(), a->GetOrigin());
        EXPECT_EQ(b->mGetNumberOfInputs(), a->mGetNumberOfInputs());
        EXPECT_EQ(b->mGetVariables().size(), a->mGetVariables().size());
        for (int p = 0; p < a->mGetNumberOfInputs(); ++p) {
            EXPECT_EQ(b->mGetInputPort(p)->mGetConnectionCount(), a->mGetInputPort(p)->mGetConnectionCount());
            EXPECT_EQ(b->mGetInputPort(p)->mRefreshName(), a->mGetInputPort(p)->mRefreshName());
        }
    }
    for (std::int32_t id : model.m_linkIds) {
        CZtBaseLink* a = model.mGetLinkById(id);
        CZtBaseLink* b = back.mGetLinkById(id);
        ASSERT_NE(b, nullptr);
        // The loaded wire's cached name is read as it stands, while the original's is worked out
        // afresh; the two agree only if the file carried the current name.
        EXPECT_EQ(b->mGetCachedName(), a->mRefreshName());
        EXPECT_EQ(b->mGetCachedType(), -1);   // read on first use only
        EXPECT_EQ(b->mGetSourceName(), a->mGetSourceName());
        EXPECT_EQ(b->mGetDestinationName(), a->mGetDestinationName());
        EXPECT_EQ(b->mGetSourcePort()->GetId(), a->mGetSourcePort()->GetId());
        EXPECT_EQ(b->mGetTargetPort()->GetId(), a->mGetTargetPort()->GetId());
        EXPECT_EQ(b->Line(), a->Line());
    }
    for (int i = 0; i < model.mGetInputPinCount(); ++i) {
        EXPECT_EQ(back.mGetInputPin(i)->mGetName(), model.mGetInputPin(i)->mGetName());
        EXPECT_EQ(back.mGetInputPin(i)->GetLabel(0)->GetText(), model.mGetInputPin(i)->GetLabel(0)->GetText());
    }
    // Whatever the objects hold, a second save writes the same bytes.
    EXPECT_EQ(Store(back), Store(model));
}

TEST_F(LayoutFileTest, VersionGates)
{
    Build(model);
    const auto good = Store(model);
    const std::size_t rows = 4 + SectionSize(model);
    // The tick is the one expected after the load: 16 if the row was read, otherwise what the
    // model had before.
    struct Case { std::int32_t document, modelVersion; bool ok, invalid, old; int tick; };
    // Document versions 100 to 2504 load, and those below 2504 raise the old flag. 99 is refused
    // as invalid with a message box; 2505 is refused too, but with only an error text and neither
    // flag. Model version 1700 has no tick row, so the preset 3 must survive.
    const Case cases[] = {
        {99, 2504, false, true, false, 1},   {100, 2504, true, false, true, 16},
        {2503, 2504, true, false, true, 16}, {2504, 2504, true, false, false, 16},
        {2000, 1700, true, false, true, 3},  {2505, 2504, false, false, false, 1},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        PutIntAt(bytes, 0, c.document);
        PutIntAt(bytes, rows, c.modelVersion);
        if (c.modelVersion < 1800) bytes.resize(bytes.size() - 8);   // no tick size and rate rows
        CZtModel m;
        m.mAttach(&svc.frame.document, nullptr);
        m.mSetTickSize(c.modelVersion < 1800 ? 3 : 1);
        // Both flags are globals and the list of shown boxes keeps growing, so each case clears
        // the flags and counts boxes from its own start.
        g_bLayoutFileInvalid = g_bOldFileVersion = false;
        const std::size_t boxes = svc.boxes.shown.size();
        std::string error;
        EXPECT_EQ(Load(m, bytes, &error), c.ok) << c.document << " " << error;
        EXPECT_EQ(g_bLayoutFileInvalid, c.invalid) << c.document;
        EXPECT_EQ(g_bOldFileVersion, c.old) << c.document;
        EXPECT_EQ(m.mGetTickSize(), c.tick) << c.document;
        EXPECT_EQ(m.mGetModuleCount(), c.ok ? 3 : 0);
        EXPECT_EQ(svc.boxes.shown.size(), boxes + (c.invalid ? 1u : 0u));
        if (c.invalid) {
            EXPECT_EQ(svc.boxes.shown.back().text, "Warning: File corrupt or unsupported file version");
        }
        if (c.document > 2504) {
            EXPECT_NE(error.find("newer"), std::string::npos);
        }
        ExpectListsMatch(m);
    }
}

// What the user set is kept beside the variable records, which stay version 2504 with exactly their
// fields: a set changes nothing in the file but one property of its instance's diagram record.
TEST_F(LayoutFileTest, WhatTheUserSetIsKeptBesideRecordsOfVersion2504)
{
    Build(model);
    CZtBaseSymbol* gain = model.mGetModule(1);
    ASSERT_EQ(gain->mGetVariables().size(), 3u);
    ASSERT_EQ(gain->mGetVariables()[2]->m_name, "trim");
    const auto unset = Store(model);
    // Set straight on the variable between two stores, so the mark is the only difference between
    // the two files.
    gain->mGetVariables()[2]->m_setByProgram = true;
    const auto set = Store(model);

    // The expected file: the unset one with the property 0x10070 "001" added last (the highest id) to
    // the gain's properties. Its record: version, id, origin, edit bits, line (colour, width, pen,
    // visible), fill (colour, visible), then the property count and the properties.
    auto want = unset;
    // Of the 38 bytes skipped, 16 are version, id and origin and 22 the edit bits, line and fill.
    // The count behind them has 16 bits.
    const std::size_t count = RecordOf(want, *gain) + 38;
    std::uint16_t n = 0;
    std::memcpy(&n, want.data() + count, 2);
    std::size_t at = count + 2;
    // Walks to the end of the property list. A property is a 4-byte id, a kind byte and a value:
    // one byte for kind 1, a length byte plus that many characters for kind 3, four bytes for the
    // rest. A three-character text thus takes 5 + 1 + 3 = 9 bytes.
    for (std::uint16_t i = 0; i < n; ++i) {
        // Properties are expected in id order, so the new one belongs at the end only while every
        // id present is lower.
        ASSERT_LT(IntAt(want, at), 0x10070);
        const std::uint8_t kind = want[at + 4];
        at += 5 + (kind == 1 ? 1 : kind == 3 ? 1 + want[at + 5] : 4);
    }
    // Raises the low byte of the count, which is enough while the count is below 255.
    ++want[count];
    // The id 0x10070 in little-endian order, kind 3, length 3 and the text. Its three characters
    // match the gain's three variables, of which only the third is set.
    const std::vector<std::uint8_t> property = {0x70, 0x00, 0x01, 0x00, 3, 3, '0', '0', '1'};
    want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), property.begin(), property.end());
    EXPECT_EQ(set, want);
    // The first variable record, with its class: version 2504.
    const std::string cls = "CModuleVariable";
    const auto name = std::search(set.begin(), set.end(), cls.begin(), cls.end());
    ASSERT_NE(name, set.end());
    // The record's version directly follows the characters of the class name.
    EXPECT_EQ(IntAt(set, static_cast<std::size_t>(name - set.begin()) + cls.size()), 2504);

    // Reopened, every set is where it was, a pointee's too, and the layout saves the same file again.
    CZtBaseSymbol* meter = AddModule(model, "MeterSource", "Meter1", 700, 300);
    ASSERT_NE(meter, nullptr);
    // A pointee is reached through the variable that points to it, so the mark goes on a nested
    // variable and tests more than the top level.
    CModuleVariable* history = nullptr;
    for (CModuleVariable* v : meter->mGetVariables())
        if (v->m_pointee) history = v->m_pointee;
    ASSERT_NE(history, nullptr);
    history->m_setByProgram = true;
    const auto stored = Store(model);
    CZtModel back;
    back.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(Load(back, stored));
    for (int i = 0; i < model.mGetModuleCount(); ++i) {
        SCOPED_TRACE(model.mGetModule(i)->mGetInstanceName());
        EXPECT_EQ(ZtSetMarks(back.mGetModule(i)->mGetVariables()), ZtSetMarks(model.mGetModule(i)->mGetVariables()));
        // The property serves the file only: after loading, the marks are back in the variables
        // and the property must be gone.
        EXPECT_FALSE(back.mGetModule(i)->HasProperty(CZtBaseSymbol::kPropSetMarks)) << "the marks live in the variables";
    }
    EXPECT_TRUE(back.mGetModule(1)->mGetVariables()[2]->m_setByProgram);
    EXPECT_FALSE(back.mGetModule(1)->mGetVariables()[0]->m_setByProgram);
    for (CModuleVariable* v : back.mGetModule(3)->mGetVariables()) {
        if (v->m_pointee) {
            EXPECT_TRUE(v->m_pointee->m_setByProgram) << v->m_name;
        }
    }
    EXPECT_EQ(Store(back), stored);
}

TEST_F(LayoutFileTest, CutFileFailsCleanlyAtEveryOffset)
{
    Build(model);
    const auto good = Store(model);
    // One model takes all the cuts, so every failed load must leave it empty and fit for the next,
    // and the whole file must still load into it at the end.
    CZtModel m;
    m.mAttach(&svc.frame.document, nullptr);
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string error;
        ASSERT_FALSE(Load(m, std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), &error))
            << n;
        // With fewer than 4 bytes not even the document version is complete; those cuts must fail
        // but need not give a text.
        if (n >= 4) {
            ASSERT_FALSE(error.empty()) << n;
        }
        ASSERT_EQ(m.mGetModuleCount(), 0) << n;
        ASSERT_TRUE(m.m_linkIds.empty() && m.m_inputPinIds.empty()) << n;
    }
    EXPECT_TRUE(Load(m, good));
    EXPECT_EQ(m.mGetModuleCount(), 3);
}

TEST_F(LayoutFileTest, ListsMustNameTheirKind)
{
    Build(model);
    // The module list names a wire: refused, and the layout is left empty rather than half-read.
    std::swap(model.m_moduleIds[0], model.m_linkIds[0]);
    const auto bad = Store(model);
    // The same swap again restores the fixture's model; only the stored bytes keep the wrong ids.
    std::swap(model.m_moduleIds[0], model.m_linkIds[0]);
    CZtModel m;
    m.mAttach(&svc.frame.document, nullptr);
    std::string error;
    EXPECT_FALSE(Load(m, bad, &error));
    EXPECT_NE(error.find("lists"), std::string::npos);
    // The diagram section comes before the lists in the file, so its components must be dropped
    // again when the lists are refused.
    EXPECT_EQ(m.GetChildCount(), 0u);
    ExpectListsMatch(m);
}

TEST_F(LayoutFileTest, OpenReportsFailureAndSavesNothingOverTheFile)
{
    Build(model);
    svc.frame.document.mClearForcedModifiedFlag();
    ASSERT_TRUE(model.mSaveLayout(false, true, zt::SaveAlone));
    const std::string path = tmp.path + "/Demo.ztl";
    auto bytes = ReadFileOrEmpty(path);
    ASSERT_FALSE(bytes.empty());

    CZtModel opened;
    // With true, mInitLayout reads the saved file, which it finds through the document, as no path
    // is passed. This good load shows that the failure below comes from the cut alone.
    EXPECT_TRUE(opened.mInitLayout(&svc.frame.document, true));
    EXPECT_EQ(opened.mGetModuleCount(), 3);

    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(CArchive::WriteFileBytes(path, bytes));
    CZtModel broken;
    EXPECT_FALSE(broken.mInitLayout(&svc.frame.document, true));
    // mInitLayout has no error parameter, so the reason is looked for in the output window's text.
    EXPECT_NE(svc.output.Text().find("Cannot read layout file"), std::string::npos);
    EXPECT_EQ(broken.mGetModuleCount(), 0);
}

TEST_F(LayoutFileTest, EveryComponentMustBeListed)
{
    Build(model);
    // The wire remains a component of the diagram while its id leaves the list, so the stored file
    // holds a component that no list names. The id is put back at the end, where it was.
    const std::int32_t wire = model.m_linkIds.back();
    model.m_linkIds.pop_back();
    const auto bad = Store(model);
    model.m_linkIds.push_back(wire);
    CZtModel m;
    m.mAttach(&svc.frame.document, nullptr);
    EXPECT_FALSE(Load(m, bad));
    EXPECT_EQ(m.GetChildCount(), 0u);
}

TEST_F(LayoutFileTest, OldFileConvertsWiresAndLayoutPins)
{
    Build(model);
    // A colour and width unlike the converted ones, so the checks below cannot pass on values that
    // were there before.
    for (std::int32_t id : model.m_linkIds) model.mGetLinkById(id)->Line() = {0x123456, 5, 0, true};
    auto bytes = Store(model);
    // One below the current 2504: the file still loads, but counts as old.
    PutIntAt(bytes, 0, 2503);
    CZtModel m;
    m.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(Load(m, bytes));
    EXPECT_TRUE(g_bOldFileVersion);
    // Conversion is a separate step after the load, which by itself only raises the flag. It
    // replaces the stored line, 0x123456 at width 5, with 0x80C000 at width 1 on every wire.
    EXPECT_EQ(m.mConvertOldLayout(), 0);
    for (std::int32_t id : m.m_linkIds) {
        EXPECT_EQ(m.mGetLinkById(id)->Line().color, 0x80C000u);
        EXPECT_EQ(m.mGetLinkById(id)->Line().width, 1);
    }
    ExpectListsMatch(m);
}
