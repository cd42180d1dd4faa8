// CXMLModule: the reader of one module definition file (root/apm): header texts, used modules,
// processor targets, source files, pin groups and scratch buffers. Reader operations (mRead...)
// fill the reader's lists from the document; getters copy from those lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ztapp/definitions/xml/target.h"
#include "ztapp/definitions/xml/xmldata.h"
#include "ztapp/definitions/xml/xmlmodulevars.h"

// Pin type numbers of the definition names, in the order they are compared.
constexpr const char* kPinTypeNames[] = {"mono_pcm",         "stereo_pcm",           "control",
                                         "spectrum_real",    "spectrum_complex",     "spectrum_half_real",
                                         "spectrum_half_complex"};
constexpr int kPinTypeCount = 7;
// Pin type number of a definition name; -1 when it matches none.
int PinTypeFromName(const std::string& name);

// One pin group (an input or output element).
struct _IO {
    std::string m_description;
    std::string m_name;
    std::string m_type;   // pin type text as written
    int m_count = 0;
    bool m_countIsExpression = false;
    std::string m_countExpression;
    int m_minCount = 0;
    int m_maxCount = 0;
};

// One scratch buffer.
struct _BFR {
    int m_size = 0;
    bool m_sizeIsExpression = false;
    std::string m_sizeExpression;
    std::string m_memorySpace;
    std::string m_priority;
};

// The application's ValidateOnParse switch, kept once for the whole program: the application object
// reads it from "Zenthra.ini" at start-up and writes it back at exit, the global preferences change it,
// and every reader of module definitions takes it from here, so a change counts at once.
int& ZtValidateOnParse();

class CXMLModule : public CXMLData {
public:
    // validate: the application's ValidateOnParse setting; the file is then checked against the
    // schema it names before it is accepted.
    explicit CXMLModule(bool validate);
    ~CXMLModule() override;

    // Header
    bool mGetInspectorProgId(std::string& text) const;
    bool mGetInspectorInterfaceId(std::string& text) const;
    bool mGetModuleIcon(std::string& text) const;
    bool mGetLabel(std::string& text) const;
    bool mGetDescription(std::string& text) const;
    bool mGetName(std::string& text) const;
    bool mGetGroup(std::string& text) const;
    bool mGetPalettePath(std::string& text) const;
    bool mGetClassVariable(std::string& text) const;
    bool mGetVersion(std::string& text) const;
    bool mGetLayoutSupportLibraryVersion(std::string& text) const;   // "1" when absent; always true
    bool mIsCustomGroup(bool& flag) const;   // flag: group is exactly "custom"
    bool mGetNoAlias(bool& flag) const;
    bool mGetMinTickSize(int& n) const;
    bool mGetMaxTickSize(int& n) const;

    // Used modules
    bool mReadUsesModules();
    bool mGetUsesModules(std::vector<std::string>& names) const;

    // Targets
    bool mReadTargets();
    bool mGetTargets(TargetList& targets) const;   // appends the definition's own, shared
    bool mGetTargetCount(int& count) const;
    bool mGetTargetProcessor(int i, std::string& text) const;
    bool mGetTargetLibraryFiles(int i, std::vector<std::string>& names) const;
    bool mGetTargetObjectFiles(int i, std::vector<std::string>& names) const;

    // Module files
    bool mReadModuleFiles();
    bool mGetAsmFiles(std::vector<std::string>& names) const;
    bool mGetCFiles(std::vector<std::string>& names) const;
    bool mGetHFiles(std::vector<std::string>& names) const;

    // Pin groups: which 0 inputs, 1 outputs
    bool mReadIO(int which);
    bool mGetInputGroupCount(int& count) const;
    bool mGetOutputGroupCount(int& count) const;
    bool mGetInputGroupName(int i, std::string& text) const;
    bool mGetOutputGroupName(int i, std::string& text) const;
    bool mGetInputGroupDescription(int i, std::string& text) const;
    bool mGetOutputGroupDescription(int i, std::string& text) const;
    bool mGetInputGroupType(int i, int& type) const;
    bool mGetOutputGroupType(int i, int& type) const;
    bool mGetInputGroupPinCount(int i, bool& isExpression, int& count, std::string& expression) const;
    bool mGetOutputGroupPinCount(int i, bool& isExpression, int& count, std::string& expression) const;
    bool mGetInputGroupMinPins(int i, int& n) const;
    bool mGetInputGroupMaxPins(int i, int& n) const;
    bool mGetOutputGroupMinPins(int i, int& n) const;
    bool mGetOutputGroupMaxPins(int i, int& n) const;

    // Scratch buffers
    bool mReadScratchBuffers();
    bool mGetScratchBufferCount(int& count) const;
    bool mGetScratchBufferSize(int i, int& size) const;
    bool mIsScratchBufferSizeExpression(int i, bool& flag) const;
    bool mGetScratchBufferSizeExpression(int i, std::string& text) const;
    bool mGetScratchBufferMemorySpace(int i, std::string& text) const;
    bool mGetScratchBufferPriority(int i, std::string& text) const;

    // ---- Variables of the definition (metaVariable, topLevelStruct, struct, array) ----
    // Their reader operations, the _RV record and the array records are added here by the
    // definition-variable reader; m_structNode and m_structTypedef are its state.
    bool mReadMetaVariables(CModuleVariableList& list);
    bool mGetTopLevelStructName(std::string& text) const;
    bool mReadRenderVariables(CModuleVariableList& list, int source);   // 0 topLevelStruct, 1 found struct
    bool mFindStruct(const std::string& typeName);
    bool mGetStructTypedef(std::string& text) const;
    bool mReadArrays(CModuleVariableList& list);
    bool mInitArrayVariable(const std::string& name, CModuleVariable* variable);
    void mFreeArrayDefaults();
    // One whole reading, as an instance of the module makes its variables: the arrays, the render
    // and meta variables, and behind each pointer its struct's members or a copy of its array (an
    // error line when the array is not declared); then the array records are freed.
    void mReadInstanceVariables(CModuleVariableList& arrays, CModuleVariableList& variables);

    std::vector<_RV> m_arrayRecords;   // one per array element, from mReadArrays to mFreeArrayDefaults
    // Array elements the variables read from this definition hold in all, counted from mReadArrays
    // (which starts a reading of the variables) to mFreeArrayDefaults (which ends it). A declaration
    // that would take the count above kMaxDefinitionElements is refused with an error line: a few
    // kilobytes of definition must not ask for gigabytes.
    static constexpr long long kMaxDefinitionElements = 1 << 24;
    long long m_elementsRead = 0;
    XmlNode m_structNode;          // the struct element found last by the struct lookup
    std::string m_structTypedef;   // its cTypedef text
    // Lines the variable reading has written (clipped defaults, refused arrays, arrays not declared).
    int m_variableNotes = 0;
    // The variables one reading of the document made, when it wrote no line: every later reading of
    // the same document makes copies of them (an instance is made or refreshed from its module's
    // reader once per instance). Kept by the variable reader.
    struct VariablesMemo;
    std::shared_ptr<VariablesMemo> m_variablesMemo;

    void mClipDefault(_RV& rv, bool real);
    void mReadModifyAttribute(XmlNode declaration, const std::string& boundPath, bool& flag);

protected:
    std::vector<std::string> m_usesModules;
    TargetList m_targets;
    std::vector<std::string> m_asmFiles, m_cFiles, m_hFiles;
    std::vector<_IO> m_inputGroups, m_outputGroups;
    std::vector<_BFR> m_scratchBuffers;

private:
    // The reader operations themselves; the public ones read a document once (see _mReadOnce).
    struct ReadMemo {
        bool valid = false;
        std::uint64_t generation = 0;
        bool result = false;
    };
    bool _mReadOnce(ReadMemo& memo, const std::function<bool()>& read);
    bool _mReadUsesModules();
    bool _mReadTargets();
    bool _mReadModuleFiles();
    bool _mReadIO(int which);
    bool _mReadScratchBuffers();
    void _mReadInstanceVariables(CModuleVariableList& arrays, CModuleVariableList& variables);
    ReadMemo m_usesModulesRead, m_targetsRead, m_moduleFilesRead, m_ioRead[2], m_scratchBuffersRead;

    bool _mReadTextList(const char* xpath, std::vector<std::string>& list) const;
    const _IO* _mGroup(const std::vector<_IO>& groups, int i) const;
    const _BFR* _mBuffer(int i) const;
};

// Reads the module definitions in files and hands each to take in the files' order, with def null
// for a file that was refused (its error line already written). Reading and validating a file
// needs nothing from the others, so that part runs on the CPUs the process may use (an ordered
// parallel map, see orderedmap.h) while take runs here, on the calling thread, one file after the
// other; a bounded number of files is read ahead.
void ForEachModuleDefinition(const std::vector<std::string>& files, bool validate,
                             const std::function<void(const std::string& path, CXMLModule* def)>& take);
