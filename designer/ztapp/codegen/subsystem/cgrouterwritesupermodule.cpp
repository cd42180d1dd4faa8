// The subsystem writer's driver: names, special-class tables, expression rewriting, the buffer codes
// of the new module and the run that writes its three files.
#include "ztapp/codegen/subsystem/cgrouterwritesupermodule.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/services/outputwnd.h"
#include "ztapp/codegen/writers/cgrouterentry.h"
#include "ztapp/codegen/writers/cgrouterwriteconfig.h"
#include "ztapp/codegen/subsystem/cgrouterwritesupermoduleinternal.h"
#include "ztapp/definitions/expr/hashtable.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulesymbol.h"

// Turns the routed layout in the router's tables into a definition, a C source and a C header.
// WriteSubsystem drives the run: it resets the shared g_run, settles the name, collects and sorts
// the pins, maps router patch points to buffer codes, has the scratch buffers merged, builds three
// texts and then writes them. The order matters, because buffer codes are numbered from the pin
// counts and the text writers read the finished g_run. RunModules is the shared way from run-list
// records to module symbols.
const char* const kSubsystemInputClasses[7] = {"SubMonoIn",          "SubStereoIn",         "SubControlIn",
                                               "SubRealFullFDIn",    "SubComplexFullFDIn",  "SubRealHalfFDIn",
                                               "SubComplexHalfFDIn"};
const char* const kSubsystemOutputClasses[7] = {"SubMonoOut",         "SubStereoOut",        "SubControlOut",
                                                "SubRealFullFDOut",   "SubComplexFullFDOut", "SubRealHalfFDOut",
                                                "SubComplexHalfFDOut"};

namespace {

const char* const kDefinitionTypeNames[7] = {"mono_pcm",      "stereo_pcm",         "control",
                                             "spectrum_real", "spectrum_complex",   "spectrum_half_real",
                                             "spectrum_half_complex"};
const char* const kCSizeTexts[7] = {"tickSize",      "(tickSize*2)",  "1",          "fftSize",
                                    "(fftSize*2)",   "(fftSize/2+2)", "(fftSize+2)"};
const char* const kPinMacros[7] = {"QMX_MonoPin",         "QMX_StereoPin",           "QMX_ControlPin",
                                   "QMX_SpectrumRealPin", "QMX_SpectrumComplexPin",  "QMX_SpectrumHalfRealPin",
                                   "QMX_SpectrumHalfComplexPin"};

bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The expression lexer's name characters: a name runs over points, so "meta.gain" is one name.
bool IsNameChar(unsigned char c) { return IsNameStart(c) || IsDigit(c) || c == '.' || c == '#'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }

}  // namespace

// The index of the matching entry is the pin type, so "SubControlIn" and "SubControlOut" both give
// 2. The text lookups below use that number directly as an index, so all the tables must keep the
// same order of seven entries. Null gives -1.
int SubsystemPinType(const char* className)
{
    if (!className) return -1;
    for (int i = 0; i < 7; ++i)
        if (!std::strcmp(className, kSubsystemInputClasses[i]) || !std::strcmp(className, kSubsystemOutputClasses[i]))
            return i;
    return -1;
}

const char* SubsystemDefinitionTypeName(const char* c)
{
    const int t = SubsystemPinType(c);
    return t < 0 ? "" : kDefinitionTypeNames[t];
}
const char* SubsystemCSizeText(const char* c)
{
    const int t = SubsystemPinType(c);
    return t < 0 ? "" : kCSizeTexts[t];
}
const char* SubsystemPinMacro(const char* c)
{
    const int t = SubsystemPinType(c);
    return t < 0 ? "" : kPinMacros[t];
}

bool IsSubsystemInputClass(const std::string& c)
{
    return std::any_of(std::begin(kSubsystemInputClasses), std::end(kSubsystemInputClasses),
                       [&](const char* n) { return c == n; });
}
bool IsSubsystemOutputClass(const std::string& c)
{
    return std::any_of(std::begin(kSubsystemOutputClasses), std::end(kSubsystemOutputClasses),
                       [&](const char* n) { return c == n; });
}

// A null class name counts as ordinary. The source and header writers use this one test to choose
// which modules get a structure member and a render call, so a new special class must be added
// here too or it would be emitted as a part.
bool IsOrdinaryModule(const char* className)
{
    if (!className) return true;
    const std::string c = className;
    return !IsSubsystemInputClass(c) && !IsSubsystemOutputClass(c) && c != "SubBasicInfo" && c != "SubMetaVar" &&
           c != "SubExposeOrMapVar";
}

// Works byte by byte, so a character of several bytes becomes several underscores. "Bass+Mid" and
// "Bass Mid" both become "Bass_Mid": different texts can end up with the same name.
std::string MakeSubsystemName(const char* text)
{
    std::string s = text ? text : "";
    // A leading digit keeps its place behind a "_" ("3 band EQ" gives "_3_band_EQ").
    if (!s.empty() && IsDigit(static_cast<unsigned char>(s[0]))) s.insert(s.begin(), '_');
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!(IsNameStart(c) || (i > 0 && IsDigit(c)))) s[i] = '_';
    }
    // The loop leaves nothing but letters, digits and underscores, so this check is for what
    // remains, such as an empty text that cannot name files or C symbols.
    if (!IsValidCIdentifier(s.c_str())) {
        PrintGeneratorMessage("%s is not a valid C id.", s.c_str(), CRWStatusWnd::kWarning);
        PrintGeneratorMessage("Using \"%s\" instead.", "Test", CRWStatusWnd::kWarning);
        s = "Test";
    }
    return s;
}

// Reads one unsigned number with optional blanks around it and judges by what is left behind it.
// "12" gives 2, "12." and ".5" give 1, and "0x1F" gives 3, while "-3", "2*x" and a lone "." give
// 0, because signs, operators and suffixes are not part of a number here.
int ClassifyNumberText(const char* text)
{
    if (!text) return 4;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    if (!*p) return 4;
    // Moves p past an exponent, if there is one, and tells whether it did. The integer branch
    // needs that answer, since "1e5" has no point but is still real; the branch for a leading
    // point is real either way.
    auto exponent = [&p]() {
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (IsDigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-') {
                ++p;
                while (IsDigit(static_cast<unsigned char>(*p))) ++p;
            }
            return true;
        }
        return false;
    };
    int result;
    if (*p == '.') {
        ++p;
        if (!IsDigit(static_cast<unsigned char>(*p))) return 0;
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
        exponent();
        result = 1;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // This case stands before the plain digit case, which would take the 0 and stop at the x.
        p += 2;
        while (std::isxdigit(static_cast<unsigned char>(*p))) ++p;
        result = 3;
    } else if (IsDigit(static_cast<unsigned char>(*p))) {
        bool real = false;
        while (IsDigit(static_cast<unsigned char>(*p))) ++p;
        if (*p == '.') {
            real = true;
            ++p;
            while (IsDigit(static_cast<unsigned char>(*p))) ++p;
        }
        if (exponent()) real = true;
        result = real ? 1 : 2;
    } else {
        return 0;
    }
    while (IsBlank(*p)) ++p;
    return *p ? 0 : result;
}

// Copies the expression in whole tokens: quoted texts, numbers, names and single other characters,
// of which just the names can change. With instance "eq1", "meta.gain*2" becomes
// "meta.eq1.gain*2", and a group "in" of four pins turns "in-1" into "4-1". With a null part the
// group names stay, while "meta." and "top." names are still rewritten.
std::string RewriteModuleExpression(const std::string& inst, CZtBaseSymbol* part, const std::string& expr)
{
    std::string out;
    out.reserve(expr.size() + 16);
    std::size_t i = 0;
    while (i < expr.size()) {
        const unsigned char c = static_cast<unsigned char>(expr[i]);
        if (c == '"' || c == '\'') {   // a quoted text is copied as it stands
            std::size_t j = i + 1;
            while (j < expr.size() && expr[j] != static_cast<char>(c)) j += expr[j] == '\\' ? 2 : 1;
            // For an unterminated text or a final backslash j may already be at or past the end,
            // so the clamp keeps the copy inside the string.
            j = std::min(j + 1, expr.size());
            out.append(expr, i, j - i);
            i = j;
        } else if (IsDigit(c) || (c == '.' && i + 1 < expr.size() && IsDigit(static_cast<unsigned char>(expr[i + 1])))) {
            // A number as the lexer reads it: no name starts inside its digits or exponent.
            const char* b = expr.c_str() + i;
            const char* q = b;
            if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
                q += 2;
                while (std::isxdigit(static_cast<unsigned char>(*q))) ++q;
            } else {
                while (IsDigit(static_cast<unsigned char>(*q))) ++q;
                if (*q == '.')
                    for (++q; IsDigit(static_cast<unsigned char>(*q));) ++q;
                if ((*q == 'e' || *q == 'E') &&
                    (IsDigit(static_cast<unsigned char>(q[1])) ||
                     ((q[1] == '+' || q[1] == '-') && IsDigit(static_cast<unsigned char>(q[2]))))) {
                    // Takes the e and the digit or sign behind it in one step. Otherwise "1e5"
                    // would be split and "e5" looked up as a name.
                    q += 2;
                    while (IsDigit(static_cast<unsigned char>(*q))) ++q;
                }
            }
            const std::size_t j = i + static_cast<std::size_t>(q - b);
            out.append(expr, i, j - i);
            i = j;
        } else if (IsNameStart(c)) {
            std::size_t j = i + 1;
            while (j < expr.size() && IsNameChar(static_cast<unsigned char>(expr[j]))) ++j;
            std::string name = expr.substr(i, j - i);
            std::string replaced = name;
            if (name.rfind("meta.", 0) == 0) {
                replaced = "meta." + inst + "." + name.substr(5);
            } else if (name.rfind("top.", 0) == 0) {
                replaced = "top." + inst + "." + name.substr(4);
            } else if (part) {
                bool done = false;
                // Input groups are searched first and the search ends at the first match, so a
                // plain name used on both sides takes the input count. The "outputs." form still
                // reaches the output group.
                for (int pass = 0; pass < 2 && !done; ++pass) {
                    const auto& groups = pass == 0 ? part->m_inputGroups : part->m_outputGroups;
                    const std::string prefix = pass == 0 ? "inputs." : "outputs.";
                    for (const IOgroup& g : groups) {
                        const std::string gname = g.mGetName();
                        if (!gname.empty() && (name == gname || name == prefix + gname)) {
                            replaced = std::to_string(g.m_count);
                            done = true;
                            break;
                        }
                    }
                }
            }
            out += replaced;
            i = j;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

// Characters are packed four to a word, lowest byte first: the word 0x00434241 gives "ABC".
// Reading ends at the first zero byte or at the end of the array, so a text that fills its last
// word needs no terminator. A null module, a missing variable or one of another type gives an
// empty text.
std::string ReadSubsystemText(CZtBaseSymbol* module, const char* variable)
{
    CModuleVariable* v = module ? module->mFindSettableVariable(variable) : nullptr;
    if (!v || v->m_type != intArrayType) return {};
    std::string s;
    for (int word : v->m_intArray) {
        if (word == 0) break;
        const auto u = static_cast<std::uint32_t>(word);
        for (int b = 0; b < 4; ++b) {
            const char ch = static_cast<char>((u >> (8 * b)) & 0xFF);
            if (!ch) return s;
            s += ch;
        }
    }
    return s;
}

// A missing variable, one of another type and a stored zero all give 0, and the caller cannot tell
// them apart.
int ReadSubsystemInt(CZtBaseSymbol* module, const char* variable)
{
    CModuleVariable* v = module ? module->mFindSettableVariable(variable) : nullptr;
    return v && v->m_type == intType ? v->m_intDefault : 0;
}

namespace subsys {

SubsystemRun g_run;

void Line(std::string& out, int level, const std::string& text)
{
    for (int i = 0; i < level; ++i) out += "    ";
    out += text;
    out += '\n';
}

int SlotCount(const RoutingRecord* r)
{
    int n = 0;
    while (n < kRouterPinSlots && r->pins[n] != SLOT_UNASSIGNED) ++n;
    return n;
}

// Pairs each named module record with its symbol, in run order; records that cannot be resolved
// drop out silently. The list is rebuilt from the router's run list on each call, so it is empty
// once WriteSubsystem has cleared the names there.
std::vector<RunModule> RunModules()
{
    std::vector<RunModule> list;
    CZtModel* model = g_generatorContext.model;
    for (RoutingRecord* r = g_runListHead; r; r = r->next) {
        if (r->recordKind != RECORD_MODULE || !r->name) continue;
        CZtBaseSymbol* m = nullptr;
        if (model) {
            if (model->mFindModule(r->name, &m) != S_OK) m = nullptr;
        } else {
            for (CZtBaseSymbol* s : g_generatorContext.modules)
                if (s && s->mGetInstanceName() == r->name) m = s;
        }
        if (m) list.push_back({r, m});
    }
    return list;
}

// SLOT_ZERO is a marker and not an index, so it is answered before the range test. A slot out of
// range, or asked for before BuildBufferCodes has sized the table, gives a default-built code.
BufferCode SlotCode(int slot)
{
    if (slot == SLOT_ZERO) return {CODE_ZERO, 0, false};
    if (slot < 0 || slot >= kMaxPatchPoints || slot >= static_cast<int>(g_run.codes.size())) return {};
    return g_run.codes[static_cast<std::size_t>(slot)];
}

int PinTypeOfSlot(int slot)
{
    if (slot == SLOT_ZERO || slot < 0 || slot >= kMaxPatchPoints) return -1;
    return g_patchPoints[slot].pinType;
}

bool WriteGeneratedFile(const std::string& rootIn, const std::string& sub, const std::string& name,
                        const std::string& text)
{
    // The folder the user chose may be reached through links; the folders the program makes in it
    // and their files are not.
    const std::string root = rootIn.empty() ? std::string(".") : rootIn;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const std::string path = root + "/" + sub + "/" + name;
    GenFile file;
    if (!zt::MakeFoldersBelow(zt::SaveAlone, root, sub) || !file.Open(path, root, zt::SaveAlone)) {
        PrintGeneratorMessage("Error: Couldn't write %s", path.c_str(), CRWStatusWnd::kError);
        return false;
    }
    PrintGeneratorMessage("Writing %s", path.c_str(), CRWStatusWnd::kPlain);
    std::fwrite(text.data(), 1, text.size(), file.f);
    if (!file.Commit()) {
        PrintGeneratorMessage("Error: Couldn't write %s", path.c_str(), CRWStatusWnd::kError);
        return false;
    }
    return true;
}

namespace {

bool IsControlBuffer(const PatchPoint& p) { return p.pinType == PIN_CONTROL; }

// A mono half of a split stereo buffer shares the stereo buffer's memory; it never gets a buffer of
// its own in the new module and is addressed inside its stereo buffer.
const PatchPoint* StereoOfHalf(const PatchPoint& p)
{
    const PatchPoint* a = p.alias1;
    if (p.kind != PP_GENERAL || p.pinType != PIN_MONO || !a || a->kind != PP_GENERAL || a->pinType != PIN_STEREO)
        return nullptr;
    return a;
}

// Gives router patch points their place in the new module. The table holds the layout pins, then
// the static buffers, then the general buffers up to the first empty one or the zero patch point.
// Layout pins read as zero, static buffers become feedback pointers, and general buffers become
// entries of the buffers array or words of one shared control block. CollectSubsystemPins must
// have run, since the numbering starts behind the pins.
void BuildBufferCodes()
{
    SubsystemRun& r = g_run;
    r.codes.assign(kMaxPatchPoints, BufferCode{});
    r.internalBuffers.clear();
    r.feedbackPinTypes.clear();
    r.controlWords = 0;
    const int layoutPins = static_cast<int>(g_routingContext.inputs.size() + g_routingContext.outputs.size());
    for (int i = 0; i < layoutPins && i < kMaxPatchPoints; ++i) r.codes[static_cast<std::size_t>(i)] = {CODE_ZERO, 0, false};
    const int firstGeneral = std::min(layoutPins + g_staticBufferCount, static_cast<int>(kMaxPatchPoints));
    // Numbered from 1 to match the pFeedbackBuffer1, pFeedbackBuffer2 members of the header; the
    // type of number k is kept at index k-1.
    for (int k = 1, i = layoutPins; i < firstGeneral; ++i, ++k) {
        r.codes[static_cast<std::size_t>(i)] = {CODE_FEEDBACK, k, false};
        r.feedbackPinTypes.push_back(g_patchPoints[i].pinType);
    }
    // With two inputs and one output, buffers 0 to 2 are pins and internal buffers start at 3.
    // General buffers of stereo, control and mono type then get index 3, control word 0 and index
    // 4, and the control block follows at 5.
    int next = static_cast<int>(r.inputs.size() + r.outputs.size());
    int end = firstGeneral;
    while (end < kMaxPatchPoints && end != g_zeroPatchPoint && g_patchPoints[end].size != 0) ++end;
    for (int i = firstGeneral; i < end; ++i) {
        const PatchPoint& p = g_patchPoints[i];
        if (IsControlBuffer(p)) {
            r.codes[static_cast<std::size_t>(i)] = {CODE_CONTROL, r.controlWords++, false};
        } else if (!StereoOfHalf(p)) {
            r.codes[static_cast<std::size_t>(i)] = {CODE_INDEX, next++, false};
            r.internalBuffers.push_back(i);
        }
    }
    // A second pass, because a stereo buffer may stand behind its half in the table and its code
    // must exist before it is copied. The half takes the stereo buffer's index, and a nonzero
    // offset marks the upper one.
    for (int i = firstGeneral; i < end; ++i)
        if (const PatchPoint* s = StereoOfHalf(g_patchPoints[i]); s && s->number >= 0 && s->number < end) {
            BufferCode c = r.codes[static_cast<std::size_t>(s->number)];
            c.upperHalf = g_patchPoints[i].offset != 0;
            r.codes[static_cast<std::size_t>(i)] = c;
        }
    if (g_zeroPatchPoint >= 0 && g_zeroPatchPoint < kMaxPatchPoints)
        r.codes[static_cast<std::size_t>(g_zeroPatchPoint)] = {CODE_ZERO, 0, false};

    // The zero buffer is declared when anything reads it, sized for every pin type that does.
    r.zeroMask = static_cast<int>(g_unconnectedPinTypeMask & 0x7F);
    // The mask has one bit for each pin type: readers of mono (0) and control (2) give 1 + 4 = 5.
    // Slots hold inputs first, so s - ins is the output number.
    for (const RunModule& m : RunModules()) {
        const int n = SlotCount(m.record);
        const int ins = m.module->mGetNumberOfInputs();
        for (int s = 0; s < n; ++s) {
            if (SlotCode(m.record->pins[s]).kind != CODE_ZERO) continue;
            int type = PinTypeOfSlot(m.record->pins[s]);
            // A SLOT_ZERO pin has no patch point to ask, so the module's own port gives the type;
            // a missing port counts as mono.
            if (type < 0) {
                CZtBasePort* port = s < ins ? m.module->mGetInputPort(s) : m.module->mGetOutputPort(s - ins);
                type = port ? port->mGetPinType() : PIN_MONO;
            }
            if (type >= 0 && type < 7) r.zeroMask |= 1 << type;
        }
    }
    if (g_zeroPatchPoint >= 0 && g_zeroPatchPoint < kMaxPatchPoints && g_patchPoints[g_zeroPatchPoint].pinType >= 0 &&
        g_patchPoints[g_zeroPatchPoint].pinType < 7)
        r.zeroMask |= 1 << g_patchPoints[g_zeroPatchPoint].pinType;
    r.needsZero = r.zeroMask != 0;
}

// The final position decides a pin's number and its index in the buffers array, so moving a pin
// module on screen can change the interface of the generated module.
void SortPins(std::vector<CZtBaseSymbol*>& pins)
{
    CZtModel* model = g_generatorContext.model;
    std::vector<std::pair<std::pair<int, int>, CZtBaseSymbol*>> keyed;
    for (CZtBaseSymbol* s : pins) {
        int x = 0, y = 0;
        if (!model || model->mGetModuleOnScreenLocation(s->mGetInstanceName(), &x, &y) != S_OK) {
            x = s->GetOrigin().x;
            y = s->GetOrigin().y;
        }
        keyed.push_back({{x, y}, s});
    }
    // The comparison looks at x and y alone; the stable sort keeps the run order for equal
    // positions.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < pins.size(); ++i) pins[i] = keyed[i].second;
}

// An entry is a new[] array of three strdup texts, so the texts go back with free and the array
// with delete[]. A half-built entry may be passed too, because free accepts null.
void FreeExposureEntry(void* entry, void*)
{
    auto* e = static_cast<char**>(entry);
    std::free(e[0]);
    std::free(e[1]);
    std::free(e[2]);
    delete[] e;
}

}  // namespace

// Pins of the new module in screen order: by x, then y, then run order.
void CollectSubsystemPins()
{
    g_run.inputs.clear();
    g_run.outputs.clear();
    for (const RunModule& m : RunModules()) {
        if (IsSubsystemInputClass(m.module->mGetModuleName())) g_run.inputs.push_back(m.module);
        if (IsSubsystemOutputClass(m.module->mGetModuleName())) g_run.outputs.push_back(m.module);
    }
    SortPins(g_run.inputs);
    SortPins(g_run.outputs);
    g_run.spectrum = false;
    for (const auto* list : {&g_run.inputs, &g_run.outputs})
        for (CZtBaseSymbol* s : *list)
            if (SubsystemPinType(s->mGetModuleName().c_str()) >= PIN_REAL) g_run.spectrum = true;
}

void DestroyExposureTable()
{
    if (g_run.exposure) hashDestroy(g_run.exposure, FreeExposureEntry);
    g_run.exposure = nullptr;
}

// False means that there is no table or that the key is already listed, in which case the earlier
// expression stays. The texts are copied into the entry.
bool AddExposure(const std::string& key, const std::string& expression)
{
    if (!g_run.exposure) return false;
    const char* k = key.c_str();
    void* found = nullptr;
    // The key is passed as the address of a char pointer, the same shape as an entry, whose first
    // element is its key.
    if (hashFind(g_run.exposure, &k, &found) == HASH_OK) return false;
    auto** e = new char*[3];
    e[0] = strdup(key.c_str());
    e[1] = strdup("");
    e[2] = strdup(expression.c_str());
    if (!e[0] || !e[1] || !e[2] || hashInsert(g_run.exposure, e) != HASH_OK) FreeExposureEntry(e, nullptr);
    return true;
}

// True means that the key is to be exposed, by an entry of its own or by exposeAll. With exposeAll
// alone the mapping stays empty, so callers must expect true with an empty text.
bool LookUpExposure(const std::string& key, std::string* mapping)
{
    mapping->clear();
    void* found = nullptr;
    const char* k = key.c_str();
    const bool listed = g_run.exposure && hashFind(g_run.exposure, &k, &found) == HASH_OK;
    if (listed && static_cast<char**>(found)[2]) *mapping = static_cast<char**>(found)[2];
    return g_run.exposeAll || listed;
}

}  // namespace subsys

using namespace subsys;

namespace subsys {
void CollectSubsystemPins();
void DestroyExposureTable();
}  // namespace subsys

int WriteSubsystem(const char* outputFolder, const char* systemName, const char* layoutName)
{
    SubsystemRun& r = g_run;
    r = SubsystemRun{};
    hashCreate(32, hashString, hashStringEqual, &r.exposure, nullptr);
    r.folder = outputFolder ? outputFolder : "";
    // Paths are joined with "/" further on, so "out\gen\" becomes "out/gen". The size test in the
    // trimming loop keeps a lone "/" as the root.
    std::replace(r.folder.begin(), r.folder.end(), '\\', '/');
    while (r.folder.size() > 1 && r.folder.back() == '/') r.folder.pop_back();
    r.systemName = systemName ? systemName : "";
    r.layoutName = layoutName ? layoutName : "";
    r.name = MakeSubsystemName(r.systemName.c_str());

    // The info module's name decides the file names, so it is read before any file is opened.
    for (const RunModule& m : RunModules())
        if (m.module->mGetModuleName() == "SubBasicInfo") {
            const std::string n = ReadSubsystemText(m.module, "name");
            if (!n.empty()) r.name = MakeSubsystemName(n.c_str());
            break;
        }
    // Pins come first, since the buffer codes count on them, and the scratch merge must be done
    // before the source is written, which reads the slices of each part.
    CollectSubsystemPins();
    BuildBufferCodes();
    MergeModuleScratchBuffers();

    std::string definition, source, header;
    WriteSubsystemDefinition(&definition);
    WriteSubsystemSource(&source);
    WriteSubsystemHeader(&header);
    bool ok = WriteGeneratedFile(r.folder, "XML", "QMX_" + r.name + ".xml", definition);
    // The call stands before ok in the test, so each file is tried and reports its own error even
    // when an earlier one failed.
    ok = WriteGeneratedFile(r.folder, "Source", "QMX_" + r.name + ".c", source) && ok;
    ok = WriteGeneratedFile(r.folder, "Include", "QMX_" + r.name + ".h", header) && ok;

    for (RoutingRecord* rec = g_runListHead; rec; rec = rec->next)
        if (rec->recordKind == RECORD_MODULE) rec->name = nullptr;
    // Must come before the reset of r, which would drop the table's pointer without freeing the
    // table.
    DestroyExposureTable();
    if (ok) PrintGeneratorMessage("Subsystem %s created.", r.name.c_str(), CRWStatusWnd::kPlain);
    const int result = ok ? 0 : CG_E_FILE;
    r = SubsystemRun{};
    return result;
}

void ZtInstallSubsystemWriter() { g_pfnWriteSubsystem = &WriteSubsystem; }
