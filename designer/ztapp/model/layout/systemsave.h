// One save of a system as a whole: the system file, the layout, its presets and the inspector presets
// are prepared on the disk first and replaced together, the system file last (platform/services/
// fileio.h, SaveGroup). ZtSaveWholeSystem puts every save of a system together; CSystemSave is the
// group it runs in.
#pragma once

#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "platform/services/wintypes.h"

class CZtModel;

// Saves the open system as one: the system file (to path, a Save As, when given; else to its own
// file), the output folders of a Save As, the layout of model with its presets, and the files the frame
// keeps beside them (its inspector presets, IFrameServices::mSaveInspectorPresets). Every save of a
// system goes this one road, whoever starts it: the File menu's Save and Save As, a script's
// SaveSystem, the save on close and exit. A path naming the system's own file is a Save.
// S_OK once every file is in place. Otherwise nothing was replaced, the system is left named, placed
// and changed as before and the output window (or a box) says why: E_FAIL, or the system file's own
// result. The caller asks for the path of a system never saved: without one this fails.
HRESULT ZtSaveWholeSystem(CZtModel* model, const std::string& path);

// The save a system's files join: opened where a save starts, its group handed to everything the save
// writes, committed once every file is prepared. A save that fails, whoever starts it, restores the
// system the same way.
class CSystemSave {
public:
    explicit CSystemSave(CZtModel* model);
    // A save left without a successful commit replaced nothing: the system is restored as in mCommit,
    // with the same error line when a file or step of the save failed.
    ~CSystemSave();
    CSystemSave(const CSystemSave&) = delete;
    CSystemSave& operator=(const CSystemSave&) = delete;

    zt::SaveGroup& mGroup() { return m_group; }
    // Replaces every prepared file. False when a file of the save failed: nothing was replaced and the
    // system is left named and placed as before, still modified, with an error line in the output
    // window.
    bool mCommit();

private:
    void mRestore();
    // The error line of a save whose group failed.
    void mReport();
    void mAddSavedAsToRecent();

    zt::SaveGroup m_group;
    bool m_committed = false;
    CZtModel* m_model;
    std::string m_name, m_folder, m_layoutName;
    std::vector<std::string> m_moduleFolders;
    std::string m_modelName, m_modelFolder;
    bool m_systemModified = false, m_layoutModified = false;
};
