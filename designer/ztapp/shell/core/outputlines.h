// The output window's two file and clipboard forms: the selected lines for the clipboard and the
// whole window for "Export to File...", each line followed by CR LF.
#pragma once

#include <string>
#include <vector>

#include "platform/services/outputwnd.h"

// The selected lines (indices in any order) in window order, each followed by "\r\n"; "" for none.
std::string ZtOutputCopyText(const CRWStatusWnd& window, std::vector<int> selected);
// Writes every line followed by "\r\n", replacing the file only once all of it is written. False (the
// old file kept) on any failure; error receives the reason.
bool ZtExportOutput(const CRWStatusWnd& window, const std::string& path, std::string* error);
