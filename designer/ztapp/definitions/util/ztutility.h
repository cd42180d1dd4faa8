// Free functions every part of the program uses: the message box that never blocks an automation
// client, the profile entries kept relative to the program folder, module-folder discovery, a file
// search, text checks, folder-list validation, the process check, the folder browser and the
// fixed-point conversions of render-variable values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/services/wintypes.h"

// True while a box shown by AppMessageBox or AppMessageBoxId is open.
extern bool g_bAppMessageBoxOpen;
// Name of the last render variable reported by a fixed-point clipping warning.
extern std::string g_strLastClippedVariable;

// During an automation call: an error line in the output window (stderr without one), IDOK.
// While another of these boxes is open: IDCANCEL, nothing shown. Without a message-box UI: IDOK for
// MB_OK, else IDCANCEL. Otherwise the box's answer. The caption is left to the shell (empty).
int AppMessageBox(const std::string& text, unsigned type = MB_OK, unsigned helpId = 0);
// IDOK without showing anything (and without an output line) during an automation call or while a
// box is open; otherwise AppMessageBox of the program's string with that id.
int AppMessageBoxId(unsigned stringId, unsigned type = MB_OK, unsigned helpId = 0);

// The program's own string ids.
constexpr unsigned AFX_IDP_PARSE_REAL = 61700;   // "Please enter a number."
const char* LoadAppString(unsigned id);          // "" for an unknown id

// Folder of the running program, no trailing slash. Always true.
bool GetExeFolder(std::string& out);
// Makes GetExeFolder answer folder (tests and tools); an empty text goes back to the real folder.
void SetExeFolderOverride(const std::string& folder);
// The full (absolute, normalised) form of path; false for an empty path (out unchanged).
bool GetFullPath(const std::string& path, std::string& out);

// Profile entries; paths are stored relative to the program folder where they share more than "/"
// with it, and made full from it when read. The writers answer whether the INI file was written.
bool GetCurrentSession(std::string& platformName, std::string& platformFile);
bool SetCurrentSession(const std::string& platformName, const std::string& platformFile);
bool LoadGlobalModulePaths(std::vector<std::string>& folders);   // appends; false when nothing stored
bool SaveGlobalModulePaths(const std::vector<std::string>& folders);
// Puts folder first in the stored list, as the file holds it when written; false when it cannot be written.
bool AddGlobalModulePath(const std::string& folder);
bool GetRecentSystemFolder(std::string& folder);    // the program folder + "/" when nothing stored
bool SetRecentSystemFolder(const std::string& folder);
bool GetRecentSessionFolder(std::string& folder);   // "" and false when nothing stored
bool SetRecentSessionFolder(const std::string& folder);

// Removes every entry naming the same folder as an earlier one (order kept; a trailing "/" does not
// count; names are case-sensitive). True when one was removed; false for fewer than two entries.
bool RemoveDuplicatePaths(std::vector<std::string>& folders);

// What the folder functions need of the designed system; the system manager fills these in.
// Unset hooks: no system module paths, no macro, no resolution, the floating-point family.
struct SystemFolderHooks {
    std::function<std::vector<std::string>()> modulePaths;                       // mGetModulePaths
    std::function<std::string(const std::string&)> expandInstallPathMacro;       // mExpandInstallPathMacro
    std::function<std::string(const std::string&)> resolveRelativePath;          // mResolveRelativePath
    std::function<bool()> isFixedPointProcessor;                                  // mIsFixedPointProcessor
};
SystemFolderHooks& GetSystemFolderHooks();

// Empties out, then for the system's module folders and then the global ones: a folder starting with
// "." is resolved against the system folder; the subfolder (such as "/XML" or "\XML") is looked for in
// it, else below its family folder ("Greywing" on the fixed-point family, else "Koral"), names matched
// ignoring case and spelled as the file system has them; a folder found is appended. Duplicates are
// removed last; the answer is RemoveDuplicatePaths'.
bool GetModuleFolders(std::vector<std::string>& out, const std::string& subfolder);

// Appends folder + name of every regular file whose name ends with extension (ignoring case; the
// extension has four characters with its dot, such as ".xml"; null or "" takes every file), in name
// order, subfolders too when descend (symbolic links to folders are not followed). False when the
// folder is empty or cannot be listed.
bool FindFiles(const std::string& folder, const char* extension, bool descend, std::vector<std::string>& out);

bool IsValidCIdentifier(const char* text);
// Decimal digits, or "0x"/"0X" followed by hex digits (none needed); false for "" and null.
bool IsIntegerText(const char* text);
// Hex digits after an optional "0x"/"0X", up to the first other character; wraps modulo 2^32.
unsigned HexToInt(const char* text);

// Checks every line but the last (the editor's entry line): trailing separators cut, empty lines
// skipped, the install-path macro expanded and, when asked, a "." path resolved against the system
// folder; the first folder that cannot be read is reported through AppMessageBox and gives false.
bool ValidateFolderList(const std::vector<std::string>& lines, bool resolveRelative);

// True when a running process's program file has that name (ignoring case); processes we may not
// inspect are skipped.
bool IsProcessRunning(const std::string& programFileName);

// The shell's folder browser (the root folder has no meaning here and is not passed on). True with
// the chosen folder; false with out emptied when cancelled or when there is no shell.
bool BrowseForFolder(std::string& out, const std::string& title, const char* rootFolder, const char* initialFolder);

// Fixed-point values of the fixed-point family. 1.0 gives the largest value without warning; values
// beyond the range are clipped with a warning line, given once for a run of clips of one variable.
// NaN gives 0.
std::int16_t DoubleToFract16(double value, const char* variableName);
std::int32_t DoubleToFract32(double value, const char* variableName);
std::int32_t DoubleToFract32NoWarning(double value);
double Fract32ToDouble(std::int32_t value);

// A real value as an int: toward zero, saturated at the ends of the int range; NaN gives 0.
int TruncateToInt(double value);

// The share of the processor (1 = all of it) that a count of cycles per block takes: the cycles of a
// second (cycles per block times blocks a second) over the clock's (given in MHz). The layout's and the
// profiled module's loads and the profiling dialog's "% DSP" all come from here. A block size or clock
// that is not positive, or a result that is not finite, gives 0.
double ProcessorShare(double cyclesPerBlock, double sampleRate, double samplesPerBlock, double clockMHz);
