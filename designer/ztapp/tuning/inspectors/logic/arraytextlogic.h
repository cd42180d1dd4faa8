// The decisions of the array text control, without a window: its attributes, the checks and texts of
// the element values, the whole-array text of a file, a drop or the clipboard, the inline editor's
// characters, and integer arrays used as strings (one character per element, or packed several to an
// element from the least significant byte up).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

struct ZtArrayTextSettings {
    std::string format;   // empty: "%i" for integers, "%.7g" for reals
    std::string units;
    int stringMode = 0;   // the control-type word "string", or the "string" attribute's number
    int packed = 0;       // the "packed" attribute's number (integer string arrays only)
    double step = 0.0;    // "stepsize"
    int height = 0;       // "height": the list height wanted
};

// Reads the attributes; unknown keys and a misused "packed" become error lines in errors.
ZtArrayTextSettings ZtReadArrayTextAttributes(const std::string& name, const std::string& typeWord, int type,
                                              const ZtAttributes& attributes, std::vector<std::string>* errors);

// Characters a string array holds (4 per element packed in a 32-bit array, 2 in a 16-bit one, else 1);
// the string edit takes one less.
int ZtMaxTextLength(int type, int n, bool packed);
// The string an integer array holds: up to its first zero byte.
std::string ZtArrayToText(const std::vector<int>& elements, int n, int type, bool packed);
// All n elements that hold a string (cut at the array's end; the rest 0).
std::vector<int> ZtTextToArray(const std::string& text, int n, int type, bool packed);

// The checks of a listed element: integers snapped and rounded when a step is set, then clamped
// (outside string mode); reals clamped, then snapped.
int ZtValidateIntElement(int value, double step, bool clampToRange, int minimum, int maximum);
double ZtValidateFloatElement(double value, double step, double minimum, double maximum);
// The value an edited row's text gives (inline edit, paste): string mode its first character; integers
// snapped, rounded and, outside string mode, clamped; reals clamped (not snapped), none for a text that
// is not a finite number (the row keeps its value).
int ZtCommitIntText(const std::string& text, bool stringMode, double step, int minimum, int maximum);
std::optional<double> ZtCommitFloatText(const std::string& text, double minimum, double maximum);

// The text of one element: a character in string mode, else the format (when it is a display format of
// the value's kind) or the default.
std::string ZtElementText(double value, bool integer, bool charMode, const std::string& format,
                          const char* defaultFormat);

// Whole-array text for an array of the type: the numbers of a text split at blanks, commas, semicolons,
// line breaks and tabs. charCodes: each token gives its first character's code. Integers are snapped
// and rounded when a step is set, reals snapped. found: how many numbers the text holds, up to the
// first that is not finite or that the type cannot hold (a float array nothing beyond float's range).
struct ZtArrayTextValues {
    std::vector<double> values;
    int found = 0;
};
ZtArrayTextValues ZtParseArrayText(const std::string& text, int type, bool charCodes, double step);
// The tokens of pasted text: split at runs of line breaks, tabs, blanks and commas.
std::vector<std::string> ZtSplitPastedText(const std::string& text);

// A typed character the inline editor takes (codes 32 to 126: all in string mode, else only the
// characters of a number; from 127 on: inserted unchecked).
bool ZtInlineCharAllowed(unsigned code, bool stringMode);

// The extra-values report of a whole-array text or a paste longer than the array.
std::string ZtExtraValuesText(const std::string& name, int found, int n);
