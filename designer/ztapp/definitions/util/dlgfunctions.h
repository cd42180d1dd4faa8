// Small functions behind the inspector panels, the tuning controls and their dialogs: colours from
// the profile, control captions, decimal places, the number exchange of edit controls (as pure
// parse and format functions), control-type texts, step snapping and the message pump.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/services/wintypes.h"

// "r,g,b" with each part read as atoi does and taken & 0xFF, red in the low byte; white (0xFFFFFF)
// when the first or the second comma is missing.
COLORREF ParseRGB(const char* text);

// Width of one line of text in the control's font.
using TextWidthFn = std::function<int(const std::string& line)>;
// The caption of a control for label (cut to 255 characters) and units: the label on two lines that
// fit clientWidth, breaking before a capital, ".", "_" or an element's "[" (a number stays with a
// following "dB"); never inside a word: without such a break that fits, a line too wide is cut to fit
// and ends with an ellipsis; a label that fits stands on the second line; units follow in parentheses
// on a third line, or after "..." on the second when the label needs more. Lines are separated by "\n".
std::string FitLabelText(const char* label, const char* units, int clientWidth, const TextWidthFn& width);

// Decimal places that show value with five significant digits (negative above 100,000).
int DecimalsForFiveDigits(double value);

// Number exchange of edit controls. Texts are taken up to 400 characters. A format given by a module
// or the user is used only when it holds exactly one conversion of the right kind; otherwise the
// default is used.
std::optional<double> ParseDoubleEditText(const std::string& text);   // "%lf" reading; nullopt: no number
// Saving: the value read, or the "Please enter a number." box (AppMessageBoxId) and false.
bool DDX_DoubleSave(const std::string& text, double& value);
std::string DDX_DoubleLoad(double value, int precision, const char* format);   // format, else "%.*f"
// True when after the first "%" come width digits, an optional "." with digits, then "x" or "X".
bool IsHexFormat(const char* format);
int DDX_IntOrHexSave(const std::string& text, const char* format);   // never fails
std::string DDX_IntOrHexLoad(int value, const char* format);         // format, else "%d"

// Display formats. A "format" attribute comes from a module file, so it is used only when it holds
// literal text and exactly one conversion of the value's kind (floating: e E f F g G a A, with an
// optional "l"; integer: d i u x X o); any other text gives the default format, which is the
// caller's own.
bool IsDisplayFormatFor(const char* format, bool floating);
std::string FormatDisplayDouble(const char* format, double value, const char* defaultFormat);
std::string FormatDisplayInt(const char* format, int value, const char* defaultFormat);

// "type: key=value key=value": returns the type; attributes emptied and filled with the lower-cased
// keys and values (the value of "units" keeps its case). Without ":" the whole text is returned and
// attributes is left as it was.
std::string ParseCtrlType(const char* text, std::map<std::string, std::string>& attributes);

// step * floor(value / step + 0.5) for a positive step; otherwise value.
double SnapToStep(double value, double step);

// Lets the shell's message loop run during a long operation (nothing without a shell).
void PumpMessages();
