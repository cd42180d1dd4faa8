// Layout configurations, modes and memory records of systems saved by the older design. They are only
// read (from system files of version 15 and below); storing a configuration writes nothing.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/wintypes.h"

class CSystemMgr;
class CZtDecoderData;

// One mode of a configuration: whether it fixes a channel count and a second count, and which.
class CMode : public zt::archive::CObject {
    ZT_DECLARE_SERIAL(CMode)
public:
    void Serialize(zt::archive::CArchive& ar) override;

    std::string m_name;
    std::string m_description;
    bool m_fixesChannels = true;
    int m_channels = 0;
    int m_unused1 = 0;
    bool m_fixesSecond = true;
    int m_secondCount = 0;
    int m_unused2 = 0;

    // Smallest stored size of a record, for checking counts against the bytes left.
    static constexpr size_t kMinRecordBytes = 1 + 1 + 1 + 4 + 4 + 1 + 4 + 4;
};

// A memory record: string, int, string.
class CMem : public zt::archive::CObject {
    ZT_DECLARE_SERIAL(CMem)
public:
    void Serialize(zt::archive::CArchive& ar) override;

    std::string m_name;
    int m_size = 0;
    std::string m_section;

    static constexpr size_t kMinRecordBytes = 1 + 4 + 1;
};

class CLayoutConfigData {
public:
    static constexpr const char* kTag = "CZTLayoutData";

    CLayoutConfigData();
    virtual ~CLayoutConfigData();
    CLayoutConfigData(const CLayoutConfigData&) = delete;
    CLayoutConfigData& operator=(const CLayoutConfigData&) = delete;

    // Loads one configuration block into this object and into the system it belongs to (layout name,
    // tick size and assumed sampling rate of the layout, the platform sample rates). 0 on success;
    // 0x80049C4E for a wrong tag or a newer block; E_FAIL when the block ends early or holds a
    // refused decoder. Storing writes nothing.
    virtual HRESULT Serialize(zt::archive::CArchive* archive);

    // The system the block writes into; the single instance when none is set.
    void mSetSystem(CSystemMgr* system) { m_system = system; }

    std::vector<CZtDecoderData*>& mGetDecoders() { return m_decoders; }
    std::string mGetName() const { return m_name; }
    int mGetModeCount();
    int mGetSecondModeCount() const;

    int m_extraCount = 0;
    std::string m_name;
    bool m_flag = true;
    int m_tickSize = 128;
    std::vector<CMode*> m_modes;
    std::vector<int*> m_pointerList;
    std::vector<float> m_floatList;
    int m_sampleRateIndex = -1;
    int m_modeIndex = 0;
    std::vector<CZtDecoderData*> m_decoders;
    int m_defaults[3] = {2, 2, 2};
    std::string m_unusedText;
    int m_fileInts[3] = {0, 0, 0};
    int m_lastInt = 128;

private:
    bool _mTakeOwnership(CZtDecoderData* decoder);

    CSystemMgr* m_system = nullptr;
    std::unordered_set<const void*> m_owned;   // decoders and parameters read so far
};
