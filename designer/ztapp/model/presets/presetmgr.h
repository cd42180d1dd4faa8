// Presets: named sets of module statuses and variable values for some module instances of the
// layout, one text file ("<name>.txt") each. CPresetMgr is one preset, CPresetModule one instance in
// it, CPresetValue one assignment. This file also has the text format's reader and writer, and the
// application of a preset to the layout, which goes through the two small interfaces below so that
// presets do not depend on the layout classes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/definitions/expr/hashtable.h"


class CModuleVariable;

// Set while a preset is re-applied silently: LogPresetMessage then drops its lines.
extern bool g_bQuietPresetMessages;
// All preset apply/check lines go through here (kind 0 plain, 1 warning, 2 error).
void LogPresetMessage(const std::string& text, bool endOfLine, int kind);

// Module status codes as presets write them.
// kPresetNoStatus: the entry has no status statement and leaves the module's status as it is.
enum { kPresetNoStatus = -1, kPresetInactive = 0, kPresetActive = 1, kPresetMuted = 2, kPresetBypassed = 3 };

// One module instance as a preset sees it. The module instance class stands behind it: status as
// mGetModuleStatus / mSetModuleStatus (status, updateUI, false); mSetApplyingPreset as the loaded custom
// inspector's SetApplyingPreset (1 or 0); variables as its settable variables; the setters store the
// value and notify the custom inspector.
class IPresetInstance {
public:
    virtual ~IPresetInstance() = default;
    virtual std::string mGetInstanceName() const = 0;
    virtual int mGetModuleStatus() const = 0;
    virtual void mSetModuleStatus(int status, bool updateUI) = 0;
    // Tells a loaded custom inspector that a preset is being applied; nothing without one.
    virtual void mSetApplyingPreset(bool applying) = 0;
    // A variable that can be set, found also with the other scope or no scope; null when none.
    virtual CModuleVariable* mFindSettableVariable(const std::string& name) = 0;
    // Every settable variable in order, listed in one walk (a module may have tens of thousands).
    virtual std::vector<CModuleVariable*> mGetSettableVariables() = 0;
    // Store the value, tell the custom inspector and write it to the DSP; false when that failed.
    virtual bool mSetIntValue(CModuleVariable* var, int value) = 0;
    virtual bool mSetFloatValue(CModuleVariable* var, double value) = 0;
    virtual bool mSetIntArrayElement(CModuleVariable* var, int value, int index) = 0;
    virtual bool mSetFloatArrayElement(CModuleVariable* var, double value, int index) = 0;
};

// The layout as a preset sees it.
class IPresetLayout {
public:
    virtual ~IPresetLayout() = default;
    virtual std::string mGetLayoutName() const = 0;
    // Instance by name (case-sensitive); null when none.
    virtual IPresetInstance* mFindPresetInstance(const std::string& name) = 0;
    // The layout's assumed sampling rate (48000 when unset).
    virtual int mGetSamplingRateProperty() const = 0;
    // The platform's sample rates.
    virtual std::vector<int> mGetSampleRates() const = 0;
    // True when the frame is in design mode.
    virtual bool mIsDesignMode() const = 0;
    // Selects the rate in the toolbar.
    virtual void mSelectSampleRate(int hz) = 0;
    // Sets the layout's rate and tells every instance.
    virtual void mApplyAssumedSamplingRate(int hz) = 0;
};

class CPresetMgr;

class CPresetValue {
public:
    enum { kUnset = -1, kInt = 0, kFloat = 1, kIntArray = 2, kFloatArray = 3 };

    CPresetValue(const std::string& name, int line) : m_name(name), m_line(line) {}
    // Moved only: a module holds its values by value, side by side.
    CPresetValue(CPresetValue&&) noexcept = default;
    CPresetValue& operator=(CPresetValue&&) noexcept = default;
    CPresetValue(const CPresetValue&) = delete;
    CPresetValue& operator=(const CPresetValue&) = delete;

    void mClear();
    void mSetInt(int value, int min, int max);
    void mSetFloat(double value, double min, double max);
    void mSetIntArray(const int* values, int count, int min, int max);
    void mSetFloatArray(const double* values, int count, double min, double max);
    void mAppendInt(int value);
    void mAppendFloat(double value);
    // Appends the value line ("name = value;") to out, LF line ends.
    void mWrite(std::string& out) const;

    // Checks (apply false) or applies the value to the instance; 0, 1 warnings, -1 error.
    int mApply(IPresetInstance* instance, CPresetMgr* preset, bool updateUI, bool apply, bool previousSettings);

    int m_type = kUnset;
    std::string m_name;
    // The value: scalars in m_int / m_float, arrays in m_ints / m_floats with m_count elements.
    int m_int = 0;
    double m_float = 0;
    std::vector<int> m_ints;
    std::vector<double> m_floats;
    int m_intMin = 0, m_intMax = 0;
    double m_floatMin = 0, m_floatMax = 0;
    int m_count = 0;
    int m_line = -1;
    // The bounds above were captured from a variable. A value read from a preset file has none: its
    // bounds are zero and are never put back into a variable.
    bool m_hasBounds = false;
};

class CPresetModule {
public:
    // A module entry named in no status statement leaves the module's status as it is (a preset
    // that only changes a gain must not un-bypass the module).
    CPresetModule(const std::string& name, int line) : m_line(line), m_name(name) {}
    CPresetModule(const CPresetModule&) = delete;
    CPresetModule& operator=(const CPresetModule&) = delete;

    const std::string& mGetName() const { return m_name; }
    void mSetName(const std::string& name) { m_name = name; }
    void mSetStatus(int status) { m_status = status; }
    int mGetStatus() const { return m_status; }
    // The value as the module now holds it; valid until the next value is added.
    CPresetValue& mAddValue(CPresetValue value) { return m_values.emplace_back(std::move(value)); }
    void mDeleteValues() { m_values.clear(); }
    void mWrite(std::string& out) const;

    int mApply(IPresetLayout* model, CPresetMgr* preset, bool updateUI, bool apply, bool previousSettings);
    // 0 when captured, -1 when the instance is not in the layout (the entry is then left empty).
    int mCapture(IPresetLayout* model, bool allVariables);
    // The same from an instance already found.
    void mCapture(IPresetInstance* instance, bool allVariables);

    int m_line;
    int m_status = kPresetNoStatus;
    std::string m_name;
    // By value in one block, not one heap object each: a preset over a whole layout holds tens of
    // thousands, and capturing, writing and deleting it walk them in order.
    std::vector<CPresetValue> m_values;
};

class CPresetMgr {
public:
    CPresetMgr(const std::string& name, IPresetLayout* model);
    ~CPresetMgr();
    CPresetMgr(const CPresetMgr&) = delete;
    CPresetMgr& operator=(const CPresetMgr&) = delete;

    const std::string& mGetName() const { return m_name; }
    void mSetName(const std::string& name) { m_name = name; }
    // The file the preset was read from, as messages name it; empty for one made in the program.
    const std::string& mGetFileName() const { return m_fileName; }
    bool mGetCompile() const { return m_compile; }
    void mSetCompile(bool on) { m_compile = on; }
    bool mIsDefault() const { return m_default; }
    void mSetDefault(bool on) { m_default = on; }
    int mGetAssumedSamplingRate() const { return m_assumedSamplingRate; }
    void mSetAssumedSamplingRate(int hz) { m_assumedSamplingRate = hz; }
    IPresetLayout* mGetModel() const { return m_model; }

    CPresetModule* _mFindOrAddModule(const std::string& name, bool* added, int line);
    CPresetModule* mAddModule(const std::string& name) { return _mFindOrAddModule(name, nullptr, -1); }
    // Room for count entries, made before they are added: the table is not rebuilt as it fills.
    void mReserveModules(int count);
    CPresetModule* mFindModule(const std::string& name) const;
    void mRenameModule(const std::string& oldName, const std::string& newName);
    void mRemoveModule(const std::string& name);
    int mGetModuleCount() const { return static_cast<int>(m_modules.size()); }
    const char* mGetModuleName(int i) const;
    CPresetModule* mGetModule(int i) const { return m_modules[static_cast<size_t>(i)]; }
    IPresetInstance* mGetModuleSymbol(int i) const;

    // The whole file text as mSave writes it (LF line ends; the file gets CR LF).
    std::string mFormat() const;
    // Writes "<folder>/<name>.txt" (replacing an older one only once the new one is complete):
    // 0, or -2 when the name is no plain file name or the file cannot be written. The folder is reached
    // from root (empty: the folder itself) without following a link below it. As a file of group (a
    // system's save), or saved alone (zt::SaveAlone).
    int mSave(const std::string& folder, const std::string& root, zt::SaveGroup* group) const;
    // 0 clean, 1 warnings, -1 errors, -2 file error or parse aborted, -3 no memory. A file that is there
    // but that the disk did not let be read (any answer but "no such file" to its open or a read) is -2
    // with *unreadable (when given) saying why.
    int mLoad(const std::string& path, std::string* unreadable = nullptr);
    // The same from a text in memory (no "Loading" line, no box).
    int mLoadText(const std::string& text, const std::string& fileName = std::string());
    static void mReportLoadResult(int result);

    int mApply(bool updateUI, bool previousSettings);
    int mApplyTwice();
    // Applies a DEFAULT preset after a symbol lookup: its values (as previous settings), never the
    // bounds it was captured with, which would undo every range set since.
    int mApplyAsDefault();
    bool mAppliesBounds() const { return !m_applyingDefault; }
    int mCapture(bool allVariables);
    bool mCheckDefaultConflicts(const CPresetMgr& other) const;

    IPresetLayout* m_model;
    bool m_applyingDefault = false;
    bool m_compile = false;
    std::string m_name;
    int m_assumedSamplingRate = 0;
    std::vector<CPresetModule*> m_modules;   // file or creation order; owned through the table
    HashTable* m_moduleTable = nullptr;
    bool m_default = false;

private:
    int mCheckEntries();
    std::string m_fileName;
};

// Severity order of load and apply results: 0 < 1 < -1 < -2 < -3. The more severe of two.
int MoreSeverePresetResult(int a, int b);

// True for a preset name that can be a file name of its own ("<name>.txt" in the preset folder).
bool IsPlainPresetName(const std::string& name);

// ---- The presets of a layout and their folder ------------------------------------------------------

// The preset files of a folder: regular files directly in it (no links) whose name ends ".txt" in
// any case, sorted.
std::vector<std::string> ListPresetFiles(const std::string& folder);
// The preset name of a file path: the file name without its folder and without the text from its
// last ".".
std::string PresetNameOfFile(const std::string& path);
// Loads every preset file of folder into a new preset for model, appended to presets in file order
// (a file whose name is taken, ignoring case, by a preset loaded before is skipped). False when the
// folder holds no preset file.
bool LoadPresetFolder(const std::string& folder, IPresetLayout* model, std::vector<CPresetMgr*>& presets);
// Index of the preset of that name, ignoring case; -1 when none.
int FindPresetIndex(const std::vector<CPresetMgr*>& presets, const std::string& name);
// Appends preset after deleting every preset of the same name (ignoring case); false (and nothing
// changed, the preset not taken) when its name is no plain file name.
bool AddOrReplacePreset(std::vector<CPresetMgr*>& presets, CPresetMgr* preset);
