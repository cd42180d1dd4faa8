// "Generate Subsystem From Layout": turns a routed layout into a new module — its definition file,
// C source and header. The special modules of the layout mark the new module's pins and carry its
// texts and extra variables; every other module instance becomes a part of the new module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZtBaseSymbol;

// Special module classes: inputs and outputs in pin-type order (index = pin type 0..6).
extern const char* const kSubsystemInputClasses[7];
extern const char* const kSubsystemOutputClasses[7];

// Per-pin-type texts for a class name of the input or output list; "" for any other name.
const char* SubsystemDefinitionTypeName(const char* className);   // "mono_pcm", ...
const char* SubsystemCSizeText(const char* className);            // "tickSize", ...
const char* SubsystemPinMacro(const char* className);             // "QMX_MonoPin", ...
// Pin type of an input or output class, -1 for any other name.
int SubsystemPinType(const char* className);
bool IsSubsystemInputClass(const std::string& className);
bool IsSubsystemOutputClass(const std::string& className);

// True when the class is none of the special classes.
bool IsOrdinaryModule(const char* className);

// A C identifier made of the text (letters, digits and "_" kept, anything else "_", a leading digit
// put behind a "_"); an empty text
// gives "Test" with two warning lines.
std::string MakeSubsystemName(const char* text);

// 0 expression, 1 real, 2 decimal integer, 3 hexadecimal integer, 4 empty.
int ClassifyNumberText(const char* text);

// A part's expression for the new module: "meta." and "top." names get the instance name inserted,
// a part's pin-group names (and their "inputs."/"outputs." count names) become the pin counts.
// Whole names only: a group "in" never touches "gain".
std::string RewriteModuleExpression(const std::string& instanceName, CZtBaseSymbol* part, const std::string& expression);

// Texts and integers the special modules carry in their tuning-control variables.
std::string ReadSubsystemText(CZtBaseSymbol* module, const char* variable);
int ReadSubsystemInt(CZtBaseSymbol* module, const char* variable);

// Writes "XML/QMX_<name>.xml", "Source/QMX_<name>.c" and "Include/QMX_<name>.h" below the output
// folder from the router's tables and g_generatorContext. 0, or CG_E_FILE when any of the three files
// could not be written (then "Subsystem ... created." is not reported).
int WriteSubsystem(const char* outputFolder, const char* systemName, const char* layoutName);

// Makes the generation driver call WriteSubsystem.
void ZtInstallSubsystemWriter();
