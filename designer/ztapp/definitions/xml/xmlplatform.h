// CXMLPlatform: the reader of a platform definition file. The file is validated against the
// platform schema (mLoadAndValidate), read once into the fields (mParse) and handed out by getters.
#pragma once

#include <string>
#include <vector>

#include "ztapp/definitions/xml/xmldata.h"

// Hexadecimal text to a number: upper-cased, an optional leading 0X, then digits up to the first
// other character; no digits give 0.
int PlatformHexToInt(std::string_view text);

class CXMLPlatform : public CXMLData {
public:
    static constexpr const char* kDefaultTuningDLL = "zt_tuning_hxl.dll";
    static constexpr int kDefaultTuningBufferSize = 128;
    static constexpr int kMinTuningBufferSize = 2;
    static constexpr int kMaxTuningBufferSize = 16383;

    CXMLPlatform();
    ~CXMLPlatform() override;

    // Reads every element in table order; false at the first required element that is missing,
    // and for a tuning library that is not a bare file name or a buffer size outside 2..16383
    // (those two with an error line in the output window).
    bool mParse();

    bool mGetPlatformName(std::string& out) const;
    bool mGetVersion(std::string& out) const;
    bool mGetProcessorModel(std::string& out) const;
    bool mGetClockSpeed(double& out) const;
    bool mGetSampleRates(std::vector<int>& out) const;
    bool mGetTickSizes(std::vector<int>& out) const;
    bool mGetSupportCode(int& out) const;
    bool mGetLayoutSupportLibraryVersion(std::string& out) const;
    bool mGetTuningDLL(std::string& out) const;
    bool mGetTuningBufferSize(int& out) const;
    bool mGetTuningInitString(std::string& out) const;
    bool mGetInputPinNames(std::vector<std::string>& out) const;
    bool mGetOutputPinNames(std::vector<std::string>& out) const;

private:
    bool _mReadName();
    bool _mReadVersion();
    bool _mReadProcessor();
    bool _mReadSampleRates();
    bool _mReadTickSizes();
    bool _mReadSupportCode();
    bool _mReadLayoutSupportLibraryVersion();
    bool _mReadTuning();
    bool _mReadIOPinNames();
    bool _mReadIntList(const char* xpath, std::vector<int>& list) const;
    bool _mReadTextList(const char* xpath, std::vector<std::string>& list) const;
    void _mRefuse(const std::string& why) const;

    std::string m_platformName;
    std::string m_version;
    std::string m_processorModel;
    double m_clockSpeed = 0.0;
    std::vector<int> m_sampleRates;
    std::vector<int> m_tickSizes;
    int m_supportCode = 0;
    std::string m_layoutSupportLibraryVersion;
    std::string m_tuningDLL;
    int m_tuningBufferSize = kDefaultTuningBufferSize;
    std::string m_tuningInitString;
    std::vector<std::string> m_inputPinNames;
    std::vector<std::string> m_outputPinNames;
};
