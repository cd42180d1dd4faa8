/*
 * Rebuilds text by copying each well-formed UTF-8 run whole and putting U+FFFD for one offending
 * byte at a time, then trying again from the byte after it.
 */
#include "ztapp/automation/automationtext.h"

#include "platform/services/filename.h"

std::string ZtValidUtf8(std::string_view s)
{
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        for (std::size_t n; i < s.size() && (n = zt::Utf8SequenceAt(s, i)) != 0;)
            i += n;
        if (start == 0 && i == s.size())
            return std::string(s);
        out.append(s.substr(start, i - start));
        if (i < s.size()) {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}
