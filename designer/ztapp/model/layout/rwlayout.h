// CZtModel: the layout. The diagram of module instances, their pins, the wires between them and the
// layout's own input and output pins, with id lists per kind, the layout's presets, the environment
// values every instance sees, the tool mode, and the operations that open, create, save, size and
// generate the layout. Also the layout file (".ztl").
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/diagram/diagram.h"
#include "platform/services/fileio.h"
#include "platform/services/wintypes.h"

class CZtBaseSymbol;
class CZtBaseLink;
class CZtBasePort;
class CZtBaseIOPort;
class CPresetMgr;
class CZtDocumentState;
class CModuleVariable;
class CXMLModule;
class CZtModel;

// Set when a layout file's version is below 100 (nothing of it was read); the opener clears it.
// g_bOldFileVersion (systemmgr.h) is set for layout files older than the current version.
extern bool g_bLayoutFileInvalid;

// What the model asks of the preset code, which lives above it. Installed at start-up; while none is
// installed the model keeps its preset list empty and writes no preset file.
class IModelPresetLink {
public:
    virtual ~IModelPresetLink() = default;
    // A preset read from a file, or null when it could not be made; *unreadable then says why when the
    // file is there but the disk did not let it be read (a disk error, not a bad file).
    virtual CPresetMgr* mLoadPreset(CZtModel* model, const std::string& name, const std::string& path,
                                    std::string* unreadable) = 0;
    // Writes the preset into a folder (ending in "/") inside root, reached from root without following
    // a link, as a file of group (zt::SaveAlone: saved alone); the path written, or "" on failure.
    virtual std::string mSavePreset(CPresetMgr* preset, const std::string& folder, const std::string& root,
                                    zt::SaveGroup* group) = 0;
    virtual std::string mGetPresetName(const CPresetMgr* preset) = 0;
    virtual void mRemoveModule(CPresetMgr* preset, const std::string& instanceName) = 0;
    // A new preset from the capture dialog's answer (instances by component id); null on failure.
    virtual CPresetMgr* mCapturePreset(CZtModel* model, const std::string& name, bool compile, bool isDefault,
                                       const std::vector<CZtBaseSymbol*>& instances) = 0;
    virtual void mDeletePreset(CPresetMgr* preset) = 0;
};
extern IModelPresetLink* g_pModelPresetLink;

// What the model asks of the inspector hosting above it (panels and custom inspectors). Optional:
// without it instances have no inspector to show, place or tell about the tool mode.
class IModelInspectorLink {
public:
    virtual ~IModelInspectorLink() = default;
    virtual void mShowInspector(CZtBaseSymbol* instance, bool show) = 0;
    // The instance's inspector state as text: instance name, visible 1 or 0, x, y (comma-separated).
    virtual std::string mGetInspectorState(CZtBaseSymbol* instance) = 0;
    // The four fields of one such state.
    virtual void mApplyInspectorState(CZtBaseSymbol* instance, const std::vector<std::string>& fields) = 0;
    virtual void mUpdateInspector(CZtBaseSymbol* instance, unsigned toolMode) = 0;
    virtual void mLoadCustomInspector(CZtBaseSymbol* instance) = 0;
};
extern IModelInspectorLink* g_pModelInspectorLink;

// What _mGenerate hands the code generator (which lives above the model). 0 is success.
struct ZtGenerateRequest {
    CZtModel* model = nullptr;
    std::string systemName;
    std::string subsystemName;       // subsystem mode only
    std::string outputFolder;        // normal mode only
    std::string layoutName;          // "Layout1"
    std::vector<CZtBaseSymbol*> instances;
    std::vector<std::string> instanceNames;   // each instance's name, as read when the layout names were set
    std::vector<CPresetMgr*> presets;
    std::vector<CZtBaseIOPort*> inputPins, outputPins;
    int tickSize = 1;
    int* outputStereoMask = nullptr;
    int fwMaxMessageSize = 0;
    int tuningBufferSize = 0;
    int platformInputPinCount = 0;
};
class IModelGenerator {
public:
    virtual ~IModelGenerator() = default;
    virtual int GenerateSystemCode(const ZtGenerateRequest& request) = 0;
    virtual int GenerateSubsystem(const ZtGenerateRequest& request) = 0;
};
extern IModelGenerator* g_pModelGenerator;

// Background colour of a tool mode 0..4; -1 for a mode that changes no colour.
std::int64_t ZtToolModeBackground(unsigned mode);

class CZtModel : public zt::diagram::Model {
    ZT_DECLARE_SERIAL(CZtModel)
public:
    static constexpr int kPageWidth = 1100;
    static constexpr int kPageHeight = 850;
    static constexpr int kPropSamplingRate = 65536;
    static constexpr int kDefaultSamplingRate = 48000;
    static constexpr int kFileVersion = 2504;
    static constexpr int kOldestReadableVersion = 100;
    static constexpr int kTickSizeVersion = 1800;
    static constexpr const char* kLayoutName = "Layout1";
    static constexpr const char* kLayoutExtension = ".ztl";
    static constexpr const char* kNoLabel = "No Label";

    CZtModel();
    ~CZtModel() override;

    // ---- diagram hooks
    void Initialize() override;
    void SetModifiedFlag(bool modified) override;
    void SetChildEditProperties(zt::diagram::Component* child) override;
    void OnAddChild(zt::diagram::Component* child) override;
    void OnRemoveChild(zt::diagram::Component* child) override;
    bool ReleaseId(zt::diagram::Component* component) override;
    // Rows 2 to 12 of the layout file: the diagram section, then the model's own rows.
    void Serialize(zt::archive::CArchive& ar) override;

    // ---- lifecycle and storage
    void mAttach(CZtDocumentState* document, void* viewport);
    bool mInitLayout(CZtDocumentState* document, bool open);
    // The layout file and the presets, as files of group (a system's save) or each saved alone
    // (zt::SaveAlone).
    // False when the layout file could not be written (nothing else is then saved).
    bool mSaveLayout(bool onlyIfModified, bool takeNamesFromSystem, zt::SaveGroup* group);
    bool mIsModified() const;
    // Marks the layout changed again after a save that did not happen, whatever holds the flag.
    void mRestoreModifiedFlag();
    int mConvertOldLayout();
    // The layout file with its leading version word. Loading: false with a reason on any fault; a
    // file below version 100 changes nothing; a damaged file leaves an empty layout, never a half-read one.
    bool mLoadLayoutFile(const std::string& path, std::string* error = nullptr);
    // Stores the layout file; besideSystem: the file of a system, never written through a link out of
    // its folder. As a file of group, or saved alone (zt::SaveAlone).
    bool mStoreLayoutFile(const std::string& path, std::string* error, bool besideSystem, zt::SaveGroup* group);
    bool mSerializeDocument(zt::archive::CArchive& ar, std::string* error = nullptr);
    // Back to an empty layout: components, id lists, spare lists and presets emptied.
    void mResetLayout();

    // ---- geometry and layout pins
    bool mSetLayoutSize(int pagesAcross, int pagesDown, bool keepPins);
    // The pages grow (never shrink) to hold every instance and layout pin, or one instance that changed.
    bool mFitLayoutSize();
    bool mFitLayoutSize(const CZtBaseSymbol& changed);
    bool mSetNumberOfInputPins(int n);
    bool mSetNumberOfOutputPins(int n);
    bool mUpdateInputPinLabels();
    bool mUpdateOutputPinLabels();
    void mMakeComponentNamesUnique();
    bool mIsSelected(const zt::diagram::Component* component) const;
    void mSetController(void* controller) { m_controller = controller; }
    void mSetLayoutController(void* controller) { m_controller = controller; }
    void* mGetController() const { return m_controller; }
    bool mMakeLinksEditable();
    void mUpdateModuleLabels();

    // ---- environment values
    int mGetTickSize() const { return m_tickSize; }
    void mSetTickSize(int tickSize) { m_tickSize = tickSize; }
    float mGetAssumedSamplingRate() const { return m_assumedSamplingRate; }
    void mSetAssumedSamplingRate(float hz) { m_assumedSamplingRate = hz; }
    bool mApplyAssumedSamplingRate(int hz);
    int mGetSamplingRateProperty() const;
    int mGetMaxSamplingRate() const { return m_maxSamplingRate; }
    void mSetMaxSamplingRate(int hz);
    void mSetFFTSize(int fftSize);
    void mSetTicksPerHop(int ticksPerHop);
    bool mUpdateModuleLayoutNames();

    // ---- tool mode and inspectors
    bool mSetToolMode(unsigned mode);
    int mGetToolMode() const { return m_toolMode; }
    bool mCloseInspectors();
    bool mShowInspectors(bool show);
    std::string mGetInspectorLayout();
    void mApplyInspectorLayout(const std::string& text);
    void mSynchCustomInspectors();
    void mGetNextInspectorPos(int& x, int& y) const { x = m_nextInspectorPos[0]; y = m_nextInspectorPos[1]; }
    void mSetNextInspectorPos(int x, int y) { m_nextInspectorPos[0] = x; m_nextInspectorPos[1] = y; }
    void mGetInspectorCascade(int& column, int& row) const { column = m_inspectorCascade[0]; row = m_inspectorCascade[1]; }
    void mSetInspectorCascade(int column, int row) { m_inspectorCascade[0] = column; m_inspectorCascade[1] = row; }

    // ---- presets
    void mGetPresetFolder(std::string& out, bool newForm) const;
    // Reads the presets of the system opened. False when a preset folder or file is there but the disk
    // did not let it be read: the open fails (a save would drop what it missed) and says why.
    bool mLoadPresets();
    // The preset files and the drop of deleted presets' files, in group (zt::SaveAlone: each step on its
    // own).
    bool mSavePresets(zt::SaveGroup* group);
    bool mCapturePreset();
    bool mEditPresets();
    void mDeleteAllPresets();

    // ---- code generation
    bool mGenerateCode();
    bool mGenerateSubsystem(const std::string& name);
    bool _mGenerate(bool subsystem, const std::string* name);

    // ---- lookups
    int mGetModuleCount() const { return static_cast<int>(m_moduleIds.size()); }
    CZtBaseSymbol* mGetModule(int i) const;   // i-th of m_moduleIds, or null
    CZtBaseSymbol* mGetModuleByName(const std::string& instanceName) const;
    // The instance at an address while it is on the layout, else null (the address is never read: a
    // message may name an instance that has gone).
    CZtBaseSymbol* mGetModuleAt(std::uintptr_t address) const;
    CZtBaseLink* mGetLinkById(int id) const;
    CZtBaseIOPort* mGetInputPin(int i) const;
    CZtBaseIOPort* mGetOutputPin(int i) const;
    int mGetInputPinCount() const { return static_cast<int>(m_inputPinIds.size()); }
    int mGetOutputPinCount() const { return static_cast<int>(m_outputPinIds.size()); }
    // Disconnects a wire at both ends and removes it from the model.
    void mDeleteLink(CZtBaseLink* link);

    // ---- symbol lookup (DSP addresses of every instance and variable; the ".tsf" map)
    HRESULT mLookUpSymbols();
    HRESULT mWriteSymbolAddressHeader();

    // ---- editing operations of automation and the custom-inspector sink; automation result codes
    HRESULT mWireModules(int layoutIndex, const std::string& srcModule, int srcPin, const std::string& dstModule,
                         int dstPin, int op);
    bool mConnectPins(CZtBasePort* from, CZtBasePort* to, int pinType);
    bool mDisconnectPins(CZtBasePort* from, CZtBasePort* to);
    HRESULT mSetModuleStatus(const std::string& module, int status, bool fromInspector);
    HRESULT mSetModuleIOPinCount(int layoutIndex, const std::string& module, short inputGroup,
                                 unsigned short inputCount, short inputIndexToModify, short outputGroup,
                                 unsigned short outputCount, short outputIndexToModify);
    HRESULT mSetModuleInstanceName(int layoutIndex, const std::string& module, const std::string& newName);
    // names/pins null stand for a missing array.
    HRESULT mGetModuleWiringInfo(int layoutIndex, const std::string& module, unsigned short pin,
                                 short* connectionCount, std::vector<std::string>* names,
                                 std::vector<unsigned short>* pins);
    HRESULT mGetLayoutIOPinInfo(std::string* inputs, std::string* outputs);
    HRESULT mGetModuleOnScreenLocation(const std::string& module, int* x, int* y);
    HRESULT mGetLayoutCount(int* n);
    HRESULT mCreatePreset(int layoutIndex, const std::string& moduleList, bool isDefault, bool inBuild,
                          const std::string& name);
    HRESULT mDeletePreset(int layoutIndex, const std::string& name);
    HRESULT mApplyPreset(int layoutIndex, const std::string& name);
    HRESULT mGetPresetList(int layoutIndex, std::string* out);
    HRESULT mGetPresetAttributes(int layoutIndex, const std::string& name, bool* isDefault, bool* inBuild);
    HRESULT mSetPresetAttributes(int layoutIndex, const std::string& name, bool isDefault, bool inBuild);
    CPresetMgr* mFindPreset(const std::string& name) const;
    int mFindPresetIndex(const std::string& name) const;

    // ---- variable and environment operations
    HRESULT mGetEnvVariable(short id, double* value);
    HRESULT mSetEnvVariable(short id, double* value);
    HRESULT mGetVariableInfoByIndex(const std::string& module, int index, std::string* name, unsigned char mode,
                                    int* type, double* min, double* max);
    HRESULT mGetVariableInfoByName(const std::string& module, const std::string& variable, int* type, double* min,
                                   double* max);
    HRESULT mGetVariableArraySize(const std::string& module, const std::string& variable, int* size);
    HRESULT mSetVariableArrayElement(const std::string& module, const std::string& variable, double value, int index,
                                     unsigned char mode);
    HRESULT mGetVariableArrayElement(const std::string& module, const std::string& variable, int index,
                                     unsigned char mode, double* value);
    HRESULT mFindModule(const std::string& name, CZtBaseSymbol** out) const;
    // An instance of this layout tells it that it was renamed, so that looking it up by name stays right.
    void mInstanceRenamed(CZtBaseSymbol* instance, const std::string& oldName);
    int mFindModuleVariable(const std::string& module, const std::string& variable, CModuleVariable** out);
    int mFindModuleVariableByMode(const std::string& module, const std::string& variable, CModuleVariable** out,
                                  int mode);

    // ---- module refresh from the definitions the palette knows
    bool mRefreshModulesFromXML();
    bool mRefreshModuleFromXML(CZtBaseSymbol* instance);
    // definition: one mCheckModuleSupport has accepted.
    bool mReloadModule(CXMLModule& definition, CZtBaseSymbol* instance, const std::string& path);
    bool mCheckModuleSupport(CXMLModule& definition);
    bool mCheckPinGroups(CXMLModule& definition, CZtBaseSymbol* instance);

    // ---- fields (kept public: the editor, the router and the preset code walk them)
    int m_outputStereoMask = 0;
    int m_toolMode = 0;
    std::vector<std::int32_t> m_moduleIds;
    std::vector<std::int32_t> m_linkIds;
    std::vector<std::int32_t> m_inputPinIds;
    std::vector<std::int32_t> m_outputPinIds;
    std::vector<std::int32_t> m_spareValues;
    std::vector<std::string> m_spareNamesA;
    std::vector<std::string> m_spareNamesB;
    std::vector<CPresetMgr*> m_presets;   // owned, deleted through the preset link
    // Preset files that failed to load, never deleted on save: as the load named them, and what each was.
    std::vector<std::string> m_unreadPresetFiles;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_unreadPresetIds;   // device and inode
    std::vector<std::string> m_presetFileNames;
    std::string m_systemName;
    std::string m_systemFolderWithSlash;
    std::string m_systemFolder;
    std::string m_layoutName;
    int m_maxSamplingRate = 0;
    int m_tickSize = 1;
    float m_assumedSamplingRate = 0.0f;
    CZtDocumentState* m_document = nullptr;
    void* m_viewport = nullptr;
    void* m_controller = nullptr;
    int m_nextInspectorPos[2] = {300, 200};
    int m_inspectorCascade[2] = {0, 0};

private:
    void _mGrowLayoutTo(int right, int bottom);
    void _mClearLists();
    CZtBaseIOPort* _mCreateLayoutPin(bool input, int index);
    void _mRemoveLinksOf(CZtBasePort* port, bool all);
    bool _mLoadRows(zt::archive::CArchive& ar);
    bool _mCheckLists(std::string& fault) const;
    void _mBuildNameIndex() const;
    void _mDropNameIndex() const;
    void _mDropModuleAddresses() const;
    void _mIndexName(const std::string& name, std::int32_t id);
    void _mUnindexName(const std::string& name, std::int32_t id);
    CZtBaseSymbol* _mScanForModule(const std::string& name) const;
    bool m_inSetModified = false;
    // Instance names to ids, built by the first lookup after it was dropped (a load, the lists cleared)
    // and then kept by adding, removing and renaming instances. While two instances share a name (a
    // damaged file), lookups walk the list, which finds the first.
    mutable std::unordered_map<std::string, std::int32_t> m_nameIndex;
    mutable bool m_nameIndexBuilt = false;
    mutable bool m_nameIndexShared = false;
    // The instances' addresses, built by the first mGetModuleAt after they were dropped (a load, the
    // lists cleared) and kept by adding and removing instances.
    mutable std::unordered_set<const CZtBaseSymbol*> m_moduleAddresses;
    mutable bool m_moduleAddressesBuilt = false;
};


// Installs the model's side of the system manager's calls (g_pSystemModelLink).
void ZtInstallSystemModelLink();
