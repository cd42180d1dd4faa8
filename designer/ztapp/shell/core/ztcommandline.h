// The program's command line: the file to open, the automation switches ("Embedding", "Automation",
// "Regserver", "Unregserver"/"Unregister") and "addpath" followed by a module folder.
//
// A parameter is a flag when it begins with "-", or with "/" while holding no further "/" and naming no
// existing file ("/nosp", "/Embedding"); so absolute paths stay file names. A bare "addpath" as the first
// of several parameters is the flag as well.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CZTAppCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, AppRegister, AppUnregister };

    // Parses every argument after the program's name.
    void Parse(const std::vector<std::string>& args);
    // One parameter (flag text without its "-" or "/"): the framework's parsing, then "addpath".
    void ParseParam(const std::string& param, bool flag, bool last);

    // The folder named after the last "addpath" flag, or null.
    const std::string* mGetAddPath() const { return m_pAddPath ? &*m_pAddPath : nullptr; }

    std::string m_strFileName;
    ShellCommand m_nShellCommand = FileNew;
    bool m_bRunEmbedded = false;    // "Embedding": started by an automation client
    bool m_bRunAutomated = false;   // "Automation"
    std::optional<std::string> m_pAddPath;
    bool m_bAddPathNext = false;

    // Started by an automation client rather than by the user.
    bool mStartedByClient() const { return m_bRunEmbedded || m_bRunAutomated; }
};

// Whether a parameter is a flag; flagText receives it without its leading "-" or "/".
bool ZtIsCommandLineFlag(const std::string& param, std::string* flagText);
