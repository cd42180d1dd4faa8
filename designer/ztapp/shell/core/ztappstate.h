// The application object's plain state: the settings it keeps in "Zenthra.ini" (inspector look,
// start-up mode, validation switch), the recent system files and the recent platforms with their
// rules, the command line split into arguments, and the profiling row texts. The Qt application
// object derives from it; everything here works without a window.
#pragma once

#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/xml/xmlmodule.h"

// Sections and keys of the INI file.
namespace ztini {
constexpr const char* InspectorColors = "InspectorColors";
constexpr const char* InspectorControl = "InspectorControl";
constexpr const char* Settings = "Settings";
constexpr const char* RecentFiles = "RecentFiles";
constexpr const char* RecentSessions = "RecentSessions";
constexpr const char* FramePos = "FramePos";
}  // namespace ztini

struct ZtFramePos;

class CZTAppState {
public:
    // ---- inspector look, read once at start-up and never written back
    COLORREF m_inspectorFaceColor = 0, m_tileEdgeColor = 0, m_arrayTileEdgeColor = 0, m_cantEditColor = 0;
    int m_drawSides = 0, m_verticalSpace = 0, m_horizontalSpace = 0, m_arrayHorizontalOffset = 0,
        m_intFloatHorizontalOffset = 0, m_menuHeightOffset = 0, m_inspectorWidthPadding = 0,
        m_inspectorHeightPadding = 0, m_scrollBarWidth = 0;
    void mReadInspectorLook();

    // ---- "Settings": start-up mode (0 new system, 1 most recent, 2 none) and module validation
    int m_startupMode = 0;
    int& m_validateOnParse = ZtValidateOnParse();   // the program's one switch, seen by every module reader
    bool mLoadSettings();
    bool mSaveSettings();

    // ---- what the start read of "Zenthra.ini". Settings it could not read (the file unreadable, or a
    // save of it cut short that could not be undone) are defaults, which say nothing of the file: they
    // are never written back. What the user changed meanwhile is: a setting changed, the recent
    // systems and platforms opened on top of those the file holds.
    bool m_settingsRead = false, m_recentFilesRead = false, m_recentSessionsRead = false;
    int m_loadedStartupMode = 0, m_loadedValidateOnParse = 0;

    // The settings the program writes as it ends, as one save of the file (it holds the old ones or the
    // new ones, whatever moment a kill comes at): the recent systems and platforms, "Settings" and the
    // main window's place when given. This program's changes that still wait to be written are tried
    // with them. False when they could not be written: *message (when given) says so to the user.
    bool mSaveAtEnd(const ZtFramePos* framePos, std::string* message = nullptr);

    // ---- recent system files, full paths, most recent first
    std::vector<std::string> m_recentFiles;
    bool mLoadRecentFiles();
    bool mSaveRecentFiles();
    int mAddRecentFile(const std::string& path);
    const std::string* mGetRecentFile(int index) const;   // null outside the list
    int mGetRecentFileCount() const { return static_cast<int>(m_recentFiles.size()); }
    bool mRemoveRecentFile(int index);
    // "FileMax", kept between 0 and the ten command ids of the Recent range.
    static int mGetFileMax();

    // ---- recent platforms: names and files at the same index, most recent first
    std::vector<std::string> m_recentSessionNames, m_recentSessionFiles;
    bool mLoadRecentSessions();
    bool mSaveRecentSessions();
    int mAddRecentSession(const std::string& name, const std::string& file);
    bool mGetRecentSession(int index, std::string& name, std::string& file) const;
    int mGetRecentSessionCount() const { return static_cast<int>(m_recentSessionNames.size()); }
    bool mRemoveRecentSession(int index);

    // ---- command line: the arguments after the program's name
    std::vector<std::string> m_commandLineArgs;
    // The first argument that begins with prefix (ignoring case): true with it and its index, else
    // false with index -1.
    bool mFindArgument(const std::string& prefix, std::string* argument, int* index) const;

private:
    void mComposeSettings(zt::profile::ProfileChanges& changes) const;
    void mComposeRecentFiles(const zt::profile::ProfileSettings& now, zt::profile::ProfileChanges& changes) const;
    void mComposeRecentSessions(const zt::profile::ProfileSettings& now, zt::profile::ProfileChanges& changes) const;
    bool mWrite(const zt::profile::ProfileChanges& changes, bool recentFiles, bool recentSessions,
                std::string* why) const;
};

// Other keys read where they are used; each answers its default when missing.
int ZtGetNoSplash();
int ZtGetSubsystemsSetting();
struct ZtFramePos {
    int top = 0, left = 0, right = 0, bottom = 0;
};
ZtFramePos ZtReadFramePos();
// The four keys as one save of the file.
void ZtWriteFramePos(const ZtFramePos& r);
// Whether the program has read its settings file (else every key reads as its default).
bool ZtSettingsRead();
// The stored rectangle is used only when Top and Left are not 0 and it is wider than 400 and higher
// than 250.
bool ZtFramePosUsable(const ZtFramePos& r);
// The main window's first rectangle, window frame included, inside the screen's available area: the
// stored rectangle when it is usable, shrunk to the area and moved into it; else the default size (as
// much of it as the area holds) centred in the area.
ZtFramePos ZtFirstFramePos(const ZtFramePos& stored, const ZtFramePos& available, int defaultWidth,
                           int defaultHeight);

// The main window's title after the document's modified flag was set: the title trimmed at its end
// (blanks, then "-", then blanks) and followed by one "*" when modified; without its trailing "*"s
// when not. A title that already shows the state is returned unchanged.
std::string ZtTitleForModified(const std::string& title, bool modified);

// A message box type as every box of the program shows it: a type without an icon gets the exclamation
// icon when its buttons are OK, OK/Cancel, Yes/No or Yes/No/Cancel.
unsigned ZtMessageBoxType(unsigned type);
