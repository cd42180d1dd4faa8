// Faults of the settings file for the tests of its readers and writers: a save killed at a chosen step, a
// write killed between its two renames, which leaves no file and its record beside it, and a record that
// cannot be played because every look at the old file's second name answers an error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/profile/profile.h"
#include "platform/services/fileio.h"

namespace profiletest {

inline bool IsSecondNameOf(const std::string& path, const std::string& ini)
{
    return std::filesystem::path(path).filename().string().rfind(
               "." + std::filesystem::path(ini).filename().string() + ".saving-", 0) == 0;
}

inline std::string g_ini;
inline int g_lookAnswer = 0;

// Kills the process at the save step numbered g_killAt (counted in g_steps from 1).
inline int g_killAt = 0, g_steps = 0;
inline int KillAtStep(zt::SaveStep, const std::string&)
{
    if (++g_steps == g_killAt)
        ::_exit(86);
    return 0;
}

inline int KillBetweenRenames(zt::SaveStep step, const std::string& path)
{
    if (step == zt::SaveStep::rename && IsSecondNameOf(path, g_ini))
        ::_exit(86);
    return 0;
}

inline int LooksAtSecondNamesFail(zt::SaveStep step, const std::string& path)
{
    return step == zt::SaveStep::examine && IsSecondNameOf(path, g_ini) ? g_lookAnswer : 0;
}

// Leaves ini as a settings write killed between its renames leaves it (from a child process): the old file
// under its second name, the new one not yet in place, the record beside them. True when it did.
inline bool KillAWriteBetweenItsRenames(const std::string& ini)
{
    g_ini = ini;
    const pid_t child = ::fork();
    if (child == 0) {
        zt::SetSaveStepHook(&KillBetweenRenames);
        zt::profile::WritePrivateProfileString("KilledWrite", "Key", "1", ini);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string record = std::filesystem::path(ini).parent_path().string() + "/" + zt::kSaveRecordName;
    return WIFEXITED(status) && WEXITSTATUS(status) == 86 && !std::filesystem::exists(ini) &&
           std::filesystem::exists(record);
}

// While it lives, a record beside ini cannot be played: every look at the old file's second name answers err.
class RecordUnplayable {
public:
    RecordUnplayable(const std::string& ini, int err)
    {
        g_ini = ini;
        g_lookAnswer = err;
        zt::SetSaveStepHook(&LooksAtSecondNamesFail);
    }
    ~RecordUnplayable() { Clear(); }
    void Clear() { zt::SetSaveStepHook(nullptr); }
    RecordUnplayable(const RecordUnplayable&) = delete;
    RecordUnplayable& operator=(const RecordUnplayable&) = delete;
};

}  // namespace profiletest
