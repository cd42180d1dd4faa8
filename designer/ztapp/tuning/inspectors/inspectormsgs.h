// The private messages, command ids and menus of the inspector panels and tuning controls, and the
// dialog units their templates are laid out in.
#pragma once

#include <QRect>

#include <cstdint>

#include "platform/services/frameservices.h"
#include "ztapp/uikit/controlprops.h"

class QMenu;
class QWidget;

// ---- private messages between panels and controls (1124-1241)
constexpr unsigned ZTM_TOOL_MODE = 1124;          // wParam: the tool mode
constexpr unsigned ZTM_REBUILD_PENDING = 1125;    // mark a rebuild of the panel's controls pending
constexpr unsigned ZTM_REBUILD_NOW = 1126;        // do a pending rebuild
constexpr unsigned ZTM_LAYOUT_MODIFIED = 1127;    // the layout counts as modified
constexpr unsigned ZTM_OWNER_SHOWS_TEXT = 1230;   // an array element asks its owner: menu 2016 or 2015
constexpr unsigned ZTM_ARRAY_LOAD = 1231;
constexpr unsigned ZTM_ARRAY_1232 = 1232;
constexpr unsigned ZTM_VIEW_AS_TEXT = 1233;
constexpr unsigned ZTM_VIEW_AS_CONTROLS = 1234;
constexpr unsigned ZTM_END_EDITING = 1235;        // wParam 1: to the controls; 0: a click to the parent
constexpr unsigned ZTM_REFRESH_STATUS = 1236;
constexpr unsigned ZTM_INSTANCE_RENAMED = 1237;   // wParam: const char* new name
constexpr unsigned ZTM_HAS_HELP = 1239;
constexpr unsigned ZTM_HELP_PATH = 1240;          // answer: const char* or 0
constexpr unsigned ZTM_GET_MODULE = 1241;         // answer: CZtBaseSymbol* or 0
static_assert(ZTM_REBUILD_PENDING == ZTM_INSPECTOR_VALUES && ZTM_REBUILD_NOW == ZTM_INSPECTOR_ENVIRONMENT &&
              ZTM_LAYOUT_MODIFIED == ZTM_INSPECTOR_MODIFIED && ZTM_REFRESH_STATUS == ZTM_INSPECTOR_STATUS);

// Window messages the widgets send their control (numbers kept).
constexpr unsigned ZTM_HSCROLL = 0x0114;
constexpr unsigned ZTM_VSCROLL = 0x0115;
constexpr unsigned ZTM_TIMER = 0x0113;
// Scroll codes.
enum ZtScrollCode { kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4,
                    kSbThumbTrack = 5, kSbEndScroll = 8 };
// A scroll message's wParam: the code in the low 16 bits, the (signed 32-bit) position above it.
inline std::uintptr_t ZtScrollParam(int code, int position)
{
    return (static_cast<std::uintptr_t>(static_cast<std::uint32_t>(position)) << 16) | static_cast<unsigned>(code);
}
inline int ZtScrollCodeOf(std::uintptr_t w) { return static_cast<int>(w & 0xFFFF); }
inline int ZtScrollPosOf(std::uintptr_t w) { return static_cast<int>(static_cast<std::uint32_t>(w >> 16)); }

// ---- commands
constexpr int ID_MODULE_PROPERTIES = 32870;
constexpr int ID_CONTROL_PROPERTIES = 32871;
constexpr int ID_ARRAY_LOAD = 32872;
constexpr int ID_VIEW_AS_TEXT = 32873;
constexpr int ID_VIEW_AS_CONTROLS = 32874;
constexpr int ID_ARRAY_1232 = 32875;
constexpr int ID_ARRAY_SAVE = 32876;
constexpr int ID_INSPECTOR_HELP = 32880;
constexpr int ID_EDIT_AS_STRING = 32881;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_VIEW_AS_CONTROLS_2 = 170;
constexpr int ID_VIEW_AS_TEXT_2 = 171;

// Popup 0 of the panels' and controls' menus 2013-2016, items with their command ids.
QMenu* ZtLoadInspectorMenu(unsigned menuId, QWidget* parent);
// Removes the item of a command (true when there was one).
bool ZtRemoveMenuItem(QMenu* menu, int commandId);
void ZtEnableMenuItem(QMenu* menu, int commandId, bool enable);

// Dialog units of the templates (an 8-point face): 1.5 pixels across, 1.625 down.
inline int ZtDluX(int x) { return x * 3 / 2; }
inline int ZtDluY(int y) { return y * 13 / 8; }
inline QRect ZtDlu(int x, int y, int w, int h) { return QRect(ZtDluX(x), ZtDluY(y), ZtDluX(w), ZtDluY(h)); }
