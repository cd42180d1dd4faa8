#include "ztapp/shell/core/ztappstate.h"

#include <algorithm>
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

COLORREF ReadColor(const char* key, const char* def)
{
    return ParseRGB(Ini().GetProfileString(ztini::InspectorColors, key, def).c_str());
}

int ReadControl(const char* key, int def) { return Ini().GetProfileInt(ztini::InspectorControl, key, def); }

// The Recent menu offers the command ids 400 to 409.
constexpr int kMaxRecentFiles = 10;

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
    m_startupMode = Ini().GetProfileInt(ztini::Settings, "StartupMode", 0);
    m_validateOnParse = Ini().GetProfileInt(ztini::Settings, "ValidateOnParse", 0);
    return true;
}

bool CZTAppState::mSaveSettings()
{
    Ini().WriteProfileString(ztini::Settings, "StartupMode", std::to_string(m_startupMode).c_str());
    Ini().WriteProfileString(ztini::Settings, "ValidateOnParse", std::to_string(m_validateOnParse).c_str());
    return true;
}

// ---- recent files

int CZTAppState::mGetFileMax()
{
    return std::clamp(Ini().GetProfileInt(ztini::RecentFiles, "FileMax", 4), 0, kMaxRecentFiles);
}

bool CZTAppState::mLoadRecentFiles()
{
    const int max = mGetFileMax();
    for (int i = 0; i < max; ++i) {
        std::string v = Ini().GetProfileString(ztini::RecentFiles, "File" + std::to_string(i), "");
        if (!v.empty())
            m_recentFiles.push_back(FullFromExe(v));
    }
    return !m_recentFiles.empty();
}

int CZTAppState::mAddRecentFile(const std::string& path)
{
    std::erase_if(m_recentFiles, [&](const std::string& p) { return zt::EqualsNoCase(p, path); });
    m_recentFiles.insert(m_recentFiles.begin(), path);
    const auto max = static_cast<std::size_t>(mGetFileMax());
    if (m_recentFiles.size() > max)
        m_recentFiles.resize(max);
    return 1;
}

bool CZTAppState::mSaveRecentFiles()
{
    // The value read is written back as it stands in the file, so a hand-set FileMax survives.
    const std::string fileMax = Ini().GetProfileString(ztini::RecentFiles, "FileMax", "4");
    const int max = mGetFileMax();
    Ini().WriteProfileString(ztini::RecentFiles, nullptr, nullptr);
    Ini().WriteProfileString(ztini::RecentFiles, "FileMax", fileMax.c_str());
    for (int i = 0; i < static_cast<int>(m_recentFiles.size()) && i < max; ++i)
        Ini().WriteProfileString(ztini::RecentFiles, ("File" + std::to_string(i)).c_str(),
                                 RelativeToExe(m_recentFiles[static_cast<std::size_t>(i)]).c_str());
    return true;
}

const std::string* CZTAppState::mGetRecentFile(int index) const
{
    if (index < 0 || index >= mGetRecentFileCount())
        return nullptr;
    return &m_recentFiles[static_cast<std::size_t>(index)];
}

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
    const std::string items = Ini().GetProfileString(ztini::RecentSessions, "Items", "");
    if (items.empty())
        return false;
    std::string_view rest = items;
    // Each entry ends with ";"; text after the last one is ignored.
    for (std::size_t semi; (semi = rest.find(';')) != std::string_view::npos; rest.remove_prefix(semi + 1)) {
        std::string_view piece = rest.substr(0, semi);
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string name = zt::TrimBlanks(piece.substr(0, eq));
        std::string file = zt::TrimBlanks(piece.substr(eq + 1));
        if (name.empty() || file.empty())
            continue;
        m_recentSessionNames.push_back(name);
        m_recentSessionFiles.push_back(FullFromExe(file));
    }
    return true;
}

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
    const auto max = static_cast<std::size_t>(std::max(0, Ini().GetProfileInt(ztini::RecentSessions, "ItemsMax", 4)));
    if (m_recentSessionNames.size() > max) {
        m_recentSessionNames.resize(max);
        m_recentSessionFiles.resize(max);
    }
    return 1;
}

bool CZTAppState::mSaveRecentSessions()
{
    std::string items;
    for (std::size_t i = 0; i < m_recentSessionNames.size(); ++i)
        items += m_recentSessionNames[i] + "=" + RelativeToExe(m_recentSessionFiles[i]) + ";";
    Ini().WriteProfileString(ztini::RecentSessions, "Items", items.c_str());
    return true;
}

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
    Ini().WriteProfileString(ztini::FramePos, "Top", std::to_string(r.top).c_str());
    Ini().WriteProfileString(ztini::FramePos, "Left", std::to_string(r.left).c_str());
    Ini().WriteProfileString(ztini::FramePos, "Right", std::to_string(r.right).c_str());
    Ini().WriteProfileString(ztini::FramePos, "Bottom", std::to_string(r.bottom).c_str());
}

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
    int left = available.left + (areaW - w) / 2, top = available.top + (areaH - h) / 2;
    if (ZtFramePosUsable(stored)) {
        w = std::min(stored.right - stored.left, areaW);
        h = std::min(stored.bottom - stored.top, areaH);
        left = std::clamp(stored.left, available.left, available.right - w);
        top = std::clamp(stored.top, available.top, available.bottom - h);
    }
    return {top, left, left + w, top + h};
}

std::string ZtTitleForModified(const std::string& title, bool modified)
{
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
