// CXMLDecoder: the reader of a decoder definition file (root/decoder): names, targets, source
// files, stream type, sample rates, the public structure of variables, output buffer and memory
// blocks. Decoders otherwise exist only as records of old system files.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ztapp/definitions/xml/xmldata.h"

// One decoder variable. type: 0 int, 1 float, 8 intRead, 7 floatRead, -1 while none was found.
struct _DV {
    std::string m_name;
    int m_type = -1;
    int m_intMin = 0, m_intMax = 0, m_intDefault = 0;              // the rate for intRead
    float m_floatMin = 0, m_floatMax = 0, m_floatDefault = 0;      // the rate for floatRead
    std::string m_ctrlType;
};

// One memory block; its location gives its index in the block list.
struct _MEMBLOCK {
    std::string m_location;
    int m_size = 0;
};

// Block locations in index order.
constexpr const char* kMemBlockLocations[] = {"block0", "block1", "onChip", "anywhere"};
constexpr int kMemBlockCount = 4;

class CDecoderTarget {
public:
    std::string m_processor;
    std::vector<std::string> m_libraryFiles;
    std::vector<std::string> m_objectFiles;
};

class CDecoderStruct {
public:
    std::vector<_DV> m_configVars;
    int m_statusSampleRate = 0;
    std::vector<_DV> m_statusVars;
    std::vector<_DV> m_notifyVars;
};

class CXMLDecoder : public CXMLData {
public:
    CXMLDecoder();
    ~CXMLDecoder() override;

    // Reads everything in file order; true (and parsed) only when every required part was read.
    // A block whose location is none of the four is refused.
    bool mParse();

    bool mGetLabel(std::string& out) const;
    bool mGetDescription(std::string& out) const;
    bool mGetName(std::string& out) const;
    bool mGetVersion(std::string& out) const;
    bool mGetHelp(std::string& out) const;
    bool mHasTarget(const std::string& processor) const;
    bool mGetTargetLibraries(const std::string& processor, std::vector<std::string>& out) const;
    bool mGetTargetObjects(const std::string& processor, std::vector<std::string>& out) const;
    bool mGetAsmFiles(std::vector<std::string>& out) const;
    bool mGetCFiles(std::vector<std::string>& out) const;
    bool mGetHFiles(std::vector<std::string>& out) const;
    bool mGetPublicHeader(std::string& out) const;
    bool mGetIECType(int& out) const;
    bool mGetOutputBuffer(int& blockSize, int& maxChannels) const;
    bool mGetSampleRates(std::vector<int>& out) const;
    bool mGetScratchBlockSizes(std::vector<int>& out) const;   // appends the four sizes by location
    bool mGetStateBlockSizes(std::vector<int>& out) const;
    bool mGetStruct(const CDecoderStruct*& out) const;

    // Location text to block index; -1 for any other text.
    static int mBlockIndex(const std::string& location);

private:
    using Blocks = std::array<_MEMBLOCK, kMemBlockCount>;
    bool _mReadVariables(XmlNode s, const char* xpath, std::vector<_DV>& out) const;
    bool _mReadVariable(XmlNode v, _DV& dv) const;
    bool _mReadBlocks(const char* xpath, Blocks& blocks, bool& any) const;
    const CDecoderTarget* _mFindTarget(const std::string& processor) const;

    std::string m_label, m_description, m_name, m_version, m_help;
    std::vector<std::unique_ptr<CDecoderTarget>> m_targets;
    std::vector<std::string> m_asmFiles, m_cFiles, m_hFiles;
    std::string m_publicHeader;
    int m_iecType = 0;
    std::vector<int> m_sampleRates;
    std::unique_ptr<CDecoderStruct> m_struct;
    int m_outputBlockSize = 0, m_outputMaxChannels = 0;
    Blocks m_scratchBlocks{}, m_stateBlocks{};
    bool m_hasScratchBlocks = false, m_hasStateBlocks = false;
    bool m_parsed = false;
};
