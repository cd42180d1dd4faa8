// The bridge without Octave and without the bus: the entry's checks, the argument tests and
// conversions, the outputs built from replies, the connection rules with their printed lines and
// the demand-render case, against a fake program.
#include "invokezt/bridge.h"

#include "platform/services/automationctx.h"
#include "ztapp/automation/buslimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zt::invokezt {
namespace {

// An Octave value: a double (or other numeric) matrix, a char matrix, a logical.
struct FakeArg final : IArg {
    // Only Double and Int32 count as numeric below; Logical exists so that tests can show a
    // logical being refused although it carries a number in values.
    enum class Type { Double, Int32, Char, Logical };
    Type type = Type::Double;
    bool complex = false, sparse = false;
    std::size_t rows = 1, cols = 1;
    // Elements in storage order, which for Octave is column by column. Nothing ties the length to
    // rows * cols, so a test can claim a huge matrix without allocating it.
    std::vector<double> values;
    std::string chars;  // storage order

    bool IsNumeric() const override { return type == Type::Double || type == Type::Int32; }
    bool IsComplex() const override { return complex; }
    bool IsChar() const override { return type == Type::Char; }
    bool IsDouble() const override { return type == Type::Double; }
    bool IsSparse() const override { return sparse; }
    std::size_t Rows() const override { return rows; }
    std::size_t Cols() const override { return cols; }
    // Computed from the claimed dimensions, not from values.size(): Mat(1, kZtBusMaxDoubles, {})
    // reports the full limit while Doubles() returns an empty vector.
    std::size_t Elements() const override { return rows * cols; }
    // Throws std::out_of_range for a value built without data, so a bridge that reads a scalar
    // before checking for emptiness fails the test instead of reading garbage.
    double Scalar() const override { return values.at(0); }
    // Cuts at the first NUL. Without one, find gives npos and substr returns the whole text.
    std::string Text() const override { return chars.substr(0, chars.find('\0')); }
    std::vector<double> Doubles() const override { return values; }
};

// Takes the dimensions on trust and leaves the type at Double; the other numeric helpers build on
// it. The values must be given in storage order.
FakeArg Mat(std::size_t rows, std::size_t cols, std::vector<double> v)
{
    FakeArg a;
    a.rows = rows;
    a.cols = cols;
    a.values = std::move(v);
    return a;
}
FakeArg Num(double v) { return Mat(1, 1, {v}); }
// The length is read into n first because the order in which Mat's arguments are evaluated is
// unspecified; v could already have been moved from when size() ran.
FakeArg Row(std::vector<double> v) { const std::size_t n = v.size(); return Mat(1, n, std::move(v)); }
// Builds a one-row char value, or a 0 x 0 one for the empty string. Both dimensions are read
// before s is moved away.
FakeArg Str(std::string s)
{
    FakeArg a;
    a.type = FakeArg::Type::Char;
    a.rows = s.empty() ? 0 : 1;
    a.cols = s.size();
    a.chars = std::move(s);
    return a;
}
// Reuses Str for type and text, then overwrites the dimensions. Storage runs down the columns, so
// 2 x 2 "acbd" has the rows "ab" and "cd".
FakeArg CharMat(std::size_t rows, std::size_t cols, std::string storageOrder)
{
    FakeArg a = Str(std::move(storageOrder));
    a.rows = rows;
    a.cols = cols;
    return a;
}
// Changes only the type tag: Of(Num(1), Logical) still holds the value 1, so a refusal can come
// only from the type. Complex and Sparse below work the same way, each setting one flag on a copy.
FakeArg Of(FakeArg a, FakeArg::Type t) { a.type = t; return a; }
FakeArg Complex(FakeArg a) { a.complex = true; return a; }
FakeArg Sparse(FakeArg a) { a.sparse = true; return a; }

// The program: records the calls and answers through a function the test sets.
struct Program {
    // Holds the converted parameters, not the Octave values, so tests can compare exactly what
    // would go out to the program.
    struct Call {
        std::string method;
        std::vector<InValue> in;
    };
    std::vector<Call> calls;
    // When left unset, FakeLink::Call returns a default Reply, which carries no out values.
    std::function<Reply(const Command&, const std::vector<InValue>&)> answer;
    bool failCalls = false;  // every call raises a link error
    bool present = true;     // what a failed call finds afterwards
    // Counts attempts, failed ones included.
    int connects = 0;
    // The status alone decides whether FakeConnector hands out a link; connectHr is passed along
    // whatever the status is.
    ConnectResult::Status connectStatus = ConnectResult::Status::Connected;
    HRESULT connectHr = S_OK;
};

// Keeps a reference to the test's Program, so state changed in the middle of a test takes effect
// on a link that is already open. The Program must outlive the link.
class FakeLink final : public IServerLink {
public:
    explicit FakeLink(Program& p) : m_p(p) {}
    Reply Call(const Command& command, const std::vector<InValue>& in) override
    {
        // Recorded before the failure check, so calls also contains those that end in a LinkError.
        m_p.calls.push_back({std::string(command.method), in});
        // Comes before answer: with failCalls set, a test's answer function is not consulted.
        if (m_p.failCalls) throw LinkError("no reply");
        if (m_p.answer) return m_p.answer(command, in);
        return {};
    }
    bool PeerPresent() override { return m_p.present; }

private:
    Program& m_p;
};

// Creates a fresh FakeLink per successful attempt, all sharing one Program, so the call log
// carries on across a reconnect.
class FakeConnector final : public IServerConnector {
public:
    explicit FakeConnector(Program& p) : m_p(p) {}
    ConnectResult Connect() override
    {
        ++m_p.connects;
        ConnectResult r;
        r.status = m_p.connectStatus;
        r.hr = m_p.connectHr;
        // For the other statuses link stays empty, so the bridge has to go by status before using
        // it.
        if (r.status == ConnectResult::Status::Connected) r.link = std::make_unique<FakeLink>(m_p);
        return r;
    }

private:
    Program& m_p;
};

// Drives a real Bridge against the fake program. The member order matters: bridge refers to
// program and printed, so it is declared last, which makes it constructed after them and destroyed
// before them.
class BridgeTest : public ::testing::Test {
protected:
    Program program;
    std::string printed;
    Bridge bridge{std::make_unique<FakeConnector>(program), [this](const std::string& s) { printed += s; }};

    // Passes the arguments the way an Octave entry gets them, as a count and an array of pointers.
    // The pointers refer to the by-value args, so they are valid only until Call returns.
    Bridge::Outcome Call(int nlhs, std::vector<FakeArg> args)
    {
        std::vector<const IArg*> views;
        for (const FakeArg& a : args) views.push_back(&a);
        return bridge.Invoke(nlhs, static_cast<int>(views.size()), views.data());
    }
    // The first output of a call that raised no error.
    double Hr(const Bridge::Outcome& o)
    {
        // EXPECT rather than ASSERT, as the function returns a value; the test goes on after an
        // unexpected error.
        EXPECT_EQ(o.error, "");
        // NAN equals nothing, itself included, so a missing output makes the caller's EXPECT_EQ
        // fail rather than crash on an empty vector.
        return o.outputs.empty() ? NAN : o.outputs[0].doubles.at(0);
    }
};

// Compares shape and data separately, which tells an empty 1 x 0 row from a 1 x 1 zero. The
// doubles must match exactly, with no tolerance.
void ExpectDouble(const OutValue& v, std::size_t rows, std::size_t cols, std::vector<double> values)
{
    EXPECT_EQ(v.cls, OutValue::Class::Double);
    EXPECT_EQ(v.rows, rows);
    EXPECT_EQ(v.cols, cols);
    EXPECT_EQ(v.doubles, values);
}

// Integer outputs are rows: a scalar is expected as 1 x 1, and the column count is the number of
// values.
void ExpectInt32(const OutValue& v, std::vector<std::int32_t> values)
{
    EXPECT_EQ(v.cls, OutValue::Class::Int32);
    EXPECT_EQ(v.rows, 1u);
    EXPECT_EQ(v.cols, values.size());
    EXPECT_EQ(v.ints, values);
}

// An empty string has zero rows, yet lines still holds one empty entry. charRows is false here and
// true for a list of strings, even one with a single line.
void ExpectString(const OutValue& v, const std::string& text)
{
    EXPECT_EQ(v.cls, OutValue::Class::Char);
    EXPECT_FALSE(v.charRows);
    EXPECT_EQ(v.rows, text.empty() ? 0u : 1u);
    EXPECT_EQ(v.lines, std::vector<std::string>{text});
}

constexpr const char* kConnectedLine = "\n==========> Connected to Zenthra Designer server <=============\n";

// Each case asks for one output and must fail on the entry checks alone. 56 is refused as a
// command number, while 55 is still accepted in CommandNumberIsTruncatedTowardZero.
TEST_F(BridgeTest, EntryChecksRaiseTheirErrorsBeforeAnythingIsAsked)
{
    const struct {
        std::vector<FakeArg> args;
        std::string_view error;
    } cases[] = {
        {{}, kErrNoInput},
        {{Str("1")}, kErrFirstArgument},
        {{Row({1, 2})}, kErrFirstArgument},
        {{Mat(0, 0, {})}, kErrFirstArgument},
        {{Complex(Num(1))}, kErrFirstArgument},
        {{Of(Num(1), FakeArg::Type::Logical)}, kErrFirstArgument},
        {{Num(56)}, kErrFirstArgument},
        {{Num(NAN)}, kErrFirstArgument},
        {{Num(1), Num(1)}, kErrArgumentCount},           // CreateSystem takes nothing
        {{Num(3), Str("/tmp/a.zts")}, kErrArgumentCount},  // SaveSystem needs its overwrite flag
    };
    for (const auto& c : cases) {
        const Bridge::Outcome o = Call(1, c.args);
        EXPECT_EQ(o.error, c.error);
    }
    // Checked after all cases: a refused entry must not connect as a side effect, nor print a
    // line.
    EXPECT_EQ(program.connects, 0);
    EXPECT_EQ(printed, "");
}

TEST_F(BridgeTest, NumbersBelowOneConnectAndGiveNoResult)
{
    // 0.99 belongs here because it truncates to 0, and minus infinity shows that the lower side
    // has no limit.
    for (double n : std::vector<double>{0.0, -3.0, -HUGE_VAL, 0.99}) {
        const Bridge::Outcome o = Call(1, {Num(n)});
        EXPECT_EQ(Hr(o), 1);
        ASSERT_EQ(o.outputs.size(), 1u);
    }
    // The first of the four calls connects and the rest reuse that link; no method is called on
    // it.
    EXPECT_EQ(program.connects, 1);
    EXPECT_TRUE(program.calls.empty());
    EXPECT_EQ(printed, kConnectedLine);
    // Such a number yields just the result value, so a second output is refused even though the
    // bridge is connected.
    EXPECT_EQ(Call(2, {Num(0)}).error, kErrTooManyOutputs);
}

// 4.9 selects command 4 and 55.5 selects 55. The second also shows that a fraction above the last
// command number is not out of range.
TEST_F(BridgeTest, CommandNumberIsTruncatedTowardZero)
{
    EXPECT_EQ(Hr(Call(1, {Num(4.9)})), 0);
    EXPECT_EQ(Hr(Call(1, {Num(55.5), Str("/p/a.xml")})), 0);
    ASSERT_EQ(program.calls.size(), 2u);
    EXPECT_EQ(program.calls[0].method, "GenerateCode");
    EXPECT_EQ(program.calls[1].method, "SetActiveSession");
}

// For these commands a surplus argument is no error, unlike for CreateSystem: the answer is 1 with
// neutral outputs, and the program is not contacted.
TEST_F(BridgeTest, SilentCommandsReturnOneWithEveryOutputSetWhenGivenArguments)
{
    const Bridge::Outcome o = Call(3, {Num(19), Num(1)});  // GetActiveLayout: name, index
    EXPECT_EQ(Hr(o), 1);
    ASSERT_EQ(o.outputs.size(), 3u);
    ExpectString(o.outputs[1], "");
    ExpectInt32(o.outputs[2], {0});
    // Command 4 without an argument does reach the program, as the truncation test shows; the
    // extra argument alone changes the outcome.
    EXPECT_EQ(Hr(Call(1, {Num(4), Num(1)})), 1);
    EXPECT_EQ(program.connects, 0);
    EXPECT_TRUE(program.calls.empty());
}

// The result counts as an output: command 1 has only that one, and command 24 has it plus nine
// values, so 10 is accepted and 11 is not.
TEST_F(BridgeTest, MoreOutputsThanTheCommandHasAreRefusedBeforeTheCall)
{
    EXPECT_EQ(Call(2, {Num(1)}).error, kErrTooManyOutputs);
    EXPECT_EQ(Call(11, {Num(24), Num(0)}).error, kErrTooManyOutputs);
    EXPECT_EQ(Call(10, {Num(24), Num(0)}).error, "");
    // Only the accepted request was sent. Its default reply carries no out values, and the bridge
    // still raises no error for the nine that were asked for.
    EXPECT_EQ(program.calls.size(), 1u);
}

// Each row varies one argument of an otherwise good call, so the outcome depends on that
// argument's kind. The two limit rows claim their size through the dimensions only; 4 * (max / 4 +
// 1) exceeds max whatever its remainder by 4.
TEST_F(BridgeTest, ArgumentsAreTestedByKind)
{
    const FakeArg twoRows = CharMat(2, 2, "acbd");
    const struct {
        const char* what;
        std::vector<FakeArg> args;
        bool passes;
    } cases[] = {
        // SetModuleStatus: S instance, N1 status
        {"S takes a char matrix of several rows", {Num(28), twoRows, Num(1)}, true},
        {"S takes an empty string", {Num(28), Str(""), Num(1)}, true},
        {"S refuses a number", {Num(28), Num(5), Num(1)}, false},
        {"N1 takes a row", {Num(28), Str("Gain1"), Row({2, 3})}, true},
        {"N1 refuses a column", {Num(28), Str("Gain1"), Mat(2, 1, {2, 3})}, false},
        {"N1 refuses an empty matrix", {Num(28), Str("Gain1"), Mat(1, 0, {})}, false},
        {"N refuses a string", {Num(28), Str("Gain1"), Str("2")}, false},
        {"N refuses a logical", {Num(28), Str("Gain1"), Of(Num(1), FakeArg::Type::Logical)}, false},
        {"N refuses a complex number", {Num(28), Str("Gain1"), Complex(Num(1))}, false},
        {"N takes an int32", {Num(28), Str("Gain1"), Of(Num(1), FakeArg::Type::Int32)}, true},
        // GetModuleInfoByName: S1 instance
        {"S1 refuses two rows", {Num(25), twoRows}, false},
        {"S1 refuses an empty string", {Num(25), Str("")}, false},
        // BeginMessage: N11 flag
        {"N11 refuses a row of two", {Num(6), Row({1, 0})}, false},
        // SetVariableArray: S1, S1, N1 start, N1 count, A values, N1 mode
        {"A takes a matrix", {Num(44), Str("D"), Str("taps"), Num(0), Num(4), Mat(2, 2, {1, 2, 3, 4}), Num(1)}, true},
        {"A takes an empty matrix", {Num(44), Str("D"), Str("taps"), Num(0), Num(0), Mat(0, 0, {}), Num(1)}, true},
        {"A refuses int32", {Num(44), Str("D"), Str("taps"), Num(0), Num(1), Of(Num(1), FakeArg::Type::Int32), Num(1)}, false},
        {"A refuses complex", {Num(44), Str("D"), Str("taps"), Num(0), Num(1), Complex(Num(1)), Num(1)}, false},
        {"A refuses sparse", {Num(44), Str("D"), Str("taps"), Num(0), Num(1), Sparse(Num(1)), Num(1)}, false},
        {"A takes what one bus array carries",
         {Num(44), Str("D"), Str("taps"), Num(0), Num(1), Mat(1, kZtBusMaxDoubles, {}), Num(1)}, true},
        {"A refuses more than one bus array carries (the bus would drop the connection)",
         {Num(44), Str("D"), Str("taps"), Num(0), Num(1), Mat(4, kZtBusMaxDoubles / 4 + 1, {}), Num(1)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that the count below is 0 or 1 for this case alone.
        program.calls.clear();
        const Bridge::Outcome o = Call(1, c.args);
        // Every refusal gives the same error text, and the call count confirms that a refused
        // argument stops the call before it goes out.
        EXPECT_EQ(o.error, c.passes ? "" : std::string(kErrArgument));
        EXPECT_EQ(program.calls.size(), c.passes ? 1u : 0u);
    }
}

TEST_F(BridgeTest, ArgumentsBecomeParametersOfTheirWidth)
{
    // The char matrix goes out as its flat storage "acbd", and of the row {2, 3} only the first
    // element is used.
    Call(1, {Num(28), CharMat(2, 2, "acbd"), Row({2, 3})});
    // Narrowing keeps the low bits: 300 - 256 = 44 in eight bits.
    Call(1, {Num(6), Num(300)});
    // 2147785792 - 4294967296 = -2147181504, the same 32 bits read as signed. This lets a script
    // pass an error code in either form.
    Call(1, {Num(51), Num(2147785792.0)});  // 0x80049C40 written as an unsigned number
    // 70000.9 truncates to 70000, and 70000 - 65536 = 4464 in 16 bits. The second parameter is a
    // double and keeps its fraction.
    Call(1, {Num(13), Num(70000.9), Num(-2.5)});
    // The start -1.5 truncates to -1, the mode 257 wraps to 1 in eight bits, and the matrix is
    // sent flat in storage order.
    Call(1, {Num(44), Str("D"), Str("taps"), Num(-1.5), Num(4), Mat(2, 2, {1, 2, 3, 4}), Num(257)});
    ASSERT_EQ(program.calls.size(), 5u);
    // The comparison covers the type of each InValue as well as its number: an int32 holding 2
    // would not equal the int16 expected here.
    EXPECT_EQ(program.calls[0].in, (std::vector<InValue>{std::string("acbd"), std::int16_t(2)}));
    EXPECT_EQ(program.calls[1].in, (std::vector<InValue>{std::uint8_t(44)}));
    EXPECT_EQ(program.calls[2].in, (std::vector<InValue>{std::int32_t(-2147181504)}));
    EXPECT_EQ(program.calls[3].in, (std::vector<InValue>{std::int16_t(4464), -2.5}));
    EXPECT_EQ(program.calls[4].in, (std::vector<InValue>{std::string("D"), std::string("taps"), std::int32_t(-1),
                                                          std::int32_t(4), std::vector<double>{1, 2, 3, 4},
                                                          std::uint8_t(1)}));
}

// Negative numbers wrap as in two's complement: -4.9 becomes -4 and then 0xFFFFFFFC. 1e300 gives 0
// because a double that large is a multiple of 2 to the 32; NAN and the infinities have no such
// remainder and are expected as 0 too.
TEST(NumberToWord, TruncatesTowardZeroModuloTwoToThe32)
{
    const struct {
        double in;
        std::uint32_t out;
    } cases[] = {
        {4.9, 4}, {-4.9, 0xFFFFFFFCu}, {-1, 0xFFFFFFFFu}, {2147483648.0, 0x80000000u}, {4294967296.0 + 7, 7},
        {-4294967296.0 * 3 - 1, 0xFFFFFFFFu}, {1e300, 0}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberToWord(c.in), c.out) << c.in;
}

// The accepted cases cover sequences of one to four bytes. The two non-characters are correctly
// encoded, so a check of the encoding alone would let them through; the function has to look at
// the decoded value as well.
TEST(IsBusUtf8, AcceptsWhatTheBusAccepts)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"Gain1", true}, {"G\xC3\xA4in", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x8E\xB5", true}, {"", true},
        {"\xC3", false},             // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xEF\xBF\xBE", false},     // non-character U+FFFE
        {"\xEF\xB7\x90", false},     // non-character U+FDD0
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBusUtf8(c.text), c.ok) << c.text;
}

TEST_F(BridgeTest, StringsThatAreNotUtf8NeverReachTheProgram)
{
    // A lone E9 byte is a Latin-1 e with acute accent. In UTF-8 it would open a three-byte
    // sequence, and the "t" after it is no continuation byte.
    EXPECT_EQ(Call(1, {Num(2), Str("/tmp/\xE9t\xE9.zts")}).error, kErrArgument);
    // The text is tested before connecting, so bad input does not open a link.
    EXPECT_EQ(program.connects, 0);
    EXPECT_EQ(Hr(Call(1, {Num(2), Str("/tmp/\xC3\xA9t\xC3\xA9.zts")})), 0);
    ASSERT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(program.calls[0].in, (std::vector<InValue>{std::string("/tmp/\xC3\xA9t\xC3\xA9.zts")}));
}

// The same nine-value reply is read twice, first with five outputs asked for and then with all
// ten, to show that the surplus is dropped without an error.
TEST_F(BridgeTest, RepliesBecomeOutputsOfTheirClassOnlyAsFarAsAsked)
{
    program.answer = [](const Command& c, const std::vector<InValue>&) {
        Reply r;
        if (c.method == "GetModuleInfoByIndex")
            r.outs = {std::string("Gain1"), std::string("Gain"), std::string("G\xC3\xA4in"), std::int16_t(-2),
                      std::string("1.0"), std::int32_t(-5), std::int32_t(6), std::int32_t(7), std::int32_t(8)};
        if (c.method == "GetPresetAttributes") r.outs = {std::uint8_t(200), std::uint8_t(1)};
        return r;
    };
    Bridge::Outcome o = Call(5, {Num(24), Num(0)});
    EXPECT_EQ(Hr(o), 0);
    ASSERT_EQ(o.outputs.size(), 5u);
    ExpectString(o.outputs[1], "Gain1");
    ExpectString(o.outputs[3], "G\xC3\xA4in");
    // -2 + 65536 = 65534. Compare the int32 -5 below, which keeps its sign, and the int16 array in
    // ArrayOutputsByResult, which does too.
    ExpectInt32(o.outputs[4], {65534});  // a 16-bit value reads as unsigned

    o = Call(10, {Num(24), Num(0)});
    ASSERT_EQ(o.outputs.size(), 10u);
    ExpectInt32(o.outputs[6], {-5});
    ExpectInt32(o.outputs[9], {8});

    o = Call(3, {Num(49), Num(0), Str("DEFAULT")});
    // A byte is unsigned: 200 stays 200 instead of turning into -56.
    ExpectInt32(o.outputs[1], {200});
    ExpectInt32(o.outputs[2], {1});
}

TEST_F(BridgeTest, ArrayOutputsByResult)
{
    // Captured by reference in answer, so changing it later alters the result of the following
    // calls while the out values stay the same.
    HRESULT hr = S_OK;
    program.answer = [&](const Command& c, const std::vector<InValue>&) {
        Reply r;
        r.hr = hr;
        if (c.method == "GetLayoutInfo") r.outs = {std::string("Layout1"), std::vector<double>{48000, 96000}};
        if (c.method == "GetListOfClassNames") r.outs = {std::vector<std::string>{"Gain", "Mixer_10"}};
        if (c.method == "GetModuleWiringInfo")
            r.outs = {std::int16_t(2), std::vector<std::string>{"A", "Bb"}, std::vector<std::int16_t>{-1, 3}};
        if (c.method == "GetListOfTickSizes") r.outs = {std::vector<double>{}};
        return r;
    };
    Bridge::Outcome o = Call(3, {Num(17), Num(0)});
    ExpectString(o.outputs[1], "Layout1");
    ExpectDouble(o.outputs[2], 1, 2, {48000, 96000});
    o = Call(2, {Num(22)});
    EXPECT_EQ(o.outputs[1].cls, OutValue::Class::Char);
    EXPECT_TRUE(o.outputs[1].charRows);
    EXPECT_EQ(o.outputs[1].rows, 2u);
    // The width is that of the longest line, "Mixer_10" with 8 characters.
    EXPECT_EQ(o.outputs[1].cols, 8u);
    o = Call(4, {Num(33), Num(0), Str("Gain1"), Num(0)});
    ExpectInt32(o.outputs[1], {2});
    EXPECT_EQ(o.outputs[2].lines, (std::vector<std::string>{"A", "Bb"}));
    ExpectInt32(o.outputs[3], {-1, 3});  // sign-extended
    o = Call(2, {Num(15)});
    // An empty array with result 0 is 1 x 0, which a script can tell from the 1 x 1 zero that
    // stands for failure below.
    ExpectDouble(o.outputs[1], 1, 0, {});

    // A failing method: arrays become their failure values, scalars and strings stay as answered.
    hr = ZT_E_NO_SYSTEM;
    // The reply still carries both sample rates, so the single 0 expected below shows that the
    // bridge discards the array because of the result. A failed list of strings becomes 0 x 0, and
    // a failed int16 array a single 0.
    o = Call(3, {Num(17), Num(0)});
    EXPECT_EQ(Hr(o), -2147181488.0);
    ExpectString(o.outputs[1], "Layout1");
    ExpectDouble(o.outputs[2], 1, 1, {0});
    o = Call(2, {Num(22)});
    EXPECT_EQ(o.outputs[1].rows, 0u);
    EXPECT_EQ(o.outputs[1].cols, 0u);
    o = Call(4, {Num(33), Num(0), Str("Gain1"), Num(0)});
    ExpectInt32(o.outputs[1], {2});
    EXPECT_EQ(o.outputs[2].rows, 0u);
    ExpectInt32(o.outputs[3], {0});
    // A positive result is no success either: arrays are filled only for 0.
    hr = 40020;
    o = Call(2, {Num(15)});
    EXPECT_EQ(Hr(o), 40020);
    ExpectDouble(o.outputs[1], 1, 1, {0});
}

// The second call reuses the link silently. Asking for the server object directly while connected
// still returns true, but adds a warning.
TEST_F(BridgeTest, ConnectionLinesAndRelease)
{
    Call(1, {Num(1)});
    Call(1, {Num(1)});
    EXPECT_EQ(printed, kConnectedLine);
    EXPECT_EQ(program.connects, 1);
    EXPECT_TRUE(bridge.GetZTCOMServerObject());
    EXPECT_EQ(printed, std::string(kConnectedLine) +
                           "\n==========> Warning: trying to reconnect to ZT server when already connected <=============\n");
    printed.clear();
    bridge.ReleaseZTCOMServerObject();
    EXPECT_EQ(printed, "\n==========> Disconnected from Zenthra Designer server <=============\n");
    printed.clear();
    // A second release is harmless but not silent: with no link left it prints a different line.
    bridge.ReleaseZTCOMServerObject();
    EXPECT_EQ(printed, "\n==========> Inside ReleaseZTCOMServerObject when not correctly initialized <=============\n");
}

// Takes the same fixture through each failure status and then a success. A failed attempt must not
// be remembered, otherwise the later calls would never reach the program.
TEST_F(BridgeTest, AFailedConnectionLeavesEveryAskedOutputSetAndIsTriedAgain)
{
    program.connectStatus = ConnectResult::Status::Unreachable;
    program.connectHr = REGDB_E_CLASSNOTREG;
    // The call gives 1 and no error, with all ten outputs filled: empty text for strings and 0 for
    // integers, so a script can assign them all.
    Bridge::Outcome o = Call(10, {Num(24), Num(3)});
    EXPECT_EQ(Hr(o), 1);
    ASSERT_EQ(o.outputs.size(), 10u);
    ExpectString(o.outputs[1], "");
    ExpectInt32(o.outputs[4], {0});
    ExpectInt32(o.outputs[9], {0});
    EXPECT_EQ(printed, "Unable to connect to 'ZenthraDesigner' server - Error - 0x80040154\n");

    printed.clear();
    // This status gives the same result 1 but prints nothing, although connectHr still holds the
    // earlier error.
    program.connectStatus = ConnectResult::Status::NoInterface;
    EXPECT_EQ(Hr(Call(1, {Num(1)})), 1);
    EXPECT_EQ(printed, "");
    program.connectStatus = ConnectResult::Status::Failed;
    EXPECT_EQ(Hr(Call(1, {Num(1)})), 1);
    EXPECT_EQ(printed, "\n==========> Error : GetZTCOMServerObject threw an exception! <=============\n");

    program.connectStatus = ConnectResult::Status::Connected;
    EXPECT_EQ(Hr(Call(1, {Num(1)})), 0);
    // Three failed attempts and one success: each command tries once, with no repeat inside a
    // single call.
    EXPECT_EQ(program.connects, 4);
    EXPECT_EQ(program.calls.size(), 1u);
}

TEST_F(BridgeTest, AFailedCallPrintsTheExceptionLineAndKeepsALiveProgram)
{
    // Connects first, so that clearing printed removes the connection line and only the failure's
    // output is compared.
    Call(1, {Num(1)});
    printed.clear();
    program.failCalls = true;
    const Bridge::Outcome o = Call(2, {Num(54)});
    EXPECT_EQ(Hr(o), 1);
    ExpectString(o.outputs[1], "");
    EXPECT_EQ(printed, "\n==========> Exception caught in InvokeZT.dll : The call was GetActiveSession <=============\n");
    // program.present is still true, so the bridge keeps its link after the failed call and gives
    // 1 as the result.
    EXPECT_TRUE(bridge.IsConnected());
}

// Differs from the previous test only in PeerPresent() answering false: the result becomes
// RPC_E_DISCONNECTED instead of 1, and the link is dropped.
TEST_F(BridgeTest, AProgramThatWentAwayIsReportedAndConnectedAnewOnTheNextCall)
{
    Call(1, {Num(23)});
    program.failCalls = true;
    program.present = false;
    printed.clear();
    const Bridge::Outcome o = Call(2, {Num(23)});
    EXPECT_EQ(Hr(o), static_cast<double>(RPC_E_DISCONNECTED));
    ExpectInt32(o.outputs[1], {0});
    // The order is fixed: the failed call is reported before the disconnection it led to.
    EXPECT_EQ(printed,
              "\n==========> Exception caught in InvokeZT.dll : The call was GetModuleCount <=============\n"
              "\n==========> Disconnected from Zenthra Designer server <=============\n");
    EXPECT_FALSE(bridge.IsConnected());

    // present stays false, yet the next call succeeds: the bridge relies on that answer only after
    // a call has failed.
    program.failCalls = false;
    printed.clear();
    EXPECT_EQ(Hr(Call(1, {Num(23)})), 0);
    EXPECT_EQ(printed, kConnectedLine);
    EXPECT_EQ(program.connects, 2);
}

// Adds a program that answers the two calls behind a render, the pin query and the render itself.
// The answer reads the fields through this, so a test can change pins or results between calls.
class DemandRenderTest : public BridgeTest {
protected:
    std::int32_t inputs = 2, outputs = 1;
    HRESULT pinHr = S_OK, renderHr = S_OK;
    int returned = -1;  // values the render answers; -1: exactly n / I * O

    void SetUp() override
    {
        program.answer = [this](const Command& c, const std::vector<InValue>& in) {
            Reply r;
            if (c.method == "GetLayoutIOPinInfo") {
                r.hr = pinHr;
                // The pin counts are the first and third values, each followed by a string of
                // tab-terminated names.
                r.outs = {inputs, std::string("In1\tIn2\t"), outputs, std::string("Out1\t")};
            } else {
                r.hr = renderHr;
                // Any method other than the pin query lands here, so the second parameter must be
                // the sample vector; std::get throws otherwise.
                const auto& samples = std::get<std::vector<double>>(in[1]);
                // Integer division drops a partial frame: 6 samples on 4 inputs with 2 outputs
                // give 6 / 4 * 2 = 2 values. With no inputs it would divide by zero, so the bridge
                // must not ask for a render then.
                std::vector<double> out(returned >= 0 ? static_cast<std::size_t>(returned)
                                                      : samples.size() / static_cast<std::size_t>(inputs) * static_cast<std::size_t>(outputs));
                // The added half keeps every rendered value different from the 0 that fills the
                // rest of an output row.
                for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(i) + 0.5;
                r.outs = {out};
            }
            return r;
        };
    }
    // The expected output row: the first filled values as the fake renders them, then zeros up to
    // n. filled must not exceed n.
    static std::vector<double> Ramp(std::size_t n, std::size_t filled)
    {
        std::vector<double> v(n, 0.0);
        for (std::size_t i = 0; i < filled; ++i) v[i] = static_cast<double>(i) + 0.5;
        return v;
    }
};

TEST_F(DemandRenderTest, RendersIntoARowOfNOverITimesOSamples)
{
    std::vector<double> x(64);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(static_cast<double>(i));
    // 64 samples on 2 inputs and 1 output make 64 / 2 * 1 = 32 values.
    Bridge::Outcome o = Call(2, {Num(10), Row(x), Num(64)});
    EXPECT_EQ(Hr(o), 0);
    ExpectDouble(o.outputs[1], 1, 32, Ramp(32, 32));
    ASSERT_EQ(program.calls.size(), 2u);
    // The pin query has to come first, as the output's size depends on it. The render then gets
    // the count followed by the unchanged samples.
    EXPECT_EQ(program.calls[0].in, (std::vector<InValue>{std::int16_t(0)}));
    EXPECT_EQ(program.calls[1].in, (std::vector<InValue>{std::int32_t(64), x}));

    inputs = 4;
    outputs = 2;
    o = Call(2, {Num(10), Row({1, 2, 3, 4, 5, 6}), Num(6)});  // 6 / 4 * 2 = 3
    // The bridge sizes the row without rounding the quotient, 1.5 * 2 = 3, whereas the fake
    // renders only 2 values; the third stays 0.
    ExpectDouble(o.outputs[1], 1, 3, Ramp(3, 2));
}

// With a row of 32, an answer of 10 values leaves 22 zeros, and an answer of 40 is cut off at 32.
TEST_F(DemandRenderTest, CopiesAtMostWhatBothSidesHold)
{
    returned = 10;
    ExpectDouble(Call(2, {Num(10), Row(std::vector<double>(64)), Num(64)}).outputs[1], 1, 32, Ramp(32, 10));
    returned = 40;
    ExpectDouble(Call(2, {Num(10), Row(std::vector<double>(64)), Num(64)}).outputs[1], 1, 32, Ramp(32, 32));
    // returned is still 40, so values do arrive; a failing result must leave the row at its full
    // size but all zero.
    renderHr = ZT_E_RENDER;
    const Bridge::Outcome o = Call(2, {Num(10), Row(std::vector<double>(64)), Num(64)});
    EXPECT_EQ(Hr(o), static_cast<double>(ZT_E_RENDER));
    ExpectDouble(o.outputs[1], 1, 32, std::vector<double>(32, 0.0));
}

TEST_F(DemandRenderTest, SampleCountMustBeTheNumberOfSamples)
{
    const Bridge::Outcome o = Call(2, {Num(10), Row({1, 2, 3}), Num(4)});
    EXPECT_EQ(o.error, kErrArgument);
    // The first element matches the 3 samples, yet a row of two is refused: the count has to be a
    // single number.
    EXPECT_EQ(Call(2, {Num(10), Row({1, 2, 3}), Row({3, 3})}).error, kErrArgument);
    // 3.7 truncates to 3 before it is compared with the number of samples.
    EXPECT_EQ(Hr(Call(2, {Num(10), Row({1, 2, 3}), Num(3.7)})), 0);
    // The count agrees with the claimed size, so only the limit on one bus array can refuse this
    // call.
    const std::size_t tooMany = kZtBusMaxDoubles + 4;
    EXPECT_EQ(Call(2, {Num(10), Mat(1, tooMany, {}), Num(static_cast<double>(tooMany))}).error, kErrArgument);
    EXPECT_EQ(program.calls.size(), 2u);  // the pin query and the render of the good call
}

// Covers both ways the first step can end the command: a failed query passes on its own result,
// while a successful one with no inputs gives E_FAIL. Either way the output is an empty row.
TEST_F(DemandRenderTest, ALayoutWithoutPinsOrAFailedPinQueryRendersNothing)
{
    pinHr = ZT_E_NO_SYSTEM;
    Bridge::Outcome o = Call(2, {Num(10), Row({1, 2}), Num(2)});
    EXPECT_EQ(Hr(o), static_cast<double>(ZT_E_NO_SYSTEM));
    ExpectDouble(o.outputs[1], 1, 0, {});
    pinHr = S_OK;
    inputs = 0;
    o = Call(2, {Num(10), Row({1, 2}), Num(2)});
    EXPECT_EQ(Hr(o), static_cast<double>(E_FAIL));
    ExpectDouble(o.outputs[1], 1, 0, {});
    for (const auto& c : program.calls) EXPECT_EQ(c.method, "GetLayoutIOPinInfo");
}

// failCalls already makes the pin query throw, yet the printed line names the command that the
// script asked for. Without pin counts there is no size to fill, hence the 1 x 0 row.
TEST_F(DemandRenderTest, AFailedRenderCallGivesOneAndTheExceptionLine)
{
    program.failCalls = true;
    const Bridge::Outcome o = Call(2, {Num(10), Row({1, 2}), Num(2)});
    EXPECT_EQ(Hr(o), 1);
    ExpectDouble(o.outputs[1], 1, 0, {});
    EXPECT_NE(printed.find("The call was DemandRender"), std::string::npos);
}

}  // namespace
}  // namespace zt::invokezt
