// Module instance code pieces: what each instance writes into the generated C files, its symbol
// lookups and its lines in the symbol files, and the check of its module files.
#include <filesystem>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/variables/codetext.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

enum EvalRoute { kFast, kFull };

// The environment's value of an address expression; false (with the error line) when it has none.
bool EvaluateAddress(const std::string& expression, EvalRoute route, long& value)
{
    int status = -1;
    value = 0;
    if (CSystemMgr* sys = CSystemMgr::mGetInstance())
        value = route == kFast ? sys->FastEvaluateExpressionToLong(expression.c_str(), &status)
                               : sys->mEvaluateExpressionToLong(expression.c_str(), &status);
    if (status == 0)
        return true;
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(
            zt::StrPrintf("Symbol Lookup error: Unable to locate address for symbol %s", expression.c_str()),
            CRWStatusWnd::kError);
    return false;
}

}  // namespace

std::string CZtBaseSymbol::_mStructName() const
{
    return m_layoutName + "_" + GetName();
}

int CZtBaseSymbol::mWriteVariableDefinitions(std::FILE* out)
{
    CodeText t(out);
    return mWriteVariableDefinitions(t, mGetInstanceName());
}

int CZtBaseSymbol::mWriteVariableDefinitions(CodeText& t, std::string_view instanceName)
{
    bool any = false;
    for (CModuleVariable* v : m_variables) {
        if (!v->m_isMeta)
            continue;
        if (!any)
            t << "/**\n    Meta-variables for module " << instanceName << ": \n\n";
        any = true;
        v->mWriteInitializer(t);
    }
    if (any)
        t << " */\n";
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            v->mWriteAuxDefinition(t);
    return static_cast<int>(m_variables.size());
}

namespace {

// The header variable of a part of a generated subsystem: "<part>.b", a word array of the size of a
// module header (5 words, 9 with variable pin counts), described "<part>Header". The part's
// variables ("<part>.<name>") follow it.
bool IsSubsystemPartHeader(const CModuleVariable* v, std::string& part)
{
    const std::string& n = v->m_name;
    if (v->m_type != intArrayType || (v->m_arraySize != 5 && v->m_arraySize != 9) || n.size() < 3 ||
        n.compare(n.size() - 2, 2, ".b") != 0)
        return false;
    part = n.substr(0, n.size() - 2);
    return part.find('.') == std::string::npos && v->m_description == part + "Header";
}

}  // namespace

void CZtBaseSymbol::mWriteRenderInitializers(std::FILE* out)
{
    CodeText t(out);
    mWriteRenderInitializers(t);
}

void CZtBaseSymbol::mWriteRenderInitializers(CodeText& t)
{
    // A generated subsystem declares each part as a structure of its own (the part's header, then its
    // variables), so each part's values are braced as one member; a header with variable pin counts
    // is a module header inside a larger structure and is braced that way too.
    std::string part;
    for (CModuleVariable* v : m_variables) {
        if (v->m_isMeta)
            continue;
        if (!part.empty() && v->m_name.compare(0, part.size() + 1, part + ".") != 0) {
            t << "\t},\n\n";
            part.clear();
        }
        std::string next;
        if (part.empty() && IsSubsystemPartHeader(v, next)) {
            part = next;
            t << "\t{ /* part " << part << " */\n";
            if (v->m_arraySize == 9 && v->m_intArray.size() >= 9) {
                const std::vector<int>& e = v->m_intArray;
                t << "\t/**\tmodule header " << v->m_name << " **/\n\t   { { " << e[0] << ", " << e[1] << ", " << e[2]
                  << ", " << e[3] << ", " << e[4] << " }, " << e[5] << ", " << e[6] << ", " << e[7] << ", " << e[8]
                  << " },\n\n";
                continue;
            }
        }
        v->mWriteInitializer(t);
    }
    if (!part.empty())
        t << "\t},\n\n";
    t << "};\n\n";
}

int CZtBaseSymbol::mWriteExternDeclarations(std::FILE* out)
{
    CodeText t(out);
    return mWriteExternDeclarations(t, mGetInstanceName());
}

int CZtBaseSymbol::mWriteExternDeclarations(CodeText& t, std::string_view instanceName)
{
    TextBurst(t) << "extern " << m_topLevelStructName << " " << m_layoutName << "_" << instanceName << ";\n";
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            v->mWriteExternDeclaration(t);
    return static_cast<int>(m_variables.size());
}

int CZtBaseSymbol::mWriteStructuredSettings(std::FILE* out, int* wordCount)
{
    std::string name = _mStructName();
    int entries = WriteStructuredSettingRuns(out, m_variables, name, m_hasVariablePinCounts ? 9 : 5, wordCount);
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            entries += v->mWritePointerSettings(out, wordCount);
    if (m_statusChanged) {
        zt::FilePuts("    (QMXStructuredSetting_STATUS<<QMXStructuredSetting_OP_SHIFT)|", out);
        zt::FilePrintf(out, "%s,\n", ZtModuleStatusSettingName(m_status));
        zt::FilePrintf(out, "    (unsigned int)&%s,\n", name.c_str());
        ++entries;
        if (wordCount)
            *wordCount += 2;
    }
    return entries;
}

void CZtBaseSymbol::mClearChanges()
{
    for (CModuleVariable* v : m_variables)
        v->mClearModified();
    m_statusChanged = false;
}

HRESULT CZtBaseSymbol::mLookUpSymbolAddressFast()
{
    long value = 0;
    if (!EvaluateAddress("&" + _mStructName(), kFast, value)) {
        m_dspAddress = 0;
        return E_FAIL;
    }
    m_dspAddress = static_cast<int>(value);
    HRESULT hr = S_OK;
    for (CModuleVariable* v : m_variables)
        if ((hr = v->mLookUpAddress()) == E_FAIL)
            return hr;
    return hr;
}

HRESULT CZtBaseSymbol::mLookUpSymbolAddressInMap(const std::map<std::string, std::uint32_t>& keys)
{
    auto it = keys.find("_" + _mStructName());
    if (it == keys.end())
        return E_FAIL;
    m_dspAddress = static_cast<int>(it->second);
    HRESULT hr = S_OK;
    for (CModuleVariable* v : m_variables)
        if ((hr = v->mLookUpAddressFromMap(keys)) == E_FAIL)
            return hr;
    return hr;
}

HRESULT CZtBaseSymbol::mWriteSymbolMapLines(std::FILE* file)
{
    std::string key = "_" + _mStructName();
    zt::FilePrintf(file, "// %s\r\n", key.c_str());
    zt::FilePrintf(file, "%s=0x%x\r\n", key.c_str(), static_cast<unsigned>(m_dspAddress));
    HRESULT hr = S_OK;
    for (CModuleVariable* v : m_variables)
        if ((hr = v->mWriteSymbolMapLines(file)) == E_FAIL)
            return hr;
    return hr;
}

HRESULT CZtBaseSymbol::mWriteSymbolAddresses(std::FILE* file)
{
    long value = 0;
    if (!EvaluateAddress("&" + _mStructName(), kFull, value))
        return E_FAIL;
    std::string define = "a_" + _mStructName();
    zt::FilePrintf(file, "\n\n/*----------------------%s---------------------------*/\n", define.c_str());
    // The address the environment just gave, not whatever an earlier lookup left behind.
    zt::FilePrintf(file, "#define\t\t%s\t\t\t0x%x\n", define.c_str(), static_cast<unsigned>(value));
    HRESULT hr = S_OK;
    for (CModuleVariable* v : m_variables)
        if ((hr = v->mWriteAddressDefines(file)) == E_FAIL)
            return hr;
    return hr;
}

bool CZtBaseSymbol::mCheckModuleFiles(const std::vector<std::string>& names, const std::string& definitionPath,
                                      int kind)
{
    std::string base = definitionPath;
    std::size_t slash = base.find_last_of("/\\");
    base = slash == std::string::npos ? std::string() : base.substr(0, slash);
    // Definitions lie in the module folder's "XML" subfolder; the files beside it.
    slash = base.find_last_of("/\\");
    std::string moduleFolder = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
    if (kind == 1)
        base = moduleFolder + "/Include/";
    else if (kind == 2 || kind == 4)
        base = moduleFolder + "/Source/";
    else
        base += "/";
    bool all = true;
    for (const std::string& name : names) {
        bool bare = !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "..";
        std::error_code ec;
        // Looked at, not opened: opening a FIFO of that name would wait for a writer.
        if (bare && std::filesystem::is_regular_file(base + name, ec))
            continue;
        mxeMessage(("Warning: cannot locate the file: " + name).c_str(), 1, CRWStatusWnd::kWarning);
        all = false;
    }
    return all;
}
