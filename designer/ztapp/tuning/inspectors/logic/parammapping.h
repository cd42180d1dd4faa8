// The decisions of the parameter controls (slider, knob, spin) and of their widgets, without a window:
// reading a control's attributes with their warnings, the position <-> value mapping (linear or
// logarithmic, snapped to the step, clamped, rounded for integers), tick values and their places, the
// knob's angle from the mouse and its pointer dot, and the slider's thumb, page presses and drags.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ztapp/tuning/inspectors/logic/ctrlchoice.h"

// Widget kinds of a parameter control.
enum ZtWidgetKind { kZtKnob = 0, kZtSlider = 1, kZtSpin = 2 };

// The widgets' position range: 0 is the minimum, 2700 the maximum (tenths of a degree on the knob).
constexpr int kZtPositionRange = 2700;
constexpr int kZtMaxTickMarks = 32;

struct ZtParamSettings {
    std::string format;
    std::string units;
    int mapping = 0;         // 0 linear, 1 logarithmic
    int ticks = 5;           // most automatic tick marks, 2..32
    int useticks = 2;        // 0 none, 1 marks, 2 marks with value labels
    std::vector<double> tickMarks;   // explicit marks, at most 32
    double step = 0.0;       // 0 or less: no snapping
    int height = 0;          // slider height asked for in pixels; 0: the template's
    int fixedTicks = 7;      // evenly spaced knob marks; 0 off
    int continuous = 1;      // 1 writes while dragging, 0 on release
    int compact = 0;         // compact array element
    int widgetKind = kZtSlider;
};

struct ZtParamContext {
    std::string name;        // the variable's name, for the warnings
    std::string kindName;    // the control-type word
    bool integer = false;    // the integer control
    bool arrayElement = false;
    double minimum = 0.0;    // for the logarithmic check
    double maximum = 0.0;
};

// Reads the attributes the parameter controls know (an element with an empty map takes only its kind
// name). Every warning is one output-window line ("%s: ..." with the variable's name) appended to
// warnings; bad values are corrected, never refused.
ZtParamSettings ZtReadParamAttributes(const ZtParamContext& ctx, const ZtAttributes& attributes,
                                      std::vector<std::string>* warnings);

// Whether the logarithmic mapping is defined for the range: both ends above 0 (1e-38 for reals).
bool ZtLogMappingAllowed(double minimum, double maximum, bool integer);

// The value of a widget position as the widget reports it (mirrored: p = 2700 - position).
double ZtReportedToValue(int reported, double minimum, double maximum, bool logarithmic);
// The position (0 at the minimum) that shows a value; clamped to 0..2700. An empty range gives 0.
int ZtValueToPosition(double value, double minimum, double maximum, bool logarithmic);
// Snap to the step, then clamp to [minimum, maximum].
double ZtSnapAndClamp(double value, double step, double minimum, double maximum);
// Half away from zero; saturates at the int range.
int ZtRoundHalfAway(double value);
// The integer control's value of a real: snapped, rounded half away from zero, clamped.
int ZtIntegerValue(double value, double step, int minimum, int maximum);

// Tick values: explicit marks, the knob's fixed marks (positions), or automatic values.
std::vector<double> ZtAutoTickValues(double minimum, double maximum, int ticks, double step);
std::vector<int> ZtFixedKnobTicks(int count);
// Fraction of the range at which a value lies (logarithmic when asked and defined).
double ZtTickFraction(double value, double minimum, double maximum, bool logarithmic);
// y of a tick beside a slider whose client area runs from sliderTop to sliderBottom (exclusive),
// with a thumb th pixels high: the thumb's centre at that value, less one pixel.
int ZtSliderTickY(double fraction, int sliderTop, int sliderBottom, int thumbHeight);
int ZtKnobTickPosition(double fraction);

// Knob: the position under a point (the face's centre taken at (30, 30)); none on the horizontal line
// through the centre.
std::optional<int> ZtKnobPositionAt(int x, int y, int max);
struct ZtPoint2 {
    int x = 0, y = 0;
};
// Top-left corner of the pointer dot inside the knob.
ZtPoint2 ZtKnobDotAt(int position, int max);
// One tick line of a knob w pixels wide at tick position t.
struct ZtLine {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
ZtLine ZtKnobTickLine(int t, int w);

// Slider: top of the thumb in a client area H high.
int ZtSliderThumbTop(int position, int min, int max, int clientHeight, int thumbHeight);
// A left press at y (inside the client area, x inside [0, thumbWidth) or not): the press kind
// (0 thumb, -1 page up, 1 page down, 2 beside the thumb) and the new position.
struct ZtSliderPress {
    int kind = 2;
    int position = 0;
};
ZtSliderPress ZtSliderPressAt(int x, int y, int position, int min, int max, int clientHeight, int thumbWidth,
                              int thumbHeight);
int ZtSliderDragPosition(int startPosition, int startY, int y, int min, int max, int clientHeight, int thumbHeight);
