// Module instances: building from definitions, pins and geometry, count changes, joining a model,
// the layout-file record, the expression environment and the code pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "platform/services/fakes/fakes.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#ifdef ZT_TEST_INPROC_ENV
#include "platform/devenv/inproc.h"
#include "sim/target/simtarget.h"
#endif

using zt::archive::CArchive;
using zt::diagram::Component;
using zt::diagram::LinkComponent;
using zt::diagram::LinkEnd;
using zt::diagram::Point;
using zt::diagram::Size;
using zt::diagram::TextComponent;

std::unique_ptr<CZtBaseSymbol> BuildInstance(const std::string& path, const std::string* text, std::string* error);
int ReinitInstance(CZtBaseSymbol& s, const std::string& path, const std::string& text);

namespace {

std::string ModulesDir()
{
    const char* root = std::getenv("ZT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/designer/Designer/Modules/XML/";
}

struct Group {
    const char* name;
    const char* type;
    int count;
    int min = -1, max = -1;   // -1: no element
    const char* countx = nullptr;
};

std::string GroupXml(const char* tag, const Group& g)
{
    std::string s = std::string("<") + tag + "><name>" + g.name + "</name><description>d</description><type>" + g.type +
                    "</type>";
    s += g.countx ? std::string("<countx>") + g.countx + "</countx>" : "<count>" + std::to_string(g.count) + "</count>";
    if (g.min >= 0)
        s += "<minCount>" + std::to_string(g.min) + "</minCount><maxCount>" + std::to_string(g.max) + "</maxCount>";
    return s + "</" + tag + ">";
}

std::string ModuleXml(const std::vector<Group>& in, const std::vector<Group>& out, const std::string& header = "",
                      const std::string& body = "", const char* name = "Test")
{
    std::string s = "<root><apm><label>T</label><description>test</description><name>";
    s += name;
    s += "</name>" + header;
    for (const Group& g : in)
        s += GroupXml("input", g);
    for (const Group& g : out)
        s += GroupXml("output", g);
    s += "<topLevelStruct><name>QMX_Test</name>" + body + "</topLevelStruct></apm></root>";
    return s;
}

// Six units per character, thirteen per line: easy to check by hand.
Size FixedMeasure(const TextComponent&, std::string_view text, int)
{
    int lines = 1, widest = 0, cur = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            ++lines;
            cur = 0;
        } else {
            widest = std::max(widest, 6 * ++cur);
        }
    }
    return {widest, 13 * lines};
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zt::diagram::SetTextMeasurer(FixedMeasure);
        svc.frame.activeModel = &model;
        model.mSetTickSize(64);
    }
    void TearDown() override { zt::diagram::SetTextMeasurer({}); }

    CZtBaseSymbol* Build(const std::string& path, const std::string* text, const std::string& name)
    {
        std::string error;
        auto s = BuildInstance(path, text, &error);
        if (!s) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        s->SetName(name);
        return model.Add(std::move(s));
    }
    CZtBaseSymbol* Place(const std::string& moduleFile, const std::string& name)
    {
        return Build(ModulesDir() + moduleFile, nullptr, name);
    }
    CZtBaseSymbol* PlaceText(const std::string& xml, const std::string& name, const std::string& path = "/none/XML/T.xml")
    {
        return Build(path, &xml, name);
    }
    LinkComponent* Wire(zt::diagram::PortComponent* from, zt::diagram::PortComponent* to)
    {
        auto link = std::make_unique<CZtBaseLink>();
        link->mCreate(0);
        LinkComponent* l = model.Add(std::move(link));
        l->ConnectEnd(LinkEnd::source, from);
        l->ConnectEnd(LinkEnd::target, to);
        return l;
    }
    int WireCount()
    {
        int n = 0;
        for (const auto& c : model.GetChildren())
            n += c->AsLink() != nullptr;
        return n;
    }

    ScopedServices svc;
    CZtModel model;
};

std::vector<std::uint8_t> Store(CZtBaseSymbol& s)
{
    CArchive ar(CArchive::store);
    ar.WriteObject(&s);
    return ar.Buffer();
}

std::unique_ptr<CZtBaseSymbol> Load(std::vector<std::uint8_t> bytes, std::string* error = nullptr)
{
    CArchive ar(CArchive::load, std::move(bytes));
    auto* o = ar.ReadObject(CZtBaseSymbol::GetThisClass());
    if (error)
        *error = ar.GetErrorText();
    return std::unique_ptr<CZtBaseSymbol>(ar.IsFailed() ? nullptr : static_cast<CZtBaseSymbol*>(o));
}

// ---- building ---------------------------------------------------------------------------------------

TEST_F(InstanceTest, BuildsFromSampleDefinitions)
{
    CZtBaseSymbol* gain = Place("QMX_Gain.xml", "Gain1");
    EXPECT_EQ(gain->mGetModuleName(), "Gain");
    EXPECT_EQ(gain->GetType(), "Gain");
    EXPECT_EQ(gain->mReadNodeKind(), 0);
    EXPECT_FALSE(gain->mCanAlias());
    EXPECT_EQ(gain->m_moduleIcon, "gain");
    EXPECT_EQ(gain->m_targets.size(), 2u);
    EXPECT_EQ(gain->m_cFiles, std::vector<std::string>{"Gain.c"});
    EXPECT_EQ(gain->mGetVariables().size(), 3u);
    EXPECT_STREQ(gain->mGetTopLevelStructName(), "QMX_Gain");
    EXPECT_FALSE(gain->mHasVariablePinCounts());
    EXPECT_FALSE(gain->Edit().canRotate || gain->Edit().canScale || gain->Edit().canStretch);

    CZtBaseSymbol* biquad = Place("QMX_Biquad.xml", "Biquad1");
    EXPECT_EQ(biquad->mGetMajorVersion(), 2);
    EXPECT_EQ(biquad->mGetMinorVersion(), 1);
    EXPECT_FALSE(biquad->m_inspectorProgId.empty());
    EXPECT_FALSE(biquad->m_asmFiles.empty());

    CZtBaseSymbol* delay = Place("QMX_Delay.xml", "Delay1");
    EXPECT_TRUE(delay->mIsCustomModule());
    ASSERT_EQ(delay->mGetNumberOfScratchBuffers(), 1);
    EXPECT_EQ(delay->m_scratchNames, std::vector<std::string>{"scratch.0"});

    CZtBaseSymbol* mixer = Place("QMX_Mixer.xml", "Mixer1");
    EXPECT_TRUE(mixer->mHasVariablePinCounts());
    EXPECT_STREQ(mixer->m_inputGroups[0].m_countName, "inputs.in");
    EXPECT_STREQ(mixer->m_outputGroups[0].m_countName, "");
    EXPECT_EQ(svc.output.Text().find("cannot locate"), std::string::npos) << svc.output.Text();
}

TEST_F(InstanceTest, VersionTextGivesMajorAndMinor)
{
    struct Case {
        const char* header;
        int major, minor;
    } cases[] = {{"", 1, 0}, {"<version>2.7</version>", 2, 7}, {"<version>3</version>", 3, 0}};
    int i = 0;
    for (const Case& c : cases) {
        CZtBaseSymbol* s = PlaceText(ModuleXml({}, {}, c.header), "V" + std::to_string(++i));
        EXPECT_EQ(s->mGetMajorVersion(), c.major) << c.header;
        EXPECT_EQ(s->mGetMinorVersion(), c.minor) << c.header;
    }
}

TEST_F(InstanceTest, InvalidModuleNameIsReportedAndBuilt)
{
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}, "", "", "9Gain"), "X1", "/lib/XML/QMX_9.xml");
    EXPECT_EQ(s->mGetModuleName(), "9Gain");
    EXPECT_EQ(s->m_inputPins.size(), 1u);
    EXPECT_NE(svc.output.Text().find("The name \"9Gain\" in module /lib/XML/QMX_9.xml is not a valid C Variable name"),
              std::string::npos);
    // Used as it is, and never written into C: the record reads back.
    std::string error;
    auto back = Load(Store(*s), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->mGetModuleName(), "9Gain");
}

TEST_F(InstanceTest, DefinitionWithNamesThatCannotBeCIsNotBuilt)
{
    // Class variable and structure name become C identifiers (and a header name): such a definition
    // gives no instance, so no layout holding one is ever saved.
    struct Case {
        const char* header;
        const char* line;
    } cases[] = {
        {"<classVariable>QMX_x; int y</classVariable>", "The class variable \"QMX_x; int y\" in module /lib/XML/Q.xml"},
        {"<classVariable>9Class</classVariable>", "The class variable \"9Class\" in module /lib/XML/Q.xml"},
    };
    for (const Case& c : cases) {
        svc.output.mClearMessages();
        CXMLModule def(false);
        ASSERT_TRUE(def.mLoadText(ModuleXml({}, {}, c.header), "/lib/XML/Q.xml"));
        CZtBaseSymbol s;
        EXPECT_EQ(s.mCreateFromXML(def, "/lib/XML/Q.xml"), 0) << c.header;
        EXPECT_NE(svc.output.Text().find(c.line), std::string::npos) << svc.output.Text();
    }
    std::string xml = ModuleXml({}, {});
    xml.replace(xml.find("QMX_Test"), 8, "QMX Test");
    CXMLModule def(false);
    ASSERT_TRUE(def.mLoadText(xml, "/lib/XML/Q.xml"));
    CZtBaseSymbol* placed = PlaceText(ModuleXml({}, {}), "Kept");
    EXPECT_EQ(placed->mReinitFromXML(def, "/lib/XML/Q.xml"), 0);
    EXPECT_STREQ(placed->mGetTopLevelStructName(), "QMX_Test");   // left as it was
    CZtBaseSymbol fresh;
    EXPECT_EQ(fresh.mCreateFromXML(def, "/lib/XML/Q.xml"), 0);
}

TEST_F(InstanceTest, MissingModuleFileGivesOneWarning)
{
    auto dir = std::filesystem::temp_directory_path() / "zt_instance_files";
    std::filesystem::create_directories(dir / "XML");
    std::filesystem::create_directories(dir / "Source");
    std::ofstream(dir / "Source" / "Here.c") << "int x;\n";
    std::string files = "<moduleFiles><cFile>Here.c</cFile><cFile>Gone.c</cFile></moduleFiles>";
    CZtBaseSymbol* s = PlaceText(ModuleXml({}, {}, files), "F1", (dir / "XML" / "QMX_F.xml").string());
    EXPECT_EQ(s->m_cFiles.size(), 2u);
    EXPECT_EQ(svc.output.Text(), "Warning: cannot locate the file: Gone.c\n");
    std::filesystem::remove_all(dir);
}

// ---- pins and geometry ------------------------------------------------------------------------------

TEST_F(InstanceTest, GeometryOfBoxPinsAndLabels)
{
    struct Case {
        std::vector<Group> in, out;
        int height;
        std::vector<int> inRows, outRows;
        std::vector<std::string> inLabels;
    } cases[] = {
        {{{"in", "mono_pcm", 2}}, {{"out", "mono_pcm", 1}}, 48, {12, 28}, {20}, {"in1", "in2"}},
        {{{"in", "mono_pcm", 1}}, {}, 32, {12}, {}, {"in"}},
        {{{"a", "mono_pcm", 1}, {"b", "control", 1}}, {}, 56, {12, 36}, {}, {"a", "b"}},
        {{{"in", "stereo_pcm", 3}}, {}, 64, {12, 28, 44}, {}, {"in1", "in2", "in3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        CZtBaseSymbol* s = PlaceText(ModuleXml(c.in, c.out), "G" + std::to_string(++n));
        SCOPED_TRACE(n);
        ASSERT_EQ(s->m_inputPins.size(), c.inRows.size());
        ASSERT_EQ(s->m_outputPins.size(), c.outRows.size());
        EXPECT_EQ(s->mGetBodyComponent()->GetSize(), (Size{72, c.height}));
        for (std::size_t k = 0; k < c.inRows.size(); ++k) {
            Component* shape = model.FindById(s->m_inputPins[k].m_shapeId);
            ASSERT_TRUE(shape);
            EXPECT_EQ(shape->GetOrigin(), (Point{0, c.inRows[k]}));
            EXPECT_EQ(s->mGetInputPort(static_cast<int>(k))->GetOrigin(), (Point{0, c.inRows[k] + 4}));
            auto* label = dynamic_cast<TextComponent*>(model.FindById(shape->GetIntProperty(CZtBaseSymbol::kPropLabelId)));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->GetText(), c.inLabels[k]);
            // 13 high: placed at row + 3 - 6
            EXPECT_EQ(label->GetOrigin(), (Point{4, c.inRows[k] - 3}));
        }
        for (std::size_t k = 0; k < c.outRows.size(); ++k) {
            Component* shape = model.FindById(s->m_outputPins[k].m_shapeId);
            EXPECT_EQ(shape->GetOrigin(), (Point{63, c.outRows[k]}));
            EXPECT_EQ(s->mGetOutputPort(static_cast<int>(k))->GetOrigin(), (Point{72, c.outRows[k] + 4}));
            auto* label = dynamic_cast<TextComponent*>(model.FindById(shape->GetIntProperty(CZtBaseSymbol::kPropLabelId)));
            EXPECT_EQ(label->GetOrigin(), (Point{68 - 6 * 3, c.outRows[k] - 3}));   // "out"
        }
    }
}

TEST_F(InstanceTest, NameLabelSitsCentredUnderTheBox)
{
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}), "G1");
    TextComponent* label = s->mGetLabelComponent();
    ASSERT_NE(label, s->mGetBodyComponent());
    EXPECT_EQ(label->GetText(), "G1");
    EXPECT_EQ(label->GetOrigin(), (Point{-10, 32}));
    EXPECT_EQ(label->GetSize(), (Size{92, 13}));

    svc.frame.moduleLabels = true;
    s->mUpdateLabel();   // second line "[T]" is 18 wide, the name 12
    EXPECT_EQ(label->GetText(), "G1\r[T]");
    EXPECT_EQ(label->GetSize(), (Size{38, 26}));
    EXPECT_EQ(label->GetOrigin(), (Point{(72 - 38) / 2, 32}));
}

TEST_F(InstanceTest, PinTypeVectorRule)
{
    struct Case {
        std::vector<Group> in;
        bool expected;
    } cases[] = {
        {{{"a", "mono_pcm", 2, 1, 8}, {"b", "control", 1}}, true},
        {{{"a", "mono_pcm", 2, 1, 7}, {"b", "control", 1}}, false},
        {{{"a", "mono_pcm", 2, 1, 8}, {"b", "mono_pcm", 1}}, false},
        {{{"a", "mono_pcm", 1}, {"b", "control", 1}}, false},   // no variable counts
    };
    int n = 0;
    for (const Case& c : cases) {
        CZtBaseSymbol* s = PlaceText(ModuleXml(c.in, c.in), "P" + std::to_string(++n));
        EXPECT_EQ(s->mNeedsInputPinTypeVector(), c.expected) << n;
        EXPECT_EQ(s->mNeedsOutputPinTypeVector(), c.expected) << n;
    }
}

TEST_F(InstanceTest, GrowingAGroupKeepsWiresAndRenumbersLaterPins)
{
    CZtBaseSymbol* src = PlaceText(ModuleXml({}, {{"o", "mono_pcm", 3}, {"c", "control", 1}}), "Src");
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"a", "mono_pcm", 2, 1, 8}, {"b", "control", 1}}, {}), "Dst");
    LinkComponent* w0 = Wire(src->mGetOutputPort(0), s->mGetInputPort(0));
    LinkComponent* w1 = Wire(src->mGetOutputPort(1), s->mGetInputPort(1));
    LinkComponent* wb = Wire(src->mGetOutputPort(3), s->mGetInputPort(2));

    EXPECT_TRUE(s->mSetNumberOfInputs(s->m_inputGroups[0], 0, 4));
    ASSERT_EQ(s->mGetNumberOfInputs(), 5);
    EXPECT_EQ(w0->GetTargetPort(), s->mGetInputPort(0));
    EXPECT_EQ(w1->GetTargetPort(), s->mGetInputPort(1));
    EXPECT_EQ(s->mGetInputPort(2)->GetConnectionCount(), 0u);
    EXPECT_EQ(s->mGetInputPort(3)->GetConnectionCount(), 0u);
    EXPECT_EQ(wb->GetTargetPort(), s->mGetInputPort(4));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s->mGetInputPort(k)->mGetPinIndex(), k);
        EXPECT_EQ(model.FindById(s->m_inputPins[static_cast<std::size_t>(k)].m_shapeId)->GetIntProperty(
                      CZtBaseSymbol::kPropPinIndex),
                  k);
    }
    EXPECT_EQ(s->m_inputPins[4].m_group, 1);
    EXPECT_FALSE(s->mSetNumberOfInputs(s->m_inputGroups[0], 0, 4));   // unchanged
}

TEST_F(InstanceTest, ShrinkingAnOutputGroupRemovesItsLastPinsAndTheirWires)
{
    CZtBaseSymbol* s = PlaceText(ModuleXml({}, {{"o", "mono_pcm", 3, 1, 8}}), "Src");
    CZtBaseSymbol* a = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}), "A");
    CZtBaseSymbol* b = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}), "B");
    CZtBaseSymbol* c = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}), "C");
    LinkComponent* keep = Wire(s->mGetOutputPort(0), a->mGetInputPort(0));
    Wire(s->mGetOutputPort(1), b->mGetInputPort(0));
    Wire(s->mGetOutputPort(2), c->mGetInputPort(0));
    Wire(s->mGetOutputPort(2), b->mGetInputPort(0));
    ASSERT_EQ(WireCount(), 4);

    EXPECT_TRUE(s->mSetNumberOfOutputs(s->m_outputGroups[0], 0, 1));
    EXPECT_EQ(s->m_outputPins.size(), 1u);
    EXPECT_EQ(s->GetPorts().size(), 1u);
    EXPECT_EQ(WireCount(), 1);
    EXPECT_EQ(keep->GetSourcePort(), s->mGetOutputPort(0));
    EXPECT_EQ(c->mGetInputPort(0)->GetConnectionCount(), 0u);
}

TEST_F(InstanceTest, CountsOutsideTheGroupRangeAreRefusedEverywhere)
{
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 2, 2, 8}}, {{"out", "mono_pcm", 1}}), "M1");
    CZtBaseSymbol* other = PlaceText(ModuleXml({{"in", "mono_pcm", 2, 2, 8}}, {}), "M2");
    IOgroup& g = s->m_inputGroups[0];
    struct Case {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"below min", [&] { return s->mSetNumberOfInputs(g, 0, 1); }},
        {"above max", [&] { return s->mSetNumberOfInputs(g, 0, 9); }},
        {"negative", [&] { return s->_mSetInputGroupCount(g, 0, -1); }},
        {"group index out of range", [&] { return s->mSetNumberOfInputs(g, 3, 4); }},
        {"negative group index", [&] { return s->mSetNumberOfOutputs(s->m_outputGroups[0], -1, 1); }},
        {"group of another instance", [&] { return s->mSetNumberOfInputs(other->m_inputGroups[0], 0, 4); }},
        {"fixed group as variable", [&] { return s->mSetNumberOfOutputs(s->m_outputGroups[0], 0, 2000); }},
        {"evaluator store", [&] {
             MxeValue v{};
             v.type = MXE_INT;
             v.v.i = 99;
             return CZtBaseSymbol::EvalCBSetVarValue(s, "inputs.in", v, -1) == 0;
         }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(s->mGetNumberOfInputs(), 2) << c.what;
        EXPECT_EQ(s->m_inputPins.size(), 2u) << c.what;
    }
}

TEST_F(InstanceTest, PastedInstanceKeepsMatchingPinsElseRebuildsThem)
{
    for (int groupsSay : {4, 5}) {
        SCOPED_TRACE(groupsSay);
        CZtModel source;
        auto build = [&](const std::string& xml, const std::string& name) {
            auto s = BuildInstance("/none/XML/T.xml", &xml, nullptr);
            s->SetName(name);
            return source.Add(std::move(s));
        };
        CZtBaseSymbol* m = build(ModuleXml({{"in", "mono_pcm", 4, 2, 8}}, {}), "Mix");
        CZtBaseSymbol* g = build(ModuleXml({}, {{"out", "mono_pcm", 1}}), "Gen");
        auto link = std::make_unique<CZtBaseLink>();
        LinkComponent* l = source.Add(std::move(link));
        l->ConnectEnd(LinkEnd::source, g->mGetOutputPort(0));
        l->ConnectEnd(LinkEnd::target, m->mGetInputPort(3));
        auto data = zt::diagram::Model::CopyComponents({m, g, l});
        auto pasted = zt::diagram::Model::PasteComponents(data);
        ASSERT_EQ(pasted.size(), 3u);
        auto* pm = dynamic_cast<CZtBaseSymbol*>(pasted[0].get());
        ASSERT_TRUE(pm);
        pm->m_inputGroups[0].m_count = groupsSay;
        svc.frame.DrainMessages();
        for (auto& c : pasted)
            model.AddChild(std::move(c));
        auto posted = svc.frame.DrainMessages();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted[0].msg, ZTM_SYMBOL_JOINED);
        EXPECT_EQ(posted[0].wParam, reinterpret_cast<std::uintptr_t>(pm));
        EXPECT_EQ(posted[0].lParam, groupsSay == 4 ? 1 : 0);
        ASSERT_EQ(pm->mGetNumberOfInputs(), groupsSay);
        ASSERT_EQ(pm->m_inputPins.size(), static_cast<std::size_t>(groupsSay));
        for (int k = 0; k < groupsSay; ++k)
            ASSERT_TRUE(pm->mGetInputPort(k)) << k;
        EXPECT_EQ(pm->mGetInputPort(3)->GetConnectionCount(), groupsSay == 4 ? 1u : 0u);
        model.RemoveAllChildren();
    }
}

TEST_F(InstanceTest, TakingAnInstanceOutRemovesItsWires)
{
    CZtBaseSymbol* a = PlaceText(ModuleXml({}, {{"out", "mono_pcm", 1}}), "A");
    CZtBaseSymbol* b = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {{"out", "mono_pcm", 1}}), "B");
    CZtBaseSymbol* c = PlaceText(ModuleXml({{"in", "mono_pcm", 1}}, {}), "C");
    Wire(a->mGetOutputPort(0), b->mGetInputPort(0));
    Wire(b->mGetOutputPort(0), c->mGetInputPort(0));
    ASSERT_EQ(WireCount(), 2);
    auto out = model.RemoveChild(b);
    ASSERT_TRUE(out);
    EXPECT_EQ(WireCount(), 0);
    EXPECT_EQ(a->mGetOutputPort(0)->GetConnectionCount(), 0u);
}

TEST_F(InstanceTest, FullPinRebuildTakesTheOldWiresAway)
{
    CZtBaseSymbol* src = PlaceText(ModuleXml({}, {{"o", "mono_pcm", 2}}), "Src");
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 2, 1, 8}}, {}), "Dst");
    Wire(src->mGetOutputPort(0), s->mGetInputPort(0));
    Wire(src->mGetOutputPort(1), s->mGetInputPort(1));
    ASSERT_EQ(WireCount(), 2);
    s->m_inputGroups[0].m_count = 3;   // the groups no longer match the pins
    s->OnAddToModel(&model);
    EXPECT_EQ(s->m_inputPins.size(), 3u);
    EXPECT_EQ(WireCount(), 0);
    EXPECT_EQ(src->mGetOutputPort(0)->GetConnectionCount(), 0u);
    EXPECT_EQ(src->mGetOutputPort(1)->GetConnectionCount(), 0u);
}

// ---- names and status -------------------------------------------------------------------------------

TEST_F(InstanceTest, RenamingIsCaseSensitiveAndRefusesTakenNames)
{
    CZtBaseSymbol* a = Place("QMX_Gain.xml", "Gain1");
    CZtBaseSymbol* b = Place("QMX_Gain.xml", "Gain2");
    EXPECT_FALSE(a->mSetInstanceName("Gain1"));
    EXPECT_FALSE(a->mSetInstanceName("Gain2"));
    EXPECT_EQ(a->mGetInstanceName(), "Gain1");
    EXPECT_TRUE(a->mSetInstanceName("GAIN2"));
    EXPECT_EQ(a->mGetInstanceName(), "GAIN2");
    EXPECT_EQ(a->GetType(), "GAIN2");
    EXPECT_EQ(a->mGetLabelComponent()->GetText(), "GAIN2");
    // The names follow the renames: the old one is free, the new one taken.
    EXPECT_FALSE(b->mSetInstanceName("GAIN2"));
    EXPECT_TRUE(b->mSetInstanceName("Gain1"));
    EXPECT_FALSE(a->mSetInstanceName("Gain1"));
}

TEST_F(InstanceTest, StatusIsRecordedOnlyWhileRecording)
{
    CZtBaseSymbol* s = Place("QMX_Gain.xml", "Gain1");
    s->mSetModuleStatus(2, false, false);
    EXPECT_FALSE(s->m_statusChanged);
    CZtBaseSymbol::mSetRecordChanges(true);
    s->mSetModuleStatus(2, false, false);
    EXPECT_FALSE(s->m_statusChanged);   // same status
    s->mSetModuleStatus(3, false, false);
    CZtBaseSymbol::mSetRecordChanges(false);
    EXPECT_TRUE(s->m_statusChanged);
    EXPECT_EQ(s->mGetModuleStatus(), 3);
    for (int bad : {-1, 4})
        EXPECT_FALSE(s->mSetModuleStatus(bad, true, false)) << bad;
    EXPECT_EQ(s->mGetModuleStatus(), 3);
    // Each accepted status goes to the DSP through the tuning host, with the instance's address.
    svc.host.tuning = svc.host.linkOpen = true;
    s->m_dspAddress = 0x40;
    s->mSetModuleStatus(0, false, false);
    ASSERT_EQ(svc.host.calls.size(), 1u);
    EXPECT_EQ(svc.host.calls[0].op, "writeModuleStatus");
    EXPECT_EQ(svc.host.calls[0].addr, 0x40u);
    EXPECT_EQ(svc.host.calls[0].value, 0);
}

// ---- layout-file record -----------------------------------------------------------------------------

void ExpectSameRecord(CZtBaseSymbol& a, CZtBaseSymbol& b)
{
    auto groupsEqual = [](const std::vector<IOgroup>& x, const std::vector<IOgroup>& y) {
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            CArchive p(CArchive::store), q(CArchive::store);
            x[i].mWrite(p);
            y[i].mWrite(q);
            if (p.Buffer() != q.Buffer())
                return false;
        }
        return true;
    };
    auto pinsEqual = [](const std::vector<IOport>& x, const std::vector<IOport>& y) {
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].m_shapeId != y[i].m_shapeId || x[i].m_portId != y[i].m_portId || x[i].m_group != y[i].m_group)
                return false;
        return true;
    };
    EXPECT_EQ(b.GetName(), a.GetName());
    EXPECT_EQ(b.mGetInstanceName(), a.mGetInstanceName());
    EXPECT_EQ(b.m_versionText, a.m_versionText);
    EXPECT_TRUE(pinsEqual(a.m_inputPins, b.m_inputPins));
    EXPECT_TRUE(pinsEqual(a.m_outputPins, b.m_outputPins));
    EXPECT_TRUE(groupsEqual(a.m_inputGroups, b.m_inputGroups));
    EXPECT_TRUE(groupsEqual(a.m_outputGroups, b.m_outputGroups));
    ASSERT_EQ(b.m_variables.size(), a.m_variables.size());
    for (std::size_t i = 0; i < a.m_variables.size(); ++i) {
        EXPECT_EQ(b.m_variables[i]->m_name, a.m_variables[i]->m_name);
        EXPECT_EQ(b.m_variables[i]->m_type, a.m_variables[i]->m_type);
    }
    EXPECT_EQ(b.m_scratchSizes, a.m_scratchSizes);
    EXPECT_EQ(b.m_scratchSizeIsExpression, a.m_scratchSizeIsExpression);
    EXPECT_EQ(b.m_scratchSizeExpressions, a.m_scratchSizeExpressions);
    EXPECT_EQ(b.m_scratchMemorySpaces, a.m_scratchMemorySpaces);
    EXPECT_EQ(b.m_scratchPriorities, a.m_scratchPriorities);
    EXPECT_EQ(b.m_scratchNames, a.m_scratchNames);
    EXPECT_EQ(b.m_asmFiles, a.m_asmFiles);
    EXPECT_EQ(b.m_cFiles, a.m_cFiles);
    EXPECT_EQ(b.m_hFiles, a.m_hFiles);
    ASSERT_EQ(b.m_targets.size(), a.m_targets.size());
    for (std::size_t i = 0; i < a.m_targets.size(); ++i)
        EXPECT_EQ(*b.m_targets[i], *a.m_targets[i]);
    EXPECT_EQ(b.m_reserved, a.m_reserved);
    EXPECT_EQ(b.m_noAlias, a.m_noAlias);
    EXPECT_EQ(b.m_hasVariablePinCounts, a.m_hasVariablePinCounts);
    EXPECT_EQ(b.m_isCustomModule, a.m_isCustomModule);
    EXPECT_EQ(b.m_scratchCount, a.m_scratchCount);
    EXPECT_EQ(b.m_samplingRate, a.m_samplingRate);
    EXPECT_EQ(b.m_status, a.m_status);
    EXPECT_EQ(b.m_layoutName, a.m_layoutName);
    EXPECT_EQ(b.m_classVariable, a.m_classVariable);
    EXPECT_EQ(b.m_topLevelStructName, a.m_topLevelStructName);
    EXPECT_EQ(b.m_description, a.m_description);
    EXPECT_EQ(b.m_label, a.m_label);
    EXPECT_EQ(b.m_moduleName, a.m_moduleName);
    EXPECT_EQ(b.m_xmlPath, a.m_xmlPath);
    EXPECT_EQ(b.m_inspectorProgId, a.m_inspectorProgId);
    EXPECT_EQ(b.m_inspectorInterfaceId, a.m_inspectorInterfaceId);
    EXPECT_EQ(b.m_moduleIcon, a.m_moduleIcon);
    EXPECT_EQ(b.m_majorVersion, a.m_majorVersion);
    EXPECT_EQ(b.m_minorVersion, a.m_minorVersion);
    EXPECT_EQ(b.m_inspectorX, a.m_inspectorX);
    EXPECT_EQ(b.m_inspectorY, a.m_inspectorY);
    EXPECT_EQ(b.m_inspectorWidth, a.m_inspectorWidth);
    EXPECT_EQ(b.m_inspectorHeight, a.m_inspectorHeight);
    EXPECT_EQ(b.m_inspectorVisible, a.m_inspectorVisible);
    EXPECT_EQ(b.m_usesModules, a.m_usesModules);
    EXPECT_EQ(b.GetChildCount(), a.GetChildCount());
    EXPECT_EQ(b.GetPorts().size(), a.GetPorts().size());
}

TEST_F(InstanceTest, RecordRoundTripsEverySampleModule)
{
    for (const auto& entry : std::filesystem::directory_iterator(ModulesDir())) {
        std::string file = entry.path().filename().string();
        SCOPED_TRACE(file);
        CZtBaseSymbol* s = Place(file, "Inst" + std::to_string(model.GetChildCount()));
        s->mSetLayoutName("Layout1");
        s->m_status = 2;
        s->m_statusChanged = true;
        s->m_inspectorX = 10, s->m_inspectorY = 20, s->m_inspectorWidth = 300, s->m_inspectorHeight = 400;
        s->m_inspectorVisible = true;
        s->m_reserved = 77;
        std::string error;
        auto back = Load(Store(*s), &error);
        ASSERT_TRUE(back) << error;
        ExpectSameRecord(*s, *back);
        EXPECT_FALSE(back->m_statusChanged);
    }
}

// The record of s as an older version wrote it: the version word patched and the later fields cut.
std::vector<std::uint8_t> OldRecord(CZtBaseSymbol& s, int version)
{
    std::vector<std::uint8_t> full = Store(s);
    CArchive kitOnly(CArchive::store);
    s.zt::diagram::SymbolComponent::Serialize(kitOnly);
    CArchive all(CArchive::store);
    s.Serialize(all);
    std::size_t tag = full.size() - all.Buffer().size();
    std::size_t at = tag + kitOnly.Buffer().size();

    auto sizeOf = [](auto write) {
        CArchive a(CArchive::store);
        write(a);
        return a.Buffer().size();
    };
    std::size_t cut = 0;
    if (version <= 2502)
        cut += sizeOf([&](CArchive& a) { a.SerializeStringArray(s.m_usesModules); });
    if (version <= 2011)
        cut += 17;
    if (version <= 399)
        cut += sizeOf([&](CArchive& a) { a << s.m_inspectorProgId << s.m_inspectorInterfaceId << s.m_moduleIcon; }) + 8;
    if (version <= 199)
        cut += sizeOf([&](CArchive& a) { a << s.m_moduleName << s.m_xmlPath; });
    full.resize(full.size() - cut);
    for (int i = 0; i < 4; ++i)
        full[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<unsigned>(version) >> (8 * i));
    return full;
}

TEST_F(InstanceTest, OlderRecordsLackTheirLaterFields)
{
    CZtBaseSymbol* s = Place("QMX_Fft.xml", "Fft1");
    s->m_inspectorX = 5;
    struct Case {
        int version;
        bool path, inspector, placement, uses;
    } cases[] = {{199, false, false, false, false},
                 {399, true, false, false, false},
                 {2011, true, true, false, false},
                 {2502, true, true, true, false},
                 {2504, true, true, true, true}};
    s->m_usesModules = {"Ifft"};
    s->m_moduleIcon = "fft";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string error;
        auto back = Load(OldRecord(*s, c.version), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->m_moduleName, c.path ? "Fft" : "");
        EXPECT_EQ(back->m_xmlPath.empty(), !c.path);
        EXPECT_EQ(back->m_moduleIcon, c.inspector ? "fft" : "");
        EXPECT_EQ(back->m_majorVersion, 1);
        EXPECT_EQ(back->m_inspectorX, c.placement ? 5 : -1);
        EXPECT_EQ(back->m_usesModules.size(), c.uses ? 1u : 0u);
        EXPECT_EQ(back->m_scratchCount, s->m_scratchCount);
    }
}

TEST_F(InstanceTest, RecordCutAtEveryOffsetFailsCleanly)
{
    CZtBaseSymbol* s = Place("QMX_Biquad.xml", "Biquad1");
    std::vector<std::uint8_t> bytes = Store(*s);
    ASSERT_TRUE(Load(bytes));
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(Load(cut)) << n;
    }
}

TEST_F(InstanceTest, HostileRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(CZtBaseSymbol&)> spoil;
    } cases[] = {
        {"pin of a missing group", [](CZtBaseSymbol& s) { s.m_inputPins[0].m_group = 5; }},
        {"negative group", [](CZtBaseSymbol& s) { s.m_inputPins[0].m_group = -1; }},
        {"count above max", [](CZtBaseSymbol& s) { s.m_inputGroups[0].m_count = 9; }},
        {"huge count", [](CZtBaseSymbol& s) { s.m_outputGroups[0].m_count = 1 << 30; }},
        {"file outside its folder", [](CZtBaseSymbol& s) { s.m_cFiles = {"../../etc/passwd"}; }},
        {"absolute header", [](CZtBaseSymbol& s) { s.m_hFiles = {"/tmp/x.h"}; }},
        {"struct name not an identifier", [](CZtBaseSymbol& s) { s.m_topLevelStructName = "int x; //"; }},
        {"class variable not an identifier", [](CZtBaseSymbol& s) { s.m_classVariable = "a b"; }},
        {"instance name not an identifier", [](CZtBaseSymbol& s) { s.SymbolComponent::SetName("x y"); }},
        {"status out of range", [](CZtBaseSymbol& s) { s.m_status = 7; }},
        {"scratch tables disagree", [](CZtBaseSymbol& s) { s.m_scratchCount = 3; }},
        {"scratch name unknown", [](CZtBaseSymbol& s) { s.m_scratchNames = {"scratch.9"}; }},
    };
    for (const Case& c : cases) {
        CZtBaseSymbol* s = Place("QMX_Mixer.xml", "Mixer1");
        s->m_scratchSizes = {8};
        s->m_scratchSizeIsExpression = {true};
        s->m_scratchSizeExpressions = {"inputs.in"};
        s->m_scratchMemorySpaces = {"dm"};
        s->m_scratchPriorities = {"high"};
        s->m_scratchNames = {"scratch.0"};
        s->m_scratchCount = 1;
        ASSERT_TRUE(Load(Store(*s))) << c.what;
        c.spoil(*s);
        std::string error;
        EXPECT_FALSE(Load(Store(*s), &error)) << c.what;
        EXPECT_NE(error.find("module instance"), std::string::npos) << c.what << ": " << error;
        model.RemoveAllChildren();
    }
}

TEST(PinGroupRecord, TextsAreBoundedAndTerminated)
{
    IOgroup g;
    EXPECT_FALSE(g.mSetName(std::string(100, 'n')));
    EXPECT_EQ(g.mGetName(), std::string(63, 'n'));
    EXPECT_TRUE(g.mSetCountExpression("top.x*2"));
    EXPECT_EQ(g.mGetCountExpression(), "top.x*2");

    // A stored record whose texts fill their fields is read with terminators.
    CArchive out(CArchive::store);
    g.mWrite(out);
    std::vector<std::uint8_t> bytes = out.Buffer();
    ASSERT_EQ(bytes.size(), IOgroup::kRecordSize);
    std::fill(bytes.begin() + 4, bytes.begin() + 269, 'x');
    std::fill(bytes.begin() + 289, bytes.begin() + 1313, 'y');
    CArchive in(CArchive::load, bytes);
    IOgroup back;
    back.mRead(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(back.mGetName(), std::string(63, 'x'));
    EXPECT_EQ(back.mGetCountName(), std::string(72, 'x'));
    EXPECT_EQ(back.mGetDescription(), std::string(127, 'x'));
    EXPECT_EQ(back.mGetCountExpression(), std::string(1023, 'y'));
}

// ---- expression environment -------------------------------------------------------------------------

TEST(InstanceEnvironment, NameClasses)
{
    struct Case {
        const char* name;
        int cls;
    } cases[] = {{nullptr, 3},         {"top.", 0},        {"top.x", 3},        {"env.", 0},     {"env.x", 4},
                 {"meta.", 0},         {"meta.x", 3},      {"inputs.", 0},      {"inputs.in", 1}, {"outputs.", 0},
                 {"outputs.o", 2},     {"scratch.", 0},    {"scratch.0", 5},    {"gain", 0},     {"abc", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CZtBaseSymbol::EvalCBGetVarClass(c.name), c.cls) << (c.name ? c.name : "(null)");
}

TEST_F(InstanceTest, SamplingRateReachesRangesAndThePanel)
{
    CZtBaseSymbol* s = Place("QMX_Biquad.xml", "Biquad1");
    CModuleVariable* v = nullptr;
    for (CModuleVariable* x : s->m_variables)
        if (x->m_floatMaxIsExpression)
            v = x;
    ASSERT_TRUE(v);
    svc.frame.panels[s];
    svc.frame.DrainMessages();
    s->mSetSamplingRate(96000.0f);
    EXPECT_DOUBLE_EQ(v->m_floatMax, 48000.0);
    auto posted = svc.frame.DrainMessages();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().msg, ZTM_INSPECTOR_ENVIRONMENT);
    EXPECT_EQ(posted.back().target, svc.frame.GetInspectorPanel(s));
}

TEST_F(InstanceTest, ExpressionsDriveScratchSizesAndPinCounts)
{
    CZtBaseSymbol* delay = Place("QMX_Delay.xml", "Delay1");
    EXPECT_EQ(delay->mGetScratchBufferSize(0), 64);
    model.mSetTickSize(128);
    delay->mUpdateTickSize();
    EXPECT_EQ(delay->mGetScratchBufferSize(0), 128);

    CZtBaseSymbol* fft = Place("QMX_Fft.xml", "Fft1");
    ASSERT_EQ(fft->mGetNumberOfScratchBuffers(), 3);
    EXPECT_FALSE(fft->m_scratchSizeIsExpression[1]);
    EXPECT_EQ(fft->mGetScratchBufferSize(1), fft->m_scratchSizes[1]);

    CZtBaseSymbol* mixer = Place("QMX_Mixer.xml", "Mixer1");
    CModuleVariable* gains = nullptr;
    for (CModuleVariable* x : mixer->m_variables)
        if (x->m_arraySizeIsExpression)
            gains = x;
    ASSERT_TRUE(gains);
    EXPECT_EQ(gains->m_arraySize, 2);
    EXPECT_TRUE(mixer->mSetNumberOfInputs(mixer->m_inputGroups[0], 0, 5));
    EXPECT_EQ(gains->m_arraySize, 5);

    // A count expression gives the pins at placement, with no rebuild afterwards.
    svc.frame.DrainMessages();
    CZtBaseSymbol* bands = Place("QMX_SpectrumMagnitude.xml", "Spec1");
    ASSERT_EQ(bands->m_outputGroups.size(), 2u);
    EXPECT_EQ(static_cast<int>(bands->m_outputPins.size()), bands->mGetNumberOfOutputs());
    EXPECT_EQ(bands->m_outputGroups[1].m_count, bands->mFindVariable("numBands")->m_intValue);
}

// Instances of one class share their compiled expressions, never their values: a change in one
// reaches its own dependants only, through renaming, removal, putting back and a copy read from
// its record, and with the other instances gone.
TEST_F(InstanceTest, InstancesOfOneClassKeepTheirOwnValues)
{
    CZtBaseSymbol* d1 = Place("QMX_Delay.xml", "Delay1");
    CZtBaseSymbol* d2 = Place("QMX_Delay.xml", "Delay2");
    ASSERT_TRUE(d1 && d2);
    struct Seen {
        int maxDelay, delayMax, lineSize;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [](CZtBaseSymbol* s) {
        CModuleVariable* line = nullptr;
        for (CModuleVariable* v : s->m_variables)
            if (v->m_name == "line")
                line = v;
        return Seen{s->mFindVariable("maxDelay")->m_intValue, s->mFindVariable("delay")->m_intMax,
                    line && line->m_pointee ? line->m_pointee->m_arraySize : -1};
    };
    auto set = [](CZtBaseSymbol* s, int maxDelay) {
        EXPECT_TRUE(s->mSetIntValue(s->mFindVariable("maxDelay"), maxDelay, true, true)) << s->GetName();
    };
    const Seen untouched{1024, 1023, 1024};
    ASSERT_EQ(seen(d1), untouched);

    set(d1, 100);
    EXPECT_EQ(seen(d1), (Seen{100, 99, 100}));
    EXPECT_EQ(seen(d2), untouched);

    ASSERT_TRUE(d1->mSetInstanceName("Front"));
    set(d2, 300);
    EXPECT_EQ(seen(d1), (Seen{100, 99, 100}));
    EXPECT_EQ(seen(d2), (Seen{300, 299, 300}));

    // A copy read back from the record has values of its own.
    std::unique_ptr<CZtBaseSymbol> copy = Load(Store(*d1));
    ASSERT_TRUE(copy);
    copy->SetName("Copy");
    CZtBaseSymbol* d3 = model.Add(std::move(copy));
    set(d3, 50);
    EXPECT_EQ(seen(d3), (Seen{50, 49, 50}));
    EXPECT_EQ(seen(d1), (Seen{100, 99, 100}));

    // Taken out and put back (cut and undo): its values are its own still; the others go on
    // without it, and then without each other.
    auto removed = model.RemoveChild(d1);
    set(d2, 400);
    EXPECT_EQ(seen(d2), (Seen{400, 399, 400}));
    ASSERT_EQ(model.Add(std::move(removed)), d1);
    EXPECT_EQ(seen(d1), (Seen{100, 99, 100}));
    set(d1, 7);
    EXPECT_EQ(seen(d1), (Seen{7, 6, 7}));
    EXPECT_EQ(seen(d2), (Seen{400, 399, 400}));
    EXPECT_EQ(seen(d3), (Seen{50, 49, 50}));

    model.RemoveChild(d1).reset();
    model.RemoveChild(d3).reset();
    set(d2, 20);
    EXPECT_EQ(seen(d2), (Seen{20, 19, 20}));
    CZtBaseSymbol* d4 = Place("QMX_Delay.xml", "Delay4");
    EXPECT_EQ(seen(d4), untouched);
    EXPECT_EQ(seen(d2), (Seen{20, 19, 20}));
}

TEST_F(InstanceTest, FindingVariablesSkipsTheInstancesOwnNames)
{
    CZtBaseSymbol* s = Place("QMX_Mixer.xml", "Mixer1");
    ASSERT_FALSE(s->m_variables.empty());
    const std::string& name = s->m_variables[0]->m_name;
    EXPECT_EQ(s->mFindVariable(name.c_str()), s->m_variables[0]);
    EXPECT_EQ(s->mFindVariable(("top." + name).c_str()), s->m_variables[0]);
    for (const char* own : std::vector<const char*>{"env.samplingRate", "env.tickSize", "inputs.in", nullptr})
        EXPECT_EQ(s->mFindVariable(own), nullptr) << (own ? own : "(null)");
    MxeValue out{};
    EXPECT_EQ(CZtBaseSymbol::EvalCBGetVarValue(s, "env.unknown", &out, -1), CGE_UNDEFINED);
    EXPECT_EQ(CZtBaseSymbol::EvalCBGetVarValue(s, "env.tickSize", &out, -1), 0);
    EXPECT_EQ(out.v.i, 64);
    svc.frame.activeModel = nullptr;
    EXPECT_EQ(CZtBaseSymbol::EvalCBGetVarValue(s, "env.tickSize", &out, -1), CGE_HOST_ERROR);
}

// ---- code pieces --------------------------------------------------------------------------------------

std::string Capture(const std::function<void(std::FILE*)>& write)
{
    std::FILE* f = std::tmpfile();
    write(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

TEST_F(InstanceTest, SymbolMapLinesAndSettings)
{
    CZtBaseSymbol* s = Place("QMX_Gain.xml", "Gain1");
    s->mSetLayoutName("Layout1");
    s->m_dspAddress = 0x1F40;
    std::string map = Capture([&](std::FILE* f) { s->mWriteSymbolMapLines(f); });
    EXPECT_EQ(map.rfind("// _Layout1_Gain1\r\n_Layout1_Gain1=0x1f40\r\n", 0), 0u) << map;

    std::string defs = Capture([&](std::FILE* f) { EXPECT_EQ(s->mWriteVariableDefinitions(f), 3); });
    EXPECT_EQ(defs.find("Meta-variables"), std::string::npos);
    std::string ext = Capture([&](std::FILE* f) { s->mWriteExternDeclarations(f); });
    EXPECT_EQ(ext.rfind("extern QMX_Gain Layout1_Gain1;\n", 0), 0u) << ext;

    CZtBaseSymbol::mSetRecordChanges(true);
    s->mSetModuleStatus(2, false, false);
    CZtBaseSymbol::mSetRecordChanges(false);
    int words = 0;
    std::string settings = Capture([&](std::FILE* f) { EXPECT_EQ(s->mWriteStructuredSettings(f, &words), 1); });
    EXPECT_EQ(settings, "    (QMXStructuredSetting_STATUS<<QMXStructuredSetting_OP_SHIFT)|QMXModuleStatus_MUTED,\n"
                        "    (unsigned int)&Layout1_Gain1,\n");
    EXPECT_EQ(words, 2);
    s->mClearChanges();
    words = 0;
    EXPECT_EQ(Capture([&](std::FILE* f) { EXPECT_EQ(s->mWriteStructuredSettings(f, &words), 0); }), "");

    std::map<std::string, std::uint32_t> keys{{"_Layout1_Gain1", 0x20}};
    s->mLookUpSymbolAddressInMap(keys);
    EXPECT_EQ(s->mGetDspAddress(), 0x20);
    EXPECT_EQ(CZtBaseSymbol(/*unplaced*/).mLookUpSymbolAddressInMap(keys), E_FAIL);
}

// The output window names the instance whose expression gave one of its variables a value out of reach.
TEST_F(InstanceTest, AComputedValueOutOfReachIsToldWithItsInstance)
{
    auto real = [](const char* name, const char* bound, const std::string& value) {
        return std::string("<renderVariable><name>") + name + "</name><description>x</description>"
               "<usage>parameter</usage><designSettable>true</designSettable><tunable>true</tunable><float><min>-" +
               bound + "</min><max>" + bound + "</max>" + value + "</float></renderVariable>";
    };
    ZtInstallModuleVariableEnv();
    CZtBaseSymbol* s = PlaceText(ModuleXml({}, {}, "",
                                           real("a", "1e300", "<default>1e-30</default>") +
                                               real("b", "100", "<defaultx>top.a * 1e30</defaultx>")),
                                 "Amp1");
    ASSERT_TRUE(s);
    CModuleVariable* a = s->mFindVariable("top.a");
    CModuleVariable* b = s->mFindVariable("top.b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->m_floatValue, 1.0);
    svc.output.mClearMessages();
    a->mSetFloatValue(1e10, false);
    g_pModuleVariableEnv = nullptr;
    EXPECT_EQ(b->m_floatValue, 100.0);
    EXPECT_EQ(svc.output.Text(), "Amp1.b: the value 1e+40 its expression gives lies outside the variable's range "
                                 "(-100 to 100); 100 is used.\n");
}

// A bound or a size whose expression gives no number (the root of a negative) leaves the variable as it
// was, unwritten, and the output window names the instance, the variable and the cell.
TEST_F(InstanceTest, ABoundOrSizeThatGivesNoNumberKeepsTheVariable)
{
    // n alone is not tunable: whatever reaches the DSP comes from v or a.
    auto variable = [](const char* name, const char* kind, const std::string& cells) {
        const char* tunable = std::strcmp(name, "n") == 0 ? "false" : "true";
        return std::string("<renderVariable><name>") + name + "</name><description>x</description>"
               "<usage>parameter</usage><designSettable>true</designSettable><tunable>" + tunable + "</tunable><" +
               kind + ">" + cells + "</" + kind + "></renderVariable>";
    };
    ZtInstallModuleVariableEnv();
    CZtBaseSymbol* s = PlaceText(
        ModuleXml({}, {}, "",
                  variable("n", "int", "<min>-100</min><max>100</max><default>4</default>") +
                      variable("v", "int", "<min>0</min><maxx>sqrt(top.n) * 10</maxx><default>15</default>") +
                      variable("a", "floatArray", "<sizex>sqrt(top.n)</sizex><min>0</min><max>1</max>"
                                                  "<default>0.5</default>")),
        "Amp1");
    ASSERT_TRUE(s);
    CModuleVariable* n = s->mFindVariable("top.n");
    CModuleVariable* v = s->mFindVariable("top.v");
    CModuleVariable* a = s->mFindVariable("top.a");
    ASSERT_TRUE(n && v && a);
    ASSERT_EQ(v->m_intMax, 20);
    ASSERT_EQ(a->m_arraySize, 2);
    a->m_floatArray = {0.25, 0.75};
    v->m_dspAddress = 0x44;   // as a linked DSP gives them: a value moved would be written
    a->m_dspAddress = 0x48;
    svc.output.mClearMessages();
    svc.host.calls.clear();

    EXPECT_TRUE(s->mSetIntValue(n, -1, true, true));
    g_pModuleVariableEnv = nullptr;
    EXPECT_EQ(n->m_intValue, -1);
    EXPECT_EQ(v->m_intMax, 20);
    EXPECT_EQ(v->m_intValue, 15);
    EXPECT_EQ(a->m_arraySize, 2);
    EXPECT_EQ(a->m_floatArray, (std::vector<double>{0.25, 0.75}));
    std::string written;
    for (const auto& c : svc.host.calls)
        if (c.op.rfind("write", 0) == 0)
            written += zt::StrPrintf("%s %#x=%lld ", c.op.c_str(), c.addr, static_cast<long long>(c.value));
    EXPECT_EQ(written, "");
    EXPECT_EQ(svc.output.Text(),
              "Amp1.v: its maximum expression gives nan, not a number the variable can take; the variable keeps its "
              "maximum.\n"
              "Amp1.a: its size expression gives nan, not a number the variable can take; the variable keeps its "
              "size.\n");
}

TEST_F(InstanceTest, VariableSymbolNamesFollowTheInstance)
{
    // Generation names the variables before every run: a new instance name and new variables (from
    // the definition or from a record) are named again, an unchanged instance keeps its names.
    const std::string xml =
        ModuleXml({}, {}, "", "<renderVariable><name>g</name><description>x</description><usage>parameter</usage>"
                              "<designSettable>true</designSettable><tunable>true</tunable><float><min>0</min>"
                              "<max>1</max><default>0.5</default></float></renderVariable>");
    CZtBaseSymbol* s = PlaceText(xml, "A1");
    auto variable = [&] { return s->m_variables.size() == 1 ? s->m_variables[0] : nullptr; };
    auto named = [&] {
        s->mSetLayoutName("Layout1");
        CModuleVariable* v = variable();
        return v ? v->m_className + " " + v->m_instanceName + " " + v->m_symbolExpression : std::string("none");
    };
    EXPECT_EQ(named(), "Layout1 A1 &Layout1_A1.g");
    EXPECT_EQ(named(), "Layout1 A1 &Layout1_A1.g");
    ASSERT_TRUE(s->mSetInstanceName("B2"));
    EXPECT_EQ(named(), "Layout1 B2 &Layout1_B2.g");
    s->zt::diagram::SymbolComponent::SetName("C3");   // the name alone, as a generic property edit sets it
    EXPECT_EQ(named(), "Layout1 C3 &Layout1_C3.g");

    ASSERT_EQ(ReinitInstance(*s, "/none/XML/T.xml", xml), 1);
    EXPECT_EQ(named(), "Layout1 C3 &Layout1_C3.g");

    // A record of an instance of the same name whose variables were never named.
    std::string error;
    auto unnamed = BuildInstance("/none/XML/T.xml", &xml, &error);
    ASSERT_TRUE(unnamed) << error;
    unnamed->SetName("C3");
    CArchive out(CArchive::store);
    unnamed->Serialize(out);
    CArchive in(CArchive::load, out.Buffer());
    s->Serialize(in);
    ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
    ASSERT_TRUE(variable());
    ASSERT_EQ(variable()->m_symbolExpression, "");
    EXPECT_EQ(named(), "Layout1 C3 &Layout1_C3.g");
}

TEST_F(InstanceTest, ReinitialisingFollowsANewFixedGroupCount)
{
    CZtBaseSymbol* src = PlaceText(ModuleXml({}, {{"o", "mono_pcm", 2}}), "Src");
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 2, 2, 2}}, {}), "Dst");
    LinkComponent* w0 = Wire(src->mGetOutputPort(0), s->mGetInputPort(0));
    LinkComponent* w1 = Wire(src->mGetOutputPort(1), s->mGetInputPort(1));
    CModuleVariable* before = s->m_variables.empty() ? nullptr : s->m_variables[0];
    std::string xml = ModuleXml({{"in", "mono_pcm", 3, 3, 3}}, {}, "<version>2.0</version>",
                                "<renderVariable><name>g</name><description>x</description><usage>parameter</usage>"
                                "<designSettable>true</designSettable><tunable>true</tunable><float><min>0</min>"
                                "<max>1</max><default>0.5</default></float></renderVariable>");
    std::string error;
    EXPECT_EQ(ReinitInstance(*s, "/none/XML/T.xml", xml), 1);
    EXPECT_EQ(s->mGetNumberOfInputs(), 3);
    ASSERT_EQ(s->m_inputPins.size(), 3u);
    EXPECT_EQ(w0->GetTargetPort(), s->mGetInputPort(0));
    EXPECT_EQ(w1->GetTargetPort(), s->mGetInputPort(1));
    EXPECT_EQ(s->mGetMajorVersion(), 2);
    ASSERT_EQ(s->m_variables.size(), 1u);
    EXPECT_NE(s->m_variables[0], before);
    EXPECT_EQ(s->mFindVariable("g"), s->m_variables[0]);
}

TEST_F(InstanceTest, OldSymbolsGetShapesAndASeparateLabel)
{
    // An old instance: one text child serving as body and label, pin records without shapes.
    CZtBaseSymbol* s = PlaceText(ModuleXml({{"in", "mono_pcm", 2}}, {{"out", "mono_pcm", 1}}), "Old1");
    std::vector<Component*> drop;
    for (const auto& c : s->GetChildren())
        if (!c->AsPort() && c.get() != s->mGetBodyComponent())
            drop.push_back(c.get());
    for (Component* c : drop)
        s->RemoveChild(c);
    ASSERT_EQ(s->mGetLabelComponent(), s->mGetBodyComponent());

    struct Wrap {
        const char* name;
        const char* text;
    } wraps[] = {{"GainStageLeft", "GainStage\rLeft"}, {"LevelGain12dB", "LevelGain\r12dB"}, {"Short", "Short"}};
    for (const Wrap& w : wraps) {
        s->SymbolComponent::SetName(w.name);
        s->mUpdateLabel();
        EXPECT_EQ(s->mGetBodyComponent()->GetText(), w.text) << w.name;
    }

    EXPECT_EQ(s->mConvertOldSymbol(&model), 0);
    TextComponent* body = s->mGetBodyComponent();
    TextComponent* label = s->mGetLabelComponent();
    ASSERT_TRUE(body && label);
    EXPECT_NE(body, label);
    EXPECT_EQ(body->GetText(), "");
    EXPECT_EQ(label->GetIntProperty(CZtBaseSymbol::kPropRoleTag), CZtBaseSymbol::kTagLabel);
    for (const IOport& p : s->m_inputPins) {
        Component* shape = model.FindById(p.m_shapeId);
        ASSERT_TRUE(shape);
        EXPECT_NE(model.FindById(shape->GetIntProperty(CZtBaseSymbol::kPropLabelId)), nullptr);
    }
    EXPECT_EQ(model.FindById(s->m_outputPins[0].m_shapeId)->GetOrigin(), (Point{63, 20}));
}

class FakeInspector : public ICustomInspector {
public:
    void Release() override {}
    HRESULT QueryConnectionPointContainer(IInspectorConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT OnInitialize(const char*, long) override { return S_OK; }
    HRESULT OnUninitialize() override { return S_OK; }
    HRESULT ShowInspector(long, long, long, long, long, bool) override { return S_OK; }
    HRESULT Synchronize(long) override { return S_OK; }
    HRESULT EnvVariableDidChange(int id, double value) override
    {
        env.emplace_back(id, value);
        return answer;
    }
    HRESULT ToolModeDidChange(std::int16_t) override { return S_OK; }
    HRESULT ModuleStatusDidChange(std::int16_t status) override
    {
        statuses.push_back(status);
        return answer;
    }
    HRESULT VariableValueDidChange(const char*, long, long, long) override { return S_OK; }
    HRESULT VariableRangeDidChange(const char*, double, double) override { return S_OK; }
    HRESULT SetApplyingPreset(long) override { return S_OK; }

    std::vector<std::pair<int, double>> env;
    std::vector<int> statuses;
    HRESULT answer = S_OK;
};

std::vector<std::string> g_traces;

TEST_F(InstanceTest, CustomInspectorHearsEachEnvironmentPush)
{
    CZtBaseSymbol* s = Place("QMX_Biquad.xml", "Biquad1");
    model.mSetMaxSamplingRate(192000);
    model.mSetTickSize(32);
    FakeInspector ci;
    s->m_customInspector = &ci;
    s->m_customInspectorLoaded = true;
    auto* oldTrace = g_pfnInstanceTrace;
    g_pfnInstanceTrace = [](const char* t) { g_traces.emplace_back(t); };
    g_traces.clear();

    s->mSetSamplingRate(44100.0f);
    s->mUpdateTickSize();
    s->mSetMaxSamplingRate(192000.0f);
    s->mSetFFTSize(512);
    s->mSetHopSize(4);
    std::vector<std::pair<int, double>> expected{{1, model.mGetSamplingRateProperty()}, {2, 32}, {3, 192000}, {4, 512},
                                                 {5, 4}};
    EXPECT_EQ(ci.env, expected);
    // No panel window: the pushes that need one say so.
    EXPECT_EQ(g_traces, (std::vector<std::string>{"Error:CZtBaseSymbol::mUpdateTickSize:There is no valid inspector!\n",
                                                  "Error:CZtBaseSymbol::mSetFFTSize:There is no valid inspector!\n",
                                                  "Error:CZtBaseSymbol::mSetHopSize:There is no valid inspector!\n"}));

    g_traces.clear();
    ci.answer = E_FAIL;
    s->mSetModuleStatus(2, true, false);
    s->mSetHopSize(8);
    EXPECT_EQ(ci.statuses, std::vector<int>{2});
    EXPECT_EQ(s->mGetModuleStatus(), 2);
    ASSERT_EQ(g_traces.size(), 2u);
    EXPECT_EQ(g_traces[0], zt::StrPrintf("Error:CZtBaseSymbol::mSetModuleStatus:ModuleStatusDidChange() returned error(%d)\n",
                                         E_FAIL));
    EXPECT_EQ(g_traces[1],
              zt::StrPrintf("Error:CZtBaseSymbol::mSetHopSize:EnvVariableDidChange() returned error(%d)\n", E_FAIL));
    g_pfnInstanceTrace = oldTrace;
    s->m_customInspectorLoaded = false;
    s->m_customInspector = nullptr;
}

#ifdef ZT_TEST_INPROC_ENV
TEST_F(InstanceTest, AddressHeaderWritesTheAddressJustEvaluated)
{
    auto env = zt::devenv::InprocEnvironment::Create(std::make_shared<zt::sim::SimTarget>());
    CSystemMgr::mCreateInstance(nullptr);
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    ASSERT_TRUE(sys);
    sys->mSetEnvironment(env);
    CZtBaseSymbol* s = Place("QMX_Gain.xml", "Gain1");
    s->mSetLayoutName("Layout1");
    s->m_dspAddress = 5;   // left by an earlier lookup
    std::int32_t address = 0;
    ASSERT_TRUE(env->Evaluate("&Layout1_Gain1", &address).ok());
    ASSERT_NE(address, 5);
    std::string block = Capture([&](std::FILE* f) { s->mWriteSymbolAddresses(f); });
    EXPECT_EQ(block.rfind(zt::StrPrintf("\n\n/*----------------------a_Layout1_Gain1---------------------------*/\n"
                                        "#define\t\ta_Layout1_Gain1\t\t\t0x%x\n",
                                        static_cast<unsigned>(address)),
                          0),
              0u)
        << block;

    // The fast lookup keeps the address; an unknown symbol leaves 0 and one error line.
    ASSERT_EQ(sys->GetSessionAndProcessor(), 0);
    s->mLookUpSymbolAddressFast();
    EXPECT_EQ(s->mGetDspAddress(), address);

    zt::devenv::InprocState st = env->State();
    st.undefinedSymbols = {"Layout1_Gain1"};
    env->SetState(st);
    EXPECT_EQ(s->mLookUpSymbolAddressFast(), E_FAIL);
    EXPECT_EQ(s->mGetDspAddress(), 0);
    std::string none = Capture([&](std::FILE* f) { EXPECT_EQ(s->mWriteSymbolAddresses(f), E_FAIL); });
    EXPECT_EQ(none, "");
    EXPECT_NE(svc.output.Text().find("Symbol Lookup error: Unable to locate address for symbol &Layout1_Gain1"),
              std::string::npos);
    sys->mSetEnvironment(nullptr);
}
#endif

}  // namespace
