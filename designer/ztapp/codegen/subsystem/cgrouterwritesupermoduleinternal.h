// Run state shared by the three subsystem writers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ztapp/codegen/router/cgrouter.h"

class CZtBaseSymbol;
struct HashTable;

namespace subsys {

// What a patch point is inside the new module.
enum CodeKind { CODE_NONE = 0, CODE_ZERO, CODE_FEEDBACK, CODE_CONTROL, CODE_INDEX };
struct BufferCode {
    CodeKind kind = CODE_NONE;
    int n = 0;                  // feedback number from 1, control word, or buffers index
    bool upperHalf = false;     // index: the second mono half of a stereo buffer
};

// One scratch buffer of the new module shared by the parts' own scratch buffers.
struct MergedScratch {
    std::string size, memorySpace, priority, comment;
    bool used = false;   // taken by a buffer of the part being merged
};

struct SubsystemRun {
    std::string folder, systemName, layoutName, name;
    HashTable* exposure = nullptr;
    bool exposeAll = false;
    std::vector<CZtBaseSymbol*> inputs, outputs;   // the new module's pins, sorted
    bool spectrum = false;
    // Buffers of the new module.
    std::vector<BufferCode> codes;                 // per patch point
    std::vector<int> internalBuffers;              // patch points of the non-control scratch buffers, in order
    int controlWords = 0;
    bool needsZero = false;
    int zeroMask = 0;                              // pin types the zero buffer must cover (bits)
    std::vector<int> feedbackPinTypes;             // static buffers 1..n
    // The parts' scratch buffers merged into the new module's, and for each part which of them
    // stands for each of its own scratch buffers.
    std::vector<MergedScratch> mergedScratch;
    std::vector<std::pair<const CZtBaseSymbol*, std::vector<int>>> partScratch;
};
extern SubsystemRun g_run;

// Module records of the run list with their instances (ones missing from the model are skipped).
struct RunModule {
    RoutingRecord* record;
    CZtBaseSymbol* module;
};
std::vector<RunModule> RunModules();
int SlotCount(const RoutingRecord* r);
// The buffer code a slot resolves to (SLOT_ZERO and layout pins read the zero buffer).
BufferCode SlotCode(int slot);
int PinTypeOfSlot(int slot);

// Writes text to "<root>/<sub>/<name>" through a temporary file renamed over it, making the folder sub
// inside root; reports "Writing" or the error.
bool WriteGeneratedFile(const std::string& root, const std::string& sub, const std::string& name,
                        const std::string& text);

// Merges the parts' scratch buffers (fills mergedScratch and partScratch).
void MergeModuleScratchBuffers();
// The buffers index of the first merged scratch buffer: after the pins, the internal buffers and
// the control pin block.
int FirstMergedScratchIndex();
int WriteSubsystemDefinition(std::string* text);
void WriteSubsystemSource(std::string* text);
void WriteSubsystemHeader(std::string* text);

// Indented line helpers.
void Line(std::string& out, int level, const std::string& text);

}  // namespace subsys
