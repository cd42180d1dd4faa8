/*
 * Pulls the fields of a platform definition out of its loaded XML document and hands them out
 * through getters. The document must be loaded first through the base class; mParse then runs the
 * small readers in a fixed chain, which fills the members, and the getters work from those members
 * without going back to the XML. The chain stops at the first reader that fails, so the members
 * may be partly filled and the getters are meaningful only after mParse has returned true. Tuning
 * settings get extra checks because they name a library and size a buffer.
 */
#include "ztapp/definitions/xml/xmlplatform.h"

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"

// Lower-casing first lets one prefix test and one letter range cover both cases. For example,
// "0X1F" skips two characters, then v goes 1, then 1 * 16 + 15 = 31. Parsing ends quietly at the
// first other character, so "12 34" gives 18.
int PlatformHexToInt(std::string_view text)
{
    std::string t = zt::ToLowerAscii(text);
    size_t i = 0;
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'x')
        i = 2;
    unsigned v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            break;
        v = (v << 4) | d;   // a 32-bit word: longer texts keep their last eight digits
    }
    // Eight digits with the top bit set come out negative: "ffffffff" gives -1.
    return static_cast<int>(v);
}

CXMLPlatform::CXMLPlatform() = default;
CXMLPlatform::~CXMLPlatform() = default;

// Only reports: without an output window the message is dropped, so the caller must still return
// false itself to stop the parse.
void CXMLPlatform::_mRefuse(const std::string& why) const
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(zt::StrPrintf("Platform file %s: %s", m_path.c_str(), why.c_str()),
                                 CRWStatusWnd::kError);
}

bool CXMLPlatform::mParse()
{
    return _mReadName() && _mReadVersion() && _mReadProcessor() && _mReadSampleRates() && _mReadTickSizes() &&
           _mReadSupportCode() && _mReadLayoutSupportLibraryVersion() && _mReadTuning() && _mReadIOPinNames();
}

bool CXMLPlatform::_mReadName() { return mGetText("//platform/ztPlatformName", m_platformName); }
bool CXMLPlatform::_mReadVersion() { return mGetText("//platform/version", m_version); }

bool CXMLPlatform::_mReadProcessor()
{
    std::string clock;
    if (!mGetText("//platform/processor/model", m_processorModel))
        return false;
    if (!mGetText("//platform/processor/clockSpeed", clock))
        return false;
    // Reached only when both elements were read, so a missing clock speed leaves m_clockSpeed as
    // it was, although the model is already stored.
    m_clockSpeed = XmlAtof(clock);
    return true;
}

bool CXMLPlatform::_mReadIntList(const char* xpath, std::vector<int>& list) const
{
    // Clearing before the query means a second parse replaces the list instead of extending it,
    // and a failed query leaves it empty.
    list.clear();
    std::vector<XmlNode> nodes;
    if (!mSelectNodes(xpath, nodes))
        return false;
    for (XmlNode n : nodes)
        list.push_back(XmlAtoi(_mText(n)));
    return true;
}

bool CXMLPlatform::_mReadTextList(const char* xpath, std::vector<std::string>& list) const
{
    list.clear();
    std::vector<XmlNode> nodes;
    if (!mSelectNodes(xpath, nodes))
        return false;
    for (XmlNode n : nodes)
        list.push_back(_mText(n));
    return true;
}

bool CXMLPlatform::_mReadSampleRates() { return _mReadIntList("//platform/sampleRates/sampleRate", m_sampleRates); }
bool CXMLPlatform::_mReadTickSizes() { return _mReadIntList("//platform/tickSizes/tickSize", m_tickSizes); }

bool CXMLPlatform::_mReadSupportCode()
{
    std::string text;
    if (!mGetText("//platform/QMXSupportCode", text))
        return false;
    m_supportCode = PlatformHexToInt(text);
    return true;
}

bool CXMLPlatform::_mReadLayoutSupportLibraryVersion()
{
    return mGetText("//platform/layoutSupportLibraryVersion", m_layoutSupportLibraryVersion);
}

// Missing tuning elements do not fail the parse: the library and size fall back to their defaults,
// the init string to empty. The defaults pass through the same checks as values from the file.
bool CXMLPlatform::_mReadTuning()
{
    if (!mGetText("//platform/tuning/DLL", m_tuningDLL))
        m_tuningDLL = kDefaultTuningDLL;
    std::string size;
    m_tuningBufferSize = mGetText("//platform/tuning/bufferSize", size) ? XmlAtoi(size) : kDefaultTuningBufferSize;
    if (!mGetText("//platform/tuning/initString", m_tuningInitString))
        m_tuningInitString.clear();

    // The library is loaded from the program's Designer folder by this name: it must stay a file
    // name there, never a path the platform file chooses.
    const std::string& dll = m_tuningDLL;
    // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it. A name with an embedded NUL would be cut short wherever it is
    // used through c_str().
    bool bare = dll != "." && dll != ".." && dll.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    for (char c : dll)
        if (static_cast<unsigned char>(c) < 0x20)
            bare = false;
    if (!bare) {
        _mRefuse(zt::StrPrintf("the tuning library \"%s\" must be a file name without a folder.", dll.c_str()));
        return false;
    }
    // The size fixes the message buffer the tuning link allocates; keep it to what a message can carry.
    if (m_tuningBufferSize < kMinTuningBufferSize || m_tuningBufferSize > kMaxTuningBufferSize) {
        _mRefuse(zt::StrPrintf("the tuning buffer size %d is outside %d to %d.", m_tuningBufferSize,
                               kMinTuningBufferSize, kMaxTuningBufferSize));
        return false;
    }
    return true;
}

bool CXMLPlatform::_mReadIOPinNames()
{
    return _mReadTextList("//platform/IOPinNames/inputPinNames/pin", m_inputPinNames) &&
           _mReadTextList("//platform/IOPinNames/outputPinNames/pin", m_outputPinNames);
}

namespace {

// An empty source counts as "not there": the result is false and the caller's string keeps its
// previous content.
bool CopyText(const std::string& from, std::string& to)
{
    if (from.empty())
        return false;
    to = from;
    return true;
}

// Adds behind what the caller's vector already holds, so passing the same vector twice doubles the
// entries; an empty source gives false and changes nothing.
template <typename T>
bool AppendList(const std::vector<T>& from, std::vector<T>& to)
{
    if (from.empty())
        return false;
    to.insert(to.end(), from.begin(), from.end());
    return true;
}

}  // namespace

bool CXMLPlatform::mGetPlatformName(std::string& out) const { return CopyText(m_platformName, out); }
bool CXMLPlatform::mGetVersion(std::string& out) const { return CopyText(m_version, out); }
bool CXMLPlatform::mGetProcessorModel(std::string& out) const { return CopyText(m_processorModel, out); }

bool CXMLPlatform::mGetClockSpeed(double& out) const
{
    if (m_clockSpeed < 0.0)
        return false;
    out = m_clockSpeed;
    return true;
}

bool CXMLPlatform::mGetSampleRates(std::vector<int>& out) const { return AppendList(m_sampleRates, out); }
bool CXMLPlatform::mGetTickSizes(std::vector<int>& out) const { return AppendList(m_tickSizes, out); }

bool CXMLPlatform::mGetSupportCode(int& out) const
{
    out = m_supportCode;
    return true;
}

// Unlike the getters built on CopyText, this one succeeds with an empty text too and then
// overwrites the caller's string.
bool CXMLPlatform::mGetLayoutSupportLibraryVersion(std::string& out) const
{
    out = m_layoutSupportLibraryVersion;
    return true;
}

bool CXMLPlatform::mGetTuningDLL(std::string& out) const { return CopyText(m_tuningDLL, out); }

bool CXMLPlatform::mGetTuningBufferSize(int& out) const
{
    out = m_tuningBufferSize;
    return true;
}

bool CXMLPlatform::mGetTuningInitString(std::string& out) const { return CopyText(m_tuningInitString, out); }
bool CXMLPlatform::mGetInputPinNames(std::vector<std::string>& out) const { return AppendList(m_inputPinNames, out); }
bool CXMLPlatform::mGetOutputPinNames(std::vector<std::string>& out) const
{
    return AppendList(m_outputPinNames, out);
}
