// The layout model.
#include "ztapp/model/rwlayout.h"

#include "platform/services/frameservices.h"

// Puts the layout model on top of the diagram base class Model. Initialisation, the modified flag
// and the release of ids go straight to the base, while mAttach, mSetMaxSamplingRate and
// mSetToolMode keep their arguments in members. Most other operations answer with a fixed value
// that depends neither on their arguments nor on the state of the model.
ZT_IMPLEMENT_SERIAL(CZtModel, zt::diagram::Model, 0 | zt::archive::VERSIONABLE_SCHEMA)

bool g_bLayoutFileInvalid = false;
// Both hooks start out null, so code that calls through them has to test the pointer first.
IModelPresetLink* g_pModelPresetLink = nullptr;
IModelGenerator* g_pModelGenerator = nullptr;

CZtModel::CZtModel() = default;
CZtModel::~CZtModel() = default;
void CZtModel::Initialize() { Model::Initialize(); }
void CZtModel::SetModifiedFlag(bool modified) { Model::SetModifiedFlag(modified); }
void CZtModel::SetChildEditProperties(zt::diagram::Component*) {}
void CZtModel::OnAddChild(zt::diagram::Component*) {}
void CZtModel::OnRemoveChild(zt::diagram::Component*) {}
bool CZtModel::ReleaseId(zt::diagram::Component* c) { return Model::ReleaseId(c); }
// Replaces both pointers together and checks neither, so a second call moves the model to another
// document and viewport.
void CZtModel::mAttach(CZtDocumentState* document, void* viewport) { m_document = document; m_viewport = viewport; }
bool CZtModel::mInitLayout(CZtDocumentState*, bool) { return true; }
void CZtModel::mSaveLayout(bool, bool) {}
bool CZtModel::mIsModified() const { return IsModified(); }
int CZtModel::mConvertOldLayout() { return 0; }
void CZtModel::mResetLayout() {}
bool CZtModel::mSetLayoutSize(int, int, bool) { return false; }
bool CZtModel::mFitLayoutSize() { return true; }
bool CZtModel::mSetNumberOfInputPins(int) { return true; }
bool CZtModel::mSetNumberOfOutputPins(int) { return true; }
bool CZtModel::mUpdateInputPinLabels() { return true; }
bool CZtModel::mUpdateOutputPinLabels() { return true; }
void CZtModel::mMakeComponentNamesUnique() {}
// The pointer is not looked at, so null gets the same answer as a real component.
bool CZtModel::mIsSelected(const zt::diagram::Component*) const { return false; }
bool CZtModel::mMakeLinksEditable() { return true; }
void CZtModel::mUpdateModuleLabels() {}
bool CZtModel::mApplyAssumedSamplingRate(int) { return false; }
// The result is the constant, so a rate set through mSetMaxSamplingRate does not change it.
int CZtModel::mGetSamplingRateProperty() const { return kDefaultSamplingRate; }
void CZtModel::mSetMaxSamplingRate(int hz) { m_maxSamplingRate = hz; }
void CZtModel::mSetFFTSize(int) {}
void CZtModel::mSetTicksPerHop(int) {}
bool CZtModel::mUpdateModuleLayoutNames() { return true; }
// The mode is stored without a range check, and the result is true for every value.
bool CZtModel::mSetToolMode(unsigned mode) { m_toolMode = static_cast<int>(mode); return true; }
bool CZtModel::mCloseInspectors() { return true; }
bool CZtModel::mShowInspectors(bool) { return true; }
std::string CZtModel::mGetInspectorLayout() { return {}; }
void CZtModel::mApplyInspectorLayout(const std::string&) {}
void CZtModel::mSynchCustomInspectors() {}
// Clearing the string keeps a caller from taking its own earlier text for a folder.
void CZtModel::mGetPresetFolder(std::string& out, bool) const { out.clear(); }
bool CZtModel::mLoadPresets() { return false; }
bool CZtModel::mSavePresets() { return true; }
bool CZtModel::mCapturePreset() { return false; }
bool CZtModel::mEditPresets() { return true; }
void CZtModel::mDeleteAllPresets() {}
bool CZtModel::mGenerateCode() { return false; }
bool CZtModel::mGenerateSubsystem(const std::string&) { return false; }
bool CZtModel::_mGenerate(bool, const std::string*) { return false; }
// This lookup and the four after it return null for every index, name or id, so a caller must test
// the result before using it.
CZtBaseSymbol* CZtModel::mGetModule(int) const { return nullptr; }
CZtBaseSymbol* CZtModel::mGetModuleByName(const std::string&) const { return nullptr; }
CZtBaseLink* CZtModel::mGetLinkById(int) const { return nullptr; }
CZtBaseIOPort* CZtModel::mGetInputPin(int) const { return nullptr; }
CZtBaseIOPort* CZtModel::mGetOutputPin(int) const { return nullptr; }
void CZtModel::mDeleteLink(CZtBaseLink*) {}
std::int64_t ZtToolModeBackground(unsigned) { return -1; }
void ZtInstallSystemModelLink() {}
