// What every window of the widget kit shares: control ids on widgets, the program's string and bitmap
// resources, colours as the program stores them (0x00BBGGRR), the program-wide menu and activation
// flags, the theme functions, and the private-message numbers of the dialog base.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/services/wintypes.h"

// ---- colours ------------------------------------------------------------------------------------------
constexpr COLORREF ZtRGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
inline QColor ZtColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline COLORREF ZtColorRef(const QColor& c) { return ZtRGB(c.red(), c.green(), c.blue()); }

// The system colours the kit starts from (taken from the application's palette).
enum class ZtSysColor { ButtonFace, HighlightText, GrayText, MenuText, Highlight, Menu, InfoBackground, Light3D };
COLORREF ZtGetSysColor(ZtSysColor which);

// The inspector face colour (setting InspectorColors/InspectorFace) that the control properties dialog
// and the panels paint with; the application sets it once it has read its settings.
COLORREF ZtInspectorFaceColor();
void ZtSetInspectorFaceColor(COLORREF color);

// ---- program-wide flags --------------------------------------------------------------------------------
// Non-zero while any menu of the program is open: no hover tip opens then.
extern int g_bMenuLoopActive;
// The application's activation; kept up to date from the application's state.
extern int g_bAppActive;
// Visual styles (here: the application's QStyle) may be used by the bitmap buttons.
extern int g_bThemesAvailable;
// Set after the visual style changed: every bitmap button drops its theme handle at its next paint.
extern int g_bThemeChanged;
void LoadThemeLibrary();
void FreeThemeLibrary();
// Installs the kit's application-wide event watcher once (menu flag, activation, pre-translation of
// input events for dialogs and bitmap buttons). The kit's windows call it themselves.
void ZtInstallKitEventWatcher();

// ---- control ids -----------------------------------------------------------------------------------------
// A widget's control id (0 when it has none; -1 counts as none too).
int ZtGetDlgCtrlID(const QWidget* w);
void ZtSetDlgCtrlID(QWidget* w, int id);
// The descendant of parent with that control id (the first in creation order), or null.
QWidget* ZtGetDlgItem(const QWidget* parent, int id);
// Text of a control: line edits, labels, buttons, combo boxes (current text), spin boxes.
QString ZtGetDlgItemText(const QWidget* parent, int id);
bool ZtSetDlgItemText(QWidget* parent, int id, const QString& text);

// ---- resources -------------------------------------------------------------------------------------------
// The program's strings by id: those registered by the shell's parts, else the core's own table.
QString ZtLoadString(unsigned id);
void ZtRegisterString(unsigned id, const QString& text);
// The program's bitmaps by id: registered images, else the Qt resource ":/bitmaps/<id>.bmp" or ".png".
// A null image when there is none.
QImage ZtLoadBitmapResource(unsigned id);
void ZtRegisterBitmap(unsigned id, const QImage& image);

// ---- text -----------------------------------------------------------------------------------------------
inline QString ZtQ(const std::string& s) { return QString::fromStdString(s); }
inline std::string ZtS(const QString& s) { return s.toStdString(); }

// The default face name of the kit's windows and the 8-point font made from it.
constexpr const char* kZtDefaultFaceName = "MS Sans Serif";
QFont ZtKitFont(int tenthsOfPoint = 80, const char* face = nullptr);

// ---- private messages of the dialog base -----------------------------------------------------------------
constexpr unsigned ZTM_FORWARD_TO_PARENT = 32743;
constexpr unsigned ZTM_GET_USER_VALUE = 32755;
constexpr unsigned ZTM_QUERY_THEMED_PARENT = 32756;
constexpr unsigned ZTM_CANCEL_CHILD_MODES = 32757;
constexpr unsigned ZTM_WANTS_CANCELMODE = 32758;
constexpr unsigned ZTM_GET_ACTIVE = 32759;
constexpr unsigned ZTM_SET_ACTIVE = 32760;
constexpr unsigned ZTM_CLIMB_TO_PARENT = 32761;
constexpr unsigned ZTM_HIDE_TOOLTIP = 32763;
constexpr unsigned ZTM_GET_ALT_FACE_COLOR = 32764;
constexpr unsigned ZTM_GET_FACE_COLOR = 32765;
constexpr unsigned ZTM_GET_HELP_ID = 32766;
constexpr unsigned ZTM_GET_TOOLTIP_TEXT = 32767;
constexpr std::intptr_t kZtWantsCancelMode = 0x12345678;
// Window messages that keep their numbers between the kit's windows.
constexpr unsigned ZTM_CANCELMODE = 0x001F;
constexpr unsigned ZTM_COMMAND = 0x0111;
constexpr unsigned ZTM_RBUTTONDOWN = 0x0204;

// Answers to the tip-text query 32767 besides a text pointer.
constexpr std::intptr_t kZtTipNone = -1;
constexpr std::intptr_t kZtTipStringBase = 0xFFFF0000;
inline bool ZtIsTipStringReply(std::intptr_t r) { return r >= kZtTipStringBase && r <= 0xFFFFFFFF; }
constexpr std::size_t kZtTipBufferSize = 4096;
// The tip query carries the screen position with x in the high word and y in the low word; the help
// query the client position with x in the low word.
inline std::intptr_t ZtPackTipPoint(int x, int y) { return static_cast<std::intptr_t>(((x & 0xFFFF) << 16) | (y & 0xFFFF)); }
inline std::intptr_t ZtPackPoint(int x, int y) { return static_cast<std::intptr_t>((x & 0xFFFF) | ((y & 0xFFFF) << 16)); }
inline int ZtLowWord(std::intptr_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }
inline int ZtHighWord(std::intptr_t v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

// Command ids of the dialog base.
constexpr int ID_CONTEXT_HELP = 57669;
constexpr int ID_HELP = 57670;
