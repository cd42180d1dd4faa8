// CZtDecoderData: the decoder record of old system files.
#include "ztapp/model/system/decoderdata.h"

#include "platform/services/wintypes.h"
#include "ztapp/model/system/systemmgr.h"

using zt::archive::ArchiveError;
using zt::archive::CArchive;

ZT_IMPLEMENT_SERIAL(CZtDecoderData, zt::archive::CObject, 0 | zt::archive::VERSIONABLE_SCHEMA)

CZtDecoderData::~CZtDecoderData()
{
    for (zt::archive::CObject* p : m_parameters)
        delete p;
}

void CZtDecoderData::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        SystemTrace("CZtDecoderData::Serialize: storing is not supported");
        return;
    }
    std::string tag;
    ar >> tag;
    if (ar.IsFailed())
        return;
    if (tag != kTag) {
        SystemMessageBox(kLegacyOlderToolWarning, MB_OK | MB_ICONWARNING);
        ar.SetFailed(ArchiveError::badData, "decoder record of an older version");
        return;
    }
    std::int32_t version = 0;
    ar >> version;
    if (ar.IsFailed())
        return;
    if (version > 10) {
        SystemMessageBox(kLegacyIncompatibleWarning, MB_OK | MB_ICONWARNING);
        ar.SetFailed(ArchiveError::badData, "decoder record of an incompatible version");
        return;
    }
    ar >> m_name >> m_label >> m_description >> m_majorVersion >> m_minorVersion >> m_help >> m_iecType;
    ar.SerializeStringArray(m_targetLibraries);
    ar.SerializeStringArray(m_targetObjects);
    ar.SerializeStringArray(m_asmFiles);
    ar.SerializeStringArray(m_cFiles);
    ar.SerializeStringArray(m_hFiles);
    ar >> m_publicHeader;

    std::uint32_t count = ar.ReadCount(4);
    if (count > 0 && !ar.IsFailed()) {
        // The parameters are module variables; a build without them cannot read such a record.
        const zt::archive::CRuntimeClass* variableClass = zt::archive::FindRuntimeClass("CModuleVariable");
        if (!variableClass) {
            ar.SetFailed(ArchiveError::badClass, "CModuleVariable is not registered");
            return;
        }
        for (std::uint32_t i = 0; i < count && !ar.IsFailed(); ++i) {
            zt::archive::CObject* p = ar.ReadObject(variableClass);
            if (p)
                m_parameters.push_back(p);
        }
    }
    ar.SerializeIntArray(m_sampleRates);
    ar >> m_blockSize >> m_maxChannels;
    ar.SerializeIntArray(m_scratchBlockSizes);
    ar.SerializeIntArray(m_stateBlockSizes);
}
