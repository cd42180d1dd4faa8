// Definition files are outside input: any bytes must load or be refused cleanly, and every
// reader and getter must cope with whatever document results.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztapp/definitions/xml/xmldecoder.h"
#include "ztapp/definitions/xml/xmlmodule.h"
#include "ztapp/definitions/xml/xmlplatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    CXMLModule m(false);
    // The getters run only on a document that loaded; the text comes from memory, and the path
    // names no real file.
    if (m.mLoadText(text, "/nonexistent/XML/fuzz.xml")) {
        std::string t;
        bool b = false;
        int n = 0;
        std::vector<std::string> names;
        TargetList targets;
        m.mGetName(t);
        m.mGetInspectorProgId(t);
        m.mGetLayoutSupportLibraryVersion(t);
        m.mIsCustomGroup(b);
        m.mGetMinTickSize(n);
        // The read calls come before the getters for the same lists, so the getters are tried on
        // what this document supplied.
        m.mReadUsesModules();
        m.mGetUsesModules(names);
        m.mReadTargets();
        m.mGetTargets(targets);
        m.mReadModuleFiles();
        m.mGetCFiles(names);
        m.mReadIO(0);
        m.mReadIO(1);
        m.mReadScratchBuffers();
        // Starts at -1 and ends at 2, so the indexed getters also meet a negative index and, in a
        // document with fewer than three entries, one past the end.
        for (int i = -1; i < 3; ++i) {
            std::string e;
            m.mGetTargetProcessor(i, t);
            m.mGetTargetLibraryFiles(i, names);
            m.mGetInputGroupPinCount(i, b, n, e);
            m.mGetOutputGroupType(i, n);
            m.mGetScratchBufferSizeExpression(i, e);
        }
        std::unique_ptr<std::vector<double>> list;
        // In XPath this matches any element, so the list reader gets a node whatever names the
        // document uses.
        m.mGetChildDoubleList(m.mSelectNode("//*"), "default", &b, &list, &t);
    }

    // The same text is tried again as a platform and then as a decoder, whether or not the earlier
    // loads succeeded.
    CXMLPlatform p;
    if (p.mLoadText(text, "/nonexistent/platform.xml"))
        p.mParse();

    CXMLDecoder d;
    if (d.mLoadText(text, "/nonexistent/decoder.xml"))
        d.mParse();
    return 0;
}
