// Which tuning control a variable gets on an inspector panel and on a decoder panel: by the variable's
// type and the first word of its control-type text, top-level variables first, then the structure
// members and pointed-to arrays of its pointer variables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ztapp/model/variables/modulevariable.h"

enum class ZtCtrlKind { None, MinMaxInt, MinMaxFloat, Toggle, Trigger, Monitor, Meter, MinMaxArray, ArrayText, PeakHold };

// The class name of a control kind ("CCtrlMinMaxInt", ...; "" for none) and its dialog template.
const char* ZtCtrlClassName(ZtCtrlKind kind);
unsigned ZtCtrlTemplate(ZtCtrlKind kind);
bool ZtIsArrayControl(ZtCtrlKind kind);

using ZtAttributes = std::map<std::string, std::string>;

struct ZtControlChoice {
    ZtCtrlKind kind = ZtCtrlKind::None;
    CModuleVariable* variable = nullptr;
    std::string typeWord;      // the control-type text before its colon
    ZtAttributes attributes;   // its key=value pairs (keys in lower case)
    int x = 0;                 // the decoder panel's column
};

// The type word and attributes of a control-type text.
std::string ZtSplitCtrlType(const std::string& ctrlType, ZtAttributes& attributes);

// The keys of a map that are not among the known ones, joined with ", " in the map's order ("" when none).
std::string ZtUnknownKeys(const ZtAttributes& attributes, const std::vector<const char*>& known);

// "", "sliderUp", "knob", "spin", "slider", ignoring case.
bool ZtIsSliderKind(const std::string& typeWord);

// The control of one variable of an inspector panel. member: a structure member (no monitor or meter
// for scalars; read types by ownerCtrlEmpty, whether the pointer variable's control-type text is empty).
ZtCtrlKind ZtInspectorControlFor(const CModuleVariable& v, const std::string& typeWord, bool member = false,
                                 bool ownerCtrlEmpty = false);
// The control of one decoder parameter (member: a structure member of a pointer parameter).
ZtCtrlKind ZtDecoderControlFor(const CModuleVariable& v, const std::string& typeWord, bool member = false);

// The controls of a panel in the order they are laid out. Only inspectable variables get one.
std::vector<ZtControlChoice> ZtChooseInspectorControls(const CModuleVariableList& variables);

// What a panel's controls were built for: each control's kind, variable and array size. When the
// module's variables give another list (a pin count that sizes an array has changed), the panel's
// controls no longer fit them and are built again.
struct ZtControlShape {
    ZtCtrlKind kind = ZtCtrlKind::None;
    const CModuleVariable* variable = nullptr;
    int arraySize = 0;
    bool operator==(const ZtControlShape&) const = default;
};
std::vector<ZtControlShape> ZtControlShapes(const std::vector<ZtControlChoice>& choices);
std::vector<ZtControlChoice> ZtChooseDecoderControls(const CModuleVariableList& parameters);
