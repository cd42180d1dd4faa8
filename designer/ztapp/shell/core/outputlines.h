// The output window's two file and clipboard forms: the selected lines for the clipboard and the
// whole window for "Export to File...", each line followed by CR LF; and the lines of a cut line's tip.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/outputwnd.h"

// The selected lines (indices in any order) in window order, each followed by "\r\n"; "" for none.
std::string ZtOutputCopyText(const CRWStatusWnd& window, std::vector<int> selected);
// Writes every line followed by "\r\n", replacing the file only once all of it is written. False (the
// old file kept) on any failure; error receives the reason.
bool ZtExportOutput(const CRWStatusWnd& window, const std::string& path, std::string* error);

// A line's text for its tip, broken into lines no wider than maxWidth as widthOf measures them, so that
// the tip fits on the screen: at spaces, and inside a word too wide for a line of its own (a long
// path) after its last '/' in the latter half of what fits, else where the width runs out (between
// whole UTF-8 characters, at least one a line). Line breaks of the text stay; a width of 0 or less
// leaves the text as it is.
std::string ZtWrapTipText(const std::string& text, int maxWidth, const std::function<int(std::string_view)>& widthOf);
