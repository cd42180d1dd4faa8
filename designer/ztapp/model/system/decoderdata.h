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
class CModuleVariable;
class CZtDecoderData;
struct _DV;

// The decoder's tuning panel lives above the model: the inspectors install the host that creates,
// shows and drives it. Without a host no panel exists and nothing is shown.
class IDecoderPanelHost {
public:
    virtual ~IDecoderPanelHost() = default;
    virtual bool mPanelExists(CZtDecoderData* decoder) = 0;
    // Creates the panel's window (template 1609, no parent) and initialises it with the decoder's label,
    // its name, the decoder and its parameters.
    virtual void mCreatePanel(CZtDecoderData* decoder) = 0;
    virtual void mShowPanel(CZtDecoderData* decoder) = 0;
    virtual void mDestroyPanel(CZtDecoderData* decoder) = 0;
    virtual void mSetPanelToolMode(CZtDecoderData* decoder, int toolMode) = 0;
    // Posts the private message 1125 to the panel.
    virtual void mPostPanelMessage(CZtDecoderData* decoder, unsigned msg) = 0;
};
extern IDecoderPanelHost* g_pDecoderPanelHost;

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

    // ---- the decoder's panel (through g_pDecoderPanelHost)
    // Creates the panel on first use and shows it; true.
    bool mShowDecoderPanel();
    void mDestroyDecoderPanel();
    void mSetDecoderPanelToolMode(int toolMode);
    void mRefreshDecoderPanel();
    // Looks up the DSP address of every parameter; 0.
    int mLookUpParameterAddresses();
    // The parameters that are module variables, in order.
    std::vector<CModuleVariable*> mGetParameterList() const;

    // Fills the decoder from a decoder definition for the platform's processor of sys: names, version,
    // help, files, stream type, sample rates, parameters, output buffer and memory blocks. False when the
    // definition does not parse or has no target for the processor; the decoder is then left as it was.
    bool mLoadFromDefinition(CXMLDecoder& reader, CSystemMgr& sys);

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
