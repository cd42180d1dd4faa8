// Layout configuration blocks, modes and memory records of old system files.
#include "ztapp/model/system/layoutconfigdata.h"

#include <algorithm>
#include <cmath>

#include "platform/services/automationctx.h"
#include "platform/services/frameservices.h"
#include "ztapp/model/system/decoderdata.h"
#include "ztapp/model/system/systemmgr.h"

using zt::archive::ArchiveError;
using zt::archive::CArchive;

// Reads a layout configuration block with its modes, sample rates and decoders, and answers
// channel count queries from it. Serialize checks tag and version, then reads in stored order and
// passes the name, tick size and rates on to the system and the active model along the way.
// Decoders are kept through _mTakeOwnership, which sees to it that each object has one owner, as
// the destructor deletes them all. The count queries combine the selected mode with the decoders
// held.
ZT_IMPLEMENT_SERIAL(CMode, zt::archive::CObject, 0)
ZT_IMPLEMENT_SERIAL(CMem, zt::archive::CObject, 0)

void CMode::Serialize(CArchive& ar)
{
    // Both branches must list the fields in the same order. The casts fix the stored width at 32
    // bits.
    if (ar.IsStoring()) {
        ar << m_name << m_description << m_fixesChannels << static_cast<std::int32_t>(m_channels)
           << static_cast<std::int32_t>(m_unused1) << m_fixesSecond << static_cast<std::int32_t>(m_secondCount)
           << static_cast<std::int32_t>(m_unused2);
    } else {
        ar >> m_name >> m_description >> m_fixesChannels >> m_channels >> m_unused1 >> m_fixesSecond >> m_secondCount
            >> m_unused2;
    }
}

void CMem::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_name << static_cast<std::int32_t>(m_size) << m_section;
    else
        ar >> m_name >> m_size >> m_section;
}

CLayoutConfigData::CLayoutConfigData() = default;

CLayoutConfigData::~CLayoutConfigData()
{
    // Modes and decoders are single objects, while the pointer list holds arrays and needs
    // delete[]. Each decoder frees its own parameters.
    for (CMode* m : m_modes)
        delete m;
    for (int* p : m_pointerList)
        delete[] p;
    m_floatList.clear();
    for (CZtDecoderData* d : m_decoders)
        delete d;
}

HRESULT CLayoutConfigData::Serialize(CArchive* archive)
{
    CArchive& ar = *archive;
    if (ar.IsStoring()) {
        SystemTrace("CLayoutConfigData::Serialize: storing is not supported");
        return S_OK;
    }
    // The single instance can be null too, hence the tests of system further down.
    CSystemMgr* system = m_system ? m_system : CSystemMgr::mGetInstance();

    std::string tag;
    ar >> tag;
    if (ar.IsFailed())
        return ZT_E_SYSTEM_VERSION;
    // The refusal is reported by the return code alone; the archive is not marked failed as it is
    // for a decoder record.
    if (tag != kTag) {
        SystemMessageBox(kLegacyOlderToolWarning, MB_OK | MB_ICONWARNING);
        return ZT_E_SYSTEM_VERSION;
    }
    std::int32_t version = 0;
    ar >> version;
    if (ar.IsFailed())
        return ZT_E_SYSTEM_VERSION;
    if (version > 1800) {
        SystemMessageBox(kLegacyIncompatibleWarning, MB_OK | MB_ICONWARNING);
        return ZT_E_SYSTEM_VERSION;
    }

    ar >> m_name;
    if (system)
        system->mSetLayoutName(m_name);
    ar >> m_flag >> m_tickSize;
    CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
    if (ar.IsFailed())
        return E_FAIL;
    if (model && g_pSystemModelLink)
        g_pSystemModelLink->mSetTickSize(model, m_tickSize);
    else if (!model)
        SystemTrace("CLayoutConfigData::Serialize: no layout model for the tick size");

    // The stored modes are read just to move the archive past them; each overwrites the last and
    // m_modes is not filled. A record takes at least 20 bytes, so with 100 bytes left a count
    // above 5 cannot be real.
    CMode scratchMode;
    std::uint32_t modeCount = ar.ReadCount(CMode::kMinRecordBytes);
    for (std::uint32_t i = 0; i < modeCount && !ar.IsFailed(); ++i)
        scratchMode.Serialize(ar);

    std::uint32_t intCount = ar.ReadCount(4);
    for (std::uint32_t i = 0; i < intCount && !ar.IsFailed(); ++i) {
        std::int32_t dropped;
        ar >> dropped;
    }

    std::uint32_t rateCount = ar.ReadCount(4);
    if (ar.IsFailed())
        return E_FAIL;
    // Collected aside, so that a damaged list does not replace the rates the system holds.
    std::vector<int> rates;
    for (std::uint32_t i = 0; i < rateCount && !ar.IsFailed(); ++i) {
        float rate = 0;
        ar >> rate;
        // A rate that is no number or lies outside what an int holds means a damaged file.
        if (!std::isfinite(rate) || rate < -2147483648.0f || rate >= 2147483648.0f) {
            ar.SetFailed(ArchiveError::badData, "sample rate out of range");
            break;
        }
        // The check above keeps this cast defined, as -2147483648 fits an int and 2147483648 does
        // not. Fractions are cut off: 44100.5 becomes 44100.
        rates.push_back(static_cast<int>(rate));
    }
    if (ar.IsFailed())
        return E_FAIL;
    if (system)
        system->mGetSampleRates() = rates;

    ar >> m_sampleRateIndex;
    if (ar.IsFailed())
        return E_FAIL;
    if (model && system) {
        const std::vector<int>& held = system->mGetSampleRates();
        // The index refers to the list just stored. With rates 32000, 44100 and 48000, index 1
        // sets 44100, while -1 or 3 is traced and loading goes on.
        if (m_sampleRateIndex >= 0 && static_cast<size_t>(m_sampleRateIndex) < held.size()) {
            if (g_pSystemModelLink)
                g_pSystemModelLink->mSetAssumedSamplingRate(model, static_cast<float>(held[m_sampleRateIndex]));
        } else {
            SystemTrace("CLayoutConfigData::Serialize: sample rate index outside the list");
        }
    } else {
        SystemTrace("CLayoutConfigData::Serialize: no layout model for the sampling rate");
    }
    ar >> m_modeIndex;

    // Later versions append fields, so older blocks keep the member defaults. Version 12 has
    // decoders and the three integers but leaves m_lastInt at 128; version 10 has none of these.
    if (version > 10) {
        std::uint32_t decoderCount = ar.ReadCount(4);
        for (std::uint32_t i = 0; i < decoderCount && !ar.IsFailed(); ++i) {
            CZtDecoderData* decoder = ar.ReadObjectAs<CZtDecoderData>();
            if (decoder && !_mTakeOwnership(decoder))
                ar.SetFailed(ArchiveError::badData, "a decoder or parameter stored twice");
        }
    }
    if (version > 11)
        ar >> m_fileInts[0] >> m_fileInts[1] >> m_fileInts[2];
    if (version > 12)
        ar >> m_lastInt;
    return ar.IsFailed() ? E_FAIL : S_OK;
}

bool CLayoutConfigData::_mTakeOwnership(CZtDecoderData* decoder)
{
    // A back-reference hands out an object already held; each object must have one owner.
    if (!m_owned.insert(decoder).second)
        return false;
    bool unique = true;
    std::vector<zt::archive::CObject*>& params = decoder->m_parameters;
    // Erasing moves the next entry into position k, so k advances only when an entry is kept. A
    // list A, B, A ends as A, B and the result is false.
    for (size_t k = 0; k < params.size();) {
        if (m_owned.insert(params[k]).second) {
            ++k;
        } else {
            params.erase(params.begin() + static_cast<long>(k));
            unique = false;
        }
    }
    // The decoder is kept even after a repeated parameter was removed, so that the destructor
    // still frees it.
    m_decoders.push_back(decoder);
    return unique;
}

int CLayoutConfigData::mGetModeCount()
{
    int largest = -1;
    for (CZtDecoderData* d : m_decoders)
        largest = std::max(largest, d->mGetMaxChannels());
    // Resets the count that mGetSecondModeCount falls back on, so the order of the two calls
    // matters.
    m_extraCount = 0;
    if (m_modes.empty() || m_modeIndex < 0 || static_cast<size_t>(m_modeIndex) >= m_modes.size())
        return -1;
    const CMode* mode = m_modes[m_modeIndex];
    if (mode->m_fixesChannels || mode->m_channels != 0)
        return mode->m_channels;
    // Here the mode leaves the channels open and holds 0, so the decoders decide: maxima of 2 and
    // 8 give 8, and no decoders give -1.
    if (largest > mode->m_channels)
        return largest;
    return -1;
}

int CLayoutConfigData::mGetSecondModeCount() const
{
    if (m_modes.empty() || m_modeIndex < 0 || static_cast<size_t>(m_modeIndex) >= m_modes.size())
        return -1;
    const CMode* mode = m_modes[m_modeIndex];
    // A mode that does not fix the second count yields m_extraCount, which is 0 right after
    // mGetModeCount.
    return mode->m_fixesSecond ? mode->m_secondCount : m_extraCount;
}
