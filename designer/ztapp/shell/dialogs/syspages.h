// The pages of the System Properties sheet: the system's module folders, compiler options, FFT size and
// ticks per hop ("Paths"), and the tuning interface's initialisation string and buffer size ("Tuning");
// and the two wizard pages of a new system: its name, folder and layout name, and its platform file.
// Each page reads when it is first shown, checks at Finish and writes back only what changed.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "ztapp/shell/dialogs/propsheet.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class CDerivedDirList;

class CPropPageSysGeneral : public CPropertyPageBase {
    Q_OBJECT
public:
    static constexpr int kFftSizes[12] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
    // The edit holds up to nine digits.
    static constexpr int kMaxTicksPerHop = 999999999;
    CPropPageSysGeneral();

    bool mCheck();
    int mUpdateProjMgr();
    bool OnSetActive() override;
    bool OnKillActive() override;

    CDerivedDirList* mGetDirList() const { return m_dirList; }
    QLineEdit* mGetOptions() const { return m_options; }
    QComboBox* mGetFftSize() const { return m_fftSize; }
    QLineEdit* mGetTicksPerHop() const { return m_ticksPerHop; }

    std::vector<std::string> m_initialFolders;
    std::string m_initialOptions;
    int m_initialFftSize = 0, m_initialFftIndex = -1;
    int m_initialTicksPerHop = 0;

protected:
    bool OnInitDialog() override;

private:
    bool _mCheckTicksPerHop();

    CDerivedDirList* m_dirList;
    QPushButton* m_packs;
    QLineEdit* m_options;
    QComboBox* m_fftSize;
    QLineEdit* m_ticksPerHop;
};

class CPropPageSysComm : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageSysComm();

    bool mCheck();
    int mWrite();
    bool OnSetActive() override;
    bool OnKillActive() override;
    void mSetCancel() { m_cancel = true; }

    QLineEdit* mGetInitString() const { return m_initString; }
    QLineEdit* mGetBufferSize() const { return m_bufferSize; }
    QLabel* mGetMaxMessage() const { return m_maxMessage; }

    std::string m_tuningDLL;
    std::string m_initStringValue;
    std::string m_initialInitString;   // as read when the page was first shown
    int m_bufferSizeValue = 32;

protected:
    bool OnInitDialog() override;

private:
    // Reads the controls into the fields; false (with the integer message shown) when the buffer size
    // is not a whole number.
    bool _mReadControls();

    QLabel* m_dllName;
    QLineEdit* m_initString;
    QLineEdit* m_bufferSize;
    QLabel* m_maxMessage;
    bool m_cancel = false;
};

class CPropPageSysFileInfo : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageSysFileInfo();
    bool mCheck();
    int mWrite();
    bool OnSetActive() override;
    int OnWizardNext() override;

    QLineEdit *m_systemName, *m_location, *m_layoutName;

private:
    void _mBrowse();
};

class CPropPageSysPlatform : public CPropertyPageBase {
    Q_OBJECT
public:
    CPropPageSysPlatform();
    bool mCheck();
    int mWrite();
    bool OnSetActive() override;
    int OnWizardNext() override;

    QListWidget* mGetList() const { return m_list; }
    std::vector<std::string> m_paths;
    int m_selected = -1;
    int m_written = -1;
    std::string m_initialPlatformFile;   // for the sheet's Cancel

protected:
    bool OnInitDialog() override;

private:
    QListWidget* m_list;
};
