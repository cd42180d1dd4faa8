// The pages of settings that hold for every system: module validation and the start-up choice
// ("General" of Preferences), the tuning symbol file and the default presets on entering tuning mode
// ("Tuning Symbols", stored at each click that changes one), and the global module folders (Global
// Module Paths).
#pragma once

#include <string>
#include <vector>

#include "ztapp/shell/dialogs/propsheet.h"

class QCheckBox;
class QPushButton;
class QRadioButton;
class CDerivedDirList;

class CPropPageGlobal : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageGlobal();
    bool mCheck() { return true; }
    int mWrite();
    bool OnSetActive() override;

    QCheckBox* m_validate;
    QRadioButton* m_startup[3];
    int m_startupMode = 0;
    int m_validateFlag = 0;

protected:
    bool OnInitDialog() override;
};

class CPropPageTuning : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageTuning();
    bool OnSetActive() override;

    QRadioButton* m_tuningFile[3];
    QCheckBox* m_applyDefaults;

private:
    int m_shownTuningFile = -1;   // the choice the radios show; -1: none
};

class CPropPageGlobalModulePath : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageGlobalModulePath();
    bool mCheck();
    int mUpdateProjMgr();
    bool OnSetActive() override;
    bool OnKillActive() override;

    CDerivedDirList* mGetDirList() const { return m_dirList; }
    std::vector<std::string> m_initialFolders;

protected:
    bool OnInitDialog() override;

private:
    CDerivedDirList* m_dirList;
    QPushButton* m_packs;
};
