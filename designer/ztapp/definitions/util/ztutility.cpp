/*
 * Keeps user-facing paths, settings, text and numbers in the forms the program works with. Paths
 * read from the profile are made full against the folder GetExeFolder gives, and the setters store
 * them relative to that same folder, so an override moves both directions together. Module-folder
 * discovery draws its candidates from the hooks and then from the profile, matches names by
 * listing directories, and drops duplicates last. Folder-list checks report through AppMessageBox,
 * which chooses between output window, stderr and the box UI from global state. The box flag, the
 * last clipped variable, the folder override and the hooks live for the whole run and are shared
 * by all callers.
 */
#include "ztapp/definitions/util/ztutility.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/profile/profile.h"
#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "platform/services/messageboxui.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/util/file.h"

namespace fs = std::filesystem;

bool g_bAppMessageBoxOpen = false;
std::string g_strLastClippedVariable;

namespace {

// While not empty, this replaces the platform's program folder for every path made full or
// relative here.
std::string g_exeFolderOverride;

std::string ExeFolder()
{
    std::string f;
    GetExeFolder(f);
    return f;
}

// A relative stored path is resolved against the program folder. An empty one gives the program
// folder itself, so callers that treat "nothing stored" differently must test for it first.
std::string FullFromExe(const std::string& stored) { return FileName(stored, ExeFolder().c_str()).path(); }

// An empty path stays empty (FileName would make it the current directory).
std::string RelativeToExe(const std::string& path)
{
    return path.empty() ? std::string() : FileName(path).relativeTo(ExeFolder(), true);
}

std::string WithoutTrailingSlash(std::string p)
{
    // Stopping at one character keeps the root: "/a//" becomes "/a", but "///" becomes "/".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Plain ASCII ranges, so the answer does not change with the C locale as isalpha's can.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Directory iteration has no defined order, so the entries are sorted by name to make results
// repeatable. listed reports only whether the folder could be opened; an error later in the
// listing ends the loop and keeps the entries read so far.
std::vector<fs::directory_entry> SortedEntries(const std::string& folder, bool* listed)
{
    std::vector<fs::directory_entry> v;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (listed)
        *listed = !ec;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        v.push_back(*it);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return v;
}

// folder + the names of parts as the file system spells them, each matched ignoring case; "" when
// one of them is missing.
std::string FindSubfolderNoCase(const std::string& folder, const std::vector<std::string>& parts)
{
    // Goes down one level per part, listing each folder instead of testing a path, because only
    // the listing gives the real spelling. If "XML" and "xml" both exist, the sort puts "XML"
    // first and it is taken. With no parts the folder comes back as given, without a check that it
    // exists.
    std::string cur = folder;
    for (const std::string& part : parts) {
        std::string next;
        for (const fs::directory_entry& e : SortedEntries(cur, nullptr)) {
            std::error_code ec;
            std::string name = e.path().filename().string();
            if (e.is_directory(ec) && zt::EqualsNoCase(name, part)) {
                // The root already ends in a slash; adding another would give "//XML".
                next = (cur == "/" ? cur : cur + "/") + name;
                break;
            }
        }
        if (next.empty())
            return std::string();
        cur = next;
    }
    return cur;
}

// Empty parts are left out, so "/XML//Sub/" gives "XML" and "Sub", and "" or "/" gives no parts at
// all.
std::vector<std::string> PathParts(const std::string& sub)
{
    std::vector<std::string> parts;
    std::string p = ToPosixPath(sub);
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t s = p.find('/', i);
        if (s == std::string::npos)
            s = p.size();
        if (s > i)
            parts.push_back(p.substr(i, s - i));
        // After the last part s is the text's length, so this steps past the end and stops the
        // loop.
        i = s + 1;
    }
    return parts;
}

// The folder must not be empty, since its last character is read; FindFiles checks that first.
// Subfolders are entered at their place in the name order, so the files of "m" come between
// "a.xml" and "z.xml". A subfolder that cannot be listed adds nothing.
void FindFilesIn(const std::string& folder, const char* extension, bool descend, std::vector<std::string>& out)
{
    std::string base = folder.back() == '/' ? folder : folder + "/";
    std::size_t extLen = extension ? std::strlen(extension) : 0;
    for (const fs::directory_entry& e : SortedEntries(folder, nullptr)) {
        std::error_code ec;
        std::string name = e.path().filename().string();
        // is_directory follows links, so a link to a folder arrives here too. It is not entered,
        // which keeps a link to a parent folder from recursing without end.
        if (e.is_directory(ec)) {
            if (descend && !e.is_symlink(ec))
                FindFilesIn(base + name, extension, descend, out);
            continue;
        }
        if (!e.is_regular_file(ec))
            continue;   // devices, sockets, pipes, broken links
        // An extension of any length other than zero or four matches no file.
        if (extLen == 0 || (extLen == 4 && name.size() >= 4 && zt::EqualsNoCase(name.substr(name.size() - 4), extension)))
            out.push_back(base + name);
    }
}

// One warning for a run of clips of the same variable; the record is shared by both widths.
void ClipWarning(const char* variableName, double value, bool high, double clippedTo)
{
    std::string name = variableName ? variableName : "";
    // Clips of gain, gain, pan, gain give three lines: only a repeat directly after the same name
    // is held back.
    if (name == g_strLastClippedVariable)
        return;
    // Recorded before the output window is looked for, so a run that starts without a window stays
    // unreported after one appears.
    g_strLastClippedVariable = name;
    if (!g_pOutputWnd)
        return;
    // The upper bound needs ten decimals: with plain %f the 32-bit limit 0.9999999995 would print
    // as 1.000000. The lower bound is exactly -1.
    std::string line = high ? zt::StrPrintf("Warning: Render variable %s clipped to valid fixed point range. "
                                            "Value %f clipped to %.10f.", name.c_str(), value, clippedTo)
                            : zt::StrPrintf("Warning: Render variable %s clipped to valid fixed point range. "
                                            "Value %f clipped to %f.", name.c_str(), value, clippedTo);
    g_pOutputWnd->AddMessage(line, CRWStatusWnd::kWarning);
}

}  // namespace

// ---- messages

int AppMessageBox(const std::string& text, unsigned type, unsigned /*helpId*/)
{
    // Tested before the open-box flag, so the text of an automation call is recorded even while a
    // box is open.
    if (g_bAutomationCall) {
        RecordAutomationErrorText(text);
        if (g_pOutputWnd)
            g_pOutputWnd->AddMessage(text, CRWStatusWnd::kError);
        else
            std::fprintf(stderr, "Zenthra: %s\n", text.c_str());
        return IDOK;
    }
    // Reached by a call made while Show is still running below; it gets IDCANCEL whatever buttons
    // it asked for.
    if (g_bAppMessageBoxOpen)
        return IDCANCEL;
    // The mask strips the icon and default-button bits, so MB_OK combined with an icon still
    // counts as MB_OK.
    if (!g_pMessageBoxUi)
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    // Clearing the flag in a destructor covers an exception from Show as well; a flag left set
    // would have every later box answered without being shown.
    struct OpenFlag {
        OpenFlag() { g_bAppMessageBoxOpen = true; }
        ~OpenFlag() { g_bAppMessageBoxOpen = false; }
    } open;
    return g_pMessageBoxUi->Show(text, std::string(), type);
}

int AppMessageBoxId(unsigned stringId, unsigned type, unsigned helpId)
{
    // Both states are caught before AppMessageBox can see them, so a nested call by id gives IDOK
    // where a nested call by text gives IDCANCEL.
    if (g_bAutomationCall || g_bAppMessageBoxOpen)
        return IDOK;
    return AppMessageBox(LoadAppString(stringId), type, helpId);
}

const char* LoadAppString(unsigned id)
{
    switch (id) {
    case AFX_IDP_PARSE_REAL:
        return "Please enter a number.";
    default:
        return "";
    }
}

// ---- program folder and paths

bool GetExeFolder(std::string& out)
{
    out = g_exeFolderOverride.empty() ? zt::profile::ProgramFolder() : g_exeFolderOverride;
    // Trimmed for the override too, so both sources have the same form when paths are compared or
    // joined.
    out = WithoutTrailingSlash(out);
    return true;
}

void SetExeFolderOverride(const std::string& folder) { g_exeFolderOverride = folder; }

bool GetFullPath(const std::string& path, std::string& out)
{
    if (path.empty())
        return false;
    out = FileName(path).path();
    return true;
}

// ---- profile entries

bool GetCurrentSession(std::string& platformName, std::string& platformFile)
{
    std::string v = zt::profile::App().GetProfileString("CurrentSession", "Session", "");
    // The entry is "name=path", split at the first "=": the path may contain further ones, the
    // platform name may not.
    std::size_t eq = v.find('=');
    if (v.empty() || eq == std::string::npos)
        return false;
    std::string name = zt::TrimBlanks(std::string_view(v).substr(0, eq));
    std::string file = zt::TrimBlanks(std::string_view(v).substr(eq + 1));
    if (name.empty() || file.empty())
        return false;
    // The outputs are set only after all checks have passed, so a false answer leaves the caller's
    // strings as they were.
    platformName = name;
    platformFile = FullFromExe(file);
    return true;
}

bool SetCurrentSession(const std::string& platformName, const std::string& platformFile)
{
    // An empty file is stored as "name=", which GetCurrentSession then answers with false.
    std::string v = platformName + "=" + RelativeToExe(platformFile);
    return zt::profile::App().WriteProfileString("CurrentSession", "Session", v.c_str());
}

namespace {

// The folders of a stored "ModulePaths" list ("a;b;"), in full.
void ParseModulePaths(const std::string& v, std::vector<std::string>& folders)
{
    // A piece counts only once its ";" is found, which is why StoredModulePaths ends each folder
    // with one: "a;b" would give just a. Folders are appended, so what the caller already holds
    // stays in front.
    std::size_t start = 0, semi;
    while ((semi = v.find(';', start)) != std::string::npos) {
        std::string piece = zt::TrimBlanks(std::string_view(v).substr(start, semi - start));
        if (!piece.empty())
            folders.push_back(FullFromExe(piece));
        start = semi + 1;
    }
}

std::string StoredModulePaths(const std::vector<std::string>& folders)
{
    std::string v;
    for (const std::string& f : folders)
        v += RelativeToExe(f) + ";";
    return v;
}

}  // namespace

bool LoadGlobalModulePaths(std::vector<std::string>& folders)
{
    std::string v = zt::profile::App().GetProfileString("ModulePaths", "Items", "");
    // The answer tells whether text is stored, not whether a folder was added: a lone ";" gives
    // true and appends nothing.
    if (v.empty())
        return false;
    ParseModulePaths(v, folders);
    return true;
}

bool SaveGlobalModulePaths(const std::vector<std::string>& folders)
{
    return zt::profile::App().WriteProfileString("ModulePaths", "Items", StoredModulePaths(folders).c_str());
}

bool AddGlobalModulePath(const std::string& folder)
{
    // The list is taken from the file at the moment of the write, under its lock: a list this program
    // could not read is never written back as just the new folder.
    return zt::profile::App().WriteProfileChanges(
        {}, [&](const zt::profile::ProfileSettings& now, zt::profile::ProfileChanges& changes) {
            // The new folder goes in first and the stored ones are appended behind it. If it was
            // stored already it is now there twice; GetModuleFolders drops the repeat when it
            // builds its list.
            std::vector<std::string> folders{folder};
            ParseModulePaths(now.Get("ModulePaths", "Items").value_or(""), folders);
            changes.Write("ModulePaths", "Items", StoredModulePaths(folders).c_str());
        });
}

bool GetRecentSystemFolder(std::string& folder)
{
    // No test for an empty entry, unlike GetRecentSessionFolder: the empty text becomes the
    // program folder, so the caller still gets a folder.
    folder = FullFromExe(zt::profile::App().GetProfileString("RecentSystemFolder", "Path", ""));
    return !folder.empty();
}

bool SetRecentSystemFolder(const std::string& folder)
{
    return zt::profile::App().WriteProfileString("RecentSystemFolder", "Path", RelativeToExe(folder).c_str());
}

bool GetRecentSessionFolder(std::string& folder)
{
    std::string v = zt::profile::App().GetProfileString("RecentSessionFolder", "Path", "");
    folder = v.empty() ? std::string() : FullFromExe(v);
    return !folder.empty();
}

bool SetRecentSessionFolder(const std::string& folder)
{
    return zt::profile::App().WriteProfileString("RecentSessionFolder", "Path", RelativeToExe(folder).c_str());
}

bool RemoveDuplicatePaths(std::vector<std::string>& folders)
{
    if (folders.size() < 2)
        return false;
    bool removed = false;
    std::vector<std::string> kept;
    // Compares text only; links and ".." are not resolved. The first spelling survives with its
    // slash: "/a/", "/b", "/a" leaves "/a/" and "/b".
    for (const std::string& f : folders) {
        std::string key = WithoutTrailingSlash(f);
        bool dup = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return WithoutTrailingSlash(k) == key; });
        if (dup)
            removed = true;
        else
            kept.push_back(f);
    }
    folders.swap(kept);
    return removed;
}

// ---- module folders and files

SystemFolderHooks& GetSystemFolderHooks()
{
    // Created on the first call, so the hooks can be filled at any point of start-up. The
    // reference leads to the one shared set.
    static SystemFolderHooks hooks;
    return hooks;
}

bool GetModuleFolders(std::vector<std::string>& out, const std::string& subfolder)
{
    out.clear();
    const SystemFolderHooks& hooks = GetSystemFolderHooks();
    std::vector<std::string> candidates;
    if (hooks.modulePaths)
        candidates = hooks.modulePaths();
    // Appended after the system's folders, so a folder named by both keeps its earlier place. The
    // answer is ignored because an empty profile just adds no candidates.
    LoadGlobalModulePaths(candidates);
    std::vector<std::string> sub = PathParts(subfolder);
    std::vector<std::string> family = sub;
    // For "/XML" the two searches are XML and then Koral/XML, or Greywing/XML on the fixed-point
    // family.
    family.insert(family.begin(), hooks.isFixedPointProcessor && hooks.isFixedPointProcessor() ? "Greywing" : "Koral");
    for (std::string folder : candidates) {
        folder = ToPosixPath(folder);
        // This covers "../mods" as well as "./mods". Without the hook the path stays relative and
        // is looked up from the current directory.
        if (!folder.empty() && folder[0] == '.' && hooks.resolveRelativePath)
            folder = hooks.resolveRelativePath(folder);
        folder = WithoutTrailingSlash(folder);
        if (folder.empty())
            continue;
        // The direct subfolder wins; the family folder is searched only when it is missing. With
        // an empty subfolder each candidate matches as it stands.
        std::string found = FindSubfolderNoCase(folder, sub);
        if (found.empty())
            found = FindSubfolderNoCase(folder, family);
        if (!found.empty())
            out.push_back(found);
    }
    // This answer tells about duplicates, not success; a caller that needs a folder must look at
    // out.
    return RemoveDuplicatePaths(out);
}

bool FindFiles(const std::string& folder, const char* extension, bool descend, std::vector<std::string>& out)
{
    if (folder.empty())
        return false;
    std::string f = ToPosixPath(folder);
    bool listed = false;
    // Listed once just for the flag, because FindFilesIn treats a folder it cannot list as an
    // empty one. Only the top folder decides the answer.
    SortedEntries(f, &listed);
    if (!listed)
        return false;
    FindFilesIn(f, extension, descend, out);
    return true;
}

// ---- checks

bool IsValidCIdentifier(const char* text)
{
    // Only the characters are checked, so a C keyword such as "int" passes.
    if (!text || !*text || !(IsLetter(*text) || *text == '_'))
        return false;
    for (const char* p = text + 1; *p; ++p)
        if (!(IsLetter(*p) || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

bool IsIntegerText(const char* text)
{
    if (!text || !*text)
        return false;
    // Reading text[1] is within bounds: text[0] is "0", so at least the terminator follows.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p; ++p)
            if (!IsHexDigit(*p))
                return false;
        return true;
    }
    // Signs and blanks are refused, so "-5" is false. The length is not limited, so a true answer
    // does not mean the number fits an int.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

unsigned HexToInt(const char* text)
{
    if (!text)
        return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    unsigned v = 0;
    // The terminator is no hex digit and ends the loop. Without a prefix the digits are still read
    // as hex: "12" gives 18.
    for (; IsHexDigit(*text); ++text) {
        char c = *text;
        // Setting bit 0x20 lowers a letter, so "F" and "f" both give 5 + 10 = 15. "0x1F" thus runs
        // 1, then 16 + 15 = 31.
        unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        v = (v << 4) | d;
    }
    return v;
}

bool ValidateFolderList(const std::vector<std::string>& lines, bool resolveRelative)
{
    const SystemFolderHooks& hooks = GetSystemFolderHooks();
    // Written as i + 1 < size because size - 1 would wrap to a huge number for an empty list.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::string folder = ToPosixPath(lines[i]);
        // Remembered before the trim, which would turn "/" into an empty line and have the root
        // skipped.
        bool rooted = !folder.empty() && folder[0] == '/';
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        if (folder.empty() && rooted)
            folder = "/";
        if (folder.empty())
            continue;
        // Expanded before the test for ".", so a macro that yields a relative path is resolved
        // too. It may also yield an empty text, hence the second empty test.
        if (hooks.expandInstallPathMacro)
            folder = hooks.expandInstallPathMacro(folder);
        if (resolveRelative && !folder.empty() && folder[0] == '.' && hooks.resolveRelativePath)
            folder = hooks.resolveRelativePath(folder);
        std::error_code ec;
        // Read permission is needed to list the folder and execute permission to reach what lies
        // in it. The error code keeps is_directory from throwing; an error counts as not a folder.
        if (!fs::is_directory(folder, ec) || ::access(folder.c_str(), R_OK | X_OK) != 0) {
            AppMessageBox(zt::StrPrintf("Error: \"%s\" does not translate into a valid folder name.", folder.c_str()), MB_OK);
            return false;
        }
    }
    return true;
}

// Walks /proc, where the folders with all-digit names are the processes. The calling process is
// among them, so asking for its own program name gives true.
bool IsProcessRunning(const std::string& programFileName)
{
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code lec;
        // The link names the program file itself, so a running script shows up under its
        // interpreter's name.
        std::string exe = fs::read_symlink(it->path() / "exe", lec).string();
        if (lec || exe.empty())
            continue;   // gone, or not ours to inspect
        // Linux adds this to the link's target when the program file was removed or replaced while
        // running. It is cut off so that such a process is still found by name.
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        if (zt::EqualsNoCase(fs::path(exe).filename().string(), programFileName))
            return true;
    }
    return false;
}

bool BrowseForFolder(std::string& out, const std::string& title, const char* /*rootFolder*/, const char* initialFolder)
{
    if (!g_pFrameServices || !g_pFrameServices->BrowseForFolder(out, title, initialFolder ? initialFolder : "")) {
        // Emptied so that nothing the shell may have written before a cancel reaches the caller.
        out.clear();
        return false;
    }
    return true;
}

// ---- fixed point

std::int16_t DoubleToFract16(double value, const char* variableName)
{
    // NaN compares false with both bounds below and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(value))
        return 0;
    if (value == 1.0)
        return 32767;
    // 0.5 gives 16384. 0.99999 gives 32767.67, above the top value, and so is clipped with a
    // warning, while exactly 1.0 was answered before this point.
    double p = value * 32768.0;
    if (p < -32768.0) {
        ClipWarning(variableName, value, false, -1.0);
        return -32768;
    }
    if (p > 32767.0) {
        ClipWarning(variableName, value, true, 0.999969482421875);
        return 32767;
    }
    // The cast drops the fraction toward zero: 1.6 gives 1 and -1.6 gives -1.
    return static_cast<std::int16_t>(p);
}

std::int32_t DoubleToFract32(double value, const char* variableName)
{
    if (std::isnan(value))
        return 0;
    if (value == 1.0)
        return 2147483647;
    // A double holds every 32-bit integer exactly, and scaling by a power of two does not round
    // here, so the bounds below are exact.
    double p = value * 2147483648.0;
    if (p < -2147483648.0) {
        ClipWarning(variableName, value, false, -1.0);
        return INT32_MIN;
    }
    if (p > 2147483647.0) {
        ClipWarning(variableName, value, true, 0.9999999995343387);
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(p);
}

std::int32_t DoubleToFract32NoWarning(double value)
{
    if (std::isnan(value))
        return 0;
    double p = value * 2147483648.0;
    // Including the bounds themselves lets 1.0 saturate without a case of its own. The last
    // clipped variable is left alone, so a run of warnings is not broken up.
    if (p <= -2147483648.0)
        return INT32_MIN;
    if (p >= 2147483647.0)
        return INT32_MAX;
    return static_cast<std::int32_t>(p);
}

// INT32_MIN gives exactly -1, but INT32_MAX stays just below 1, so 1.0 does not survive a round
// trip.
double Fract32ToDouble(std::int32_t value) { return value / 2147483648.0; }

double ProcessorShare(double cyclesPerBlock, double sampleRate, double samplesPerBlock, double clockMHz)
{
    // Written as negated comparisons so that NaN is turned away together with zero and negative
    // values.
    if (!(samplesPerBlock > 0) || !(clockMHz > 0))
        return 0;
    // 1000 cycles per block at 48000 Hz with 32 samples are 1500 blocks and 1.5 million cycles a
    // second; at 100 MHz that is a share of 0.015.
    const double share = cyclesPerBlock * (sampleRate / samplesPerBlock) / (clockMHz * 1e6);
    return std::isfinite(share) ? share : 0;
}

int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Both ends are tested before the cast, because converting a double outside the int range is
    // undefined.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}
