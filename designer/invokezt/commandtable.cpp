/*
 * Turns a compact text table of commands into the structured records that the rest of the bridge
 * looks up by number. On the first lookup each row's argument and result strings are split into
 * words and parsed once; later lookups read the same finished array. The parsed records hold views
 * into the string literals of the rows, so they stay valid for the life of the program and own no
 * text. The D-Bus signatures are assembled from a record on request.
 */
#include "invokezt/commandtable.h"

#include <cstdlib>
#include <vector>

namespace zt::invokezt {

namespace {

// One row per command: arguments as "KIND:type" words (with "@n" when the argument becomes
// in-parameter n out of order), out values as D-Bus types after the HRESULT.
struct Row {
    int number;
    std::string_view method;
    // Counts the command number too, so it is one more than the number of words in args; a row
    // that breaks this is not detected here.
    int nrhs;
    bool silent;
    std::string_view args;
    std::string_view outs;
};

constexpr bool kSilent = true;

// Rows must stay in number order without gaps, because a command is found by position (number
// minus one) and not by comparing the number field.
constexpr Row kRows[kCommandCount] = {
    {1, "CreateSystem", 1, false, "", ""},
    {2, "OpenSystem", 2, false, "S:s", ""},
    {3, "SaveSystem", 3, false, "S:s N:y", ""},
    {4, "GenerateCode", 1, kSilent, "", ""},
    {5, "CloseSystem", 1, false, "", ""},
    {6, "BeginMessage", 2, false, "N11:y", ""},
    {7, "EndMessage", 1, kSilent, "", ""},
    {8, "GetOpenAtomicSectionCount", 1, kSilent, "", "i"},
    {9, "SetDemandRenderMode", 2, false, "N11:y", ""},
    {10, "DemandRender", 3, false, "A:ad@1 N11:i@0", "ad"},
    {11, "GetSystemInfo", 1, false, "", "s s n s s"},
    {12, "GetEnvVariable", 2, false, "N11:n", "d"},
    {13, "SetEnvVariable", 3, false, "N:n N:d", ""},
    {14, "SetToolMode", 2, false, "N11:n", ""},
    {15, "GetListOfTickSizes", 1, false, "", "ad"},
    {16, "GetLayoutCount", 1, kSilent, "", "n"},
    {17, "GetLayoutInfo", 2, false, "N11:n", "s ad"},
    {18, "GetLayoutIOPinInfo", 2, false, "N11:n", "i s i s"},
    {19, "GetActiveLayout", 1, kSilent, "", "s n"},
    {20, "SetActiveLayout", 2, false, "N11:n", ""},
    {21, "RefreshModulesFromXML", 2, false, "N11:n", ""},
    {22, "GetListOfClassNames", 1, false, "", "as"},
    {23, "GetModuleCount", 1, kSilent, "", "i"},
    {24, "GetModuleInfoByIndex", 2, false, "N11:i", "s s s n s i i i i"},
    {25, "GetModuleInfoByName", 2, false, "S1:s", "s s n s i i i i"},
    {26, "GetModuleInputGroupInfo", 3, false, "S1:s N1:i", "s i i i i y"},
    {27, "GetModuleOutputGroupInfo", 3, false, "S1:s N1:i", "s i i i i y"},
    {28, "SetModuleStatus", 3, false, "S:s N1:n", ""},
    {29, "AddModuleToLayout", 5, false, "N:n S1:s N:i N:i", "s i"},
    {30, "RemoveModuleFromLayout", 3, false, "N:n N:i", ""},
    {31, "WireModulesInLayout", 6, false, "N:n S:s N:n S:s N:n", ""},
    {32, "UnwireModuleInLayout", 6, false, "N:n S:s N:n S:s N:n", ""},
    {33, "GetModuleWiringInfo", 4, false, "N:n S:s N:n", "n as an"},
    {34, "GetModuleOnScreenLocation", 3, false, "N:n S1:s", "i i"},
    {35, "GetVariableInfoByIndex", 4, false, "S1:s N1:i N1:y", "s i d d"},
    {36, "GetVariableInfoByName", 3, false, "S1:s S1:s", "i d d"},
    {37, "GetVariableValue", 4, false, "S1:s S1:s N11:y", "d"},
    {38, "GetVariableArraySize", 3, false, "S1:s S1:s", "i"},
    {39, "GetVariableArrayElement", 5, false, "S1:s S1:s N11:i N11:y", "d"},
    {40, "GetVariableArray", 7, false, "S1:s S1:s N1:i N1:i N1:y N1:y", "ad"},
    {41, "SetVariableValue", 5, false, "S1:s S1:s N11:d N11:y", ""},
    {42, "SetVariableRange", 5, false, "S1:s S1:s N11:d N11:d", ""},
    {43, "SetVariableArrayElement", 6, false, "S1:s S1:s N11:d N11:i N11:y", ""},
    {44, "SetVariableArray", 7, false, "S1:s S1:s N1:i N1:i A:ad N1:y", ""},
    {45, "CreatePreset", 6, false, "N:n S:s N:y N:y S:s", ""},
    {46, "ApplyPreset", 3, false, "N1:n S:s", ""},
    {47, "DeletePreset", 3, false, "N1:n S:s", ""},
    {48, "GetPresetList", 2, false, "N11:n", "s"},
    {49, "GetPresetAttributes", 3, false, "N11:n S:s", "y y"},
    {50, "SetPresetAttributes", 5, false, "N11:n S:s N:y N:y", ""},
    {51, "GetErrorDescription", 2, false, "N11:i", "s"},
    {52, "SetModuleIOPinCount", 9, false, "N:n S:s N:n N:n N:n N:n N:n N:n", ""},
    {53, "SetModuleInstanceName", 4, false, "N:n S:s S:s", ""},
    {54, "GetActiveSession", 1, kSilent, "", "s"},
    {55, "SetActiveSession", 2, false, "S:s", ""},
};

// Splits at blanks and skips empty pieces, so an empty string gives no words. The views point into
// text, which must outlive them.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

ArgKind KindOf(std::string_view word)
{
    if (word == "S") return ArgKind::S;
    if (word == "S1") return ArgKind::S1;
    if (word == "N") return ArgKind::N;
    if (word == "N1") return ArgKind::N1;
    if (word == "N11") return ArgKind::N11;
    if (word == "A") return ArgKind::A;
    // Reached when the table is first built, so one bad word ends the process at the first lookup,
    // whichever command was asked for.
    std::abort();  // a typing error in the table above
}

Command Build(const Row& row)
{
    Command c;
    c.number = row.number;
    c.method = row.method;
    c.nrhs = row.nrhs;
    c.silent = row.silent;
    for (std::string_view word : Words(row.args)) {
        const std::size_t colon = word.find(':');
        const std::size_t at = word.find('@');
        // The checked access throws when a row has more than kMaxArgs arguments;
        // SetModuleIOPinCount already uses all eight.
        ArgSpec& a = c.args.at(c.argCount);
        a.kind = KindOf(word.substr(0, colon));
        // For "A:ad@1" the colon is at 1 and the "@" at 4, so two characters from position 2 give
        // "ad". Without "@" the type runs to the end of the word.
        a.type = word.substr(colon + 1, at == std::string_view::npos ? std::string_view::npos : at - colon - 1);
        // Without "@" the parameter position is the argument's own position. Only one digit after
        // "@" is read.
        a.param = at == std::string_view::npos ? static_cast<int>(c.argCount) : word[at + 1] - '0';
        ++c.argCount;
    }
    for (std::string_view word : Words(row.outs)) c.outs.at(c.outCount++) = word;
    return c;
}

const std::array<Command, kCommandCount>& Table()
{
    // Built once, on first use; the pointers handed out by FindCommand refer to this array and
    // never dangle while the program runs.
    static const std::array<Command, kCommandCount> table = [] {
        std::array<Command, kCommandCount> t;
        for (int i = 0; i < kCommandCount; ++i) t[static_cast<std::size_t>(i)] = Build(kRows[i]);
        return t;
    }();
    return table;
}

}  // namespace

std::string Command::InSignature() const
{
    // Types are placed by parameter position before joining: DemandRender lists "ad" for position
    // 1 and "i" for position 0, which gives "iad". The positions of a row must cover 0 to argCount
    // - 1 once each, or a type would be missing from the signature.
    std::array<std::string_view, kMaxArgs> byParam{};
    for (std::size_t i = 0; i < argCount; ++i) byParam.at(static_cast<std::size_t>(args[i].param)) = args[i].type;
    std::string sig;
    for (std::size_t i = 0; i < argCount; ++i) sig += byParam[i];
    return sig;
}

std::string Command::OutSignature() const
{
    std::string sig = "i";
    for (std::size_t i = 0; i < outCount; ++i) sig += outs[i];
    return sig;
}

const Command* FindCommand(int number)
{
    // The range test must come before the unchecked index below.
    if (number < 1 || number > kCommandCount) return nullptr;
    return &Table()[static_cast<std::size_t>(number - 1)];
}

std::string_view GetCommandName(int number)
{
    const Command* c = FindCommand(number);
    return c ? c->method : std::string_view("Unsupported function");
}

}  // namespace zt::invokezt
