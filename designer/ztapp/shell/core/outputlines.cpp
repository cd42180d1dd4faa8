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
    if (lines.saveFile(path.c_str(), zt::LinkRule::follow, zt::SaveAlone))
        return true;
    if (error)
        *error = errno ? std::strerror(errno) : "the file could not be written";
    return false;
}

namespace {

using WidthOf = std::function<int(std::string_view)>;

// Where a word too wide for a line is broken: the end of the longest start of it that fits (found by
// halving, since a path may run to thousands of characters), moved back to just after a '/' in its
// latter half.
std::size_t BreakInWord(std::string_view word, int maxWidth, const WidthOf& widthOf)
{
    if (word.empty())
        return 0;
    std::vector<std::size_t> ends;   // the end of each whole character
    for (std::size_t i = 1; i <= word.size(); ++i)
        if (i == word.size() || (static_cast<unsigned char>(word[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    std::size_t fit = 1, lo = 2, hi = ends.size();
    while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (widthOf(word.substr(0, ends[mid - 1])) <= maxWidth) {
            fit = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    const std::size_t cut = ends[fit - 1];
    const std::size_t slash = word.rfind('/', cut - 1);
    if (slash != std::string_view::npos && slash + 1 < cut && 2 * (slash + 1) >= cut)
        return slash + 1;
    return cut;
}

// One line of the text, broken at its spaces (a break takes the place of a space) and inside words
// too wide for a line.
void WrapLine(std::string_view text, int maxWidth, const WidthOf& widthOf, std::string& out)
{
    std::string line;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = text.find(' ', start);
        std::string_view word = text.substr(start, space == text.npos ? text.npos : space - start);
        bool joined = false;
        if (!first) {
            std::string longer = line + ' ' + std::string(word);
            joined = widthOf(longer) <= maxWidth;
            if (joined)
                line = std::move(longer);
            else if (line.find_first_not_of(' ') != std::string::npos)
                out += line + '\n';   // (spaces alone before a word too wide make no line of their own)
        }
        if (!joined) {
            while (widthOf(word) > maxWidth) {
                const std::size_t cut = BreakInWord(word, maxWidth, widthOf);
                if (cut >= word.size())
                    break;   // one character wider than a line
                out += std::string(word.substr(0, cut)) + '\n';
                word.remove_prefix(cut);
            }
            line = std::string(word);
        }
        first = false;
        if (space == text.npos)
            break;
        start = space + 1;
    }
    out += line;
}

}  // namespace

std::string ZtWrapTipText(const std::string& text, int maxWidth, const std::function<int(std::string_view)>& widthOf)
{
    if (maxWidth <= 0 || !widthOf)
        return text;
    std::string out;
    const std::string_view all = text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = all.find('\n', start);
        WrapLine(all.substr(start, end == all.npos ? all.npos : end - start), maxWidth, widthOf, out);
        if (end == all.npos)
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}
