// Module pins, wires and layout pins: names, looks, and the rules by which a wire's ends attach.
#include <gtest/gtest.h>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/layout/rwlayoutiopin.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

using zt::diagram::LinkEnd;
using zt::diagram::Point;

// Exercises module pins, layout pins and wires as free-standing objects, with no layout model
// around them. The first tests create one object at a time and check its names, type and drawing
// attributes. The wiring tests share the WireBench fixture, whose Try starts a new wire at one
// pin, tries to end it at another and returns the refusal text that TryConnectEnd leaves in the
// global g_strLinkError. The fixture keeps the wires, so an input taken by one Try stays taken for
// the next one in the same test.
TEST(ModulePin, NamesFollowTypeDirectionAndIndex)
{
    struct Case { int type; bool output; int index; const char* name; };
    // Type 9 lies outside the type table, so its pin is named by direction and index alone:
    // "Input1". Type 6 shows that the table's word goes in as it stands, underscore included.
    const Case cases[] = {{1, true, 2, "StereoOutput2"}, {2, false, 0, "ControlInput0"},
                          {6, true, 0, "Half_ComplexOutput0"}, {9, false, 1, "Input1"}};
    for (const Case& c : cases) {
        CZtBasePort pin;
        // -1 means that nothing is cached yet; mGetPinType answers from the pin itself.
        EXPECT_EQ(pin.mGetCachedPinType(), -1);
        pin.mCreate(c.type, c.output, {5, 7}, c.index);
        EXPECT_EQ(pin.mRefreshName(), c.name);
        EXPECT_EQ(pin.GetName(), c.name);
        EXPECT_EQ(pin.mGetPinType(), c.type);
        EXPECT_EQ(pin.mGetCachedPinType(), -1);   // only a refresh fills the cache
        EXPECT_EQ(pin.mRefreshPinType(), c.type);
        EXPECT_EQ(pin.mIsOutput(), c.output ? 1 : 0);
        EXPECT_EQ(pin.mGetPinIndex(), c.index);
        EXPECT_EQ(pin.GetOrigin(), (Point{5, 7}));
    }
}

TEST(PinTypes, TableRoundTrips)
{
    // Indexed by type number, so it needs an entry for each type below kZtPinTypeCount; a new type
    // without a word here would read past the array.
    const char* words[] = {"mono", "stereo", "control", "real", "complex", "half real", "half complex"};
    for (int t = 0; t < kZtPinTypeCount; ++t) {
        EXPECT_EQ(ZtPinTypeFromDefinitionName(ZtPinTypeDefinitionName(t)), t);
        EXPECT_STREQ(ZtPinTypeRefusalWord(t), words[t]);
    }
    // An unknown name gives -1, and a type number outside the table gives an empty text, not null,
    // so callers can append the word unchecked.
    EXPECT_EQ(ZtPinTypeFromDefinitionName("Mono_PCM"), -1);
    EXPECT_STREQ(ZtPinTypeRefusalWord(7), "");
    EXPECT_STREQ(ZtPinTypePinWord(-1), "");
}

TEST(LayoutPin, InputAndOutputForms)
{
    CZtBaseIOPort in;
    // The arguments are type, input flag, x, y, index and label. Stereo input 1 is therefore
    // "SIn1".
    in.mCreate(1, 1, 72, 144, 1, "Analog In R");
    EXPECT_EQ(in.mGetName(), "SIn1");
    EXPECT_EQ(in.mGetDirectionText(), "In");
    EXPECT_EQ(in.mGetPinKind(), 1);
    EXPECT_TRUE(in.mIsInputPin());
    EXPECT_FALSE(in.mIsOutputPin());
    ASSERT_NE(in.mGetPort(), nullptr);
    // A layout input feeds the modules, so the port inside it is an output. The port's index is 0
    // whatever the layout pin's own index is, here 1.
    EXPECT_EQ(in.mGetPort()->mRefreshName(), "StereoOutput0");
    // The port's origin is relative to its layout pin: it stays (24, 12) although the pin stands
    // at (72, 144). An output pin has its port at x = 0 instead, where wires arrive.
    EXPECT_EQ(in.mGetPort()->GetOrigin(), (Point{24, 12}));
    EXPECT_EQ(in.GetOrigin(), (Point{72, 144}));
    EXPECT_TRUE(in.Edit().readOnly);
    EXPECT_FALSE(in.Edit().canSelect);
    ASSERT_NE(in.GetLabel(0), nullptr);
    EXPECT_EQ(in.GetLabel(0)->GetText(), "Analog In R");
    EXPECT_EQ(in.GetLabel(0)->m_fontFace, "Tahoma");

    CZtBaseIOPort out;
    out.mCreate(0, 0, 1004, 72, 0, "");
    EXPECT_EQ(out.mGetName(), "MOut0");
    EXPECT_EQ(out.mGetPinKind(), 2);
    EXPECT_TRUE(out.mIsOutputPin());
    EXPECT_EQ(out.mGetPort()->mRefreshName(), "MonoInput0");
    EXPECT_EQ(out.mGetPort()->GetOrigin(), (Point{0, 12}));
    EXPECT_EQ(out.GetBounds().Width() >= 24, true);

    EXPECT_TRUE(out.mSetPlatformLabel("Analog Out L", 1));
    // Whatever mCreate made of the empty label text, there must be exactly one label after the
    // call.
    ASSERT_EQ(out.GetLabels().size(), 1u);
    EXPECT_EQ(out.GetLabel(0)->GetText(), "Analog Out L");
    EXPECT_EQ(out.GetLabel(0)->GetIntProperty(zt::diagram::kPropHorzAlign), 2);

    // A pin that never went through mCreate refuses the label and stays unchanged.
    CZtBaseIOPort bare;
    EXPECT_FALSE(bare.mSetPlatformLabel("x", 0));
    EXPECT_TRUE(bare.GetLabels().empty());
}

TEST(LayoutPin, OldFormTakesTheBodyOfItsSignal)
{
    CZtBaseIOPort stereo;
    stereo.mCreate(1, 1, 0, 0, 0, "L");
    stereo.Add(std::make_unique<zt::diagram::PolygonComponent>());   // an old second shape
    stereo.mConvertOldForm(nullptr);
    // The conversion must leave a single body polygon, in the fill of the pin's signal type; the
    // extra shape added above may not survive it.
    int polygons = 0;
    for (const auto& c : stereo.GetChildren())
        if (auto* p = dynamic_cast<zt::diagram::PolygonComponent*>(c.get())) {
            ++polygons;
            EXPECT_EQ(p->Fill().color, CZtBaseIOPort::kStereoFill);
        }
    EXPECT_EQ(polygons, 1);
}

TEST(Wire, LookFollowsType)
{
    struct Case { int type; std::uint32_t color; int width, pen; const char* name; };
    // Type 42 is unknown: the wire is still created, with colour 0, width 1, pen style 1 and an
    // empty name.
    const Case cases[] = {{0, 0x80C000, 1, 0, "Mono Pin"},   {1, 0x8000, 2, 0, "Stereo Pin"},
                          {2, 0x524070, 1, 2, "Control Pin"}, {3, 0x80FF, 1, 1, "Real Pin"},
                          {6, 0xFFA810, 1, 1, "Half_Complex Pin"}, {42, 0, 1, 1, ""}};
    for (const Case& c : cases) {
        CZtBaseLink w;
        EXPECT_EQ(w.mCreate(c.type), 1);
        EXPECT_EQ(w.Line().color, c.color) << c.type;
        EXPECT_EQ(w.Line().width, c.width);
        EXPECT_EQ(w.Line().penStyle, c.pen);
        EXPECT_EQ(w.mRefreshName(), c.name);
        EXPECT_TRUE(w.m_arrowAtTarget);
        EXPECT_EQ(w.m_arrowLength, 10);
        EXPECT_EQ(w.m_arrowWidth, 7);
        EXPECT_EQ(w.mGetCachedType(), -1);
        EXPECT_EQ(w.mRefreshType(), c.type);
    }
}

// Two module instances and a layout input and output pin, free-standing, with pins of chosen types.
struct WireBench : ::testing::Test {
    // The symbol owns the pin; the returned pointer is good for as long as the symbol lives.
    static CZtBasePort* AddPin(zt::diagram::SymbolComponent& s, int type, bool output, int index)
    {
        auto p = std::make_unique<CZtBasePort>();
        p->mCreate(type, output, {0, 0}, index);
        return static_cast<CZtBasePort*>(s.AddPort(std::move(p)));
    }
    void SetUp() override
    {
        // Refusal texts quote these instance names, as in "Gain1 is stereo, Mix2 is mono".
        gain.SetName("Gain1");
        mix.SetName("Mix2");
        gainOutStereo = AddPin(gain, 1, true, 0);
        gainInMono = AddPin(gain, 0, false, 0);
        mixInMono = AddPin(mix, 0, false, 0);
        mixInStereo = AddPin(mix, 1, false, 1);
        mixOutMono = AddPin(mix, 0, true, 0);
        layoutIn.mCreate(0, 1, 72, 72, 0, "In");
        layoutOut.mCreate(0, 0, 1004, 72, 0, "Out");
    }
    // Starts a wire at `from` and tries to end it at `to`: the refusal text, or "" when allowed.
    std::string Try(CZtBasePort* from, zt::diagram::PortComponent* to)
    {
        wires.push_back(std::make_unique<CZtBaseLink>());
        CZtBaseLink& w = *wires.back();
        // The wire takes the type of its starting pin, so a type mismatch can only show at the
        // target end.
        w.mCreate(from->mGetPinType());
        if (!w.TryConnectEnd(LinkEnd::source, from)) return "start: " + g_strLinkError;
        const bool ok = w.TryConnectEnd(LinkEnd::target, to);
        // The error text must be empty exactly when the end was attached, so success has to clear
        // what an earlier refusal left.
        EXPECT_EQ(ok, g_strLinkError.empty());
        return g_strLinkError;
    }
    // Members are destroyed in reverse order: the wires go first, while the pins they are attached
    // to still exist, and the services go last.
    ScopedServices svc;
    CZtBaseSymbol gain, mix;
    CZtBaseIOPort layoutIn, layoutOut;
    CZtBasePort *gainOutStereo, *gainInMono, *mixInMono, *mixInStereo, *mixOutMono;
    std::vector<std::unique_ptr<CZtBaseLink>> wires;
};

TEST_F(WireBench, RefusalTable)
{
    CZtBasePort* layoutInPin = layoutIn.mGetPort();    // an output pin of type mono
    CZtBasePort* layoutOutPin = layoutOut.mGetPort();  // an input pin of type mono
    CZtBaseIOPort stereoOut;
    stereoOut.mCreate(1, 0, 1004, 144, 1, "");
    zt::diagram::PortComponent plain;

    struct Case { CZtBasePort* from; zt::diagram::PortComponent* to; std::string text; };
    // The texts also fix which rule speaks first. A wire from mixOutMono back to itself breaks
    // both the module and the direction rule and reports the modules; mono output to stereo output
    // reports the direction, not the types. Layout pins have no instance name and appear as
    // "source" and "destination". The allowed rows come last because they really attach: a later
    // row aimed at one of their inputs would find it taken.
    const std::vector<Case> cases = {
        {mixInMono, mixOutMono, "start: can't start connections from module input"},
        {layoutOutPin, mixInMono, "start: can't start connections from module input"},
        {mixOutMono, mixInMono, "must be different modules"},
        {mixOutMono, mixOutMono, "must be different modules"},
        {mixOutMono, gainOutStereo, "module output to module output"},
        {gainOutStereo, mixInMono, "Gain1 is stereo, Mix2 is mono"},
        {layoutInPin, gainOutStereo, "module output to module output"},
        {layoutInPin, mixInStereo, "source is mono, Mix2 is stereo"},
        {gainOutStereo, layoutOutPin, "Gain1 is stereo, destination is mono"},
        {layoutInPin, stereoOut.mGetPort(), "source is mono, destination is stereo"},
        {mixOutMono, &plain, "not a module pin"},
        {mixOutMono, gainInMono, ""},
        {gainOutStereo, mixInStereo, ""},
        {layoutInPin, layoutOutPin, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Try(c.from, c.to), c.text) << c.from->mRefreshName();
}

TEST_F(WireBench, InputTakesOneWireAndNamesFollowEnds)
{
    EXPECT_EQ(Try(mixOutMono, gainInMono), "");
    // This reference survives later calls of Try: the vector may move its unique_ptrs, but not the
    // wires they own.
    CZtBaseLink& first = *wires.back();
    // A connected wire is named after its source instance plus "Out"; a free one bears the name of
    // its pin type, such as "Mono Pin".
    EXPECT_EQ(first.mRefreshName(), "Mix2Out");
    EXPECT_EQ(first.mGetSourceName(), "Mix2");
    EXPECT_EQ(first.mGetDestinationName(), "Gain1");
    EXPECT_FALSE(first.mIsConnectionInProgress());
    EXPECT_EQ(gainInMono->mGetLink(0), &first);
    EXPECT_EQ(gainInMono->mGetLink(1), nullptr);

    // Both pins are mono and belong to different owners, so the occupied input is the only ground
    // for refusal.
    EXPECT_EQ(Try(layoutIn.mGetPort(), gainInMono), "module inputs can only have one connection");
    // An output feeds any number of inputs.
    EXPECT_EQ(Try(mixOutMono, layoutOut.mGetPort()), "");
    EXPECT_EQ(wires.back()->mRefreshName(), "Mix2Out");
    EXPECT_EQ(wires.back()->mGetDestinationName(), "MOut0");
    EXPECT_EQ(mixOutMono->mGetConnectionCount(), 2);

    // A wire attached at both ends takes no further end, with its own reason.
    EXPECT_FALSE(first.TryConnectEnd(LinkEnd::target, mixInMono));
    EXPECT_EQ(g_strLinkError, "wire is already connected at both ends");

    const CCablePropData props = first.mGetCableProps();
    EXPECT_EQ(props.group, "Mono Patch");
    EXPECT_EQ(props.from, "Mix2");
    EXPECT_EQ(props.to, "Gain1");
}

TEST_F(WireBench, AllowedEndClearsStatusText)
{
    // Both texts start out stale, to show that an allowed connection clears the status line as
    // well as the error text.
    svc.frame.messageText = "old";
    g_strLinkError = "old";
    EXPECT_EQ(Try(gainOutStereo, mixInStereo), "");
    EXPECT_EQ(svc.frame.messageText, "");
}
