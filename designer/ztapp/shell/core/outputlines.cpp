#include "ztapp/shell/core/outputlines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ztapp/definitions/util/argcargv.h"

std::string ZtOutputCopyText(const CRWStatusWnd& window, std::vector<int> selected)
{
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    std::string text;
    const auto& lines = window.Lines();
    for (int i : selected)
        if (i >= 0 && static_cast<std::size_t>(i) < lines.size())
            text += lines[static_cast<std::size_t>(i)].text + "\r\n";
    return text;
}

bool ZtExportOutput(const CRWStatusWnd& window, const std::string& path, std::string* error)
{
    ArgcArgv lines;
    for (const auto& l : window.Lines())
        lines.add(l.text.c_str());
    errno = 0;
    if (lines.saveFile(path.c_str()))
        return true;
    if (error)
        *error = errno ? std::strerror(errno) : "the file could not be written";
    return false;
}
