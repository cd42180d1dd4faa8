#include "ztapp/shell/dialogs/inspectorpresetlist.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/services/fileio.h"
#include "platform/services/filename.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/file.h"
#include "ztapp/model/layout/rwlayout.h"

namespace {

// Every field that opens a quote closes it, and only a separator or the end follows the closing quote.
bool WellQuoted(const std::string& line)
{
    std::size_t i = 0;
    for (;;) {
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            if (i < line.size() && line[i] != ',') return false;
        } else {
            while (i < line.size() && line[i] != ',') ++i;
        }
        if (i >= line.size()) return true;
        ++i;   // the separator
    }
}

}  // namespace

std::string CModelArrangement::mGetInspectorLayout() { return m_model ? m_model->mGetInspectorLayout() : std::string(); }

void CModelArrangement::mApplyInspectorLayout(const std::string& arrangement)
{
    if (m_model)
        m_model->mApplyInspectorLayout(arrangement);
}

void CModelArrangement::mShowInspectors(bool show)
{
    if (m_model)
        m_model->mShowInspectors(show);
}

void CInspectorPresets::_mMakeRecent(const std::string& name)
{
    if (int i = m_recentInspectorPresets.findNoCase(name.c_str()))
        m_recentInspectorPresets.remove(i - 1);
    m_recentInspectorPresets.insert(name.c_str(), 0);
    m_currentInspectorPreset = name;
    while (m_recentInspectorPresets.argc() > kRecentCount)
        m_recentInspectorPresets.remove(m_recentInspectorPresets.argc() - 1);
}

bool CInspectorPresets::mApplyInspectorPreset(const std::string& name, IInspectorArrangement& target)
{
    const int i = m_inspectorPresets.find(name.c_str());
    if (i == 0)
        return false;
    const char* data = m_inspectorPresets.value(i - 1);
    target.mApplyInspectorLayout(data ? data : "");
    _mMakeRecent(name);
    m_bInspectorsShown = 1;
    return true;
}

void CInspectorPresets::mAddPreset(const std::string& name, IInspectorArrangement& source)
{
    const std::string arrangement = source.mGetInspectorLayout();
    m_inspectorPresets.addPair(name.c_str(), arrangement.c_str());
    _mMakeRecent(name);
}

bool CInspectorPresets::mSaveCurrentPreset(IInspectorArrangement& source)
{
    if (m_currentInspectorPreset.empty())
        return false;
    const int i = m_inspectorPresets.findNoCase(m_currentInspectorPreset.c_str());
    if (i == 0)
        return false;
    m_inspectorPresets.removePair(i - 1);
    const std::string arrangement = source.mGetInspectorLayout();
    m_inspectorPresets.addPair(m_currentInspectorPreset.c_str(), arrangement.c_str());
    return true;
}

void CInspectorPresets::mToggleInspectors(IInspectorArrangement& target)
{
    if (m_bInspectorsShown) {
        m_bInspectorsShown = 0;
        target.mShowInspectors(false);
        return;
    }
    m_bInspectorsShown = 1;
    if (m_currentInspectorPreset.empty())
        target.mShowInspectors(true);
    else
        mApplyInspectorPreset(m_currentInspectorPreset, target);
}

void CInspectorPresets::mClearInspectorPresets()
{
    m_recentInspectorPresets.clear();
    m_inspectorPresets.clear();
}

void CInspectorPresets::mRemovePreset(int i)
{
    if (i >= 0 && i < m_inspectorPresets.argc())
        m_inspectorPresets.removePair(i);
}

std::string CInspectorPresets::mGetRecentName(int i) const
{
    return i >= 0 && i < m_recentInspectorPresets.argc() ? m_recentInspectorPresets.argv(i) : "";
}

std::string CInspectorPresets::mCheckNewName(const std::string& name) const
{
    static const char* const kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_- ";
    // An empty name would stand in the menus and lists as an empty line.
    if (name.empty())
        return "Please enter a name for the inspector preset.";
    if (name.find_first_not_of(kAllowed) != std::string::npos)
        return "Inspector preset names may only have letters, digits, dash, underscore, or space. Choose another name.";
    if (m_inspectorPresets.findNoCase(name.c_str()))
        return "There is already an inspector preset with this name. Choose another name.";
    return std::string();
}

std::string CInspectorPresets::mFilePath(const std::string& systemFolder, const std::string& systemName)
{
    // The system's name becomes the file's: one that would lead out of its folder names no file.
    if (systemFolder.empty() || !zt::IsPlainFileName(systemName, std::strlen(kExtension)))
        return std::string();
    std::string folder = ToPosixPath(systemFolder);
    if (folder.back() != '/')
        folder += '/';
    return folder + systemName + kExtension;
}

std::vector<std::string> CInspectorPresets::mFileLines() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < kRecentCount; ++i) lines.push_back(mGetRecentName(i));
    for (int i = 0; i < m_inspectorPresets.argc(); ++i) {
        ArgcArgv pair;
        pair.add(m_inspectorPresets.name(i));
        const char* data = m_inspectorPresets.value(i);
        pair.add(data ? data : "");
        lines.push_back(pair.join(0, '"', ','));
    }
    return lines;
}

bool CInspectorPresets::mSaveInspectorPresets(const std::string& systemFolder, const std::string& systemName,
                                              zt::SaveGroup* group) const
{
    const std::string path = mFilePath(systemFolder, systemName);
    if (path.empty())
        return false;
    ArgcArgv lines;
    for (const std::string& line : mFileLines()) lines.add(line);
    return lines.saveFile(path.c_str(), zt::LinkRule::withinFolder, group) == 1;
}

int CInspectorPresets::mLoadInspectorPresets(const std::string& path, std::string* unreadable)
{
    // The presets of the system before went with it (the frame clears them when a system closes).
    assert(m_inspectorPresets.argc() == 0 && m_recentInspectorPresets.argc() == 0 &&
           "inspector presets are read into empty lists");
    if (path.empty())
        return 0;
    auto warn = [](const std::string& text) {
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(text, CRWStatusWnd::kWarning);
    };
    // Only a regular file of a sane size is read: a FIFO or a device never hangs the open. Only "no such
    // file" means there are none: a file the disk did not let be read would be saved back empty.
    std::string text, error;
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxFileBytes, text, &fault, &error)) {
        const int err = errno;
        if (fault == zt::ReadFault::cannotOpen && err == ENOENT)
            return 0;
        // A file there that could not be read whole (the disk refused it, or it is too large) would be
        // written back empty by the next save. A FIFO or a device holds no presets to lose.
        if (fault != zt::ReadFault::notRegular) {
            if (unreadable)
                *unreadable = error;
            return -1;
        }
        warn("Inspector preset file: " + error + "; the system opens without inspector presets.");
        return 0;
    }
    // Lines of any length; CR LF as written, a lone LF from an edited file too.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        else if (end > at && text[end - 1] == '\r')
            --end;
        lines.emplace_back(text.data() + at, end - at);
        at = next;
    }
    if (lines.size() <= static_cast<std::size_t>(kRecentCount))
        return 0;
    for (int i = 0; i < kRecentCount; ++i) m_recentInspectorPresets.add(std::string(lines[static_cast<std::size_t>(i)]));
    int read = 0;
    std::size_t skipped = 0;
    ArgcArgv fields;
    for (std::size_t i = kRecentCount; i < lines.size(); ++i) {
        const std::string line(lines[i]);
        fields.split(line.c_str(), '"', ',', false);
        if (fields.argc() != 2 || !WellQuoted(line)) {
            // A damaged file is told by its first lines and a count, not by a line for each.
            if (++skipped <= kMaxReportedLines)
                warn(zt::StrPrintf("Inspector preset file %s, line %zu: not a name and an arrangement; the line is "
                                   "skipped.",
                                   path.c_str(), i + 1));
            continue;
        }
        m_inspectorPresets.addPair(fields.argv(0), fields.argv(1));
        ++read;
    }
    if (skipped > kMaxReportedLines)
        warn(zt::StrPrintf("Inspector preset file %s: %zu more lines are not a name and an arrangement and were "
                           "skipped.",
                           path.c_str(), skipped - kMaxReportedLines));
    m_inspectorPresets.sort();
    return read;
}
