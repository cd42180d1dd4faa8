#include "ztapp/shell/core/ztcommandline.h"

#include <filesystem>

#include "platform/services/strutil.h"

bool ZtIsCommandLineFlag(const std::string& param, std::string* flagText)
{
    bool flag = false;
    if (param.size() > 1 && param[0] == '-') {
        flag = true;
    } else if (param.size() > 1 && param[0] == '/' && param.find('/', 1) == std::string::npos) {
        std::error_code ec;
        flag = !std::filesystem::exists(param, ec);
    }
    if (flag && flagText)
        *flagText = param.substr(param[1] == '-' && param[0] == '-' ? 2 : 1);
    return flag;
}

void CZTAppCommandLineInfo::Parse(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string text;
        // The folder after "addpath" is taken as written: "/mods" is a path here, not a flag.
        bool flag = !m_bAddPathNext && ZtIsCommandLineFlag(args[i], &text);
        // "Zenthra addpath <folder>": the bare word first, with a folder after it, is the flag too,
        // unless a file of that name is there to open.
        std::error_code ec;
        if (i == 0 && args.size() > 1 && zt::EqualsNoCase(args[0], "addpath") && !std::filesystem::exists(args[0], ec)) {
            flag = true;
            text = args[0];
        }
        ParseParam(flag ? text : args[i], flag, i + 1 == args.size());
    }
}

void CZTAppCommandLineInfo::ParseParam(const std::string& param, bool flag, bool /*last*/)
{
    // The framework's own parsing.
    if (flag) {
        if (zt::EqualsNoCase(param, "Embedding"))
            m_bRunEmbedded = true;
        else if (zt::EqualsNoCase(param, "Automation"))
            m_bRunAutomated = true;
        else if (zt::EqualsNoCase(param, "Regserver"))
            m_nShellCommand = AppRegister;
        else if (zt::EqualsNoCase(param, "Unregserver") || zt::EqualsNoCase(param, "Unregister"))
            m_nShellCommand = AppUnregister;
    } else if (!m_bAddPathNext && m_strFileName.empty()) {
        m_strFileName = param;
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
    }
    // "addpath": the parameter after the flag, flag or not, is the folder.
    if (m_bAddPathNext)
        m_pAddPath = param;
    m_bAddPathNext = flag && zt::EqualsNoCase(param, "addpath");
}
