// The program's INI engine: private-profile semantics on a text file of [section] headers and
// key=value lines, and the application profile that the rest of the program reads and writes.
//
// Sections and keys match ignoring ASCII case; the first matching section is the one used and the
// first matching key in it wins. Values are trimmed of blanks and tabs and one pair of surrounding
// quotes (" or ') is stripped. A write keeps every other line of the file as it was and replaces
// the file by the program's save rules (platform/services/fileio.h), holding a lock on a file
// "<name>.lock" beside it for the whole read-modify-write, so writers in several processes at once
// keep each other's keys. A save of the file cut short (a kill between its renames) is undone before the
// file is read; while it cannot be (its record cannot be played, the folder cannot be looked in), a read
// answers the settings as this program last read them and a write fails, its change kept in memory: read
// as made by this program and written with the next write that can be done. Only a regular file is read
// (a FIFO or device reads as unreadable). Several settings changed together (those the program writes as
// it ends) are written as one save of the file: it holds all of them or none.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zt::profile {

namespace detail {
struct IniText;
// A change of one setting: a null key deletes the whole section, a null value the key. Names trimmed.
struct Edit {
    std::string section;
    std::optional<std::string> key, value;
};
}  // namespace detail

// The value of section/key in the file at path, or def when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& def,
                                    const std::string& path);

// The leading decimal integer of the value (optional sign; 0 when the value starts with none;
// clamped to the int range); def when the key is missing.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def, const std::string& path);

// Writes section/key=value, creating the file, its folder, the section and the key as needed.
// A null value deletes the key; a null key deletes the whole section. False when the file cannot
// be read or replaced, when another writer held its lock for zt::kFolderLockWaitMs (or still holds it after
// such a wait: a writer waits only while the writer before it had the lock), when a save of the file cut
// short cannot be undone (the change then waits in memory, above), or when a name or value would not
// survive as one INI line (line breaks, "=" in a key, "]" in a section name); the file is then left as it
// was.
bool WritePrivateProfileString(const std::string& section, const char* key, const char* value,
                               const std::string& path);

// Whether this program has the settings in path: it read the file, now or before (a missing file reads
// as one without settings). False while it never could (a save of it cut short cannot be undone, the
// folder cannot be looked in, the file cannot be read): every key then reads as its default, which says
// nothing of what the file holds.
bool PrivateProfileRead(const std::string& path);

// The settings of a file as a write of several finds them, for changes composed on them.
class ProfileSettings {
public:
    explicit ProfileSettings(const detail::IniText& ini) : m_ini(ini) {}
    // The value of section/key by the rules of GetPrivateProfileString; nullopt when it is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // By the rules of GetPrivateProfileInt.
    int GetInt(const std::string& section, const std::string& key, int def) const;

private:
    const detail::IniText& m_ini;
};

// Changes of several settings, made in their order and written as one save of the file.
class ProfileChanges {
public:
    // A change as WritePrivateProfileString makes it. False when a name or value would not survive as one
    // INI line: then the whole set is refused at its write.
    bool Write(const std::string& section, const char* key, const char* value);
    bool Empty() const { return m_edits.empty(); }
    const std::vector<detail::Edit>& Edits() const { return m_edits; }
    bool Refused() const { return m_refused; }

private:
    std::vector<detail::Edit> m_edits;
    bool m_refused = false;
};

// Changes made on the settings the file holds at the moment of the write (now), added to changes.
using ProfileCompose = std::function<void(const ProfileSettings& now, ProfileChanges& changes)>;

// Writes changes, and those compose makes, as one save of the file at path: whatever moment a kill comes
// at, the file then holds all of them or none. compose is called under the writers' lock, on the file as it
// stands once a save of it cut short is undone, this program's waiting changes made (as a read answers
// it); never when the file cannot be read. This program's changes that wait are written with them, also
// when there are no others. True with nothing to write, or when the file already says so all. False (and
// *why, when given, says why) as WritePrivateProfileString: changes wait in memory only where a save cut
// short cannot be undone, those compose would have made are not made.
bool WritePrivateProfileChanges(const ProfileChanges& changes, const ProfileCompose& compose, const std::string& path,
                                std::string* why = nullptr);

// Folder of the running program (no trailing slash).
std::string ProgramFolder();

// Where "Zenthra.ini" lives: in programFolder when that folder is writable, else
// $XDG_CONFIG_HOME/zenthra/Zenthra.ini ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
std::string ResolveIniPath(const std::string& programFolder);

// The application's profile: the profile calls on the INI file chosen at start-up.
class AppProfile {
public:
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& def = std::string()) const;
    int GetProfileInt(const std::string& section, const std::string& key, int def) const;
    bool WriteProfileString(const std::string& section, const char* key, const char* value) const;
    bool WriteProfileChanges(const ProfileChanges& changes, const ProfileCompose& compose = {},
                             std::string* why = nullptr) const;
    bool IsRead() const;

    // Resolved from the program folder on first use unless set before.
    const std::string& IniPath() const;
    void SetIniPath(std::string path) { m_iniPath = std::move(path); }

private:
    mutable std::string m_iniPath;
};

// The process-wide application profile.
AppProfile& App();

// Points the application profile at another file for the lifetime of the object (tests).
class ScopedIniPath {
public:
    explicit ScopedIniPath(const std::string& path);
    ~ScopedIniPath();
    ScopedIniPath(const ScopedIniPath&) = delete;
    ScopedIniPath& operator=(const ScopedIniPath&) = delete;

private:
    std::string m_prev;
};

}  // namespace zt::profile
