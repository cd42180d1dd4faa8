// Presets in memory, their text form and files.
#include "ztapp/model/presets/presetmgr.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>

#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/strutil.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/presets/presetname.h"

int ParsePresetText(CPresetMgr* preset, const std::string& text, const std::string& fileName);

namespace fs = std::filesystem;

namespace {

// The whole name, mixed. Instance names differ mostly in their last digits ("Mix1" ... "Mix10000"),
// which the table's own text hash (a sum of the first characters) folds into a few adjacent values:
// one run as long as the preset, walked by every lookup. The table's order shows nowhere (the entries
// are kept in file order beside it), so any hash does.
int HashPresetModule(const void* keyOrEntry, int mask, void*)
{
    const std::string& name = static_cast<const CPresetModule*>(keyOrEntry)->m_name;
    return static_cast<int>(std::hash<std::string>{}(name) & static_cast<std::size_t>(mask));
}

int ComparePresetModules(const void* key, const void* entry, void*)
{
    return static_cast<const CPresetModule*>(key)->m_name == static_cast<const CPresetModule*>(entry)->m_name;
}

// A real as the reader takes it back: the "%.10g" form the files have always had when it reads back as
// this very double; otherwise a whole number below 2^53 (every integer up to there is a double of its
// own) as its digits, and any other number in the shortest "%.<n>g" form that reads back exactly. Written
// in the C locale's form whatever the process locale. An infinity is written as a number too large for
// a double, which the reader refuses with its line.
std::string FormatPresetReal(double v)
{
    if (std::isinf(v)) return v < 0 ? "-1e999" : "1e999";
    if (std::isnan(v)) return "0";
    char buffer[64];
    auto general = [&](int digits) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits);
        return std::string(buffer, r.ptr);
    };
    auto exact = [&](const std::string& text) { return mxeParseReal(text.c_str()) == v; };
    std::string text = general(10);
    if (exact(text)) return text;
    if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v)) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 0);
        return std::string(buffer, r.ptr);
    }
    for (int digits = 1; digits < 17; ++digits)
        if (exact(text = general(digits))) return text;
    return general(17);
}

// An array element, with ".0" added when the text would otherwise read back as an integer.
std::string WritePresetFloat(double v)
{
    std::string s = FormatPresetReal(v);
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

int Rank(int result)
{
    switch (result) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case -1: return 3;
    case -2: return 4;
    default: return 5;
    }
}

}  // namespace

int MoreSeverePresetResult(int a, int b) { return Rank(b) > Rank(a) ? b : a; }

bool IsPlainPresetName(const std::string& name)
{
    return name.size() <= kMaxPresetNameLength && zt::IsPlainFileName(name, 4);
}

std::string PresetNameRefusal(const std::string& name)
{
    if (!IsValidCIdentifier(name.c_str())) return "Please enter a C compliant name for the Preset";
    if (name.size() > kMaxPresetNameLength)
        return "A preset name can have at most " + std::to_string(kMaxPresetNameLength) +
               " characters: its file name would be too long";
    return std::string();
}

// ---- CPresetValue -------------------------------------------------------------------------------

void CPresetValue::mClear()
{
    m_type = kUnset;
    m_ints.clear();
    m_floats.clear();
    m_count = 0;
    m_hasBounds = false;
}

void CPresetValue::mSetInt(int value, int min, int max)
{
    mClear();
    m_type = kInt;
    m_int = value;
    m_intMin = min;
    m_intMax = max;
}

void CPresetValue::mSetFloat(double value, double min, double max)
{
    mClear();
    m_type = kFloat;
    m_float = value;
    m_floatMin = min;
    m_floatMax = max;
}

void CPresetValue::mSetIntArray(const int* values, int count, int min, int max)
{
    mClear();
    m_type = kIntArray;
    if (count > 0) m_ints.assign(values, values + count);
    m_count = static_cast<int>(m_ints.size());
    m_intMin = min;
    m_intMax = max;
}

void CPresetValue::mSetFloatArray(const double* values, int count, double min, double max)
{
    mClear();
    m_type = kFloatArray;
    if (count > 0) m_floats.assign(values, values + count);
    m_count = static_cast<int>(m_floats.size());
    m_floatMin = min;
    m_floatMax = max;
}

void CPresetValue::mAppendInt(int value)
{
    if (m_type != kIntArray) mClear();
    m_type = kIntArray;
    m_ints.push_back(value);
    ++m_count;
}

void CPresetValue::mAppendFloat(double value)
{
    if (m_type != kFloatArray) mClear();
    m_type = kFloatArray;
    m_floats.push_back(value);
    ++m_count;
}

void CPresetValue::mWrite(std::string& out) const
{
    out += m_name;
    out += " = ";
    switch (m_type) {
    case kInt:
        out += zt::StrPrintf("%d;\n", m_int);
        return;
    case kFloat:
        out += FormatPresetReal(m_float) + ";\n";
        return;
    case kIntArray:
    case kFloatArray:
        out += "{";
        for (int i = 0; i < m_count; ++i) {
            if (i) out += ",";
            out += m_type == kIntArray ? zt::StrPrintf("%d", m_ints[static_cast<size_t>(i)])
                                       : WritePresetFloat(m_floats[static_cast<size_t>(i)]);
        }
        out += "};\n";
        return;
    default:
        // A value without a kind (an empty list, or a captured item of no settable kind) is written
        // as the empty list, which reads back the same.
        out += "{};\n";
    }
}

// ---- CPresetModule ------------------------------------------------------------------------------

void CPresetModule::mWrite(std::string& out) const
{
    if (m_status != kPresetNoStatus) {
        out += m_name;
        out += ".status = ";
        switch (m_status) {
        case kPresetActive: out += "ACTIVE;\n"; break;
        case kPresetMuted: out += "MUTED;\n"; break;
        case kPresetBypassed: out += "BYPASSED;\n"; break;
        default: out += "INACTIVE;\n";
        }
    }
    for (const CPresetValue& v : m_values) {
        out += m_name;
        out += ".";
        v.mWrite(out);
    }
    out += "\n";
}

// ---- CPresetMgr ---------------------------------------------------------------------------------

CPresetMgr::CPresetMgr(const std::string& name, IPresetLayout* model) : m_model(model), m_name(name)
{
    if (hashCreate(10, HashPresetModule, ComparePresetModules, &m_moduleTable, nullptr) != HASH_OK)
        throw std::bad_alloc();
}

CPresetMgr::~CPresetMgr()
{
    // Every entry of the table is in m_modules: freed in that order, the order they were made in,
    // rather than in the table's scattered slot order.
    for (CPresetModule* m : m_modules) delete m;
    m_modules.clear();
    hashDestroy(m_moduleTable, nullptr);
}

void CPresetMgr::mReserveModules(int count)
{
    if (count <= 0) return;
    m_modules.reserve(m_modules.size() + static_cast<std::size_t>(count));
    // An empty table is made again at the size; a filled one grows as it would.
    HashTable* sized = nullptr;
    if (m_moduleTable->count == 0 &&
        hashCreate(count, HashPresetModule, ComparePresetModules, &sized, nullptr) == HASH_OK) {
        hashDestroy(m_moduleTable, nullptr);
        m_moduleTable = sized;
    }
}

CPresetModule* CPresetMgr::mFindModule(const std::string& name) const
{
    CPresetModule probe(name, -1);
    void* found = nullptr;
    return hashFind(m_moduleTable, &probe, &found) == HASH_OK ? static_cast<CPresetModule*>(found) : nullptr;
}

CPresetModule* CPresetMgr::_mFindOrAddModule(const std::string& name, bool* added, int line)
{
    if (added) *added = false;
    if (CPresetModule* m = mFindModule(name)) return m;
    auto entry = std::make_unique<CPresetModule>(name, line);
    // Listed first: the destructor frees what the list holds, so the table never holds one it misses.
    m_modules.push_back(entry.get());
    if (hashInsert(m_moduleTable, entry.get()) != HASH_OK) {
        m_modules.pop_back();
        throw std::bad_alloc();
    }
    if (added) *added = true;
    return entry.release();
}

void CPresetMgr::mRenameModule(const std::string& oldName, const std::string& newName)
{
    CPresetModule* m = mFindModule(oldName);
    if (!m || oldName == newName) return;
    // A preset never holds two entries of one name: one already under the new name gives way.
    if (mFindModule(newName)) mRemoveModule(newName);
    hashRemove(m_moduleTable, m);
    m->mSetName(newName);
    hashInsert(m_moduleTable, m);
}

void CPresetMgr::mRemoveModule(const std::string& name)
{
    CPresetModule* m = mFindModule(name);
    if (!m) return;
    hashRemove(m_moduleTable, m);
    std::erase(m_modules, m);
    delete m;
}

const char* CPresetMgr::mGetModuleName(int i) const
{
    if (i < 0 || i >= mGetModuleCount()) return nullptr;
    return m_modules[static_cast<size_t>(i)]->mGetName().c_str();
}

IPresetInstance* CPresetMgr::mGetModuleSymbol(int i) const
{
    const char* name = mGetModuleName(i);
    return name && m_model ? m_model->mFindPresetInstance(name) : nullptr;
}

std::string CPresetMgr::mFormat() const
{
    std::string out;
    out += "COMPILE = ";
    out += m_compile ? "1;\n\n" : "0;\n\n";
    out += "DEFAULT = ";
    out += m_default ? "1;\n\n" : "0;\n\n";
    out += zt::StrPrintf("ASSUMED_SAMPLING_RATE = %d;\n\n", m_assumedSamplingRate);
    for (const CPresetModule* m : m_modules) m->mWrite(out);
    return out;
}

int CPresetMgr::mSave(const std::string& folder, const std::string& root, zt::SaveGroup* group) const
{
    if (!IsPlainPresetName(m_name)) return -2;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += m_name + ".txt";

    std::string text;
    for (char c : mFormat()) {
        if (c == '\n') text += '\r';
        text += c;
    }
    // By the program's save rules: the old file stays whole until the new one is complete.
    return zt::SaveFile(group, path, text, nullptr, nullptr, zt::LinkRule::withinFolder, root) ? 0 : -2;
}

int CPresetMgr::mCheckEntries()
{
    int result = 0;
    for (CPresetModule* m : m_modules)
        result = MoreSeverePresetResult(result, m->mApply(m_model, this, true, false, false));
    return result;
}

int CPresetMgr::mLoadText(const std::string& text, const std::string& fileName)
{
    int result;
    m_fileName = fileName.empty() ? m_name + ".txt" : fileName;
    try {
        result = ParsePresetText(this, text, m_fileName);
    } catch (std::bad_alloc&) {
        return -3;
    }
    // The check against the layout may add warnings or errors; it never hides a parse error.
    if (m_model) result = MoreSeverePresetResult(result, mCheckEntries());
    return result;
}

int CPresetMgr::mLoad(const std::string& path, std::string* unreadable)
{
    // Only a regular file is read (a FIFO or device is a file error, never a hang).
    constexpr std::size_t kMaxPresetFileBytes = std::size_t(1) << 30;
    std::string text, error;
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxPresetFileBytes, text, &fault, &error)) {
        const int err = errno;
        if (unreadable && (fault == zt::ReadFault::cannotOpen || fault == zt::ReadFault::cannotRead) && err != ENOENT)
            *unreadable = error;
        return -2;
    }
    std::string layout = m_model ? m_model->mGetLayoutName() : std::string();
    mxeMessage(("Loading preset file " + layout + "/" + m_name + ".txt").c_str(), 1, 0);
    int result = mLoadText(text, path);
    if (result) mReportLoadResult(result);
    return result;
}

void CPresetMgr::mReportLoadResult(int result)
{
    const char* text = nullptr;
    switch (result) {
    case 1: text = "Preset error: Warnings were detected. See log window for details."; break;
    case -1: text = "Preset error: Errors were detected. See log window for details."; break;
    case -2: text = "Preset error: File error."; break;
    case -3: text = "Preset error: No more memory."; break;
    default: return;
    }
    AppMessageBox(text, MB_OK);
}
