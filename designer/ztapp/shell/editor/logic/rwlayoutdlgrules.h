// What the layout editor's dialogs decide, without their windows: the layout size in whole pages and
// the sizes that would cut off module instances or layout pins; the pin-group rows of the module
// properties dialog, which of them may change their count, the count editor's keys and the rename
// rules; and the data a module carries while it is dragged from the palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZtModel;
class CZtBaseSymbol;

// ---- layout size ---------------------------------------------------------------------------------
constexpr int kZtPageWidth = 1100, kZtPageHeight = 850;
constexpr int kZtMinPages = 1, kZtMaxPages = 20;
extern const char* const kZtPagesRangeText;    // the range check's message for both boxes
extern const char* const kZtClipModulesText;
extern const char* const kZtClipPinsText;

struct ZtPages {
    int across = 1, down = 1;
};
// The layout's size in whole pages (rounded down, at least one).
ZtPages ZtPagesOf(int width, int height);
// A page count as typed in a box: the number, or -1 when it is not a number from 1 to 20.
int ZtParsePageCount(const std::string& text);

enum class ZtLayoutSizeCheck { ok, clipsModules, clipsPins };
// Whether a size in pages keeps every module instance and the layout pins' bottom edge on the layout
// (the output pins move to the new right edge, so their right edge is not tested).
ZtLayoutSizeCheck ZtCheckLayoutSize(const CZtModel& model, int across, int down);

// ---- module properties -------------------------------------------------------------------------
// "mono", "stereo", "control", "real", "complex", "1/2 real", "1/2 complex"; "" for other types.
const char* ZtPinGroupTypeName(int type);

struct ZtPinGroupRow {
    bool input = true;
    int group = 0;   // index within the instance's inputs or outputs
    std::string name, description, type;
    int minCount = 0, maxCount = 0, count = 0;
    bool editable = false;
};
// One row per input group, then per output group, in their order. A count can be edited in design
// mode (tool mode 1) when the group's count varies, its range is not a single value and no expression
// gives it.
std::vector<ZtPinGroupRow> ZtPinGroupRows(CZtBaseSymbol& instance, int toolMode);
// The typed count, clamped to the group's range ("" and other non-numbers read as 0 first).
int ZtClampCount(const std::string& text, int minCount, int maxCount);

// The count editor's handling of a key press (Windows virtual-key codes) and of a typed character.
enum class ZtCountKey {
    platform,     // left to the platform (window switching, closing)
    commitDown,   // commit and select the next row
    commitUp,     // commit and select the previous row
    cancel,
    edit,         // goes to the edit box
    beep,         // refused with a beep
};
ZtCountKey ZtCountEditorKey(int virtualKey, bool shift, bool ctrl, bool alt);
enum class ZtCountChar { type, commit, beep, pass };
ZtCountChar ZtCountEditorChar(unsigned ch, bool shift);

// Renaming an instance in the dialog.
extern const char* const kZtBadNameText;     // "Not a valid C variable name"
extern const char* const kZtNameInUseText;   // "Instance name already in use, please choose another"
enum class ZtRename { unchanged, invalid, inUse, ok };
// The typed text with its blanks trimmed goes to *name. unchanged: it is the name at opening.
ZtRename ZtCheckRename(const CZtModel* model, const CZtBaseSymbol* instance, const std::string& nameAtOpening,
                       const std::string& typed, std::string* name);

// ---- data carried by drags and the clipboard ------------------------------------------------------
// Our own MIME types: a module dragged from the palette (its name and definition file), and layout
// components on the clipboard (the diagram's clipboard form).
extern const char* const kZtModuleMimeType;
extern const char* const kZtLayoutMimeType;
std::vector<std::uint8_t> ZtEncodeModuleDrag(const std::string& moduleName, const std::string& definitionPath);
// False for data that is not a module drag (empty name, no separator, a line break in the name).
bool ZtDecodeModuleDrag(const std::vector<std::uint8_t>& data, std::string* moduleName, std::string* definitionPath);
