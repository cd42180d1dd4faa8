// The program's diagnostic traces (impossible states, refused records, what a developer follows while
// debugging). They go to stderr, and only while ZT_TRACE is set in the environment; never to stdout,
// which belongs to whoever runs the program.
#pragma once

#include <string>

bool ZtTraceOn();
// One trace line; a line break is added unless the text ends with one.
void ZtTrace(const std::string& text);
