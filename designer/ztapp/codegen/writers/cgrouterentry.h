// Generation driver: the door into the code generator. Fills the router's context from the layout
// model, routes, calls the file writers and reports on the output window. Also the generator state
// the writers share (the layout's instances, pins and presets) and the one-argument message line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ztapp/codegen/router/cgrouter.h"

class CZtModel;
class CZtBaseSymbol;
class CZtBaseIOPort;
class CPresetMgr;
class CLayoutConfigData;

// Results of the driver and the writers (0 is success; the router's own codes pass through).
enum {
    CG_E_HEADER = -100,        // the layouts header cannot be written
    CG_E_FILE = -99,           // a layout C, presets or command file cannot be written
    CG_E_COMMON_C = -98,       // the common tool-generated C file (layout managers only)
    CG_E_INSTANCE_NAME = -97,  // an instance name that cannot be part of a C name
};

// What the writers read of the layout being generated; filled by the driver per layout.
struct GeneratorContext {
    std::string audioIoMode;                  // kept for the whole run
    CLayoutConfigData* layoutConfig = nullptr;
    CZtModel* model = nullptr;
    std::vector<CZtBaseSymbol*> modules;
    std::vector<std::string> instanceNames;   // the modules' names, as CheckInstanceNames found them
    std::vector<CZtBaseIOPort*> inputPins;
    std::vector<CZtBaseIOPort*> outputPins;
    uint32_t inputStereoMask = 0;
    uint32_t outputStereoMask = 0;
    int tickSize = 0;
    std::vector<CPresetMgr*> presets;
    int subsystemMode = 0;
};
extern GeneratorContext g_generatorContext;


// The system code of one layout into outputFolder; 0 or a result above / a router code.
// The per-layout arrays hold layoutCount elements (only 1 is supported).
int GenerateSystemCode(const char* systemName, const char* outputFolder, int headerLayoutIndex, int fwMaxMessageSize,
                       int tuningBufferSize, int layoutCount, CZtModel* const* models, int unused1, int unused2,
                       CZtBaseSymbol* const* modules, const int* moduleCounts, const char* const* layoutNames,
                       const int* inputCounts, const uint32_t* inputStereoMasks, const int* outputCounts,
                       const uint32_t* outputStereoMasks, CZtBaseIOPort* const* inputPins,
                       CZtBaseIOPort* const* outputPins, const char* audioIoMode, const int* tickSizes,
                       CPresetMgr* const* presets, const int* presetCounts, int platformInputPinCount);

// Routes one layout in subsystem mode and hands the routed tables to the subsystem writer, which is
// installed here by the subsystem code; without one the result is CG_E_FILE after routing.
using SubsystemWriterFn = int (*)(const char* outputName, const char* systemName, const char* layoutName);
extern SubsystemWriterFn g_pfnWriteSubsystem;
int GenerateSubsystem(const char* systemName, const char* outputName, CZtModel* model, CZtBaseSymbol* const* modules,
                      int moduleCount, const char* layoutName, int inputCount, int outputCount,
                      CZtBaseIOPort* const* inputPins, CZtBaseIOPort* const* outputPins, int tickSize,
                      CPresetMgr* const* presets, int presetCount);

// Formats `format` (one "%s"; null argument shown as "<NULL>") and adds it to the output window.
void PrintGeneratorMessage(const char* format, const char* argument, int kind);

// Clears the routing context, the router's tables and the extern declarations the layout C file took;
// keeps the audio I/O mode, layout configuration, tick size, presets, model, subsystem flag and the
// file list.
void ResetGeneratorState();

// True for a C identifier: a letter or "_", then letters, digits and "_" (ASCII only).
bool IsCIdentifier(const std::string& name);

// Installs the generator as the layout model's g_pModelGenerator.
void ZtInstallModelGenerator();
