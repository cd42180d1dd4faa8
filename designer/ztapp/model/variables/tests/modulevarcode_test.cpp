// Generated code of module variables: initialiser entries, aux data, extern declarations and the
// structured settings of preset tables, the latter also decoded back into a simulated structure.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <memory>

#include "platform/services/fakes/fakes.h"
#include "ztapp/model/variables/codetext.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/variables/tests/captured.h"

namespace {

// Builds small variables in memory, has them write their C text into a CapturedFile and compares
// that text byte for byte. Scalar fills both the integer and the real value, so the type alone
// decides which one is written. The settings tests line variables up in a Layout, choose the
// addressing by installing a WordAddressing, and collect the text through Runs. The last part
// parses such text back with WordReader and applies it to a byte image, which checks offsets and
// values however the writer splits its entries.
std::unique_ptr<CModuleVariable> Scalar(int type, const char* name, double value)
{
    auto v = std::make_unique<CModuleVariable>(type);
    v->mSetAttributes(name, "", "", true, true, "");
    v->m_intValue = static_cast<int>(value);
    v->m_floatValue = value;
    v->mSetSymbolNames("Layout1", "Mix1");
    v->m_evalName = std::string("top.") + name;
    return v;
}

// Elements come as doubles for each type; the two integer types get them converted to int, while
// the fractional types share the real array with float.
std::unique_ptr<CModuleVariable> Array(int type, const char* name, const std::vector<double>& elements)
{
    auto v = std::make_unique<CModuleVariable>(type);
    v->mSetAttributes(name, "", "", true, true, "");
    if (type == intArrayType || type == int16ArrayType) {
        std::vector<int> d(elements.begin(), elements.end());
        v->mSetIntArrayRange(static_cast<int>(d.size()), false, "", 0, false, "", 0, false, "", &d, false, "");
    } else {
        v->mSetFloatArrayRange(static_cast<int>(elements.size()), false, "", 0, false, "", 0, false, "", &elements,
                               false, "");
    }
    v->mSetSymbolNames("Layout1", "Mix1");
    v->m_evalName = std::string("top.") + name;
    return v;
}

// Each call captures into a stream of its own, so the result holds this variable's text and
// nothing from an earlier one.
std::string Initializer(CModuleVariable& v)
{
    CapturedFile f;
    v.mWriteInitializer(f.get());
    return f.Text();
}

TEST(VariableInitializer, GoldenEntryPerType)
{
    ScopedServices services;
    struct Case {
        std::unique_ptr<CModuleVariable> v;
        const char* want;
    };
    // Fractions are scaled to the full word: 0.5 * 32768 is 0x4000, -0.5 is 0xc000 in two's
    // complement, and -1 as fract32 is 0x80000000. An int16 of 65535 wraps to -1. The read types
    // write zero although their value is 9, and type 99 stands for one that the writer does not
    // know.
    Case cases[] = {
        {Scalar(intType, "gain", 3), "\t/**\tinteger gain **/\n\t   3,\n\n"},
        {Scalar(floatType, "f", 0.25), "\t/**\tfloat f **/\n\t   0.25,\n\n"},
        {Scalar(fract16Type, "h", 0.5), "\t/**\tfract16 h **/\n\t   0x4000, /* 0.5 */\n\n"},
        {Scalar(fract16Type, "z", 0), "\t/**\tfract16 z **/\n\t   0, /* 0 */\n\n"},
        {Scalar(fract16Type, "n", -0.5), "\t/**\tfract16 n **/\n\t   0xc000, /* -0.5 */\n\n"},
        {Scalar(fract32Type, "w", -1), "\t/**\tfract32 w **/\n\t   0x80000000, /* -1 */\n\n"},
        {Scalar(int16Type, "s", 65535), "\t/**\tint16 s **/\n\t   -1,\n\n"},
        {Array(intArrayType, "a", {1, -2}), "\t/**\tinteger array a **/\n\t   {\n\t\t 1,\n\t\t -2,\n\t },\n\n"},
        {Array(int16ArrayType, "a", {65535, 2}), "\t/**\tint16 array a **/\n\t   {\n\t\t -1,\n\t\t 2,\n\t },\n\n"},
        {Array(floatArrayType, "a", {0.5, 1e-12}),
         "\t/**\tfloat array a **/\n\t   {\n\t\t 0.5,\n\t\t 1e-12,\n\t },\n\n"},
        {Array(fract16ArrayType, "a", {0.5, 0}),
         "\t/**\tfract16 array a **/\n\t   {\n\t 0x4000 /* 0.5 */,\n\t 0 /* 0 */,\n\t },\n\n"},
        {Array(fract32ArrayType, "a", {0.5}), "\t/**\tfract32 array a **/\n\t   {\n\t 0x40000000 /* 0.5 */,\n\t },\n\n"},
        {Scalar(intReadType, "r", 9), "\t/**\tintReadType r **/\n\t   0,\n\n"},
        {Scalar(floatReadType, "r", 9), "\t/**\tfloatReadType r **/\n\t   0.0,\n\n"},
        {Scalar(userPtrType, "u", 0), "\t/**\taux\tstruct u (must\tbe set by user control code\t**/\n\t NULL,\n\n"},
        {Scalar(99, "x", 0), "\t/**\tunknown\t **/\n"},
    };
    for (Case& c : cases)
        EXPECT_EQ(Initializer(*c.v), c.want) << c.want;

    auto meta = Scalar(intType, "gain", 3);
    // A meta variable's heading is expected without the comment signs around it.
    meta->m_isMeta = true;
    EXPECT_EQ(Initializer(*meta), "\tinteger gain\n\t   3,\n\n");
}

// The pointer takes the pointee over as a raw pointer. The name of the pointee does not show in
// the aux text, which is built from the pointer's own name: Layout1_Mix1buf.
std::unique_ptr<CModuleVariable> PointerTo(std::unique_ptr<CModuleVariable> pointee, const char* memory = "",
                                           const char* priority = "")
{
    auto p = std::make_unique<CModuleVariable>(ptrType);
    p->mSetAttributes("buf", "", "", false, false, "");
    p->mSetPointerInfo("bufArray", memory, priority, "");
    p->m_pointee = pointee.release();
    p->mSetSymbolNames("Layout1", "Mix1");
    return p;
}

// Has members and no pointee, which is what makes the writers treat it as a structure instead of
// an array. The members pass into the pointer's ownership.
std::unique_ptr<CModuleVariable> StructPointer(std::vector<std::unique_ptr<CModuleVariable>> members,
                                               const char* memory = "", const char* priority = "")
{
    auto p = std::make_unique<CModuleVariable>(ptrType);
    p->mSetAttributes("st", "", "", false, false, "");
    p->mSetPointerInfo("stType", memory, priority, "");
    for (auto& m : members)
        p->m_members.push_back(m.release());
    p->mSetSymbolNames("Layout1", "Mix1");
    return p;
}

std::string Aux(CModuleVariable& v)
{
    CapturedFile f;
    v.mWriteAuxDefinition(f.get());
    return f.Text();
}

std::string Extern(CModuleVariable& v)
{
    CapturedFile f;
    v.mWriteExternDeclaration(f.get());
    return f.Text();
}

// The gathered text of each number is what the printf conversion it stands for writes.
TEST(VariableCodeText, NumbersAreWhatPrintfWrites)
{
    // The C library's own output is the reference. 128 characters are ample, as %.10g and %.17g
    // stay far shorter even for DBL_MAX.
    auto printf = [](const char* format, auto v) {
        char text[128];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    auto gathered = [](auto write) {
        CapturedFile f;
        {
            // The inner block ends the CodeText before the file is read, so that text still held
            // in its buffer has reached the stream.
            CodeText t(f.get());
            write(t);
        }
        return f.Text();
    };
    // Picked around the borders of %.10g. It writes plain decimals for exponents -4 to 9, so 1e-4
    // and 9999999999 stay plain while 1e-5 and 1e10 change to exponent style. 99999999995 has
    // eleven digits and needs rounding at the tenth. Signed zeros, subnormals, infinities and both
    // NaN signs are here as well.
    const double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3, 2.0 / 3, 1e-7, 1e-5, 1e-4, 123456.789,
                              9999999999.0, 99999999995.0, 1e10, 1e21, -1e21, 1e300, DBL_MAX, -DBL_MAX, DBL_MIN,
                              DBL_TRUE_MIN, 4.9406564584124654e-320, 0.30000000000000004, 12345678901234567890.0,
                              0.00012345678905, 1.00000000005, 0.99999999995, static_cast<float>(0.1),
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (double v : doubles)
        EXPECT_EQ(gathered([&](CodeText& t) { t.G10(v); }), printf("%.10g", v)) << v;
    // Decimals of few digits (written without long division) and of many, at every scale around the
    // change of style, with the ties of the tenth digit among them.
    std::mt19937_64 random(7);
    // Holds the first value that differs and ends the loop, so a fault gives one report instead of
    // thousands. The fixed seed makes the same values come up on each run.
    std::string wrong;
    for (int i = 0; i < 200000 && wrong.empty(); ++i) {
        const int digits = 1 + i % 17;
        // The largest modulus, 10 to the 17th, still fits in 64 bits.
        const auto mantissa = static_cast<double>(random() % static_cast<std::uint64_t>(std::pow(10.0, digits)));
        const int scale = static_cast<int>(random() % 70) - 35;
        // Places the digits just behind the decimal point before scaling: mantissa 123 with 3
        // digits and scale 2 gives 0.123 * 100 = 12.3. The scale runs from -35 to 34.
        double v = mantissa * std::pow(10.0, scale - digits);
        if (i % 5 == 0)
            v = -v;
        // One step up to the next double turns a short decimal or an exact tie into a value just
        // beside it, where rounding by a shortcut would show.
        if (i % 7 == 0)
            v = std::nextafter(v, 1e300);
        if (i % 3 == 0)   // a few bits over a power of two: an exact short decimal, or one just too long
            v = std::ldexp(static_cast<double>(random() % (std::uint64_t(1) << (1 + i % 40))), scale);
        // Seventeen significant digits identify a double exactly, so the reported text is enough
        // to reproduce the case.
        if (gathered([&](CodeText& t) { t.G10(v); }) != printf("%.10g", v))
            wrong = printf("%.17g", v);
    }
    EXPECT_EQ(wrong, "");
    const int ints[] = {0, 1, -1, 9, 10, 32767, -32768, 65535, INT_MAX, INT_MIN};
    for (int v : ints) {
        EXPECT_EQ(gathered([&](CodeText& t) { t.Int(v); }), printf("%i", v));
        const auto u = static_cast<unsigned>(v);
        EXPECT_EQ(gathered([&](CodeText& t) { t.Hex(u); }), printf("%x", u));
        // The alternative form writes zero as plain 0 without the 0x prefix, which the first entry
        // of the list covers.
        EXPECT_EQ(gathered([&](CodeText& t) { t.AltHex(u); }), printf("%#lx", static_cast<unsigned long>(u)));
        // The narrowing keeps the low 16 bits, so -1 has to come out as 0xffff.
        const auto h = static_cast<unsigned short>(v);
        EXPECT_EQ(gathered([&](CodeText& t) { t.AltHex(h); }), printf("%#hx", h));
    }
    // Names longer than the gathering buffer, among literals, keep their order.
    const std::string longName(10000, 'n');
    // The name cannot be gathered whole, so the text before it must go out first; the digit 7
    // checks that gathering resumes properly between two such names.
    EXPECT_EQ(gathered([&](CodeText& t) { t << "a " << longName << " b"; t.Int(7) << longName; }),
              "a " + longName + " b7" + longName);
}

// A burst writes the same bytes as the text it writes into, wherever in the text's buffer it starts:
// pieces that fit, pieces that reach past the buffer's end, and pieces longer than the whole buffer.
TEST(VariableCodeText, BurstWritesWhatItsTextWrites)
{
    const std::string name(20, 'm'), longName(10000, 'n');
    // Generic, so that the very same calls run on a CodeText and on a TextBurst.
    auto pieces = [&](auto& t) {
        t << "\t/**\t" << name << " **/\n";
        // Takes in the longest numbers of each kind, such as INT_MIN with 11 characters and
        // -DBL_MAX with 17, since these are the ones that run past a nearly full buffer.
        t.Int(INT_MIN).Hex(0xABCDEFu).AltHex(0).AltHex(0x4000u).G10(-0.0).G10(1.0 / 3).G10(-DBL_MAX);
        t << longName << "," << 7 << name;
    };
    // The head places the start of the pieces at offset 0, then 40, 17, 1 and 0 bytes before
    // offset 8192.
    for (size_t fill : {size_t{0}, size_t{8192 - 40}, size_t{8192 - 17}, size_t{8192 - 1}, size_t{8192}}) {
        const std::string head(fill, 'h');
        CapturedFile plain, burst;
        {
            CodeText t(plain.get());
            t << head;
            pieces(t);
        }
        {
            CodeText t(burst.get());
            t << head;
            {
                // The burst must end before the text is used again, hence its own block.
                TextBurst b(t);
                pieces(b);
            }
            t << "|";   // the text goes on where the burst ended
        }
        EXPECT_EQ(burst.Text(), plain.Text() + "|") << fill;
    }
}

// An open burst holds its text's count: a write through the text meanwhile would be lost under the
// burst's bytes, and a build with assertions stops at the burst's end instead.
TEST(VariableCodeText, AWriteThroughTheTextWhileABurstIsOpenIsCaught)
{
    std::string out;
    // Without assertions the macro just runs the block and expects no death, so the test passes in
    // such builds as well. The burst is declared after the text and so ends first, which is where
    // the check fires.
    EXPECT_DEBUG_DEATH(
        {
            CodeText t(&out);
            TextBurst b(t);
            b << "burst";
            t << "text";
        },
        "nothing else may write to the text while a burst on it is open");
}

TEST(VariableAuxData, ArraysAndStructuresWithTheirSections)
{
    ScopedServices services;
    // C has no arrays of length zero, so an empty array is defined and declared with one zero
    // element.
    auto empty = PointerTo(Array(intArrayType, "x", {}));
    EXPECT_EQ(Initializer(*empty), "\t/**\taux array buf **/\n\t &Layout1_Mix1buf[0],\n\n");
    EXPECT_EQ(Aux(*empty), "/*\tAux\tarray Layout1_Mix1buf **/\n\nSEG_MOD_SLOW_SDATA\tint Layout1_Mix1buf[1] = {\n\t0\n};\n\n");
    EXPECT_EQ(Extern(*empty), "extern  int Layout1_Mix1buf[1];\n");

    auto fast = PointerTo(Array(fract16ArrayType, "x", {0.5, 0}), "pm", "high");
    fast->m_pointee->m_alignment = 4;
    EXPECT_EQ(Aux(*fast), "/*\tAux\tarray Layout1_Mix1buf **/\n\n#pragma align 4\n"
                          "SEG_MOD_FAST_SDATA_PM\tfract16 Layout1_Mix1buf[2] = {\n\t 0x4000 /* 0.5 */,\n\t 0 /* 0 */,\n};\n\n");
    EXPECT_EQ(Extern(*fast), "extern pm fract16 Layout1_Mix1buf[2];\n");

    // A constant table (neither settable, tunable nor computed) is written with its elements.
    auto constant = PointerTo(Array(intArrayType, "x", {0, 7}), "", "high");
    constant->m_pointee->m_designSettable = constant->m_pointee->m_tunable = false;
    EXPECT_EQ(Aux(*constant),
              "/*\tAux\tarray Layout1_Mix1buf **/\n\nSEG_MOD_FAST_SDATA\tint Layout1_Mix1buf[2] = {\n\t 0,\n\t 7,\n};\n\n");

    // The sram section wins over the priority.
    auto sram = PointerTo(Array(floatArrayType, "x", {0}), "sram", "high");
    const char* sramBlock =
        "/** Data segment for static data in not directly-addressable static RAM (30x, etc.) */\n\n"
        "#if (__VERSIONNUM__ >= 0x07020000)  // CBLX 4.5 or later compiler\n"
        "      #pragma section(\"mod_sramsdata\", DMAONLY)\n#else\n      section(\"mod_sramsdata\")\n#endif\n";
    EXPECT_EQ(Aux(*sram), std::string("/*\tAux\tarray Layout1_Mix1buf **/\n\n") + sramBlock +
                              "\tfloat Layout1_Mix1buf[1] = {\n\t0\n};\n\n");
    // The declaration stands inside a C comment, so the generated header declares nothing for a
    // block in sram.
    EXPECT_EQ(Extern(*sram), "/* SRAM: extern  float Layout1_Mix1buf[1];\n */\n");

    // Zero, a null user pointer and an array of zeros: when each member is zero the whole
    // structure shrinks to a single 0, and C clears the rest.
    std::vector<std::unique_ptr<CModuleVariable>> zeros;
    zeros.push_back(Scalar(intType, "a", 0));
    zeros.push_back(Scalar(userPtrType, "u", 0));
    zeros.push_back(Array(floatArrayType, "t", {0, 0}));
    auto zeroStruct = StructPointer(std::move(zeros));
    EXPECT_EQ(Initializer(*zeroStruct), "\t/**\taux struct\tpointer\tst **/\n\t &Layout1_Mix1st,\n\n");
    EXPECT_EQ(Aux(*zeroStruct), "/*\tAux\tStruct Layout1_Mix1st\t**/\n\nSEG_MOD_SLOW_SDATA\tstType Layout1_Mix1st = {\n\t0\n};\n\n");

    std::vector<std::unique_ptr<CModuleVariable>> members;
    // One nonzero member is enough for all members to be written out, the zero ones included, as
    // initialisers go by position.
    members.push_back(Scalar(intType, "a", 0));
    members.push_back(Scalar(floatType, "b", 1.5));
    auto full = StructPointer(std::move(members), "sram");
    // This name takes the place of the "stType" given through mSetPointerInfo in both the
    // definition and the declaration.
    full->m_structTypeName = "MixState";
    EXPECT_EQ(Aux(*full), std::string("/*\tAux\tStruct Layout1_Mix1st\t**/\n\n") + sramBlock +
                              "\tMixState Layout1_Mix1st = {\n"
                              "\t/**\tinteger a **/\n\t   0,\n\n\t/**\tfloat b **/\n\t   1.5,\n\n};\n\n");
    EXPECT_EQ(Extern(*full), "/* SRAM: extern  MixState Layout1_Mix1st;\n */\n");

    // A variable that is no pointer has no aux data, so both writers must leave the file empty.
    auto scalar = Scalar(intType, "a", 1);
    EXPECT_EQ(Aux(*scalar), "");
    EXPECT_EQ(Extern(*scalar), "");
}

// ---- structured settings ----

class WordAddressing : public IModuleVariableEnv {
public:
    // Remembers the environment in force before putting itself in its place, and the destructor
    // restores it. The objects must therefore end in the reverse order of their creation, which
    // block scope ensures.
    explicit WordAddressing(bool byteAddressed) : m_byte(byteAddressed), m_prev(g_pModuleVariableEnv)
    {
        g_pModuleVariableEnv = this;
    }
    ~WordAddressing() override { g_pModuleVariableEnv = m_prev; }
    // The settings writer takes its addressing from this answer: with true, a word offset is
    // multiplied by 4 to give bytes.
    bool mIsFixedPointProcessor() override { return m_byte; }

private:
    bool m_byte;
    IModuleVariableEnv* m_prev;
};

// The list holds plain pointers to what owned keeps alive, and the order of the Add calls is the
// order of the fields in the structure. Add returns the variable so that a test can set further
// flags on it.
struct Layout {
    std::vector<std::unique_ptr<CModuleVariable>> owned;
    CModuleVariableList list;
    CModuleVariable* Add(std::unique_ptr<CModuleVariable> v, bool changed)
    {
        v->m_modified = changed;
        list.push_back(v.get());
        owned.push_back(std::move(v));
        return list.back();
    }
};

// The offset counts words from the start of the structure S to the first variable of the list. The
// writer returns the number of entries and reports through wc the words they take.
std::string Runs(Layout& l, int offset, int* wc, int* entries = nullptr)
{
    CapturedFile f;
    int n = WriteStructuredSettingRuns(f.get(), l.list, "S", offset, wc);
    if (entries)
        *entries = n;
    return f.Text();
}

// The operation part of an entry's first word; the tests append the count and, where expected, the
// atomic mark.
const std::string kArray = "    (QMXStructuredSetting_ARRAY<<QMXStructuredSetting_OP_SHIFT)";
const std::string kSparse = "    (QMXStructuredSetting_SPARSE_ARRAY<<QMXStructuredSetting_OP_SHIFT)";
const std::string kArray16 = "    (QMXStructuredSetting_ARRAY16<<QMXStructuredSetting_OP_SHIFT)";

TEST(StructuredSettings, ConsecutiveScalarsInBothAddressings)
{
    ScopedServices services;
    for (bool byteAddressed : {false, true}) {
        WordAddressing env(byteAddressed);
        Layout l;
        l.Add(Scalar(intType, "a", 1), true);
        l.Add(Scalar(intType, "b", 2), true);
        l.Add(Scalar(intType, "c", -3), true);
        int wc = 0;
        // Offset 5 is written as 5 * 4 = 20 with byte addresses. The five words are the operation,
        // the address and three values.
        EXPECT_EQ(Runs(l, 5, &wc), kArray + "|3,\n    QMX_MakeStructuredSettingAddress(S," +
                                       (byteAddressed ? "20" : "5") +
                                       "),\n    1, // top.a\n    2, // top.b\n    -3, // top.c\n");
        EXPECT_EQ(wc, 5);
    }
}

TEST(StructuredSettings, SkippedSlotsWidthChangesAndAtomicMarks)
{
    ScopedServices services;
    WordAddressing env(false);
    {
        Layout l;
        l.Add(Scalar(intType, "a", 1), true);
        l.Add(Scalar(intType, "b", 2), false);
        l.Add(Scalar(floatType, "c", 1.0), true);
        int wc = 0;
        // The count of 2 is that of the values written, not of the slots passed. Bit 0 of the skip
        // vector stands for the slot after the first value, here b. 1.0 appears as its float bits
        // 0x3f800000, and the skip vector brings the total to five words.
        EXPECT_EQ(Runs(l, 0, &wc), kSparse + "|2,\n    QMX_MakeStructuredSettingAddress(S,0),\n    0x1, // Skip vector\n"
                                             "    1, // top.a\n    0x3f800000, // top.c (1) \n");
        EXPECT_EQ(wc, 5);
    }
    {
        // An unchanged first variable shifts nothing into the mask; a trailing one makes no run sparse.
        Layout l;
        l.Add(Scalar(intType, "a", 1), false);
        l.Add(Scalar(intType, "b", 2), true);
        l.Add(Scalar(intType, "c", 3), true);
        l.Add(Scalar(intType, "d", 4), false);
        int wc = 0, n = 0;
        // The entry starts at b, one word past the given offset 2, so its address is 3.
        EXPECT_EQ(Runs(l, 2, &wc, &n),
                  kArray + "|2,\n    QMX_MakeStructuredSettingAddress(S,3),\n    2, // top.b\n    3, // top.c\n");
        EXPECT_EQ(n, 1);
    }
    {
        Layout l;
        l.Add(Scalar(fract16Type, "h", 0.5), true);
        // Only i is flagged. The mark is expected on its entry and on that of s behind it, but not
        // on that of h in front.
        l.Add(Scalar(intType, "i", 7), true)->m_modifiedInAtomicGroup = true;
        l.Add(Scalar(int16Type, "s", 1), true);
        int wc = 0, n = 0;
        std::string text = Runs(l, 0, &wc, &n);
        EXPECT_EQ(n, 3);
        // A change between 16 and 32 bits starts a new entry. With word addresses a 16-bit value
        // still fills a whole slot, so the addresses are 0, 1 and 2, and a value without a partner
        // goes into the upper half of its word.
        EXPECT_EQ(text, kArray16 + "|1,\n    QMX_MakeStructuredSettingAddress(S,0),\n"
                                   "    (0x4000<<16) /* top.h (0.5) */,\n" +
                            kArray + "|1|QMXStructuredSetting_ATOMIC,\n    QMX_MakeStructuredSettingAddress(S,1),\n"
                                     "    7, // top.i\n" +
                            kArray16 + "|1|QMXStructuredSetting_ATOMIC,\n    QMX_MakeStructuredSettingAddress(S,2),\n"
                                       "    (1<<16) /* top.s */,\n");
        // Three entries of operation, address and one value each.
        EXPECT_EQ(wc, 9);
    }
}

TEST(StructuredSettings, SixteenBitValuesPackInPairs)
{
    ScopedServices services;
    WordAddressing env(true);
    // The first value goes into the upper half of the word and the second into the lower. A
    // negative second value is written unsigned, -1 as 65535, because its sign bits would
    // otherwise overwrite the first value when the two are joined.
    struct Case {
        int a, b;
        const char* want;
    } cases[] = {
        {-1, 2, "    (-1<<16) /* top.a */    | 2, // top.b \n"},
        {2, -1, "    (2<<16) /* top.a */    | 65535, // top.b \n"},
    };
    for (const Case& c : cases) {
        Layout l;
        l.Add(Scalar(int16Type, "a", c.a), true);
        l.Add(Scalar(int16Type, "b", c.b), true);
        int wc = 0;
        EXPECT_EQ(Runs(l, 0, &wc), kArray16 + "|2,\n    QMX_MakeStructuredSettingAddress(S,0),\n" + c.want);
        EXPECT_EQ(wc, 3);
    }
    Layout l;
    l.Add(Scalar(fract16Type, "a", 0.5), true);
    l.Add(Scalar(fract16Type, "b", 0.25), true);
    l.Add(Scalar(fract16Type, "c", -0.5), true);
    int wc = 0;
    EXPECT_EQ(Runs(l, 0, &wc), kArray16 + "|3,\n    QMX_MakeStructuredSettingAddress(S,0),\n"
                                          "    (0x4000<<16) /* top.a (0.5) */    |0x2000, // top.b (0.25) \n"
                                          "    (0xc000<<16) /* top.c (-0.5) */,\n");
    // Three values need two words, the last one with its lower half unused, after the operation
    // and the address.
    EXPECT_EQ(wc, 4);
}

TEST(StructuredSettings, ArraysTenToALineAndRunsBoundedByTheSkipVector)
{
    ScopedServices services;
    WordAddressing env(false);
    std::vector<double> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(i);
    Layout l;
    l.Add(Array(intArrayType, "a", twelve), true);
    int wc = 0;
    EXPECT_EQ(Runs(l, 0, &wc), kArray + "|12,\n    QMX_MakeStructuredSettingAddress(S,0),\n    // Array top.a[12]\n"
                                        "    0,1,2,3,4,5,6,7,8,9,    10,\n11,\n");
    // Twelve values after the operation and the address; the comment that names the array is not
    // counted.
    EXPECT_EQ(wc, 14);

    // changed, skipped, then a changed 40-element array: the array cannot join the sparse run.
    Layout m;
    m.Add(Scalar(intType, "x", 1), true);
    m.Add(Scalar(intType, "y", 2), false);
    // The skip vector has 32 bits for the slots after the first, whereas y and the array would
    // need 41. So x and the array get plain entries of their own, the second starting at word 2.
    m.Add(Array(intArrayType, "big", std::vector<double>(40, 3)), true);
    wc = 0;
    int n = 0;
    std::string text = Runs(m, 0, &wc, &n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(text.find("SPARSE"), std::string::npos);
    EXPECT_NE(text.find(kArray + "|40,\n    QMX_MakeStructuredSettingAddress(S,2),\n"), std::string::npos);
    // The entry of x takes 2 + 1 words and that of the array 2 + 40.
    EXPECT_EQ(wc, 2 + 1 + 2 + 40);
}

TEST(StructuredSettings, PointerEntries)
{
    ScopedServices services;
    WordAddressing env(true);
    auto p = PointerTo(Array(int16ArrayType, "x", {-1, 2, 3}));
    p->m_pointee->m_evalName = "top.buf";
    CapturedFile none;
    int wc = 0;
    // An unchanged pointee gives no entry. The pointee's flags count here, as those of the pointer
    // itself are left alone throughout.
    EXPECT_EQ(p->mWritePointerSettings(none.get(), &wc), 0);
    p->m_pointee->m_modified = true;
    p->m_pointee->m_modifiedInAtomicGroup = true;
    CapturedFile f;
    EXPECT_EQ(p->mWritePointerSettings(f.get(), &wc), 1);
    // The address names the aux array itself with offset 0, since the data lies outside the
    // module's structure. Three 16-bit values pack into two words, which makes four with the
    // operation and the address.
    EXPECT_EQ(f.Text(), kArray16 + "|3|QMXStructuredSetting_ATOMIC,\n    QMX_MakeStructuredSettingAddress(Layout1_Mix1buf,0),\n"
                                   "    // int16 Array top.buf[3]\n    (-1<<16) /* top.buf */|2 /* top.buf */,(3<<16) /* top.buf */,\n");
    EXPECT_EQ(wc, 4);

    // Set to a nonzero number first, so that the zero checked below must come from mClearModified,
    // which also has to reach the pointee's flag.
    g_nAtomicVariableGroups = 3;
    p->mClearModified();
    EXPECT_FALSE(p->m_pointee->m_modified);
    EXPECT_EQ(g_nAtomicVariableGroups, 0);
}

// ---- decoding structured settings back into a structure ----

// Reads the C words of a preset table: numbers, the framework's identifiers, "|", "<<", parentheses
// and QMX_MakeStructuredSettingAddress(symbol, offset).
class WordReader {
public:
    // Removes the comments first, as these may hold commas, and then cuts the rest into words.
    // Each word must end in a comma, as it does in a table: text after the last comma is dropped.
    explicit WordReader(const std::string& text)
    {
        for (size_t i = 0; i < text.size();) {
            // Stops at the newline and not behind it, so the line break stays as a blank between
            // the neighbouring words.
            if (text.compare(i, 2, "//") == 0) {
                i = text.find('\n', i);
                if (i == std::string::npos)
                    break;
            } else if (text.compare(i, 2, "/*") == 0) {
                i = text.find("*/", i) + 2;
            } else {
                m_src += text[i++];
            }
        }
        size_t start = 0;
        int depth = 0;
        for (size_t i = 0; i < m_src.size(); ++i) {
            if (m_src[i] == '(')
                ++depth;
            else if (m_src[i] == ')')
                --depth;
            else if (m_src[i] == ',' && depth == 0) {
                m_words.push_back(m_src.substr(start, i - start));
                start = i + 1;
            }
        }
    }
    const std::vector<std::string>& Words() const { return m_words; }

    // Gives the value of one word. A lone negative number comes back negative, so the caller casts
    // the result to 32 bits.
    static std::int64_t Eval(const std::string& word)
    {
        size_t p = 0;
        return Or(word, p);
    }

private:
    static void Blank(const std::string& s, size_t& p)
    {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p])))
            ++p;
    }
    // Or calls Shift and Shift calls Primary, which gives | the weaker binding as in C: 1<<16|2 is
    // (1<<16)|2.
    static std::int64_t Or(const std::string& s, size_t& p)
    {
        std::int64_t v = Shift(s, p);
        for (Blank(s, p); p < s.size() && s[p] == '|'; Blank(s, p)) {
            ++p;
            v = (v | Shift(s, p)) & 0xFFFFFFFFll;
        }
        return v;
    }
    static std::int64_t Shift(const std::string& s, size_t& p)
    {
        std::int64_t v = Primary(s, p);
        for (Blank(s, p); s.compare(p, 2, "<<") == 0; Blank(s, p)) {
            p += 2;
            // Multiplies instead of shifting, so that negative values need no shift: -1 by 16
            // gives -65536, masked to 0xFFFF0000.
            v = (v * (1ll << Primary(s, p))) & 0xFFFFFFFFll;
        }
        return v;
    }
    static std::int64_t Primary(const std::string& s, size_t& p)
    {
        Blank(s, p);
        if (s[p] == '(') {
            ++p;
            std::int64_t v = Or(s, p);
            Blank(s, p);
            ++p;   // ')'
            return v;
        }
        if (s[p] == '-' || std::isdigit(static_cast<unsigned char>(s[p]))) {
            size_t used = 0;
            // Base 0 accepts both the decimal and the 0x numbers of the tables, and used tells how
            // far the number reached.
            std::int64_t v = std::stoll(s.substr(p), &used, 0);
            p += used;
            return v;
        }
        size_t b = p;
        while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_'))
            ++p;
        std::string id = s.substr(b, p - b);
        if (id == "QMX_MakeStructuredSettingAddress") {
            // The symbol is skipped and just the offset counts, so decoded text must concern a
            // single structure.
            size_t comma = s.find(',', p);
            p = comma + 1;
            std::int64_t off = Or(s, p);
            Blank(s, p);
            ++p;
            return off;
        }
        // Numbers chosen for this decoder; they need to agree only with how ApplySettings takes
        // the operation apart. The atomic bit 23 lies outside both the kind and the count there
        // and so has no effect on decoding.
        static const std::map<std::string, std::int64_t> ids = {
            {"QMXStructuredSetting_ARRAY", 1},     {"QMXStructuredSetting_SPARSE_ARRAY", 2},
            {"QMXStructuredSetting_ARRAY16", 3},   {"QMXStructuredSetting_OP_SHIFT", 24},
            {"QMXStructuredSetting_ATOMIC", 1 << 23}};
        // An identifier that is not in the table throws, so unexpected text fails the test instead
        // of counting as zero.
        return ids.at(id);
    }

    std::string m_src;
    std::vector<std::string> m_words;
};

// Applies the entries to a byte-addressed structure image, as the framework does.
int ApplySettings(const std::string& text, std::vector<std::uint8_t>& image)
{
    WordReader r(text);
    const auto& w = r.Words();
    size_t i = 0;
    // Stores the low byte first. The checked access throws if an entry reaches past the image.
    auto put = [&](std::int64_t at, std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            image.at(static_cast<size_t>(at + b)) = static_cast<std::uint8_t>(v >> (8 * b));
    };
    while (i < w.size()) {
        std::int64_t op = WordReader::Eval(w[i++]);
        // The kind sits in bits 24 to 30 and the count in the low 16 bits. Only the sparse kind
        // has a further word, the skip vector, ahead of its values.
        int kind = static_cast<int>((op >> 24) & 0x7F);
        int count = static_cast<int>(op & 0xFFFF);
        std::int64_t addr = WordReader::Eval(w[i++]);
        std::uint32_t mask = kind == 2 ? static_cast<std::uint32_t>(WordReader::Eval(w[i++])) : 0;
        if (kind == 3) {
            // Here count is in 16-bit values, two to a word: three values take the words for k = 0
            // and k = 2, stored at byte offsets 0, 2 and 4.
            for (int k = 0; k < count; k += 2) {
                auto word = static_cast<std::uint32_t>(WordReader::Eval(w[i++]));
                put(addr + 2 * k, word >> 16, 2);
                // With an odd count the lower half of the last word is padding and must not touch
                // the image.
                if (k + 1 < count)
                    put(addr + 2 * (k + 1), word & 0xFFFF, 2);
            }
            continue;
        }
        int slot = 0;
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                for (++slot; slot >= 1 && slot <= 32 && (mask >> (slot - 1)) & 1u; ++slot) {
                }
            put(addr + 4 * slot, static_cast<std::uint32_t>(WordReader::Eval(w[i++])), 4);
        }
    }
    // The caller compares this with the writer's own word count.
    return static_cast<int>(w.size());
}

TEST(StructuredSettings, DecodedEntriesLandInTheRightFields)
{
    ScopedServices services;
    WordAddressing env(true);
    Layout l;
    // field: type, changed, value; byte offsets follow from the widths, starting at word 2.
    l.Add(Scalar(intType, "a", 11), true);
    l.Add(Scalar(intType, "b", 22), false);
    l.Add(Scalar(floatType, "c", 0.5), true);
    l.Add(Scalar(intType, "d", 44), false);
    l.Add(Scalar(intType, "e", -5), true);
    l.Add(Scalar(int16Type, "f", -2), true);
    l.Add(Scalar(fract16Type, "g", 0.25), true);
    l.Add(Scalar(int16Type, "h", 9), true);
    l.Add(Array(intArrayType, "k", {1, 2, 3}), true);
    l.Add(Scalar(fract32Type, "m", -0.5), false);
    l.Add(Scalar(fract32Type, "n", 0.5), true);
    auto meta = Scalar(intType, "meta", 1);
    // Marked as changed like the others, but a meta variable must give no entry and take no room
    // in the structure.
    meta->m_isMeta = true;
    l.Add(std::move(meta), true);

    // The fill pattern shows which bytes were left alone. The fields end at byte 54, which leaves
    // ten bytes to reveal a write past the end.
    std::vector<std::uint8_t> image(64, 0xAA);
    int wc = 0;
    std::string text = Runs(l, 2, &wc);
    // Equal only if the writer counted operations, addresses, skip vectors and values exactly as
    // they appear in the text.
    EXPECT_EQ(ApplySettings(text, image), wc);

    auto word = [&](int at) {
        std::uint32_t v = 0;
        // Copied bytewise because the words behind the three 16-bit fields start at odd halves
        // such as 34. This relies on a host with the low byte first, the order in which the image
        // was filled.
        std::memcpy(&v, &image[static_cast<size_t>(at)], 4);
        return v;
    };
    auto half = [&](int at) { return static_cast<std::uint32_t>(image[at] | (image[at + 1] << 8)); };
    // Offset 2 in words is byte 8, where a starts.
    EXPECT_EQ(word(8), 11u);            // a
    EXPECT_EQ(word(12), 0xAAAAAAAAu);   // b untouched
    EXPECT_EQ(word(16), 0x3F000000u);   // c
    EXPECT_EQ(word(20), 0xAAAAAAAAu);   // d untouched
    EXPECT_EQ(word(24), static_cast<std::uint32_t>(-5));
    // The 16-bit fields lie two bytes apart without padding, at 28, 30 and 32. Thus -2 reads as
    // 0xFFFE and 0.25 as 0.25 * 32768 = 0x2000.
    EXPECT_EQ(half(28), 0xFFFEu);       // f
    EXPECT_EQ(half(30), 0x2000u);       // g
    EXPECT_EQ(half(32), 9u);            // h
    // The array follows h directly at 32 + 2 = 34, as the writer does not align 32-bit fields.
    EXPECT_EQ(word(34), 1u);            // k
    EXPECT_EQ(word(38), 2u);
    EXPECT_EQ(word(42), 3u);
    EXPECT_EQ(word(46), 0xAAAAAAAAu);   // m untouched
    // Found at the right place only if the unchanged m before it was counted as four bytes: 46 + 4
    // = 50. As fract32, 0.5 is 0x40000000.
    EXPECT_EQ(word(50), 0x40000000u);   // n
    EXPECT_EQ(image[54], 0xAA);         // nothing past the last field
}

}  // namespace
