// CZtBaseSymbol: one module instance on a layout. Built from a module definition, it keeps the
// definition's header texts, its pin groups and pins, scratch buffers, module variables with the
// expression evaluator that keeps them consistent, processor targets, status and DSP address, and
// writes its own pieces of the generated code and of the symbol files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagram/diagram.h"
#include "platform/services/wintypes.h"
#include "ztapp/definitions/xml/target.h"
#include "ztapp/model/layout/custominspector.h"
#include "ztapp/model/variables/modulevariable.h"

class CXMLModule;
class CGExprEvaluator;
class CZtModel;
class CZtBasePort;
class CPresetMgr;
class CZtBaseSymbol;
struct MxeValue;
struct CGValueRef;
struct RoutingRecord;

// One pin group. Stored raw in layout files, so the byte layout is fixed (1316 bytes); texts are
// copied in with their bounds and always read back with a terminator.
struct IOgroup {
    std::int32_t m_type;
    char m_name[64];
    char m_countName[73];
    char m_description[128];
    std::int32_t m_minCount;
    std::int32_t m_maxCount;
    std::int32_t m_count;
    std::int32_t m_defaultCount;
    bool m_countIsExpression;
    char m_countExpression[1024];
    bool m_isVariable;

    IOgroup();
    void mClear();
    // Copies at most the field's room minus one; false when the text was cut.
    bool mSetName(const std::string& text);
    bool mSetCountName(const std::string& text);
    bool mSetDescription(const std::string& text);
    bool mSetCountExpression(const std::string& text);
    std::string mGetName() const;
    std::string mGetCountName() const;
    std::string mGetDescription() const;
    std::string mGetCountExpression() const;
    // A count the group accepts.
    bool mAcceptsCount(int count) const { return count >= m_minCount && count <= m_maxCount; }

    static constexpr std::size_t kRecordSize = 1316;
    void mWrite(zt::archive::CArchive& ar) const;
    void mRead(zt::archive::CArchive& ar);
};

// One pin: component ids of its shape and port, index of its group. Stored raw (12 bytes).
struct IOport {
    std::int32_t m_shapeId = 0;
    std::int32_t m_portId = 0;
    std::int32_t m_group = 0;
    static constexpr std::size_t kRecordSize = 12;
};

// The inspector hosting above the model (standard panels, custom inspectors). Optional: without it
// nothing is refreshed or unloaded. The panel window itself is the frame's (GetInspectorPanel).
class IInstanceInspectorHost {
public:
    virtual ~IInstanceInspectorHost() = default;
    // The standard panel's window of an instance, or null when it has none.
    virtual const void* mGetPanelWindow(CZtBaseSymbol* instance) = 0;
    virtual void mRefreshInspector(CZtBaseSymbol* instance) = 0;
    virtual void mSelectStatus(CZtBaseSymbol* instance, int status) = 0;
    virtual void mUnloadCustomInspector(CZtBaseSymbol* instance) = 0;
    virtual void mDestroyInspectorWindow(CZtBaseSymbol* instance) = 0;
    virtual void mSynchWithCustomInspector(CZtBaseSymbol* instance) = 0;
};
extern IInstanceInspectorHost* g_pInstanceInspectorHost;

// Renames an instance's entries in one preset file; installed by the preset code.
using ZtPresetRenameFn = void (*)(CPresetMgr* preset, const std::string& oldName, const std::string& newName);
extern ZtPresetRenameFn g_pfnPresetRenameModule;

// Diagnostic traces of the instance (custom inspector and lookup faults); by default the program's
// trace (stderr, only with ZT_TRACE set).
extern void (*g_pfnInstanceTrace)(const char* text);

class CZtBaseSymbol : public zt::diagram::SymbolComponent {
    ZT_DECLARE_SERIAL(CZtBaseSymbol)
public:
    // Properties of the instance and its children.
    static constexpr int kPropNodeKind = 0x10064;
    static constexpr int kPropPinIndex = 0x1006D;
    static constexpr int kPropRoleTag = 0x1006E;
    static constexpr int kPropLabelId = 0x1006F;
    // Text: the set marks of the instance's variables (ZtSetMarks), present only in a stored record
    // that has a marked variable. The variable records themselves carry no mark.
    static constexpr int kPropSetMarks = 0x10070;
    static constexpr int kTagBody = 300;
    static constexpr int kTagLabel = 200;
    static constexpr int kTagInputPinLabel = 100;
    static constexpr int kTagOutputPinLabel = 101;
    static constexpr int kRecordVersion = 2504;
    static constexpr std::uint32_t kEnabledFill = 0xC8D0D4;
    static constexpr std::uint32_t kDisabledFill = 0x8080FF;
    static constexpr int kBoxWidth = 72;

    CZtBaseSymbol();
    ~CZtBaseSymbol() override;

    // ---- diagram hooks
    void SetName(const std::string& name) override;
    void OnAddToModel(zt::diagram::Model* model) override;
    void DisconnectAll(zt::diagram::Model* model) override;
    zt::diagram::Connection* OnConnect(zt::diagram::Connection* c) override { return Component::OnConnect(c); }
    zt::diagram::Connection* OnDisconnect(zt::diagram::Connection* c) override { return Component::OnDisconnect(c); }
    void Serialize(zt::archive::CArchive& ar) override;

    // ---- building
    // False (with an error line) when the definition's class variable or structure name is no C
    // identifier: no instance is built or re-initialised from such a definition.
    static bool mDefinitionNamesAreSafe(CXMLModule& definition, const std::string& path);
    int mCreateFromXML(CXMLModule& definition, const std::string& path);
    int mReinitFromXML(CXMLModule& definition, const std::string& path);
    bool mSetEnabled(bool enabled);

    // ---- names
    std::string& mGetInstanceName();
    // The name as the latest mGetInstanceName (or mSetLayoutName) read it, without reading it again.
    const std::string& mGetInstanceNameAsRead() const { return m_instanceName; }
    const char* mGetName() { return mGetInstanceName().c_str(); }
    bool mSetInstanceName(const std::string& name);
    bool mRefreshName();
    bool mSetLayoutName(const std::string& name);
    bool mSetModified();
    CZtModel* mGetOwningModel() const;

    // ---- status
    int mGetModuleStatus() const { return m_status; }
    bool mSetModuleStatus(int status, bool updatePanel, bool standardOnly);
    static void mSetRecordChanges(bool on);
    static bool mIsRecordingChanges();
    // How many times recording was turned on. Changes are marked only while it is on, so instances
    // cleared of their marks while this count stood where it stands now have none.
    static unsigned mRecordingsStarted();

    // ---- accessors
    std::string& mGetModuleName() { return m_moduleName; }
    std::string& mGetXMLFilePath() { return m_xmlPath; }
    const char* mGetClassVariable() const { return m_classVariable.c_str(); }
    const char* mGetTopLevelStructName() const { return m_topLevelStructName.c_str(); }
    const char* mGetDescription() const { return m_description.c_str(); }
    const char* mGetLabel() const { return m_label.c_str(); }
    int mGetMajorVersion() const { return m_majorVersion; }
    int mGetMinorVersion() const { return m_minorVersion; }
    int mGetDspAddress() const { return m_dspAddress; }
    CModuleVariableList& mGetVariables() { return m_variables; }
    ICustomInspector* mGetCustomInspector() const { return m_customInspectorLoaded ? m_customInspector : nullptr; }
    int mGetNodeKind();
    int mReadNodeKind() const { return GetIntProperty(kPropNodeKind); }
    bool mHasVariablePinCounts() const { return m_hasVariablePinCounts; }
    bool mIsEnabled() const { return m_enabled; }
    bool mCanAlias() const { return !m_noAlias; }
    bool mIsCustomModule() const { return m_isCustomModule; }
    int mGetNumberOfScratchBuffers() const { return m_scratchCount; }
    int mGetScratchBufferSize(int n) const { return m_scratchSizes.at(static_cast<std::size_t>(n)); }
    const std::string& mGetScratchBufferMemorySpace(int n) const { return m_scratchMemorySpaces.at(static_cast<std::size_t>(n)); }
    const std::string& mGetScratchBufferPriority(int n) const { return m_scratchPriorities.at(static_cast<std::size_t>(n)); }
    const std::string& mGetScratchBufferSizeExpr(int n) const { return m_scratchSizeExpressions.at(static_cast<std::size_t>(n)); }
    float mGetSamplingRate() const { return m_samplingRate; }
    float mGetMaxSamplingRate() const { return m_maxSamplingRate; }
    CGExprEvaluator* mGetEvaluator() const { return m_evaluator.get(); }
    void mSetIntProperty(int id, int v) { SetIntProperty(id, v); }
    int mGetIntProperty(int id) const { return GetIntProperty(id); }
    void mSetBoolProperty(int id, bool v) { SetIntProperty(id, v ? 1 : 0); }
    bool mGetBoolProperty(int id) const { return GetIntProperty(id) == 1; }
    void mSetStringProperty(int id, const std::string& v) { SetStringProperty(id, v); }
    std::string mGetStringProperty(int id) const { return GetStringProperty(id); }

    // ---- pins and geometry
    int mGetNumberOfInputs() const;
    int mGetNumberOfOutputs() const;
    CZtBasePort* mGetInputPort(int n) const;
    CZtBasePort* mGetOutputPort(int n) const;
    // False when the count did not change or is outside the group's [min, max].
    bool mSetNumberOfInputs(IOgroup& group, int groupIndex, int count);
    bool mSetNumberOfOutputs(IOgroup& group, int groupIndex, int count);
    // Whether the group would take this pin count (its range and the pin limit); changes nothing.
    static bool mGroupAcceptsCount(const IOgroup& group, int count);
    bool _mSetInputGroupCount(IOgroup& group, int groupIndex, int count);
    bool _mSetOutputGroupCount(IOgroup& group, int groupIndex, int count);
    bool mLayoutPins(CZtModel* model);
    void mUpdateLabel();
    zt::diagram::TextComponent* mGetBodyComponent();
    zt::diagram::TextComponent* mGetLabelComponent();
    bool mNeedsInputPinTypeVector() const;
    bool mNeedsOutputPinTypeVector() const;
    bool mRebuildPinTables();
    int mConvertOldSymbol(CZtModel* model);

    // ---- expression environment
    int mInitExpressions();
    void mSetSamplingRate(float rate);
    void mSetMaxSamplingRate(float rate);
    void mUpdateTickSize();
    void mSetFFTSize(int size);
    void mSetHopSize(int ticks);
    void mSetScratchBufferSize(int index, int size);
    CModuleVariable* mFindVariable(const char* name);
    CModuleVariable* mFindSettableVariable(const char* name);
    CModuleVariable* mFindVisibleVariable(const char* name);
    int mGetNumberOfSettableVariables();
    CModuleVariable* mGetSettableVariable(int n);
    std::vector<CModuleVariable*> mGetSettableVariables();   // all of them in order, in one walk
    int mGetNumberOfVisibleVariables();
    CModuleVariable* mGetVisibleVariable(int n);
    static int EvalCBGetVarClass(const char* name);
    static int EvalCBGetVarValue(void* owner, const char* name, MxeValue* out, int index);
    static int EvalCBSetVarValue(void* owner, const char* name, const MxeValue& value, int index);
    static int EvalCBBindVar(void* owner, const char* name, CGValueRef* out);
    static int EvalCBDone(CZtBaseSymbol* instance);

    // ---- code pieces
    int mWriteVariableDefinitions(std::FILE* out);
    void mWriteRenderInitializers(std::FILE* out);
    int mWriteExternDeclarations(std::FILE* out);
    // The same into text a writer gathers, with the instance name the writer read for this instance.
    int mWriteVariableDefinitions(CodeText& t, std::string_view instanceName);
    void mWriteRenderInitializers(CodeText& t);
    int mWriteExternDeclarations(CodeText& t, std::string_view instanceName);
    int mWriteStructuredSettings(std::FILE* out, int* wordCount);
    void mClearChanges();
    HRESULT mLookUpSymbolAddressFast();
    HRESULT mLookUpSymbolAddressInMap(const std::map<std::string, std::uint32_t>& keys);
    HRESULT mWriteSymbolMapLines(std::FILE* file);
    HRESULT mWriteSymbolAddresses(std::FILE* file);
    bool mCheckModuleFiles(const std::vector<std::string>& names, const std::string& definitionPath, int kind);

    // ---- inspector hosting: custom inspector plug-in or standard panel
    bool _mInitCustomInspector();
    void _mReleaseCustomInspector();
    int mLoadCustomInspector();
    HRESULT mSynchWithCustomInspector();
    HRESULT mNotifyVarChangeToCI(CModuleVariable* var, long elementIndex, long isArrayElement, long arraySize);
    HRESULT VariableRangeDidChange(CModuleVariable* var, double min, double max);
    void mSetApplyingPreset(bool applying);
    // Store: keep the value and write it to the DSP; else only write it. Quiet: tell no custom inspector.
    bool mSetIntValue(CModuleVariable* var, int value, bool store, bool quiet);
    bool mSetFloatValue(CModuleVariable* var, double value, bool store, bool quiet);
    bool mSetIntArrayElement(CModuleVariable* var, int value, int index, bool store, bool quiet);
    bool mSetFloatArrayElement(CModuleVariable* var, double value, int index, bool store, bool quiet);
    bool mShowInspector(bool show, bool flag);
    int mUpdateInspector(int toolMode);
    int OnShowProperties() override;
    void mCreateInspectorWindow();
    void mDestroyInspectorWindow();
    std::string mGetInspectorState();
    void mApplyInspectorState(const std::vector<std::string>& fields);
    void mSetInspectorPos(int x, int y) { m_inspectorX = x; m_inspectorY = y; }
    void mSetInspectorSize(int width, int height) { m_inspectorWidth = width; m_inspectorHeight = height; }
    void mSetInspectorVisible(bool visible) { m_inspectorVisible = visible; }

    // ---- inspector state kept by the instance (the panels live above the model)
    void mRefreshInspector();
    void mUnloadCustomInspector();

    // ---- fields: first those each generation reads for every instance, so that they share a few
    // cache lines; then the rest
    RoutingRecord* m_routerRecord = nullptr;
    int m_status = 1;
    bool m_noAlias = false;
    bool m_hasVariablePinCounts = false;
    bool m_enabled = true;
    bool m_statusChanged = false;
    int m_scratchCount = 0;
    CModuleVariableList m_variables;          // owned
    std::vector<IOgroup> m_inputGroups;
    std::vector<IOgroup> m_outputGroups;
    std::vector<IOport> m_inputPins;
    std::vector<IOport> m_outputPins;
    std::string m_instanceName;
    std::string m_layoutName;
    std::string m_topLevelStructName;
    std::string m_classVariable;
    std::string m_xmlPath;
    TargetList m_targets;
    std::vector<std::string> m_asmFiles, m_cFiles, m_hFiles;
    std::vector<std::string> m_usesModules;

    std::string m_inspectorProgId;
    std::string m_inspectorInterfaceId;
    std::string m_moduleIcon;
    ICustomInspector* m_customInspector = nullptr;   // not owned: the inspector host loads it
    bool m_customInspectorLoaded = false;
    std::string m_versionText;
    int m_majorVersion = 1;
    int m_minorVersion = 0;
    std::string m_description;
    std::string m_label;
    int m_nodeKind = -1;
    float m_samplingRate = 0.0f;
    float m_maxSamplingRate = 0.0f;
    bool m_isCustomModule = false;
    std::string m_moduleName;
    std::vector<std::int32_t> m_scratchSizes;
    std::vector<bool> m_scratchSizeIsExpression;
    std::vector<std::string> m_scratchSizeExpressions;
    std::vector<std::string> m_scratchMemorySpaces;
    std::vector<std::string> m_scratchPriorities;
    std::vector<std::string> m_scratchNames;
    int m_dspAddress = 0;
    int m_reserved = 0;
    CModuleVariableList m_arrayDefinitions;   // owned
    std::unique_ptr<CGExprEvaluator> m_evaluator;
    int m_inspectorX = -1, m_inspectorY = -1, m_inspectorWidth = -1, m_inspectorHeight = -1;
    bool m_inspectorVisible = false;
    bool m_drawable = true;

private:
    // The instance name the variables' symbol names were last made from (mSetLayoutName); false
    // while the variables have not been named by this instance.
    bool m_variablesNamed = false;
    std::string m_variablesNamedFor;

    void _mReadHeader(CXMLModule& definition, bool withInspector);
    void _mReadBody(CXMLModule& definition);
    void _mFillGroups(CXMLModule& definition, int which);
    void _mDeleteVariables();
    bool _mCreatePin(bool output, int groupIndex, int pinIndex, std::size_t at);
    void _mRemovePin(bool output, std::size_t index);
    bool _mSetGroupCount(bool output, IOgroup& group, int groupIndex, int count);
    bool _mSetNumber(bool output, IOgroup& group, int groupIndex, int count);
    void _mRemoveAllPins();
    void _mCreateAllPins();
    zt::diagram::PolygonComponent* _mMakeShape(int type, bool output, int index, int shapeId, int labelId);
    zt::diagram::TextComponent* _mMakePinLabel(bool output, int index, int labelId);
    void _mUpgradePinShapes();
    void _mPushEnvironment(const char* name, int inspectorId, const char* routine);
    bool _mNeedsPinTypeVector(const std::vector<IOgroup>& groups) const;
    zt::diagram::Component* _mFindChildById(int id) const;
    std::string _mStructName() const;

    int m_pushedFFTSize = 0;   // what the last pushes handed a custom inspector
    int m_pushedHopSize = 0;
    static bool s_recordChanges;
    static unsigned s_recordingsStarted;
};

// The names of a module status 0..3 in structured settings; "" outside.
const char* ZtModuleStatusSettingName(int status);
// The writer and the reader of a CTarget record of the layout file.
void StoreTarget(zt::archive::CArchive& ar, const CTarget& target);
void LoadTarget(zt::archive::CArchive& ar, CTarget& target);
// Whether the initial evaluation of some instance is running.
extern bool g_bInitialEvaluation;
