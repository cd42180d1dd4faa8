// Module instance code pieces: what each instance writes into the generated C files, its symbol
// lookups and its lines in the symbol files, and the check of its module files.
#include <fstream>

#include "platform/services/outputwnd.h"
#include "platform/services/strutil.h"
#include "ztapp/definitions/expr/mxe.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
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
    bool any = false;
    for (CModuleVariable* v : m_variables) {
        if (!v->m_isMeta)
            continue;
        if (!any)
            std::fprintf(out, "/**\n    Meta-variables for module %s: \n\n", GetName().c_str());
        any = true;
        v->mWriteInitializer(out);
    }
    if (any)
        std::fputs(" */\n", out);
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            v->mWriteAuxDefinition(out);
    return static_cast<int>(m_variables.size());
}

void CZtBaseSymbol::mWriteRenderInitializers(std::FILE* out)
{
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            v->mWriteInitializer(out);
    std::fputs("};\n\n", out);
}

int CZtBaseSymbol::mWriteExternDeclarations(std::FILE* out)
{
    std::fprintf(out, "extern %s %s;\n", m_topLevelStructName.c_str(), _mStructName().c_str());
    for (CModuleVariable* v : m_variables)
        if (!v->m_isMeta)
            v->mWriteExternDeclaration(out);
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
        std::fputs("    (QMXStructuredSetting_STATUS<<QMXStructuredSetting_OP_SHIFT)|", out);
        std::fprintf(out, "%s,\n", ZtModuleStatusSettingName(m_status));
        std::fprintf(out, "    (unsigned int)&%s,\n", name.c_str());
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
    std::fprintf(file, "// %s\r\n", key.c_str());
    std::fprintf(file, "%s=0x%x\r\n", key.c_str(), static_cast<unsigned>(m_dspAddress));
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
    std::fprintf(file, "\n\n/*----------------------%s---------------------------*/\n", define.c_str());
    // The address the environment just gave, not whatever an earlier lookup left behind.
    std::fprintf(file, "#define\t\t%s\t\t\t0x%x\n", define.c_str(), static_cast<unsigned>(value));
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
        if (bare && std::ifstream(base + name).good())
            continue;
        mxeMessage(("Warning: cannot locate the file: " + name).c_str(), 1, CRWStatusWnd::kWarning);
        all = false;
    }
    return all;
}
