// The system file (".zts"): the current body, the old body of versions 10 to 15, and the tag and
// version checks in front of both.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/automationctx.h"
#include "platform/services/filename.h"
#include "platform/services/frameservices.h"
#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/model/system/layoutconfigdata.h"
#include "ztapp/model/system/systemmgr.h"

using zt::archive::CArchive;

namespace {

// Turns the system's settings into an archive and back. Serialize takes the direction from the
// archive: storing runs _mStore, loading runs _mLoad, which checks the tag and the version before
// it reads a body. Versions 10 to 15 are handed to _mSerializeOldFormat, later ones are read in
// place. Both hold the settings they read in locals and commit them at the end; what the old
// body's configuration blocks write directly is rolled back on a refusal. Fields are told apart
// only by position, so reads must follow the order of the writes.
const std::string& SystemFileTag()
{
    static const std::string tag = "CProjectMgr";
    return tag;
}

constexpr const char* kCorruptOrOlderWarning =
    "Warning: The project file is either corrupted or was created using an older version of Zenthra tool.\n"
    "Project will not load properly.";
constexpr const char* kNewerWarning =
    "Warning: The project file was created with a newer version of Zenthra\nPlease check the Zenthra Website "
    "for an updated Version of Zenthra";

// A name as a line of the output window may show it: control characters, and bytes that are no
// UTF-8, as \xNN; a long name cut short.
std::string Printable(const std::string& name)
{
    // UTF-8 is judged once for the whole name: a single bad byte makes each byte from 0x80 up come
    // out as \xNN, while in valid text they pass unchanged.
    const bool utf8 = zt::IsUtf8Text(name);
    std::string out;
    for (unsigned char c : name) {
        // The limit counts output characters and is tested before a byte is added. Thirty control
        // characters stop after twenty escapes of four characters each; a plain name of exactly 80
        // characters is still shown whole.
        if (out.size() >= 80) {
            out += "...";
            break;
        }
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8))
            out += zt::StrPrintf("\\x%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// The system and layout names of a file name the system's files beside it (<name>.ztl, .ips,
// .presets, .tsf). A name that cannot stay a file name in that folder is not taken: the name the
// open has already set (the file's own name) stays, and a line says so.
bool TakeNameFromFile(const std::string& name, const char* field, std::string& target)
{
    // Null means the name is accepted. Otherwise the result is a phrase that the warning below
    // places after the quoted name.
    const char* fault = zt::PlainFileNameFault(name, 4);
    if (!fault) {
        target = name;
        return true;
    }
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(zt::StrPrintf("Warning: the %s \"%s\" in the system file %s; \"%s\" is used in its place.",
                                               field, Printable(name).c_str(), fault, target.c_str()),
                                 CRWStatusWnd::kWarning);
    return false;
}

}  // namespace

HRESULT CSystemMgr::Serialize(CArchive* archive)
{
    if (!archive)
        return E_POINTER;
    if (archive->IsStoring()) {
        _mStore(*archive);
        return archive->IsFailed() ? E_FAIL : S_OK;
    }
    return _mLoad(*archive);
}

std::vector<std::uint8_t> CSystemMgr::mStoredBytes()
{
    // Uses the same writer as Serialize, so the bytes are those a store of the present settings
    // gives, without a file being touched.
    CArchive ar(CArchive::store);
    _mStore(ar);
    return ar.Buffer();
}

// Writes the kFileVersion layout whatever version was opened, so an old system is converted by its
// next save. A new field belongs at the end, with a new version number and a matching version test
// in _mLoad; otherwise existing files are read out of step.
void CSystemMgr::_mStore(CArchive& ar)
{
    // The casts here and below fix each number at 32 bits in the file, whatever type the member
    // has; _mLoad reads into locals of the same width.
    ar << SystemFileTag() << static_cast<std::int32_t>(kFileVersion);
    ar.SerializeStringArray(m_moduleFolders);
    ar << m_tuningInitString << static_cast<std::int32_t>(m_tuningBufferSize)
       << static_cast<std::int32_t>(m_maxTuningMessageSize) << m_layoutName << m_compilerOptions
       << static_cast<std::int32_t>(m_fftSize) << static_cast<std::int32_t>(m_ticksPerHop);
}

HRESULT CSystemMgr::_mLoad(CArchive& ar)
{
    // Why the file was refused, for the open to tell the user.
    m_loadError.clear();
    // Notes the reason and passes the code through, so a refusal is one return statement and none
    // leaves m_loadError empty.
    auto refuse = [&](HRESULT hr, std::string why) {
        m_loadError = std::move(why);
        return hr;
    };
    std::string tag;
    ar >> tag;
    if (ar.IsFailed())
        return refuse(ZT_E_SYSTEM_VERSION, "The file is too short to be a Zenthra system file.");
    // Tested before the version is read: in a file of another kind the next bytes are no version
    // number.
    if (tag != SystemFileTag()) {
        SystemMessageBox(kCorruptOrOlderWarning, MB_OK | MB_ICONWARNING);
        return refuse(ZT_E_SYSTEM_VERSION, "The file does not begin as a Zenthra system file does: it is damaged or "
                                           "of another kind.");
    }
    std::int32_t version = 0;
    ar >> version;
    if (ar.IsFailed())
        return refuse(ZT_E_SYSTEM_VERSION, "The file ends inside its header.");
    // The number is signed, so a negative one ends here as well as 0 to 9.
    if (version < 10) {
        SystemMessageBox(kCorruptOrOlderWarning, MB_OK | MB_ICONWARNING);
        return refuse(ZT_E_SYSTEM_VERSION, zt::StrPrintf("The file's version number %d is not one of a Zenthra "
                                                         "system file.", static_cast<int>(version)));
    }
    if (version > kFileVersion) {
        SystemMessageBox(kNewerWarning, MB_OK | MB_ICONWARNING);
        return refuse(ZT_E_SYSTEM_VERSION, zt::StrPrintf("The file has version %d; this program reads up to "
                                                         "version %d.", static_cast<int>(version), kFileVersion));
    }
    if (version < 1800)
        g_bOldFileVersion = true;

    if (version <= 15) {
        HRESULT hr = _mSerializeOldFormat(&ar, version);
        if (FAILED(hr))
            return refuse(hr, zt::StrPrintf("The settings of this version %d file are damaged or cut short.",
                                            static_cast<int>(version)));
        m_convertedFromOldFormat = true;
        // These may still hold values of the system that was open before, which must not pass for
        // settings of this file.
        m_moduleFolders.clear();
        m_compilerOptions.clear();
        return hr;
    }

    // The fields are committed only when the whole body has been read.
    std::vector<std::string> moduleFolders;
    std::string initString, layoutName, compilerOptions;
    // The last two start from the present values, because a file below kFileVersion does not hold
    // them and the commit below would otherwise set them to zero. Compiler options start empty
    // instead, so a version 1899 file clears them.
    std::int32_t bufferSize = 0, maxMessage = 0, fftSize = m_fftSize, ticksPerHop = m_ticksPerHop;
    ar.SerializeStringArray(moduleFolders);
    ar >> initString >> bufferSize >> maxMessage >> layoutName;
    if (version >= 1900)
        ar >> compilerOptions;
    if (version >= kFileVersion)
        ar >> fftSize >> ticksPerHop;
    if (ar.IsFailed())
        return refuse(E_FAIL, "The file ends before all of its settings have been read: it is damaged.");

    // Folders saved on the other platform keep their backslashes; here they separate folders too.
    for (std::string& folder : moduleFolders)
        std::replace(folder.begin(), folder.end(), '\\', '/');
    // Nothing from here on refuses the file, so the settings change together or not at all.
    m_moduleFolders = std::move(moduleFolders);
    m_tuningInitString = std::move(initString);
    m_tuningBufferSize = bufferSize;
    m_maxTuningMessageSize = maxMessage;
    // From version 2000 the layout name is the system name the open has set.
    if (version < kFileVersion)
        TakeNameFromFile(layoutName, "layout name", m_layoutName);
    m_compilerOptions = std::move(compilerOptions);
    m_fftSize = fftSize;
    m_ticksPerHop = ticksPerHop;
    return S_OK;
}

// Only reads. _mLoad has already consumed the tag and version and lets only versions 10 to 15
// through. Fields that are no longer kept still have to be read, into the throwaway variables,
// because that is the only way to reach the next one.
HRESULT CSystemMgr::_mSerializeOldFormat(CArchive* archive, int version)
{
    CArchive& ar = *archive;
    std::string scratch;
    std::int32_t skipped = 0;
    bool skippedBool = false;
    std::vector<std::string> skippedList;

    // What the configuration blocks write into the system and the layout model (layout name, sample
    // rates, tick size, assumed sampling rate) comes back when the body is refused.
    const std::string layoutNameBefore = m_layoutName;
    const std::vector<int> sampleRatesBefore = m_sampleRates;
    CZtModel* const modelBefore = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    // Tick size and assumed rate are reached through the link and belong to a model, so without
    // both there is nothing to note or put back.
    const bool restoreModel = modelBefore && g_pSystemModelLink;
    const int tickSizeBefore = restoreModel ? g_pSystemModelLink->mGetTickSize(modelBefore) : 0;
    const float assumedRateBefore = restoreModel ? g_pSystemModelLink->mGetAssumedSamplingRate(modelBefore) : 0.0f;
    // Every refusal below returns through this lambda. A new early return must do so too, or
    // values from a refused file stay in the system.
    auto refuse = [&](HRESULT hr) {
        m_layoutName = layoutNameBefore;
        m_sampleRates = sampleRatesBefore;
        // The setters run only where a value differs, so a refusal before any block changed the
        // model does not touch it.
        if (restoreModel && g_pSystemModelLink->mGetTickSize(modelBefore) != tickSizeBefore)
            g_pSystemModelLink->mSetTickSize(modelBefore, tickSizeBefore);
        if (restoreModel && g_pSystemModelLink->mGetAssumedSamplingRate(modelBefore) != assumedRateBefore)
            g_pSystemModelLink->mSetAssumedSamplingRate(modelBefore, assumedRateBefore);
        return hr;
    };

    std::string systemName;
    ar >> systemName >> scratch >> scratch;
    std::int32_t blockCount = 0;
    ar >> blockCount;
    if (ar.IsFailed() || blockCount < 0)
        return refuse(E_FAIL);
    {
        // One object reads all blocks in turn and ends with this scope. It gets the system before
        // the first Serialize, since that is where its values go.
        CLayoutConfigData block;
        block.mSetSystem(this);
        for (std::int32_t i = 0; i < blockCount; ++i) {
            HRESULT hr = block.Serialize(&ar);
            if (FAILED(hr))
                return refuse(hr);
        }
    }

    std::int32_t bufferSize = 0, maxMessage = 0, fwMax = 0, supportCode = 0, modeCount = 0, memCount = 0;
    std::string processorModel, dllName;
    std::vector<std::string> inputPins, outputPins;
    ar >> skipped >> skipped >> bufferSize >> maxMessage >> fwMax >> skipped >> skipped >> skipped >> scratch;
    ar.SerializeStringArray(skippedList);
    ar.SerializeStringArray(skippedList);
    ar >> processorModel >> skippedBool >> memCount;
    if (ar.IsFailed() || memCount < 0)
        return refuse(E_FAIL);
    CMem mem;
    // The count comes from the file. The failure test ends the loop at the first failed read, so a
    // huge count does not run to its end; the check after the next fields then refuses the file.
    for (std::int32_t i = 0; i < memCount && !ar.IsFailed(); ++i)
        mem.Serialize(ar);
    ar >> scratch >> scratch >> scratch >> dllName >> modeCount;
    if (ar.IsFailed() || modeCount < 0)
        return refuse(E_FAIL);
    CMode mode;
    for (std::int32_t i = 0; i < modeCount && !ar.IsFailed(); ++i)
        mode.Serialize(ar);
    ar >> supportCode;
    ar.SerializeStringArray(inputPins);
    ar.SerializeStringArray(outputPins);
    ar.SerializeStringArray(skippedList);
    if (ar.IsFailed())
        return refuse(E_FAIL);

    // A model is required for each of these versions, even version 10, which has no tick size to
    // give it.
    CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    if (!model) {
        SystemTrace("CSystemMgr::_mSerializeOldFormat: no layout model");
        return refuse(E_FAIL);
    }
    std::int32_t tickSize = 0;
    bool haveTickSize = version >= 11;
    if (haveTickSize)
        ar >> tickSize;
    // Versions 10 and 11 hold no clock speed and keep the present one. Versions 12 and 13 hold it
    // as a whole number, 14 and 15 as a double.
    double clockSpeed = m_clockSpeed;
    if (version == 12 || version == 13) {
        std::int32_t mhz = 0;
        ar >> mhz;
        clockSpeed = mhz;
    } else if (version >= 14) {
        ar >> clockSpeed;
    }
    // Nothing follows these two, but reading them lets the check below notice a version 15 file
    // that is cut short here.
    if (version == 15)
        ar >> skipped >> skipped;
    if (ar.IsFailed())
        return refuse(E_FAIL);

    // The system name is settled first because the layout name falls back on it below.
    TakeNameFromFile(systemName, "system name", m_systemName);
    // The configuration blocks have set the layout name they hold.
    if (m_layoutName != layoutNameBefore) {
        const std::string layoutName = m_layoutName;
        // TakeNameFromFile leaves its target alone when it refuses a name, so the target must
        // already hold the fallback and no longer the unchecked name from the blocks.
        m_layoutName = m_systemName;
        TakeNameFromFile(layoutName, "layout name", m_layoutName);
    }
    m_tuningBufferSize = bufferSize;
    m_maxTuningMessageSize = maxMessage;
    m_fwMaxMessageSize = fwMax;
    m_processorModel = processorModel;
    m_tuningDLLName = dllName;
    m_qmxSupportCode = supportCode;
    m_inputPinNames = std::move(inputPins);
    m_outputPinNames = std::move(outputPins);
    m_clockSpeed = clockSpeed;
    // The model is changed last, when the file can no longer be refused. A version 10 file leaves
    // its tick size as it is.
    if (haveTickSize && g_pSystemModelLink)
        g_pSystemModelLink->mSetTickSize(model, tickSize);
    return S_OK;
}
