// What a module variable asks of the system and of its module instance: the processor family, change
// recording, the DSP address of its symbol (through the development environment session that the
// symbol lookup holds), telling a custom inspector about a computed range, and the instance's name for
// the output window.
#include "platform/services/frameservices.h"
#include "ztapp/definitions/expr/cgexprevaluator.h"
#include "ztapp/model/layout/inspectorhost.h"
#include "ztapp/model/layout/modellinks.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/layout/presetlink.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"

namespace {

class CZtModuleVariableEnv final : public IModuleVariableEnv {
public:
    bool mIsFixedPointProcessor() override
    {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        return sys && sys->mIsFixedPointProcessor();
    }
    bool mIsRecordingChanges() override { return CZtBaseSymbol::mIsRecordingChanges(); }
    int mEvaluateExpressionToLong(const std::string& expression, long* out) override
    {
        CSystemMgr* sys = CSystemMgr::mGetInstance();
        if (!sys) return -1;
        int status = -1;
        long value = sys->FastEvaluateExpressionToLong(expression.c_str(), &status);
        if (status == 0 && out) *out = value;
        return status;
    }
    void VariableRangeDidChange(CGExprEvaluator* evaluator, CModuleVariable* v, double min, double max) override
    {
        // The instance whose evaluator this is, on the active layout.
        CZtModel* model = g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr;
        if (!model || !evaluator) return;
        for (int i = 0; i < model->mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = model->mGetModule(i); s && s->mGetEvaluator() == evaluator) {
                s->VariableRangeDidChange(v, min, max);
                return;
            }
    }
    std::string mInstanceNameOf(CGExprEvaluator* evaluator) override
    {
        // Every variable's evaluator is its instance's, made with the instance as its user data.
        const auto* s = evaluator ? static_cast<const CZtBaseSymbol*>(evaluator->mGetUserData()) : nullptr;
        return s ? s->GetName() : std::string();
    }
};

CZtModuleVariableEnv g_env;

}  // namespace

void ZtInstallModuleVariableEnv() { g_pModuleVariableEnv = &g_env; }

void ZtInstallModelLinks()
{
    ZtInstallModuleVariableEnv();
    ZtInstallPresetLink();
    ZtInstallInspectorHost();
}
