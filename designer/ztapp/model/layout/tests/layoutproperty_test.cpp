// Property: a layout the program saves always reopens. Random layouts of the sample modules and of odd
// but accepted definitions are built, edited through the model's operations, saved and reopened; the
// reopened layout equals the saved one field by field and saves to the same bytes.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "ztapp/model/layout/tests/layouttestutil.h"

namespace fs = std::filesystem;
using zt::archive::CArchive;

namespace {

// Builds layouts from seeded random edits, stores each to a file, loads it into a second model and
// compares the two. The fixture's SetUp collects the module definitions, Edit applies one random
// operation per call, and every random choice comes from the generator passed in, so a seed stands
// for a layout. Describe turns a model into lines of text and Differences pairs up the lines that
// disagree, while Store gives the bytes for a second, stricter comparison. The last test states
// what the odd definitions turn into.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A definition text from a sample one with texts replaced (first occurrence each).
std::string Edited(std::string text, const std::vector<std::pair<std::string, std::string>>& edits)
{
    // Edits run in order on the text as already changed, so a later search can also hit what an
    // earlier edit put in.
    for (const auto& [from, to] : edits) {
        const std::size_t at = text.find(from);
        // A text that isn't found fails the test but doesn't end it, since ASSERT can't be used in
        // a function that returns a value. Hence the second check below: replace would throw on
        // npos.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        // High half first: 0x3f becomes "3f".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string GroupText(const IOgroup& g)
{
    std::ostringstream s;
    s << g.mGetName() << "|" << g.m_type << "|" << g.m_count << "|" << g.m_minCount << "|" << g.m_maxCount << "|"
      << g.m_defaultCount << "|" << g.m_isVariable << "|" << g.m_countIsExpression << "|" << g.mGetCountExpression()
      << "|" << g.mGetCountName() << "|" << g.mGetDescription();
    return s.str();
}

// Every field a layout file keeps, one line each, so that a difference names its field.
std::string Describe(CZtModel& m)
{
    std::ostringstream s;
    // Anything not written here is covered only by the byte comparison, which can't say which
    // field differs. Add new saved fields here too.
    s << "tick " << m.mGetTickSize() << " rate " << m.mGetAssumedSamplingRate() << "\n";
    // Ids are part of the text, so reopening must restore the very same ids and not number the
    // components anew.
    for (int i = 0; i < m.mGetInputPinCount(); ++i)
        s << "in " << i << " " << m.mGetInputPin(i)->mGetName() << " id " << m.mGetInputPin(i)->GetId() << "\n";
    for (int i = 0; i < m.mGetOutputPinCount(); ++i)
        s << "out " << i << " " << m.mGetOutputPin(i)->mGetName() << " id " << m.mGetOutputPin(i)->GetId() << "\n";
    for (int i = 0; i < m.mGetModuleCount(); ++i) {
        CZtBaseSymbol* x = m.mGetModule(i);
        const std::string who = "module " + x->mGetInstanceName() + " ";
        s << who << "id " << x->GetId() << " at " << x->GetOrigin().x << "," << x->GetOrigin().y << "\n";
        s << who << "module name " << x->mGetModuleName() << " type " << x->GetType() << " file " << x->mGetXMLFilePath()
          << "\n";
        s << who << "class " << x->mGetClassVariable() << " struct " << x->mGetTopLevelStructName() << " label "
          << x->mGetLabel() << " description " << x->mGetDescription() << " version " << x->mGetMajorVersion() << "."
          << x->mGetMinorVersion() << "\n";
        s << who << "status " << x->mGetModuleStatus() << " no alias " << !x->mCanAlias() << " variable pins "
          << x->mHasVariablePinCounts() << " custom " << x->mIsCustomModule() << "\n";
        for (const IOgroup& g : x->m_inputGroups) s << who << "input group " << GroupText(g) << "\n";
        for (const IOgroup& g : x->m_outputGroups) s << who << "output group " << GroupText(g) << "\n";
        // The number of wires on each pin shows whether the reopened wires are attached to the
        // pins themselves, beyond what the wire lines below say.
        for (int p = 0; p < x->mGetNumberOfInputs(); ++p)
            s << who << "input " << p << " " << x->mGetInputPort(p)->mRefreshName() << " wires "
              << x->mGetInputPort(p)->mGetConnectionCount() << "\n";
        for (int p = 0; p < x->mGetNumberOfOutputs(); ++p)
            s << who << "output " << p << " " << x->mGetOutputPort(p)->mRefreshName() << " wires "
              << x->mGetOutputPort(p)->mGetConnectionCount() << "\n";
        for (int k = 0; k < x->mGetNumberOfScratchBuffers(); ++k)
            s << who << "scratch " << x->mGetScratchBufferSize(k) << " " << x->mGetScratchBufferSizeExpr(k) << " "
              << x->mGetScratchBufferMemorySpace(k) << " " << x->mGetScratchBufferPriority(k) << "\n";
        for (const auto* list : {&x->m_asmFiles, &x->m_cFiles, &x->m_hFiles, &x->m_usesModules})
            for (const std::string& f : *list) s << who << "file " << f << "\n";
        for (const auto& t : x->m_targets) s << who << "target " << t->m_processor << "\n";
        for (CModuleVariable* v : x->mGetVariables()) {
            // Each variable is also stored into an archive of its own, so a change in a part of
            // its record that has no text here still shows, in the hex.
            CArchive ar(CArchive::store);
            v->Serialize(ar);
            s << who << "variable " << v->m_name << " type " << v->m_type << " int " << v->m_intValue << " float "
              << v->m_floatValue << " record " << Hex(ar.Buffer()) << "\n";
        }
    }
    // Wires are listed in the order of the id list, so that order has to survive reopening as
    // well.
    for (std::int32_t id : m.m_linkIds) {
        CZtBaseLink* l = m.mGetLinkById(id);
        // A free end is written as id 0. Such wires are normal here, as removing a module leaves
        // them behind.
        s << "wire " << id << " " << (l->mGetSourcePort() ? l->mGetSourcePort()->GetId() : 0) << " -> "
          << (l->mGetTargetPort() ? l->mGetTargetPort()->GetId() : 0) << " " << l->mGetSourceName() << " "
          << l->mGetDestinationName() << "\n";
    }
    return s.str();
}

// The lines of b that differ from a's, with their counterparts; empty when equal.
std::string Differences(const std::string& a, const std::string& b)
{
    // Lines are paired by position. One line too many in either text therefore makes the lines
    // after it differ too; the first reported pair is the one to look at.
    std::istringstream sa(a), sb(b);
    std::string la, lb, out;
    while (true) {
        const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb) break;
        // Comparing ga with gb tells an empty last line from no line at all: both leave an empty
        // string, but only one was read.
        if (la != lb || ga != gb) out += "saved:    " + (ga ? la : "(none)") + "\nreopened: " + (gb ? lb : "(none)") + "\n";
        if (!ga) la.clear();
        if (!gb) lb.clear();
    }
    return out;
}

std::vector<std::uint8_t> Store(CZtModel& m)
{
    // Stores into memory, without a file, so that two models can be compared byte by byte.
    CArchive ar(CArchive::store);
    EXPECT_TRUE(m.mSerializeDocument(ar));
    return ar.Buffer();
}

}  // namespace

class LayoutPropertyTest : public LayoutTest {
protected:
    void SetUp() override
    {
        // The base sets the designer folder and installs the system manager on the sample
        // platform, which the modules built later work with.
        LayoutTest::SetUp();
        const std::string modules = LayoutSourceDir() + "/designer/Designer/Modules/XML/";
        for (const auto& e : fs::directory_iterator(modules)) m_definitions.push_back(e.path().string());
        // A directory is listed in no particular order. Sorting makes an index drawn from a seed
        // pick the same definition on every run; the odd definitions are added afterwards, in
        // fixed order. A new file in the folder still changes what the seeds build.
        std::sort(m_definitions.begin(), m_definitions.end());

        // Odd but accepted: names that are no C identifiers (used as they are), texts with quotes,
        // markup characters, line breaks and non-ASCII letters, a group name too long to keep (cut),
        // a variable group whose minimum lies above its maximum, files leaving their folder (dropped)
        // and a count beyond what a group may hold.
        const std::string gain = ReadAll(modules + "QMX_Gain.xml");
        const std::string mixer = ReadAll(modules + "QMX_Mixer.xml");
        const std::string odd = tmp.path + "/Odd/XML/";
        fs::create_directories(odd);
        // Writes a definition and enters it among those Edit draws from. The stream is a
        // temporary, so the file is closed and complete when the statement ends.
        auto write = [&](const std::string& name, const std::string& text) {
            std::ofstream(odd + name) << text;
            m_definitions.push_back(odd + name);
        };
        // The label is escaped for XML; the module should read it as 3 "Gain" & <more>.
        write("QMX_3Gain.xml", Edited(gain, {{"<name>Gain</name>", "<name>3Gain</name>"},
                                             {"<label>Gain</label>", "<label>3 \"Gain\" &amp; &lt;more&gt;</label>"}}));
        // The group name of 90 letters is cut to 63, and of the two C files only Gain.c is kept;
        // the last test checks both.
        write("QMX_Spaced.xml",
              Edited(gain, {{"<name>Gain</name>", "<name>Gain */ x; /* ü/../z</name>"},
                            {"Scales a mono signal", "Verstärker\n\t«quoted» 'single' \\ back"},
                            {"<name>in</name>", "<name>" + std::string(90, 'i') + "</name>"},
                            {"<cFile>Gain.c</cFile>", "<cFile>../../etc/passwd</cFile><cFile>Gain.c</cFile>"}}));
        // Minimum 6 above maximum 3: the module comes out with 6 inputs.
        write("QMX_OddMixer.xml", Edited(mixer, {{"<name>Mixer</name>", "<name>mixer-2</name>"},
                                                 {"<minCount>2</minCount>", "<minCount>6</minCount>"},
                                                 {"<maxCount>8</maxCount>", "<maxCount>3</maxCount>"}}));
        // The maximum of 5000 is brought down to 1024 when the definition is read.
        write("QMX_WideMixer.xml", Edited(mixer, {{"<name>Mixer</name>", "<name></name>"},
                                                  {"<maxCount>8</maxCount>", "<maxCount>5000</maxCount>"}}));
    }

    // Returns null, with nothing added to the model, when the definition can't be loaded or no
    // symbol can be made from it. Otherwise the model owns the instance, and the pointer is good
    // until the instance is removed. The generator is used only for the position.
    CZtBaseSymbol* Place(CZtModel& m, const std::string& path, const std::string& name, std::mt19937& rng)
    {
        CXMLModule def(false);
        if (!def.mLoad(path)) return nullptr;
        auto s = std::make_unique<CZtBaseSymbol>();
        s->SetName(name);
        if (s->mCreateFromXML(def, path) == 0) return nullptr;
        s->MoveTo({static_cast<int>(rng() % 2000), static_cast<int>(rng() % 1500)});
        return m.Add(std::move(s));
    }

    // Random pins of the layout: "" names the layout pins, as the wiring operation takes them.
    struct PinRef {
        std::string module;
        int pin;
    };
    // Picks the layout's own pins in one of four draws, and whenever there are no modules yet.
    PinRef RandomSource(CZtModel& m, std::mt19937& rng)
    {
        const int modules = m.mGetModuleCount();
        if (modules == 0 || rng() % 4 == 0) return {"", static_cast<int>(rng() % 3)};
        CZtBaseSymbol* s = m.mGetModule(static_cast<int>(rng() % modules));
        // For n outputs this gives n + 1 different numbers, so at least one names no pin and
        // wiring must cope with it. The + 1 also keeps the remainder from dividing by zero on a
        // module without outputs.
        return {s->mGetInstanceName(), static_cast<int>(rng() % (s->mGetNumberOfOutputs() + 1))};
    }
    PinRef RandomDestination(CZtModel& m, std::mt19937& rng)
    {
        const int modules = m.mGetModuleCount();
        // Three pin numbers for the platform's two outputs, so here too a wire may be asked for at
        // a pin that doesn't exist.
        if (modules == 0 || rng() % 4 == 0) return {"", static_cast<int>(rng() % 3)};
        CZtBaseSymbol* s = m.mGetModule(static_cast<int>(rng() % modules));
        return {s->mGetInstanceName(), static_cast<int>(rng() % (s->mGetNumberOfInputs() + 1))};
    }

    // Results are ignored on purpose of the property: an operation may be refused, and whatever
    // layout is left must still save and reopen. Placing and wiring get two of the ten cases each,
    // the others one. The serial number is shared by new and renamed instances, so no name such as
    // "m4" or "r5" is given out twice.
    void Edit(CZtModel& m, std::mt19937& rng, int& serial)
    {
        const int modules = m.mGetModuleCount();
        // On an empty layout s is null and the operations on a module do nothing.
        CZtBaseSymbol* s = modules ? m.mGetModule(static_cast<int>(rng() % modules)) : nullptr;
        switch (rng() % 10) {
        case 0:
        case 1:
            Place(m, m_definitions[rng() % m_definitions.size()], "m" + std::to_string(++serial), rng);
            break;
        case 2:
        case 3: {
            // Two declarations in one statement are still initialised in order, so the source is
            // drawn before the destination and a seed keeps its meaning.
            const PinRef from = RandomSource(m, rng), to = RandomDestination(m, rng);
            m.mWireModules(0, from.module, from.pin, to.module, to.pin, rng() % 5 ? 1 : 0);
            break;
        }
        case 4:
            if (s) m.mSetModuleStatus(s->mGetInstanceName(), static_cast<int>(rng() % 4), false);
            break;
        case 5:
            if (s) {
                // Group 0, or -1 for a module without input groups. Counts run from 0 to 9 and may
                // lie outside the group's range, in which case the call is refused.
                const short group = static_cast<short>(s->m_inputGroups.empty() ? -1 : 0);
                m.mSetModuleIOPinCount(0, s->mGetInstanceName(), group, static_cast<unsigned short>(rng() % 10), 0, -1, 0,
                                       0);
            }
            break;
        case 6:
            if (s) m.mSetModuleInstanceName(0, s->mGetInstanceName(), "r" + std::to_string(++serial));
            break;
        case 7:
            if (s) s->MoveTo({static_cast<int>(rng() % 2000), static_cast<int>(rng() % 1500)});
            break;
        case 8:
            if (s) {
                // Values the user may set: design-settable ones that no expression computes.
                for (CModuleVariable* v : s->mGetVariables()) {
                    // The draw comes first in the condition, so one number is used up for each
                    // variable, settable or not, and about half of the settable ones change.
                    if (rng() % 2 || !v->m_designSettable || v->m_intDefaultIsExpression || v->m_floatDefaultIsExpression)
                        continue;
                    // Scalars get -3 to 3, or -4.0 to 4.0 in steps of 0.004. The cast to int must
                    // come before the subtraction: the generator's numbers are unsigned and would
                    // wrap around below zero. For arrays, the test for empty guards the remainder
                    // against a size of zero.
                    if (IsIntScalarType(v->m_type))
                        s->mSetIntValue(v, static_cast<int>(rng() % 7) - 3, true, true);
                    else if (IsFloatScalarType(v->m_type))
                        s->mSetFloatValue(v, (static_cast<int>(rng() % 2001) - 1000) / 250.0, true, true);
                    else if (IsIntArrayType(v->m_type) && !v->m_intArray.empty())
                        s->mSetIntArrayElement(v, static_cast<int>(rng() % 100), static_cast<int>(rng() % v->m_intArray.size()),
                                               true, true);
                    else if (IsFloatArrayType(v->m_type) && !v->m_floatArray.empty())
                        s->mSetFloatArrayElement(v, (rng() % 1000) / 999.0,
                                                 static_cast<int>(rng() % v->m_floatArray.size()), true, true);
                }
            }
            break;
        // Only one in three of these draws removes the module, so removal comes up in one edit of
        // thirty and layouts tend to grow.
        case 9:
            // Taking an instance away leaves the wires that reached it with a free end.
            if (s && rng() % 3 == 0) m.RemoveChild(s);
            break;
        }
    }

    std::vector<std::string> m_definitions;
};

TEST_F(LayoutPropertyTest, EverySavedLayoutReopensEqual)
{
    // A failure reports its seed; running that seed alone builds the same layout again.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        CZtModel m;
        m.mAttach(&svc.frame.document, nullptr);
        ASSERT_TRUE(m.mInitLayout(&svc.frame.document, false));
        // Powers of two from 2 (2 << 0) to 128 (2 << 6).
        m.mSetTickSize(static_cast<int>(2 << (rng() % 7)));
        // Rates from 0.5 to 191999.5. A float holds these halves exactly, so a rate that loses its
        // fraction on the way through the file shows as a difference.
        m.mSetAssumedSamplingRate(static_cast<float>(rng() % 192000) + 0.5f);
        int serial = 0;
        // Between 10 and 59 edits.
        const int edits = 10 + static_cast<int>(rng() % 50);
        for (int e = 0; e < edits; ++e) Edit(m, rng, serial);

        const std::string path = tmp.path + "/Property" + std::to_string(seed) + ".ztl";
        std::string error;
        ASSERT_TRUE(m.mStoreLayoutFile(path, &error, false, zt::SaveAlone)) << error;
        CZtModel back;
        back.mAttach(&svc.frame.document, nullptr);
        ASSERT_TRUE(back.mLoadLayoutFile(path, &error)) << error << "\n" << Describe(m);
        // The field comparison comes first because it names what differs; the bytes then cover
        // whatever Describe leaves out.
        EXPECT_EQ(Differences(Describe(m), Describe(back)), "");
        EXPECT_EQ(Store(back), Store(m));
        // Equal texts don't prove that the id lists agree with the components the model really
        // holds, so that is checked separately on the reopened layout.
        ExpectListsMatch(back);
    }
}

TEST_F(LayoutPropertyTest, OddDefinitionsAreBuiltAsTheyAre)
{
    // The seed matters only for where the modules stand; the definitions are chosen by path.
    std::mt19937 rng(7);
    CZtModel m;
    m.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(m.mInitLayout(&svc.frame.document, false));
    CZtBaseSymbol* three = Place(m, tmp.path + "/Odd/XML/QMX_3Gain.xml", "a", rng);
    CZtBaseSymbol* spaced = Place(m, tmp.path + "/Odd/XML/QMX_Spaced.xml", "b", rng);
    CZtBaseSymbol* odd = Place(m, tmp.path + "/Odd/XML/QMX_OddMixer.xml", "c", rng);
    CZtBaseSymbol* wide = Place(m, tmp.path + "/Odd/XML/QMX_WideMixer.xml", "d", rng);
    // Each pointer is used below, so the test has to stop here if one definition was not accepted.
    ASSERT_TRUE(three && spaced && odd && wide);
    EXPECT_EQ(three->mGetModuleName(), "3Gain");
    EXPECT_EQ(spaced->m_inputGroups[0].mGetName(), std::string(63, 'i'));   // cut, with an error line
    EXPECT_EQ(spaced->m_cFiles, std::vector<std::string>{"Gain.c"});
    EXPECT_EQ(wide->m_inputGroups[0].m_maxCount, 1024);
    // 1000 inputs fit under the reduced maximum of 1024.
    EXPECT_EQ(m.mSetModuleIOPinCount(0, "d", 0, 1000, 0, -1, 0, 0), S_OK);
    // A range that holds no count but its minimum keeps that count.
    EXPECT_EQ(odd->mGetNumberOfInputs(), 6);
    // 3 equals the definition's maximum but lies below its minimum of 6, so it is refused.
    EXPECT_EQ(m.mSetModuleIOPinCount(0, "c", 0, 3, 0, -1, 0, 0), ZT_E_INVALID_PARAM);

    const std::string path = tmp.path + "/Odd.ztl";
    std::string error;
    ASSERT_TRUE(m.mStoreLayoutFile(path, &error, false, zt::SaveAlone)) << error;
    CZtModel back;
    back.mAttach(&svc.frame.document, nullptr);
    ASSERT_TRUE(back.mLoadLayoutFile(path, &error)) << error;
    // The shortened name, the reduced maximum and the reversed range must come back from the file
    // just as they were in the model that was saved.
    EXPECT_EQ(Differences(Describe(m), Describe(back)), "");
}
