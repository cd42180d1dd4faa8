// Variables of module definitions: the type each declaration gives (on a shipped sample module),
// clipped defaults with their warnings, the modify attribute, structs and arrays behind pointers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/archive/archive.h"
#include "platform/services/fakes/fakes.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/model/variables/modulevariable.h"

namespace fs = std::filesystem;

namespace {

// Owns the variables a reading appends as raw pointers and deletes them when it leaves scope. A
// copy would delete the same pointers twice, so the tests declare it in place and hand the readers
// only its list.
struct OwnedList {
    CModuleVariableList list;
    ~OwnedList()
    {
        for (CModuleVariable* v : list)
            delete v;
    }
    // Searches in list order and returns the first match, or nullptr when no variable has that
    // name. Most callers use the result without a check, so a name missing from the list ends the
    // test run instead of failing one expectation.
    CModuleVariable* Find(const std::string& name) const
    {
        for (CModuleVariable* v : list)
            if (v->m_name == name)
                return v;
        return nullptr;
    }
};

// Turns the inside of an apm element into a loaded module: the text is wrapped in a root, written
// to a temporary file and read through mLoad, so a case takes the path a module file on disk
// takes. The file exists until the object is destroyed.
class Definition {
public:
    explicit Definition(const std::string& apmBody)
    {
        // The process id keeps test processes running in parallel apart, and the counter keeps
        // apart the definitions made within one process.
        m_path = fs::temp_directory_path() / ("xmlvars_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(s_count++) + ".xml");
        // The stream is a temporary, so it is flushed and closed at the end of this statement. A
        // named stream would still be open at mLoad, which could then find an empty or partial
        // file.
        std::ofstream(m_path) << "<?xml version=\"1.0\"?>\n<root><apm>" << apmBody << "</apm></root>\n";
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed load is therefore recorded here and the test goes on with the module as it is.
        EXPECT_TRUE(module.mLoad(m_path.string()));
    }
    ~Definition() { fs::remove(m_path); }
    CXMLModule module{false};

private:
    fs::path m_path;
    static inline int s_count = 0;
};

// Without ZT_SOURCE_DIR the path is relative to the working directory. An empty file name gives
// the module folder itself, which the repeated reading test walks through.
std::string SamplePath(const char* file)
{
    const char* root = std::getenv("ZT_SOURCE_DIR");
    return std::string(root ? root : ".") + "/designer/Designer/Modules/XML/" + file;
}

TEST(DefinitionVariables, ElementTypesOfTheSampleTransformModule)
{
    ScopedServices services;
    CXMLModule m(false);
    ASSERT_TRUE(m.mLoad(SamplePath("QMX_Fft.xml")));
    OwnedList vars;
    // The three readers append to the same list, so their order decides the order of the table
    // below: the two array definitions first, then the four render variables of the top level
    // struct, then the meta variable.
    ASSERT_TRUE(m.mReadArrays(vars.list));
    ASSERT_TRUE(m.mReadRenderVariables(vars.list, 0));
    ASSERT_TRUE(m.mReadMetaVariables(vars.list));
    std::string name;
    ASSERT_TRUE(m.mGetTopLevelStructName(name));
    EXPECT_EQ(name, "QMX_Fft");

    struct Case {
        const char* name;
        int type;
        bool meta;
    } top[] = {{"FftTwiddles", floatArrayType, false}, {"FftBins", intArrayType, false},
               {"window", floatArrayType, false},      {"state", ptrType, false},
               {"twiddles", ptrType, false},           {"bins", ptrType, false},
               {"weights", floatArrayType, true}};
    ASSERT_EQ(vars.list.size(), std::size(top));
    for (size_t i = 0; i < std::size(top); ++i) {
        EXPECT_EQ(vars.list[i]->m_name, top[i].name);
        EXPECT_EQ(vars.list[i]->m_type, top[i].type) << top[i].name;
        EXPECT_EQ(vars.list[i]->m_isMeta, top[i].meta) << top[i].name;
    }
    EXPECT_EQ(vars.Find("weights")->m_floatArray, (std::vector<double>{1.0, 1.0, 0.5, 0.25}));
    EXPECT_EQ(vars.Find("weights")->m_usage, "");
    // A size given as an expression is kept as text beside a flag; it is not evaluated while
    // reading.
    EXPECT_TRUE(vars.Find("window")->m_arraySizeIsExpression);
    EXPECT_EQ(vars.Find("window")->m_arraySizeExpression, "env.fftSize");
    EXPECT_EQ(vars.Find("bins")->m_memorySpace, "sram");
    EXPECT_EQ(vars.Find("twiddles")->m_alloc, "static");

    // The struct behind "state".
    OwnedList members;
    // mFindStruct chooses the struct that the next two calls work on: index 1 reads the render
    // variables of the struct found, while index 0 reads those of the top level struct. The search
    // has to come first.
    ASSERT_TRUE(m.mFindStruct("FftState"));
    ASSERT_TRUE(m.mReadRenderVariables(members.list, 1));
    ASSERT_TRUE(m.mGetStructTypedef(name));
    EXPECT_EQ(name, "QMX_FftState");
    struct Member {
        const char* name;
        int type;
    } inStruct[] = {{"hop", intType}, {"scale", int16Type}, {"mix", fract32Type},
                    {"bandGains", fract16ArrayType}, {"offsets", int16ArrayType}};
    ASSERT_EQ(members.list.size(), std::size(inStruct));
    // Members are matched by position, and the names in the table serve only as failure messages.
    // A member added to the sample has to be added here at the same place.
    for (size_t i = 0; i < std::size(inStruct); ++i)
        EXPECT_EQ(members.list[i]->m_type, inStruct[i].type) << inStruct[i].name;
    EXPECT_TRUE(members.Find("hop")->m_intDefaultIsExpression);
    // The parentheses build four elements of 0.5. Braces would build the two elements 4 and 0.5.
    EXPECT_EQ(members.Find("bandGains")->m_floatArray, (std::vector<double>(4, 0.5)));
    EXPECT_EQ(members.Find("scale")->m_ctrlType, "slider");

    // The arrays behind "twiddles" and "bins".
    EXPECT_FALSE(m.mFindStruct("FftTwiddles"));
    // The type -1 is a placeholder that mInitArrayVariable replaces with the type of the named
    // array definition. This is how the target of a pointer variable gets its type, alignment and
    // default values.
    CModuleVariable twiddles(-1), bins(-1), none(-1);
    ASSERT_TRUE(m.mInitArrayVariable("FftTwiddles", &twiddles));
    EXPECT_EQ(twiddles.m_type, floatArrayType);
    EXPECT_EQ(twiddles.m_alignment, 8);
    ASSERT_TRUE(m.mInitArrayVariable("FftBins", &bins));
    EXPECT_EQ(bins.m_type, intArrayType);
    EXPECT_EQ(bins.m_intArray, (std::vector<int>{0, 1, 2, 4, 8, 16, 32, 64}));
    // An unknown name is reported by the return value alone; the check at the end of the test
    // finds no output line for it.
    EXPECT_FALSE(m.mInitArrayVariable("FftMissing", &none));
    // mInitArrayVariable works from what mReadArrays has kept, and this call drops it. FftBins,
    // found a moment ago, is then unknown, so pointees have to be set up before the defaults are
    // freed.
    m.mFreeArrayDefaults();
    EXPECT_FALSE(m.mInitArrayVariable("FftBins", &none));
    EXPECT_EQ(services.output.Lines().size(), 0u);
}

TEST(DefinitionVariables, DefaultsAreClippedWithOneWarningEach)
{
    struct Case {
        const char* what;
        const char* declaration;
        std::vector<double> want;   // scalar: one value
        // Warnings are counted per variable, not per element. The list -1;2;7 with bounds 0 to 4
        // becomes 0, 2, 4: two elements are clipped, yet one line is written. A bound or default
        // given as an expression has no value to compare at this point, so -9 under the minimum
        // top.a stays -9.
        size_t warnings;
    } cases[] = {
        {"meta int above max", "<metaVariable><name>m</name><int><max>10</max><default>20</default></int></metaVariable>",
         {10}, 1},
        {"int below min", "<topLevelStruct><renderVariable><name>m</name><int><min>-2</min><max>5</max><default>-9</default></int></renderVariable></topLevelStruct>",
         {-2}, 1},
        {"expression minimum never clips", "<metaVariable><name>m</name><int><minx>top.a</minx><default>-9</default></int></metaVariable>",
         {-9}, 0},
        {"expression default never clips", "<metaVariable><name>m</name><float><max>1</max><defaultx>top.a</defaultx></float></metaVariable>",
         {0}, 0},
        {"in range", "<metaVariable><name>m</name><float><min>0</min><max>1</max><default>0.5</default></float></metaVariable>",
         {0.5}, 0},
        {"float array with braces", "<metaVariable><name>m</name><floatArray><size>2</size><max>2</max><default>{1.5, 9.0}</default></floatArray></metaVariable>",
         {1.5, 2}, 1},
        {"array elements both ways, one line", "<metaVariable><name>m</name><intArray><size>3</size><min>0</min><max>4</max><default>-1;2\n7</default></intArray></metaVariable>",
         {0, 2, 4}, 1},
        {"array default expression has no list", "<metaVariable><name>m</name><intArray><size>2</size><max>1</max><defaultx>top.n</defaultx></intArray></metaVariable>",
         {0, 0}, 0},
    };
    for (const Case& c : cases) {
        // New services for each case, so the lines counted below are those of this declaration
        // alone.
        ScopedServices services;
        Definition d(c.declaration);
        OwnedList vars;
        // A case declares either a meta variable or a render variable, so one of the two readers
        // finds nothing. Their results are ignored and the size check below makes sure that
        // exactly one variable came out.
        d.module.mReadMetaVariables(vars.list);
        d.module.mReadRenderVariables(vars.list, 0);
        ASSERT_EQ(vars.list.size(), 1u) << c.what;
        CModuleVariable* v = vars.list[0];
        // Integer values are widened to double so that scalars and arrays of both kinds compare
        // against the same table column. The values used are exact in binary, which allows a plain
        // comparison.
        std::vector<double> got;
        if (IsIntArrayType(v->m_type))
            got.assign(v->m_intArray.begin(), v->m_intArray.end());
        else if (IsFloatArrayType(v->m_type))
            got = v->m_floatArray;
        else
            got = {IsIntScalarType(v->m_type) ? v->m_intValue : v->m_floatValue};
        EXPECT_EQ(got, c.want) << c.what;
        // This has to be an ASSERT: if the expected warning were missing, indexing the first line
        // below would read past the end of an empty list.
        ASSERT_EQ(services.output.Lines().size(), c.warnings) << c.what;
        if (c.warnings) {
            EXPECT_EQ(services.output.Lines()[0].text,
                      "Warning: Default value of variable m is out of range! The value of this variable will be clipped.");
        }
    }
}

TEST(DefinitionVariables, ModifyAttributeOnNumericScalarBoundsOnly)
{
    // The attribute counts only when it is spelled exactly "true", so "TRUE" leaves the flag off.
    // It is also ignored on a bound given as an expression, and each bound is judged by itself:
    // with minx and max both marked, only the maximum becomes modifiable.
    struct Case {
        const char* bounds;
        bool minModify, maxModify;
    } cases[] = {
        {"<min modify=\"true\">0</min><max modify=\"true\">5</max>", true, true},
        {"<min modify=\"TRUE\">0</min><max modify=\"false\">5</max>", false, false},
        {"<minx modify=\"true\">top.a</minx><max modify=\"true\">5</max>", false, true},
        {"<max>5</max>", false, false},
    };
    for (const Case& c : cases) {
        ScopedServices services;
        Definition d(std::string("<metaVariable><name>m</name><int>") + c.bounds + "</int></metaVariable>");
        OwnedList vars;
        ASSERT_TRUE(d.module.mReadMetaVariables(vars.list));
        ASSERT_EQ(vars.list.size(), 1u);
        EXPECT_EQ(vars.list[0]->m_minModify, c.minModify) << c.bounds;
        EXPECT_EQ(vars.list[0]->m_maxModify, c.maxModify) << c.bounds;
    }
}

TEST(DefinitionVariables, DeclarationShapes)
{
    ScopedServices services;
    // One definition collects the less usual shapes: two types in one variable, no type at all,
    // pointers without an array definition, settings on an array, and structs lacking a typedef or
    // a name.
    Definition d(
        "<topLevelStruct><name>T</name>"
        "<renderVariable><name>both</name><int><max>9</max><default>3</default></int><float><max>1</max><default>0.25</default></float></renderVariable>"
        "<renderVariable><name>untyped</name><description>none</description></renderVariable>"
        "<renderVariable><name>slave</name><usage>state</usage><designSettable>true</designSettable>"
        "<tunable>yes</tunable><slavePtr><source>S</source></slavePtr></renderVariable>"
        "<renderVariable><name>user</name><userPtr/></renderVariable>"
        "<renderVariable><name>trig</name><int><ctrlType>trigger</ctrlType></int></renderVariable>"
        "</topLevelStruct>"
        "<metaVariable><name>meta</name><usage>parameter</usage><float><max>2</max><default>1</default></float></metaVariable>"
        "<array><name>A</name><int><max>3</max><default>1</default></int></array>"
        "<array><name>B</name><alignmentx>top.al</alignmentx><sizex>top.n</sizex><ctrlType>list</ctrlType>"
        "<float><max>1</max><default>0.5</default></float></array>"
        "<struct><name>S</name></struct><struct><cTypedef>X</cTypedef></struct>");
    OwnedList vars;
    EXPECT_FALSE(d.module.mReadRenderVariables(vars.list, 1));   // no struct found yet
    // Index 2 selects nothing. Neither failed call adds to the list, as the count after the next
    // reading shows.
    EXPECT_FALSE(d.module.mReadRenderVariables(vars.list, 2));
    ASSERT_TRUE(d.module.mReadRenderVariables(vars.list, 0));
    // Five render variables are declared and four are read: "untyped" has no type element and is
    // left out without an output line.
    ASSERT_EQ(vars.list.size(), 4u);
    // With both int and float present the float wins, although int is declared first, and the
    // default comes from the float element too: 0.25, not 3.
    EXPECT_EQ(vars.list[0]->m_type, floatType);
    EXPECT_DOUBLE_EQ(vars.list[0]->m_floatValue, 0.25);
    CModuleVariable* slave = vars.Find("slave");
    ASSERT_TRUE(slave);
    EXPECT_EQ(slave->m_type, slavePtrType);
    // For a slave pointer, the source name is stored in the field that holds the type name of
    // other pointers.
    EXPECT_EQ(slave->m_ptrType, "S");
    EXPECT_EQ(slave->m_memorySpace, "");
    EXPECT_EQ(slave->m_usage, "state");
    EXPECT_TRUE(slave->m_designSettable);
    // Flags follow the exact word "true": designSettable is set, while "yes" for tunable counts as
    // false.
    EXPECT_FALSE(slave->m_tunable);
    EXPECT_EQ(vars.Find("user")->m_type, userPtrType);
    // The trigger control type alone turns this on; the declaration has no setting of its own for
    // it.
    EXPECT_TRUE(vars.Find("trig")->m_alwaysWrite);

    OwnedList meta;
    ASSERT_TRUE(d.module.mReadMetaVariables(meta.list));
    ASSERT_EQ(meta.list.size(), 1u);
    // The definition gives this meta variable the usage "parameter", but the usage of a meta
    // variable is not taken over.
    EXPECT_EQ(meta.list[0]->m_usage, "");
    EXPECT_TRUE(meta.list[0]->m_isMeta);

    OwnedList arrays;
    ASSERT_TRUE(d.module.mReadArrays(arrays.list));
    ASSERT_EQ(arrays.list.size(), 2u);
    EXPECT_EQ(arrays.list[0]->m_alignment, 0);
    EXPECT_FALSE(arrays.list[0]->m_alignmentIsExpression);
    // Array A declares no size and ends up with a single element holding its default.
    EXPECT_EQ(arrays.list[0]->m_intArray, (std::vector<int>{1}));
    EXPECT_TRUE(arrays.list[1]->m_alignmentIsExpression);
    EXPECT_EQ(arrays.list[1]->m_alignmentExpression, "top.al");
    // For an array definition, the control type stands beside the type element, whereas the scalar
    // "trig" above carries it inside its int element.
    EXPECT_EQ(arrays.list[1]->m_ctrlType, "list");
    CModuleVariable pointee(-1);
    ASSERT_TRUE(d.module.mInitArrayVariable("B", &pointee));
    EXPECT_EQ(pointee.m_type, floatArrayType);
    EXPECT_EQ(pointee.m_arraySizeExpression, "top.n");

    // The earlier text shows that a failed lookup leaves the caller's string as it was, so a
    // caller must look at the result before using it.
    std::string typedefText = "old";
    ASSERT_TRUE(d.module.mFindStruct("S"));
    EXPECT_FALSE(d.module.mGetStructTypedef(typedefText));   // S has no cTypedef
    EXPECT_EQ(typedefText, "old");
    EXPECT_FALSE(d.module.mFindStruct(""));                  // a struct without a name matches nothing
    EXPECT_FALSE(d.module.mReadRenderVariables(vars.list, 1));
    EXPECT_EQ(services.output.Lines().size(), 0u);
}

// 24 arrays of 16,777,216 elements fit in a 6 KB definition and took 3 GB and 52 s to read. The
// arrays of one definition hold at most 16,777,216 elements in all (pointees included); a
// declaration beyond that is refused with one error line and nothing is allocated for it.
TEST(DefinitionVariables, ArrayElementsOfOneDefinitionAreBounded)
{
    ScopedServices services;
    // The sizes below meet the limit exactly. Big takes 16777213 elements; Small declares size 1
    // but lists three defaults, so it counts as 3, which makes 16777216. Every later array then
    // fails, even one of a single element.
    constexpr long long kAll = CXMLModule::kMaxDefinitionElements;
    Definition d("<topLevelStruct><name>T</name>"
                 "<renderVariable><name>r</name><floatArray><size>1</size></floatArray></renderVariable>"
                 "<renderVariable><name>p</name><ptr><ptrType>Small</ptrType></ptr></renderVariable>"
                 "</topLevelStruct>"
                 "<name>Huge</name>"
                 "<array><name>Big</name><size>" + std::to_string(kAll - 3) + "</size><int><max>9</max></int></array>"
                 "<array><name>Small</name><size>1</size><float><max>1</max><default>{0.5,0.5,0.5}</default></float></array>"
                 "<array><name>Over</name><size>1</size><int16><max>1</max></int16></array>");
    OwnedList arrays, render;
    // The result is false as soon as one array is refused, but the arrays read before it stay in
    // the list. A caller that gets false still owns variables.
    EXPECT_FALSE(d.module.mReadArrays(arrays.list));
    ASSERT_EQ(arrays.list.size(), 2u);   // Big and Small use the whole allowance (Small by its list)
    EXPECT_EQ(arrays.list[0]->m_intArray.size(), static_cast<size_t>(kAll - 3));
    EXPECT_EQ(arrays.list[1]->m_floatArray.size(), 3u);
    EXPECT_FALSE(d.module.mReadRenderVariables(render.list, 0));
    ASSERT_EQ(render.list.size(), 1u);   // the array render variable is refused, the pointer kept
    CModuleVariable pointee(-1);
    // A pointee counts again, separately from the definition it is built from: Small was read
    // above, yet its second set of three elements no longer fits.
    EXPECT_FALSE(d.module.mInitArrayVariable("Small", &pointee));
    EXPECT_TRUE(pointee.m_floatArray.empty());
    const std::string refused = "Error: Module Huge declares more than 16777216 array elements in all; the array "
                                "variable %s is not read.";
    std::string expected;
    // The order is that of the refusals: Over while reading the arrays, r while reading the render
    // variables, Small while setting up the pointee.
    for (const char* name : {"Over", "r", "Small"})
        expected += zt::StrPrintf(refused.c_str(), name) + "\n";
    EXPECT_EQ(services.output.Text(), expected);

    // The next reading of the variables (another instance of the module) starts afresh.
    d.module.mFreeArrayDefaults();
    // Had the count not been reset, Big would already be refused here and the list would stay
    // empty. Over is still one element too many, so two arrays come back as before.
    OwnedList again;
    d.module.mReadArrays(again.list);
    EXPECT_EQ(again.list.size(), 2u);
}

// Each instance made or refreshed from one reader reads the variables again: the same document gives
// variables equal to the first reading's in every stored field, each its own (members and pointees
// too); a reading that writes lines writes them every time, and a reader loaded anew reads the new
// document.
std::vector<std::uint8_t> Stored(const CModuleVariableList& list)
{
    // Joins the stored records of all variables into one buffer, so that two readings can be
    // compared byte by byte. Fields that are not part of the record, such as m_dspAddress, do not
    // take part.
    zt::archive::CArchive ar(zt::archive::CArchive::store);
    for (CModuleVariable* v : list)
        v->Serialize(ar);
    return ar.TakeBuffer();
}

TEST(DefinitionVariables, ReadingTheSameDocumentAgainGivesEqualVariablesOfTheirOwn)
{
    ScopedServices services;
    for (const auto& entry : fs::directory_iterator(fs::path(SamplePath("")))) {
        SCOPED_TRACE(entry.path().filename().string());
        CXMLModule m(false);
        ASSERT_TRUE(m.mLoad(entry.path().string()));
        // All three readings stay alive until the end of the loop body. The address comparisons
        // below depend on that: memory freed by one reading could otherwise be handed out again to
        // the next.
        OwnedList arrays[3], vars[3];
        std::string typedefs[3];
        for (int k = 0; k < 3; ++k) {
            // Reads everything one instance needs in a single call and clears up after itself. The
            // kept array records and the element count must be back at nothing, or the next
            // instance would start with part of the allowance used up.
            m.mReadInstanceVariables(arrays[k].list, vars[k].list);
            m.mGetStructTypedef(typedefs[k]);
            EXPECT_TRUE(m.m_arrayRecords.empty());
            EXPECT_EQ(m.m_elementsRead, 0);
            if (k == 0 && !vars[0].list.empty()) {
                // What an instance does to its variables is not seen by the next one.
                vars[0].list[0]->m_name += "x";
                vars[0].list[0]->m_floatArray.push_back(9.0);
            }
        }
        // Both readings were made after the first one's variables had been changed, so a change
        // that leaked into the reader would have to show up the same way in both. The comparison
        // with the first reading below covers that case.
        EXPECT_EQ(Stored(vars[1].list), Stored(vars[2].list));
        EXPECT_EQ(Stored(arrays[1].list), Stored(arrays[2].list));
        EXPECT_EQ(typedefs[0], typedefs[2]);
        if (vars[0].list.empty())
            continue;
        // Takes back exactly the two changes made above, the added letter and the added element,
        // so the first reading can be compared with the last. With an empty list nothing was
        // changed, hence the early continue.
        vars[0].list[0]->m_name.pop_back();
        vars[0].list[0]->m_floatArray.pop_back();
        EXPECT_EQ(Stored(vars[0].list), Stored(vars[2].list));
        for (std::size_t i = 0; i < vars[1].list.size(); ++i) {
            const CModuleVariable* a = vars[1].list[i];
            const CModuleVariable* b = vars[2].list[i];
            EXPECT_NE(a, b);
            // Two variables without a pointee both hold nullptr, which would count as equal and
            // fail the check.
            if (a->m_pointee) {
                EXPECT_NE(a->m_pointee, b->m_pointee);
            }
            for (std::size_t j = 0; j < a->m_members.size(); ++j) {
                EXPECT_NE(a->m_members[j], b->m_members[j]);
            }
        }
    }
    EXPECT_EQ(services.output.Text(), "");

    // Lines of a reading come with every reading.
    Definition clipped("<metaVariable><name>m</name><int><max>10</max><default>20</default></int></metaVariable>"
                       "<topLevelStruct><renderVariable><name>p</name><ptr><ptrType>Missing</ptrType></ptr>"
                       "</renderVariable></topLevelStruct>");
    for (int k = 0; k < 2; ++k) {
        OwnedList arrays, vars;
        clipped.module.mReadInstanceVariables(arrays.list, vars.list);
        // The pointer whose array definition is missing stays in the list; only an error line is
        // written for it.
        EXPECT_EQ(vars.list.size(), 2u);
    }
    const std::string lines = "Warning: Default value of variable m is out of range! The value of this variable will "
                              "be clipped.\nError: Array definition not found for type Missing. Check module XML.\n";
    EXPECT_EQ(services.output.Text(), lines + lines);

    // The reader loaded with another document reads that one.
    services.output.mClearMessages();
    CXMLModule m(false);
    for (const char* text : {"<root><apm><metaVariable><name>a</name><int><max>9</max><default>1</default></int></metaVariable>"
                             "<input><name>in</name><type>mono_pcm</type><count>1</count></input></apm></root>",
                             "<root><apm><metaVariable><name>b</name><float><max>9</max><default>2</default></float></metaVariable>"
                             "<metaVariable><name>c</name><int/></metaVariable></apm></root>"}) {
        ASSERT_TRUE(m.mLoadText(text, "/nowhere/QMX_Changing.xml"));
        OwnedList arrays, vars;
        m.mReadInstanceVariables(arrays.list, vars.list);
        // Starting from -1 tells the outcomes apart. For the second document the count must become
        // 0 while the result is false, so mReadIO has succeeded and mGetInputGroupCount has
        // written the count before returning false. A leftover from the first document would give
        // 1.
        int inputs = -1;
        const bool hasInputs = m.mReadIO(0) && m.mGetInputGroupCount(inputs);
        if (std::string(text).find("<name>a</name>") != std::string::npos) {
            ASSERT_EQ(vars.list.size(), 1u);
            EXPECT_EQ(vars.list[0]->m_intValue, 1);
            EXPECT_TRUE(hasInputs);
            EXPECT_EQ(inputs, 1);
        } else {
            // An empty int element is enough to declare a variable, so c is read along with b.
            ASSERT_EQ(vars.list.size(), 2u);
            EXPECT_EQ(vars.list[0]->m_name, "b");
            EXPECT_DOUBLE_EQ(vars.list[0]->m_floatValue, 2.0);
            EXPECT_FALSE(hasInputs);
            EXPECT_EQ(inputs, 0);
        }
    }
    EXPECT_EQ(services.output.Text(), "");
}

}  // namespace
