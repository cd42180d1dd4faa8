// One save of a system as a whole: the system file, the layout, its presets and the inspector presets
// are prepared on the disk first and replaced together, the system file last (platform/services/
// fileio.h, SaveGroup). Opened where a save starts; its group is handed to everything the save writes.
#pragma once

#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/model/system/systemmgr.h"

class CZtModel;

// Also what the system manager opens when it saves on the way to another system (ISystemSave): every
// road that saves, whoever starts it, restores the system the same way when the save fails.
class CSystemSave : public ISystemSave {
public:
    explicit CSystemSave(CZtModel* model);
    // A save left without a successful commit replaced nothing: the system is restored as in mCommit,
    // with the same error line when a file or step of the save failed.
    ~CSystemSave() override;
    CSystemSave(const CSystemSave&) = delete;
    CSystemSave& operator=(const CSystemSave&) = delete;

    zt::SaveGroup& mGroup() override { return m_group; }
    // Replaces every prepared file. False when a file of the save failed: nothing was replaced and the
    // system is left named and placed as before, still modified, with an error line in the output
    // window.
    bool mCommit() override;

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
