// CZtDecoderData: one decoder of an old layout configuration with its tunable parameters. Load only.
#pragma once

#include <string>
#include <vector>

#include "platform/archive/archive.h"

// Warnings of the old configuration and decoder records (the spelling is the program's own).
inline constexpr const char* kLegacyOlderToolWarning =
    "Warning: This project file was generated using an older version of tool\nProject will not load properly\n";
inline constexpr const char* kLegacyIncompatibleWarning =
    "Warning: This project file was generated using an incomapatible version of tool\nProject will not load "
    "properly\n";

class CXMLDecoder;
class CSystemMgr;

class CZtDecoderData : public zt::archive::CObject {
    ZT_DECLARE_SERIAL(CZtDecoderData)
public:
    static constexpr const char* kTag = "CZtDecoderData";

    CZtDecoderData() = default;
    ~CZtDecoderData() override;
    CZtDecoderData(const CZtDecoderData&) = delete;
    CZtDecoderData& operator=(const CZtDecoderData&) = delete;

    // Reads the record. A wrong tag or a version above 10 shows its warning and leaves the archive
    // failed, so the configuration that holds the decoder is refused as a whole. Storing writes nothing.
    void Serialize(zt::archive::CArchive& ar) override;

    std::string& mGetName() { return m_name; }
    std::string& mGetLabel() { return m_label; }
    int mGetMaxChannels() const { return m_maxChannels; }
    // The parameters: module variables (class "CModuleVariable"), owned.
    std::vector<zt::archive::CObject*>& mGetParameters() { return m_parameters; }

    std::string m_name;
    std::string m_label;
    std::string m_description;
    int m_majorVersion = 0;
    int m_minorVersion = 0;
    std::string m_help;
    int m_iecType = 0;
    std::vector<std::string> m_targetLibraries;
    std::vector<std::string> m_targetObjects;
    std::vector<std::string> m_asmFiles;
    std::vector<std::string> m_cFiles;
    std::vector<std::string> m_hFiles;
    std::string m_publicHeader;
    std::vector<zt::archive::CObject*> m_parameters;
    std::vector<int> m_sampleRates;
    int m_blockSize = 0;
    int m_maxChannels = 0;
    std::vector<int> m_scratchBlockSizes;
    std::vector<int> m_stateBlockSizes;
};
