// Inspector presets without a window: named arrangements of the inspector panels of a layout (which
// panels are open and where), the three most recently used names, the preset applied or created last,
// and the inspector preset file "<system folder>/<system name>.ips" beside the system.
//
// The file has lines ended by CR LF: the three recent names (an empty line for a missing one), then
// one line per preset, the name and the arrangement joined by "," with '"' quoting fields that hold a
// comma, a quote or a CR. The main frame owns one CInspectorPresets and carries the View-menu commands
// on it; the arrangement itself is the layout model's opaque text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ztapp/definitions/util/argcargv.h"

class CZtModel;

// Where arrangements come from and go to (the active layout model).
class IInspectorArrangement {
public:
    virtual ~IInspectorArrangement() = default;
    virtual std::string mGetInspectorLayout() = 0;
    virtual void mApplyInspectorLayout(const std::string& arrangement) = 0;
    virtual void mShowInspectors(bool show) = 0;
};

// The arrangement of a layout model (null: nothing happens).
class CModelArrangement : public IInspectorArrangement {
public:
    explicit CModelArrangement(CZtModel* model) : m_model(model) {}
    std::string mGetInspectorLayout() override;
    void mApplyInspectorLayout(const std::string& arrangement) override;
    void mShowInspectors(bool show) override;

private:
    CZtModel* m_model;
};

class CInspectorPresets {
public:
    static constexpr int kRecentCount = 3;
    static constexpr const char* kExtension = ".ips";
    static constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
    static constexpr std::size_t kMaxReportedLines = 20;   // then one line with the count of the rest

    DualArgv m_inspectorPresets;        // name, arrangement
    ArgcArgv m_recentInspectorPresets;  // at most three names, most recent first
    std::string m_currentInspectorPreset;
    unsigned char m_bInspectorsShown = 0;

    // Applies the preset of that name (exact case) to the arrangement; false when there is none.
    bool mApplyInspectorPreset(const std::string& name, IInspectorArrangement& target);
    // A preset named name from the current arrangement, appended and made current and most recent.
    void mAddPreset(const std::string& name, IInspectorArrangement& source);
    // Save Inspector Preset: the current preset takes the current arrangement (moved to the end); false
    // when there is no current preset of that name.
    bool mSaveCurrentPreset(IInspectorArrangement& source);
    // Show/Hide Inspectors.
    void mToggleInspectors(IInspectorArrangement& target);
    // Empties the recent list and the presets; the current name stays.
    void mClearInspectorPresets();
    // Removes preset i (the recent list keeps its name).
    void mRemovePreset(int i);

    // The recent name i ("" when there is none).
    std::string mGetRecentName(int i) const;
    int mGetPresetCount() const { return m_inspectorPresets.argc(); }

    // "" when name may be a new preset's name, else the message to show.
    std::string mCheckNewName(const std::string& name) const;

    // The file beside a system; "" when the system has no folder or no name.
    static std::string mFilePath(const std::string& systemFolder, const std::string& systemName);
    // The file's lines as they are written.
    std::vector<std::string> mFileLines() const;
    // Writes the file through a temporary file that replaces the old one when complete, as a file of
    // group (a system's save) or saved alone (zt::SaveAlone); false (and the old file kept) when the
    // system has no folder or the write failed.
    bool mSaveInspectorPresets(const std::string& systemFolder, const std::string& systemName,
                               zt::SaveGroup* group) const;
    // Reads the file of a system opened (the lists must be empty): nothing when it is missing or has
    // three lines or fewer; a preset line that is not exactly a name and an arrangement is skipped, the
    // first kMaxReportedLines of them reported in the output window and the rest counted. A file that
    // is not a regular file is reported and not read. The presets end sorted by name (byte order).
    // Answers the number of presets read, or -1 (nothing read, *unreadable saying why) when the file is there but could not be
    // read whole: the disk did not let it be (any answer but "no such file" to its open or a read), or it
    // is larger than kMaxFileBytes.
    int mLoadInspectorPresets(const std::string& path, std::string* unreadable = nullptr);

private:
    void _mMakeRecent(const std::string& name);
};
