/*
 * Writes trace lines to stderr, looking up ZT_TRACE afresh on each call; an empty value means off.
 */
#include "platform/services/trace.h"

#include <cstdio>
#include <cstdlib>

bool ZtTraceOn()
{
    const char* v = std::getenv("ZT_TRACE");
    return v && *v;
}

void ZtTrace(const std::string& text)
{
    if (!ZtTraceOn())
        return;
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
}
