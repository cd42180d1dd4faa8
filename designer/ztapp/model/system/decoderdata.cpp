// CZtDecoderData: the decoder record of old system files.
#include "ztapp/model/system/decoderdata.h"

#include <cstdlib>
#include <memory>

#include "platform/services/wintypes.h"
#include "ztapp/definitions/xml/xmldecoder.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/model/variables/modulevariable.h"

// Loads a decoder and its tunable parameters, either from an archive record or from an XML
// definition, and drives the decoder's panel through an installed host. Both ways of loading fill
// the same members, and the parameters are raw pointers that the decoder deletes. A definition is
// first built into a second decoder and taken over after the last step that can fail. The panel is
// handed the decoder and its parameters, so it has to be destroyed before they are deleted.
IDecoderPanelHost* g_pDecoderPanelHost = nullptr;

using zt::archive::ArchiveError;
using zt::archive::CArchive;

ZT_IMPLEMENT_SERIAL(CZtDecoderData, zt::archive::CObject, 0 | zt::archive::VERSIONABLE_SCHEMA)

CZtDecoderData::~CZtDecoderData()
{
    // The panel goes with its decoder.
    if (g_pDecoderPanelHost && g_pDecoderPanelHost->mPanelExists(this))
        g_pDecoderPanelHost->mDestroyPanel(this);
    // The panel was given these parameters, so they are freed after it is gone.
    for (zt::archive::CObject* p : m_parameters)
        delete p;
}

void CZtDecoderData::Serialize(CArchive& ar)
{
    // Storing leaves the archive untouched and not failed; the trace is the sole sign that nothing
    // was written.
    if (ar.IsStoring()) {
        SystemTrace("CZtDecoderData::Serialize: storing is not supported");
        return;
    }
    std::string tag;
    ar >> tag;
    if (ar.IsFailed())
        return;
    // The tag is checked before anything else is read, because the fields that follow have no
    // markers of their own. Marking the archive failed lets the enclosing loader notice the
    // refusal.
    if (tag != kTag) {
        SystemMessageBox(kLegacyOlderToolWarning, MB_OK | MB_ICONWARNING);
        ar.SetFailed(ArchiveError::badData, "decoder record of an older version");
        return;
    }
    std::int32_t version = 0;
    ar >> version;
    if (ar.IsFailed())
        return;
    // Version 10 is still accepted and 11 is refused.
    if (version > 10) {
        SystemMessageBox(kLegacyIncompatibleWarning, MB_OK | MB_ICONWARNING);
        ar.SetFailed(ArchiveError::badData, "decoder record of an incompatible version");
        return;
    }
    // The fields carry no names in the record, so this order is the format: moving one read would
    // shift every value after it.
    ar >> m_name >> m_label >> m_description >> m_majorVersion >> m_minorVersion >> m_help >> m_iecType;
    ar.SerializeStringArray(m_targetLibraries);
    ar.SerializeStringArray(m_targetObjects);
    ar.SerializeStringArray(m_asmFiles);
    ar.SerializeStringArray(m_cFiles);
    ar.SerializeStringArray(m_hFiles);
    ar >> m_publicHeader;

    // The argument is the smallest size of one entry in bytes, used to check the count against the
    // bytes left: with 40 bytes left, more than 10 entries cannot be real.
    std::uint32_t count = ar.ReadCount(4);
    // The class is looked up just when there are parameters, so a record without them also loads
    // in a build that does not register CModuleVariable.
    if (count > 0 && !ar.IsFailed()) {
        // The parameters are module variables, each owned by this decoder alone: a back-reference is
        // refused, so a damaged file cannot hand one parameter to two owners. A build without module
        // variables cannot read such a record.
        const zt::archive::CRuntimeClass* variableClass = zt::archive::FindRuntimeClass("CModuleVariable");
        if (!variableClass) {
            ar.SetFailed(ArchiveError::badClass, "CModuleVariable is not registered");
            return;
        }
        for (std::uint32_t i = 0; i < count && !ar.IsFailed(); ++i) {
            zt::archive::CObject* p = ar.ReadOwnedObject(variableClass);
            // Each object is put in the list at once, so the destructor frees those already read
            // if a later one fails.
            if (p)
                m_parameters.push_back(p);
        }
    }
    ar.SerializeIntArray(m_sampleRates);
    ar >> m_blockSize >> m_maxChannels;
    ar.SerializeIntArray(m_scratchBlockSizes);
    ar.SerializeIntArray(m_stateBlockSizes);
}

// ---- the panel ---------------------------------------------------------------------------------------

bool CZtDecoderData::mShowDecoderPanel()
{
    // A missing host counts as success, so callers need not know whether panels are available.
    if (!g_pDecoderPanelHost)
        return true;
    // An existing panel is shown again instead of being created a second time.
    if (!g_pDecoderPanelHost->mPanelExists(this))
        g_pDecoderPanelHost->mCreatePanel(this);
    g_pDecoderPanelHost->mShowPanel(this);
    return true;
}

void CZtDecoderData::mDestroyDecoderPanel()
{
    // The existence test makes repeated calls harmless, and mLoadFromDefinition relies on that
    // when no panel was ever opened.
    if (g_pDecoderPanelHost && g_pDecoderPanelHost->mPanelExists(this))
        g_pDecoderPanelHost->mDestroyPanel(this);
}

void CZtDecoderData::mSetDecoderPanelToolMode(int toolMode)
{
    if (g_pDecoderPanelHost && g_pDecoderPanelHost->mPanelExists(this))
        g_pDecoderPanelHost->mSetPanelToolMode(this, toolMode);
}

void CZtDecoderData::mRefreshDecoderPanel()
{
    if (g_pDecoderPanelHost && g_pDecoderPanelHost->mPanelExists(this))
        g_pDecoderPanelHost->mPostPanelMessage(this, 1125);
}

int CZtDecoderData::mLookUpParameterAddresses()
{
    // Works on the filtered list, so entries that are not module variables are skipped. The 0
    // returned says nothing about single lookups.
    for (CModuleVariable* v : mGetParameterList())
        v->mLookUpAddress();
    return 0;
}

std::vector<CModuleVariable*> CZtDecoderData::mGetParameterList() const
{
    // The pointers still belong to the decoder: callers must not delete them, and they dangle once
    // mLoadFromDefinition has replaced the parameters. The list can be shorter than m_parameters,
    // since entries of another type are left out.
    std::vector<CModuleVariable*> out;
    for (zt::archive::CObject* p : m_parameters)
        if (auto* v = dynamic_cast<CModuleVariable*>(p))
            out.push_back(v);
    return out;
}

// ---- from a definition -----------------------------------------------------------------------------

namespace {

// One parameter of the decoder: a module variable of the _DV's type, design-settable and tunable, named
// in the decoder's public structure under its group.
std::unique_ptr<CModuleVariable> MakeParameter(const _DV& dv, const std::string& decoder, const std::string& group)
{
    int type = -1;
    // Only these four codes are known. Any other gives null, which makes the whole load fail
    // instead of dropping one parameter.
    switch (dv.m_type) {
    case 0: type = intType; break;
    case 1: type = floatType; break;
    case 7: type = floatReadType; break;
    case 8: type = intReadType; break;
    default: return nullptr;
    }
    auto v = std::make_unique<CModuleVariable>(type);
    v->mSetAttributes(dv.m_name, std::string(), "parameter", true, true, dv.m_ctrlType.c_str());
    // Both integer types take the integer limits, but through different setters. Code 7 becomes
    // floatReadType, matches neither test and shares the float setter with code 1.
    if (type == intType)
        v->mSetIntRange(dv.m_intMin, false, "", false, dv.m_intMax, false, "", false, dv.m_intDefault, false, "");
    else if (type == intReadType)
        v->mSetIntReadRange(dv.m_intMin, false, "", false, dv.m_intMax, false, "", false, dv.m_intDefault, false, "");
    else
        v->mSetFloatRange(dv.m_floatMin, false, "", false, dv.m_floatMax, false, "", false, dv.m_floatDefault, false,
                          "");
    v->mSetDecoderSymbolNames(decoder, group);
    return v;
}

}  // namespace

bool CZtDecoderData::mLoadFromDefinition(CXMLDecoder& reader, CSystemMgr& sys)
{
    // Parsing comes first because all later answers are taken from the parsed definition.
    if (!reader.mParse())
        return false;
    const std::string& processor = sys.mGetProcessorModel();
    if (!reader.mHasTarget(processor))
        return false;
    const CDecoderStruct* s = nullptr;
    reader.mGetStruct(s);
    if (!s)
        return false;

    // Everything is built aside first, so that a failing step leaves the decoder as it was.
    CZtDecoderData d;
    reader.mGetLabel(d.m_label);
    reader.mGetDescription(d.m_description);
    reader.mGetName(d.m_name);
    std::string version;
    reader.mGetVersion(version);
    // Splits at the first dot: "2.15" gives 2 and 15, "3" gives 3 and 0, and "1.2.3" gives 1 and
    // 2, because atoi stops at the second dot.
    const std::size_t dot = version.find('.');
    d.m_majorVersion = std::atoi(version.substr(0, dot).c_str());
    d.m_minorVersion = dot == std::string::npos ? 0 : std::atoi(version.substr(dot + 1).c_str());
    reader.mGetHelp(d.m_help);
    reader.mGetTargetLibraries(processor, d.m_targetLibraries);
    reader.mGetTargetObjects(processor, d.m_targetObjects);
    reader.mGetAsmFiles(d.m_asmFiles);
    reader.mGetCFiles(d.m_cFiles);
    reader.mGetHFiles(d.m_hFiles);
    reader.mGetPublicHeader(d.m_publicHeader);
    // On this and the later failing returns the destructor of d frees the parameters built so far.
    if (!reader.mGetIECType(d.m_iecType))
        return false;
    reader.mGetSampleRates(d.m_sampleRates);

    // Uses d.m_name for the symbol names, so the name must have been read before the first call.
    // After release() the parameter belongs to d.
    auto add = [&](const _DV& dv, const char* group) {
        std::unique_ptr<CModuleVariable> v = MakeParameter(dv, d.m_name, group);
        if (!v)
            return false;
        d.m_parameters.push_back(v.release());
        return true;
    };
    for (const _DV& dv : s->m_configVars)
        if (!add(dv, "configurationInput"))
            return false;
    // This parameter is made here and not taken from the lists, and it comes ahead of the other
    // status outputs. Code 8 makes it an intReadType; with a status rate of 48000 it ranges from 0
    // to 48000 and defaults to 48000.
    _DV rate;
    rate.m_name = "sampleRate";
    rate.m_type = 8;
    rate.m_intMin = 0;
    rate.m_intMax = s->m_statusSampleRate;
    rate.m_intDefault = s->m_statusSampleRate;
    rate.m_ctrlType = "display";
    if (!add(rate, "statusOutput"))
        return false;
    for (const _DV& dv : s->m_statusVars)
        if (!add(dv, "statusOutput"))
            return false;
    for (const _DV& dv : s->m_notifyVars)
        if (!add(dv, "statusOutputNotify"))
            return false;
    // The last step that can fail; from here on the load goes through.
    if (!reader.mGetOutputBuffer(d.m_blockSize, d.m_maxChannels))
        return false;
    reader.mGetScratchBlockSizes(d.m_scratchBlockSizes);
    reader.mGetStateBlockSizes(d.m_stateBlockSizes);

    // The old panel refers to the old parameters, so it goes before they are deleted.
    mDestroyDecoderPanel();
    for (zt::archive::CObject* p : m_parameters)
        delete p;
    m_name = std::move(d.m_name);
    m_label = std::move(d.m_label);
    m_description = std::move(d.m_description);
    m_majorVersion = d.m_majorVersion;
    m_minorVersion = d.m_minorVersion;
    m_help = std::move(d.m_help);
    m_iecType = d.m_iecType;
    m_targetLibraries = std::move(d.m_targetLibraries);
    m_targetObjects = std::move(d.m_targetObjects);
    m_asmFiles = std::move(d.m_asmFiles);
    m_cFiles = std::move(d.m_cFiles);
    m_hFiles = std::move(d.m_hFiles);
    m_publicHeader = std::move(d.m_publicHeader);
    m_parameters = std::move(d.m_parameters);
    // Ownership has passed to this decoder. The list in d must be empty, or its destructor would
    // delete the same parameters again.
    d.m_parameters.clear();
    m_sampleRates = std::move(d.m_sampleRates);
    m_blockSize = d.m_blockSize;
    m_maxChannels = d.m_maxChannels;
    m_scratchBlockSizes = std::move(d.m_scratchBlockSizes);
    m_stateBlockSizes = std::move(d.m_stateBlockSizes);
    return true;
}
