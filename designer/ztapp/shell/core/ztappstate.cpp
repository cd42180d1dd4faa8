/*
 * Reads the program's settings from the INI file into CZTAppState, keeps the two recent lists and
 * the settings in memory, and writes them back. The load methods note whether the file had been
 * read, and the compose methods later use those flags to decide what may be written. Adding or
 * removing a recent entry changes memory alone; the save methods and mSaveAtEnd gather their
 * changes and pass them through mWrite as one save. Recent paths are full in memory and made
 * relative to the program folder on their way to the file. The free functions at the end handle
 * the main window's place, its title and the type of message boxes.
 */
#include "ztapp/shell/core/ztappstate.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/dlgfunctions.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/definitions/util/ztutility.h"

namespace {

zt::profile::AppProfile& Ini() { return zt::profile::App(); }

std::string ExeFolder()
{
    std::string f;
    GetExeFolder(f);
    return f;
}

// Paths in the file are relative to the program folder when they share more than "/" with it.
std::string FullFromExe(const std::string& stored) { return FileName(stored, ExeFolder().c_str()).path(); }
std::string RelativeToExe(const std::string& path) { return FileName(path).relativeTo(ExeFolder(), true); }

// The default is text in the same "r,g,b" form as a stored value, so both go through the one
// ParseRGB call.
COLORREF ReadColor(const char* key, const char* def)
{
    return ParseRGB(Ini().GetProfileString(ztini::InspectorColors, key, def).c_str());
}

int ReadControl(const char* key, int def) { return Ini().GetProfileInt(ztini::InspectorControl, key, def); }

// The Recent menu offers the command ids 400 to 409.
constexpr int kMaxRecentFiles = 10;

// The recent files "File0" up to "File<max - 1>" that get answers, as full paths; a gap is skipped.
std::vector<std::string> ListedRecentFiles(const std::function<std::string(const std::string&)>& get, int max)
{
    std::vector<std::string> files;
    for (int i = 0; i < max; ++i) {
        std::string v = get("File" + std::to_string(i));
        if (!v.empty())
            files.push_back(FullFromExe(v));
    }
    return files;
}

// The recent platforms of an "Items" value: each entry "name=file" ends with ";" (text after the last one
// is ignored); one without a name or file is dropped.
void ParseRecentSessions(std::string_view rest, std::vector<std::string>& names, std::vector<std::string>& files)
{
    // The step past the ";" sits in the loop header so that the continue statements below take it
    // too. The first "=" splits an entry, so a file may hold further ones: "A=x=1;=y;B=z" gives A
    // with the file "x=1", drops the nameless entry and ignores "B=z", which has no ";" after it.
    for (std::size_t semi; (semi = rest.find(';')) != std::string_view::npos; rest.remove_prefix(semi + 1)) {
        std::string_view piece = rest.substr(0, semi);
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string name = zt::TrimBlanks(piece.substr(0, eq));
        std::string file = zt::TrimBlanks(piece.substr(eq + 1));
        if (name.empty() || file.empty())
            continue;
        names.push_back(name);
        files.push_back(FullFromExe(file));
    }
}

// Only adds the four keys to changes; the caller does the writing. mSaveAtEnd can thus put the
// window's place into the same save as everything else, while ZtWriteFramePos saves it alone.
void ComposeFramePos(const ZtFramePos& r, zt::profile::ProfileChanges& changes)
{
    changes.Write(ztini::FramePos, "Top", std::to_string(r.top).c_str());
    changes.Write(ztini::FramePos, "Left", std::to_string(r.left).c_str());
    changes.Write(ztini::FramePos, "Right", std::to_string(r.right).c_str());
    changes.Write(ztini::FramePos, "Bottom", std::to_string(r.bottom).c_str());
}

}  // namespace

void CZTAppState::mReadInspectorLook()
{
    m_inspectorFaceColor = ReadColor("InspectorFace", "230,230,230");
    m_tileEdgeColor = ReadColor("TileEdge", "180,180,180");
    m_arrayTileEdgeColor = ReadColor("ArrayTileEdge", "128,128,128");
    m_cantEditColor = ReadColor("CantEdit", "230,230,230");
    m_drawSides = ReadControl("DrawSides", 1);
    m_verticalSpace = ReadControl("VerticalSpace", 0);
    m_horizontalSpace = ReadControl("HorizontalSpace", 0);
    m_arrayHorizontalOffset = ReadControl("ArrayHorizontalOffset", 0);
    m_intFloatHorizontalOffset = ReadControl("IntFloatHorizontalOffset", 0);
    m_menuHeightOffset = ReadControl("MenuHeightOffset", 8);
    m_inspectorWidthPadding = ReadControl("InspectorWidthPadding", 0);
    m_inspectorHeightPadding = ReadControl("InspectorHeightPadding", 0);
    m_scrollBarWidth = ReadControl("ScrollBarWidth", 16);
}

bool CZTAppState::mLoadSettings()
{
    // Asked first: a read that could not be done until now reads as a default all the same.
    m_settingsRead = Ini().IsRead();
    // The m_loaded copies are the baseline mComposeSettings compares with after a start that could
    // not read the file. m_validateOnParse is a reference, so the assignment to it sets the
    // program-wide switch as well.
    m_startupMode = m_loadedStartupMode = Ini().GetProfileInt(ztini::Settings, "StartupMode", 0);
    m_validateOnParse = m_loadedValidateOnParse = Ini().GetProfileInt(ztini::Settings, "ValidateOnParse", 0);
    return true;
}

// After a start that read the file, both keys are written whether changed or not. After one that
// did not, StartupMode begins at its default 0: if the user picks 2, then 2 != 0 and the key is
// written, while an untouched ValidateOnParse stays out of the save and the file keeps its own
// value.
void CZTAppState::mComposeSettings(zt::profile::ProfileChanges& changes) const
{
    // Settings the start could not read are written only when the user changed them.
    if (m_settingsRead || m_startupMode != m_loadedStartupMode)
        changes.Write(ztini::Settings, "StartupMode", std::to_string(m_startupMode).c_str());
    if (m_settingsRead || m_validateOnParse != m_loadedValidateOnParse)
        changes.Write(ztini::Settings, "ValidateOnParse", std::to_string(m_validateOnParse).c_str());
}

bool CZTAppState::mSaveSettings()
{
    zt::profile::ProfileChanges changes;
    mComposeSettings(changes);
    return mWrite(changes, false, false, nullptr);
}

// The common way out for the settings and recent list saves. Fixed values arrive in changes; the
// recent lists are composed in a callback, because their final content depends on what the file
// holds at the time of writing: its FileMax and, after an unread start, its own entries.
bool CZTAppState::mWrite(const zt::profile::ProfileChanges& changes, bool recentFiles, bool recentSessions,
                         std::string* why) const
{
    // A recent list the start could not read, and to which nothing was added, stays as the file holds it.
    recentFiles = recentFiles && (m_recentFilesRead || !m_recentFiles.empty());
    recentSessions = recentSessions && (m_recentSessionsRead || !m_recentSessionNames.empty());
    // Stays empty when neither list is to be written, so that a save of the settings alone leaves
    // both recent sections out.
    zt::profile::ProfileCompose compose;
    if (recentFiles || recentSessions)
        compose = [&](const zt::profile::ProfileSettings& now, zt::profile::ProfileChanges& more) {
            if (recentFiles)
                mComposeRecentFiles(now, more);
            if (recentSessions)
                mComposeRecentSessions(now, more);
        };
    return Ini().WriteProfileChanges(changes, compose, why);
}

// A null framePos leaves the stored window place as it is. The message is touched on failure only,
// so a caller may pass in a string that already holds something.
bool CZTAppState::mSaveAtEnd(const ZtFramePos* framePos, std::string* message)
{
    zt::profile::ProfileChanges changes;
    mComposeSettings(changes);
    if (framePos)
        ComposeFramePos(*framePos, changes);
    std::string why;
    if (mWrite(changes, true, true, &why))
        return true;
    if (message)
        *message = "Error: the settings in " + Ini().IniPath() + " could not be written as the program ended: " + why +
                   ". The changes made to them since they were last written are lost.";
    return false;
}

// ---- recent files

int CZTAppState::mGetFileMax()
{
    // A FileMax of 25 counts as 10, one of -3 as 0 and a missing one as 4. The lower bound also
    // matters to mAddRecentFile, which casts the result to an unsigned size.
    return std::clamp(Ini().GetProfileInt(ztini::RecentFiles, "FileMax", 4), 0, kMaxRecentFiles);
}

// Appends to the list as it stands, without clearing it first. The result says whether the list
// now has entries, which differs from whether the file could be read: that is kept in
// m_recentFilesRead.
bool CZTAppState::mLoadRecentFiles()
{
    m_recentFilesRead = Ini().IsRead();
    for (std::string& f :
         ListedRecentFiles([](const std::string& key) { return Ini().GetProfileString(ztini::RecentFiles, key); },
                           mGetFileMax()))
        m_recentFiles.push_back(std::move(f));
    return !m_recentFiles.empty();
}

// The old entry goes before the new one is inserted, so a reopened file moves to the top instead
// of showing twice. With a limit of 4, adding "C" to a, b, c, d gives C, a, b, d; adding "e"
// instead gives e, a, b, c. A limit of 0 leaves the list empty.
int CZTAppState::mAddRecentFile(const std::string& path)
{
    std::erase_if(m_recentFiles, [&](const std::string& p) { return zt::EqualsNoCase(p, path); });
    m_recentFiles.insert(m_recentFiles.begin(), path);
    const auto max = static_cast<std::size_t>(mGetFileMax());
    if (m_recentFiles.size() > max)
        m_recentFiles.resize(max);
    return 1;
}

void CZTAppState::mComposeRecentFiles(const zt::profile::ProfileSettings& now, zt::profile::ProfileChanges& changes) const
{
    // The value the file holds is written back as it stands, so a hand-set FileMax survives.
    const std::string fileMax = now.Get(ztini::RecentFiles, "FileMax").value_or("4");
    // The clamped number limits the entries written below, whereas the unclamped text goes back to
    // the file: with FileMax=25, ten entries at most are written and the key still says 25.
    const int max = std::clamp(now.GetInt(ztini::RecentFiles, "FileMax", 4), 0, kMaxRecentFiles);
    // A copy, because the merge below must not alter the list the running program shows. It may
    // grow past max here; the final loop cuts it. With max 4, two files opened since the start and
    // four others in the file, the two come first and the file's first two follow.
    std::vector<std::string> files = m_recentFiles;
    // Unread at the start: the systems opened since go on top of those the file holds.
    if (!m_recentFilesRead)
        for (std::string& listed : ListedRecentFiles(
                 [&](const std::string& key) { return now.Get(ztini::RecentFiles, key).value_or(""); }, max))
            if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return zt::EqualsNoCase(f, listed); }))
                files.push_back(std::move(listed));
    // A null key stands for the whole section, as in WritePrivateProfileString. This has to
    // precede the writes below: it clears entries a shorter list no longer fills, such as an old
    // File3 when three files remain, and it takes FileMax along, which is why that key is written
    // again.
    changes.Write(ztini::RecentFiles, nullptr, nullptr);
    changes.Write(ztini::RecentFiles, "FileMax", fileMax.c_str());
    for (int i = 0; i < static_cast<int>(files.size()) && i < max; ++i)
        changes.Write(ztini::RecentFiles, ("File" + std::to_string(i)).c_str(),
                      RelativeToExe(files[static_cast<std::size_t>(i)]).c_str());
}

bool CZTAppState::mSaveRecentFiles()
{
    return mWrite(zt::profile::ProfileChanges(), true, false, nullptr);
}

// The pointer leads into m_recentFiles, so it holds only until the list next changes; copy the
// string before adding or removing an entry.
const std::string* CZTAppState::mGetRecentFile(int index) const
{
    if (index < 0 || index >= mGetRecentFileCount())
        return nullptr;
    return &m_recentFiles[static_cast<std::size_t>(index)];
}

// Later entries move up by one, so indexes taken before the call no longer fit.
bool CZTAppState::mRemoveRecentFile(int index)
{
    if (index < 0 || index >= mGetRecentFileCount())
        return false;
    m_recentFiles.erase(m_recentFiles.begin() + index);
    return true;
}

// ---- recent platforms

bool CZTAppState::mLoadRecentSessions()
{
    m_recentSessionsRead = Ini().IsRead();
    // True means that the value had text, not that an entry came out of it: "A=x" without its ";"
    // yields true and no platform. ItemsMax is not applied here, so a longer stored list stays
    // whole until the next mAddRecentSession.
    const std::string items = Ini().GetProfileString(ztini::RecentSessions, "Items", "");
    if (items.empty())
        return false;
    ParseRecentSessions(items, m_recentSessionNames, m_recentSessionFiles);
    return true;
}

// The name alone identifies a platform, so opening the same name from another file replaces the
// old pairing. Every insert, erase and resize is done on both vectors, since a name and its file
// are matched by index alone.
int CZTAppState::mAddRecentSession(const std::string& name, const std::string& file)
{
    for (std::size_t i = 0; i < m_recentSessionNames.size(); ++i) {
        if (zt::EqualsNoCase(m_recentSessionNames[i], name)) {
            m_recentSessionNames.erase(m_recentSessionNames.begin() + static_cast<std::ptrdiff_t>(i));
            m_recentSessionFiles.erase(m_recentSessionFiles.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    m_recentSessionNames.insert(m_recentSessionNames.begin(), name);
    m_recentSessionFiles.insert(m_recentSessionFiles.begin(), file);
    // The lower bound comes before the cast, as a negative ItemsMax would otherwise turn into a
    // huge unsigned limit. Unlike FileMax, this value has no upper bound.
    const auto max = static_cast<std::size_t>(std::max(0, Ini().GetProfileInt(ztini::RecentSessions, "ItemsMax", 4)));
    if (m_recentSessionNames.size() > max) {
        m_recentSessionNames.resize(max);
        m_recentSessionFiles.resize(max);
    }
    return 1;
}

// The whole list is one value, so writing "Items" replaces the old list in a single step and
// ItemsMax needs no rewriting.
void CZTAppState::mComposeRecentSessions(const zt::profile::ProfileSettings& now,
                                         zt::profile::ProfileChanges& changes) const
{
    std::vector<std::string> names = m_recentSessionNames, files = m_recentSessionFiles;
    // Unread at the start: the platforms opened since go on top of those the file holds.
    if (!m_recentSessionsRead) {
        std::vector<std::string> listedNames, listedFiles;
        ParseRecentSessions(now.Get(ztini::RecentSessions, "Items").value_or(""), listedNames, listedFiles);
        for (std::size_t i = 0; i < listedNames.size(); ++i) {
            if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return zt::EqualsNoCase(n, listedNames[i]); }))
                continue;
            names.push_back(listedNames[i]);
            files.push_back(listedFiles[i]);
        }
        // The limit is taken from the file's current settings and applied to the merged list only;
        // a list read at the start is written at its full length.
        const auto max = static_cast<std::size_t>(std::max(0, now.GetInt(ztini::RecentSessions, "ItemsMax", 4)));
        // The minimum keeps resize from growing the vector: with two names and a limit of 4,
        // resizing to 4 would add two empty entries, and these would be written as well.
        names.resize(std::min(names.size(), max));
        files.resize(names.size());
    }
    // Each entry gets its ";", the last one included, because ParseRecentSessions ignores text
    // that no ";" closes.
    std::string items;
    for (std::size_t i = 0; i < names.size(); ++i)
        items += names[i] + "=" + RelativeToExe(files[i]) + ";";
    changes.Write(ztini::RecentSessions, "Items", items.c_str());
}

bool CZTAppState::mSaveRecentSessions()
{
    return mWrite(zt::profile::ProfileChanges(), false, true, nullptr);
}

// On false, name and file keep what they held.
bool CZTAppState::mGetRecentSession(int index, std::string& name, std::string& file) const
{
    if (index < 0 || index >= mGetRecentSessionCount())
        return false;
    name = m_recentSessionNames[static_cast<std::size_t>(index)];
    file = m_recentSessionFiles[static_cast<std::size_t>(index)];
    return true;
}

bool CZTAppState::mRemoveRecentSession(int index)
{
    if (index < 0 || index >= mGetRecentSessionCount())
        return false;
    m_recentSessionNames.erase(m_recentSessionNames.begin() + index);
    m_recentSessionFiles.erase(m_recentSessionFiles.begin() + index);
    return true;
}

// ---- command line

bool CZTAppState::mFindArgument(const std::string& prefix, std::string* argument, int* index) const
{
    // A prefix "-x" finds "-X=5" and hands back the whole argument as typed, not just the part
    // after the prefix. When nothing matches, *argument stays untouched.
    for (std::size_t i = 0; i < m_commandLineArgs.size(); ++i) {
        const std::string& a = m_commandLineArgs[i];
        if (a.size() >= prefix.size() && zt::EqualsNoCase(std::string_view(a).substr(0, prefix.size()), prefix)) {
            if (argument)
                *argument = a;
            if (index)
                *index = static_cast<int>(i);
            return true;
        }
    }
    if (index)
        *index = -1;
    return false;
}

// ---- keys read where they are used

int ZtGetNoSplash() { return Ini().GetProfileInt(ztini::Settings, "NoSplash", 0); }
int ZtGetSubsystemsSetting() { return Ini().GetProfileInt(ztini::Settings, "Subsystems", 0); }

// Missing keys read as 0, and ZtFramePosUsable refuses a Top or Left of 0, so a place that was
// never stored leads to the default rectangle in ZtFirstFramePos.
ZtFramePos ZtReadFramePos()
{
    ZtFramePos r;
    r.top = Ini().GetProfileInt(ztini::FramePos, "Top", 0);
    r.left = Ini().GetProfileInt(ztini::FramePos, "Left", 0);
    r.right = Ini().GetProfileInt(ztini::FramePos, "Right", 0);
    r.bottom = Ini().GetProfileInt(ztini::FramePos, "Bottom", 0);
    return r;
}

void ZtWriteFramePos(const ZtFramePos& r)
{
    zt::profile::ProfileChanges changes;
    ComposeFramePos(r, changes);
    Ini().WriteProfileChanges(changes);
}

bool ZtSettingsRead() { return Ini().IsRead(); }

// The size limits are exclusive: from Left 100, a Right of 500 is refused and 501 passes. Negative
// positions are accepted, as they occur on screens left of or above the main one.
bool ZtFramePosUsable(const ZtFramePos& r)
{
    return r.top != 0 && r.left != 0 && r.right - r.left > 400 && r.bottom - r.top > 250;
}

ZtFramePos ZtFirstFramePos(const ZtFramePos& stored, const ZtFramePos& available, int defaultWidth,
                           int defaultHeight)
{
    const int areaW = std::max(0, available.right - available.left);
    const int areaH = std::max(0, available.bottom - available.top);
    int w = std::min(defaultWidth, areaW), h = std::min(defaultHeight, areaH);
    // A default of 1200 by 800 in an area of 1920 by 1080 from 0,0 lands at left 360 and top 140.
    int left = available.left + (areaW - w) / 2, top = available.top + (areaH - h) / 2;
    if (ZtFramePosUsable(stored)) {
        // The size is cut to the area before the position is clamped, because std::clamp needs its
        // upper bound, right - w, to be no less than the lower one. In an area from 0 to 1920, a
        // stored 1800 to 2600 keeps its width of 800 and moves to 1120 to 1920.
        w = std::min(stored.right - stored.left, areaW);
        h = std::min(stored.bottom - stored.top, areaH);
        left = std::clamp(stored.left, available.left, available.right - w);
        top = std::clamp(stored.top, available.top, available.bottom - h);
    }
    return {top, left, left + w, top + h};
}

std::string ZtTitleForModified(const std::string& title, bool modified)
{
    // The trimming works on a copy, so the title can still be returned with its tail when it
    // already shows the state. "Plan - " becomes "Plan*" when modified and stays "Plan - " when
    // not; "Plan* -" counts as starred, so it stays when modified and becomes "Plan" when not.
    std::string t = title;
    auto trimEnd = [&](char c) {
        while (!t.empty() && t.back() == c)
            t.pop_back();
    };
    trimEnd(' ');
    trimEnd('-');
    trimEnd(' ');
    const bool starred = !t.empty() && t.back() == '*';
    if (modified)
        return starred ? title : t + "*";
    if (!starred)
        return title;
    trimEnd('*');
    return t;
}

unsigned ZtMessageBoxType(unsigned type)
{
    // An icon chosen by the caller wins. Otherwise the icon is added with "|", so other bits such
    // as MB_DEFBUTTON2 survive; MB_OK is 0, so a plain type of 0 gets the icon too.
    if ((type & MB_ICONMASK) != 0)
        return type;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return type | MB_ICONEXCLAMATION;
    default:
        return type;
    }
}
