/*
 * Turns a loaded decoder definition into plain members and answers questions from them. mParse
 * walks the document through the XPath readers of CXMLData and gives up at the first required part
 * it cannot read, so m_parsed becomes true only at its very end. The getters work on what mParse
 * stored and do not go back to the document, so a document has to be loaded first and mParse run
 * again after another load. What makes a getter answer false differs: some look at m_parsed,
 * others at an empty member, a block flag or an unknown processor.
 */
#include "ztapp/definitions/xml/xmldecoder.h"

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"

CXMLDecoder::CXMLDecoder() = default;
CXMLDecoder::~CXMLDecoder() = default;

// The comparison is exact, case included: "onChip" gives 2, "onchip" gives -1. The index is also
// the slot in Blocks, so the order of kMemBlockLocations fixes the order of the sizes handed out
// later.
int CXMLDecoder::mBlockIndex(const std::string& location)
{
    for (int i = 0; i < kMemBlockCount; ++i)
        if (location == kMemBlockLocations[i])
            return i;
    return -1;
}

// The result is true even when no kind element is found; m_type then stays -1, which is how a
// caller can tell.
bool CXMLDecoder::_mReadVariable(XmlNode v, _DV& dv) const
{
    dv = _DV{};
    mGetChildText(v, "name", dv.m_name);
    struct Kind {
        const char* element;
        int type;
        bool isFloat;
        bool isRead;
    };
    // Table order decides when a variable holds more than one of these elements: the first one
    // present wins and the loop stops there.
    static const Kind kinds[] = {{"int", 0, false, false}, {"float", 1, true, false},
                                 {"intRead", 8, false, true}, {"floatRead", 7, true, true}};
    for (const Kind& k : kinds) {
        XmlNode t = mSelectNode(k.element, v);
        if (!t)
            continue;
        dv.m_type = k.type;
        std::string text;
        // The third number is a rate for the two read kinds and a default for the others, yet both
        // land in the same m_intDefault or m_floatDefault field.
        const char* third = k.isRead ? "rate" : "default";
        // Fills either the int or the float field, by the kind; the other keeps the 0 it got from
        // the reset above. A missing child takes dflt, while a child without digits reads as 0.
        auto number = [&](const char* child, int* i, float* f, double dflt) {
            bool found = mGetChildText(t, child, text);
            if (k.isFloat)
                *f = static_cast<float>(found ? XmlAtof(text) : dflt);
            else
                *i = found ? XmlAtoi(text) : static_cast<int>(dflt);
        };
        number("min", &dv.m_intMin, &dv.m_floatMin, 0);
        number("max", &dv.m_intMax, &dv.m_floatMax, 0);
        // For example, a floatRead element without a rate gives m_type 7 and m_floatDefault 10,
        // and an int element without a default gives m_intDefault 0.
        number(third, &dv.m_intDefault, &dv.m_floatDefault, k.isRead ? 10 : 0);
        // Only the read kinds fall back to "display"; an int or float without ctrlType keeps an
        // empty text.
        if (!mGetChildText(t, "ctrlType", dv.m_ctrlType) && k.isRead)
            dv.m_ctrlType = "display";
        break;
    }
    return true;
}

// Finding no variable is a success with an empty list; false means that the selection itself
// failed.
bool CXMLDecoder::_mReadVariables(XmlNode s, const char* xpath, std::vector<_DV>& out) const
{
    out.clear();
    std::vector<XmlNode> nodes;
    if (!mSelectNodes(xpath, nodes, s))
        return false;
    for (XmlNode n : nodes) {
        _DV dv;
        _mReadVariable(n, dv);
        out.push_back(std::move(dv));
    }
    return true;
}

// Sorts the blocks into slots by location, whatever their order in the file. A single onChip block
// of size 256 gives the sizes 0, 0, 256, 0. No block at all is a success with any left false.
bool CXMLDecoder::_mReadBlocks(const char* xpath, Blocks& blocks, bool& any) const
{
    blocks = Blocks{};
    any = false;
    std::vector<XmlNode> nodes;
    if (!mSelectNodes(xpath, nodes))
        return false;
    for (XmlNode n : nodes) {
        _MEMBLOCK b;
        mGetChildText(n, "loc", b.m_location);
        std::string size;
        if (mGetChildText(n, "size", size))
            b.m_size = XmlAtoi(size);
        int index = mBlockIndex(b.m_location);
        if (index < 0) {
            // The message depends on there being an output window; the refusal below does not.
            if (g_pOutputWnd)
                g_pOutputWnd->AddMessage(zt::StrPrintf("Decoder file %s: unknown memory block location \"%s\".",
                                                       m_path.c_str(), b.m_location.c_str()),
                                         CRWStatusWnd::kError);
            return false;
        }
        // A second block with the same location replaces the first.
        blocks[index] = std::move(b);
        any = true;
    }
    return true;
}

bool CXMLDecoder::mParse()
{
    // Cleared before anything is read, so that a failed second parse does not leave the getters
    // that test m_parsed answering from the earlier one.
    m_parsed = false;
    m_targets.clear();
    m_struct.reset();
    if (!mGetText("root/decoder/label", m_label) || !mGetText("root/decoder/description", m_description) ||
        !mGetText("root/decoder/name", m_name) || !mGetText("root/decoder/help", m_help) ||
        !mGetText("root/decoder/version", m_version))
        return false;

    std::vector<XmlNode> nodes;
    // At least one target is required, unlike the file and rate lists below, which may be empty.
    if (!mSelectNodes("root/decoder/targets/target", nodes) || nodes.empty())
        return false;
    for (XmlNode t : nodes) {
        auto target = std::make_unique<CDecoderTarget>();
        mGetChildText(t, "processor", target->m_processor);
        std::vector<XmlNode> files;
        // The result is not tested: a target without library or object files is still kept.
        mSelectNodes("klbFile", files, t);
        for (XmlNode f : files)
            target->m_libraryFiles.push_back(XmlFilePath(_mText(f)));
        files.clear();
        mSelectNodes("kobFile", files, t);
        for (XmlNode f : files)
            target->m_objectFiles.push_back(XmlFilePath(_mText(f)));
        m_targets.push_back(std::move(target));
    }

    // Replaces out with the texts of the matching elements. No match is a success; only a failed
    // selection gives false.
    auto texts = [&](const char* xpath, std::vector<std::string>& out) {
        out.clear();
        std::vector<XmlNode> found;
        if (!mSelectNodes(xpath, found))
            return false;
        for (XmlNode n : found)
            out.push_back(XmlFilePath(_mText(n)));
        return true;
    };
    if (!texts("root/decoder/sourceFiles/asmFile", m_asmFiles) || !texts("root/decoder/sourceFiles/cFile", m_cFiles) ||
        !texts("root/decoder/sourceFiles/hFile", m_hFiles))
        return false;
    if (!mGetText("root/decoder/sourceFiles/hPublic", m_publicHeader))
        return false;
    m_publicHeader = XmlFilePath(m_publicHeader);
    std::string text;
    if (!mGetText("root/decoder/IECType", text))
        return false;
    m_iecType = XmlAtoi(text);
    std::vector<std::string> rates;
    // The rates go through the same lambda as the file names; its change of backslashes to "/"
    // does not matter to plain digits.
    if (!texts("root/decoder/sampleRates/sampleRate", rates))
        return false;
    m_sampleRates.clear();
    for (const auto& r : rates)
        m_sampleRates.push_back(XmlAtoi(r));

    // publicStruct is preferred; configuration is looked at only when it is absent, and one of the
    // two must exist.
    XmlNode s = mSelectNode("root/decoder/publicStruct");
    if (!s)
        s = mSelectNode("root/decoder/configuration");
    if (!s)
        return false;
    // Built aside and moved into m_struct once complete, so a failure in between leaves m_struct
    // null and not half filled.
    auto st = std::make_unique<CDecoderStruct>();
    if (!_mReadVariables(s, "configurationInput/configVar", st->m_configVars))
        return false;
    if (!mGetChildText(s, "statusOutput/sampleRate", text))
        return false;
    st->m_statusSampleRate = XmlAtoi(text);
    if (!_mReadVariables(s, "statusOutput/statusVar", st->m_statusVars) ||
        !_mReadVariables(s, "statusOutputNotify/statusVar", st->m_notifyVars))
        return false;
    m_struct = std::move(st);

    if (!mGetText("root/decoder/outputBuffer/blockSize", text))
        return false;
    m_outputBlockSize = XmlAtoi(text);
    if (!mGetText("root/decoder/outputBuffer/maxChannels", text))
        return false;
    m_outputMaxChannels = XmlAtoi(text);

    if (!_mReadBlocks("root/decoder/scratchBuffers/block", m_scratchBlocks, m_hasScratchBlocks) ||
        !_mReadBlocks("root/decoder/stateBuffers/block", m_stateBlocks, m_hasStateBlocks))
        return false;
    // Last on purpose: each return above leaves m_parsed false.
    m_parsed = true;
    return true;
}

namespace {

// An empty member counts as not there: the result is false and the caller's text stays as it was.
bool CopyText(const std::string& from, std::string& to)
{
    if (from.empty())
        return false;
    to = from;
    return true;
}

// Adds to the caller's list without clearing it, so several definitions can be gathered into one
// list.
bool AppendTexts(const std::vector<std::string>& from, std::vector<std::string>& to)
{
    if (from.empty())
        return false;
    to.insert(to.end(), from.begin(), from.end());
    return true;
}

}  // namespace

bool CXMLDecoder::mGetLabel(std::string& out) const { return CopyText(m_label, out); }
bool CXMLDecoder::mGetDescription(std::string& out) const { return CopyText(m_description, out); }
bool CXMLDecoder::mGetName(std::string& out) const { return CopyText(m_name, out); }
bool CXMLDecoder::mGetVersion(std::string& out) const { return CopyText(m_version, out); }
bool CXMLDecoder::mGetHelp(std::string& out) const { return CopyText(m_help, out); }

// The first target in document order wins when two name the same processor. The pointer belongs to
// m_targets and dies with the next mParse.
const CDecoderTarget* CXMLDecoder::_mFindTarget(const std::string& processor) const
{
    for (const auto& t : m_targets)
        if (t->m_processor == processor)
            return t.get();
    return nullptr;
}

bool CXMLDecoder::mHasTarget(const std::string& processor) const { return _mFindTarget(processor) != nullptr; }

// Answers true for a known processor even when it lists no files; false means that the processor
// is unknown.
bool CXMLDecoder::mGetTargetLibraries(const std::string& processor, std::vector<std::string>& out) const
{
    const CDecoderTarget* t = _mFindTarget(processor);
    if (!t)
        return false;
    out.insert(out.end(), t->m_libraryFiles.begin(), t->m_libraryFiles.end());
    return true;
}

bool CXMLDecoder::mGetTargetObjects(const std::string& processor, std::vector<std::string>& out) const
{
    const CDecoderTarget* t = _mFindTarget(processor);
    if (!t)
        return false;
    out.insert(out.end(), t->m_objectFiles.begin(), t->m_objectFiles.end());
    return true;
}

// False covers two cases, no completed parse and an empty list; the caller's list is untouched in
// both.
bool CXMLDecoder::mGetAsmFiles(std::vector<std::string>& out) const { return m_parsed && AppendTexts(m_asmFiles, out); }
bool CXMLDecoder::mGetCFiles(std::vector<std::string>& out) const { return m_parsed && AppendTexts(m_cFiles, out); }
bool CXMLDecoder::mGetHFiles(std::vector<std::string>& out) const { return m_parsed && AppendTexts(m_hFiles, out); }

bool CXMLDecoder::mGetPublicHeader(std::string& out) const
{
    if (!m_parsed)
        return false;
    out = m_publicHeader;
    return true;
}

bool CXMLDecoder::mGetIECType(int& out) const
{
    if (!m_parsed)
        return false;
    out = m_iecType;
    return true;
}

bool CXMLDecoder::mGetOutputBuffer(int& blockSize, int& maxChannels) const
{
    if (!m_parsed)
        return false;
    blockSize = m_outputBlockSize;
    maxChannels = m_outputMaxChannels;
    return true;
}

bool CXMLDecoder::mGetSampleRates(std::vector<int>& out) const
{
    if (m_sampleRates.empty())
        return false;
    out.insert(out.end(), m_sampleRates.begin(), m_sampleRates.end());
    return true;
}

// Slots whose location the file did not name are appended as 0, so the position of a size always
// tells its location.
bool CXMLDecoder::mGetScratchBlockSizes(std::vector<int>& out) const
{
    if (!m_hasScratchBlocks)
        return false;
    for (const auto& b : m_scratchBlocks)
        out.push_back(b.m_size);
    return true;
}

bool CXMLDecoder::mGetStateBlockSizes(std::vector<int>& out) const
{
    if (!m_hasStateBlocks)
        return false;
    for (const auto& b : m_stateBlocks)
        out.push_back(b.m_size);
    return true;
}

// The structure stays owned by the reader and is destroyed by the next mParse. out is null while
// none has been read, so the pointer tells, not the result.
bool CXMLDecoder::mGetStruct(const CDecoderStruct*& out) const
{
    out = m_struct.get();
    return true;
}
