// The tuning host's view of the running program: the designed system (CSystemMgr), the frame's tool
// mode and the active layout's module instances.
#include "platform/services/frameservices.h"
#include "ztapp/model/variables/modulevariable.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/tuning/host/zttuninghost.h"

namespace {

class SystemTuningEnv : public ITuningHostEnv {
public:
    std::string mGetTuningDLLName() override { return Sys() ? Sys()->mGetTuningDLLName() : std::string(); }
    void mSetLoadedTuningDLLName(const std::string& name) override
    {
        if (Sys())
            Sys()->mSetLoadedTuningDLLName(name);
    }
    std::string mGetDesignerFolder() override { return Sys() ? Sys()->mGetDesignerFolder() : std::string(); }
    int mGetTuningBufferSize() override { return Sys() ? Sys()->mGetTuningBufferSize() : 32; }
    bool mIsFixedPointProcessor() override { return Sys() && Sys()->mIsFixedPointProcessor(); }
    bool mIsTuningActive() override { return Sys() && Sys()->mIsTuningActive(); }
    void mSetTuningActive(bool active) override
    {
        if (Sys())
            Sys()->mSetTuningActive(active);
    }
    void mSetMaxTuningMessageSize(int words) override
    {
        if (Sys())
            Sys()->mSetMaxTuningMessageSize(words);
    }
    int mGetToolMode() override { return g_pFrameServices ? g_pFrameServices->mGetToolMode() : 0; }
    long mEvaluateExpressionToLong(const char* expression, int* status) override
    {
        if (!Sys()) {
            if (status)
                *status = -1;
            return 0;
        }
        return Sys()->mEvaluateExpressionToLong(expression, status);
    }
    double mGetClockSpeed() override { return Sys() ? Sys()->mGetClockSpeed() : 0; }
    int mGetFrameworkFlags() override { return Sys() ? Sys()->mGetFrameworkFlags() : 0; }
    bool mGetTickSize(int* samples) override
    {
        CZtModel* model = Model();
        if (!model)
            return false;
        *samples = model->mGetTickSize();
        return true;
    }
    int mGetModuleCount() override { return Model() ? Model()->mGetModuleCount() : 0; }
    bool mGetProfileModule(int index, ZtProfileModule* out) override
    {
        CZtModel* model = Model();
        CZtBaseSymbol* s = model ? model->mGetModule(index) : nullptr;
        if (!s)
            return false;
        out->id = s->GetId();
        out->dspAddress = static_cast<std::uint32_t>(s->mGetDspAddress());
        out->instanceName = s->mGetInstanceName();
        out->className = s->mGetModuleName();
        return true;
    }

    bool mResolveSymbols() override
    {
        if (Sys())
            Sys()->mDropEnvironmentHandles();
        CZtModel* model = Model();
        if (!model)
            return true;
        model->mUpdateModuleLayoutNames();
        return model->mLookUpSymbols() != E_FAIL;
    }
    void mShowDspValues(const std::set<std::uint32_t>& addresses) override
    {
        CZtModel* model = Model();
        if (!model || addresses.empty())
            return;
        for (int i = 0; i < model->mGetModuleCount(); ++i)
            if (CZtBaseSymbol* s = model->mGetModule(i))
                for (CModuleVariable* v : s->mGetVariables())
                    ShowDspValue(v, addresses);
    }

private:
    // A scalar's control takes the DSP's value, which the variable then holds as well (no write).
    static void ShowDspValue(CModuleVariable* v, const std::set<std::uint32_t>& addresses)
    {
        if (!v)
            return;
        for (CModuleVariable* m : v->m_members)
            ShowDspValue(m, addresses);
        if (!v->m_control || !v->m_tunable || v->m_isMeta ||
            !addresses.count(static_cast<std::uint32_t>(v->m_dspAddress)))
            return;
        int status = -1;
        switch (v->m_type) {
        case intType:
        case int16Type: {
            int value = 0;
            if (v->mReadIntValueWithStatus(&value, &status, false) && status == 0) {
                v->m_intValue = value;
                v->m_control->mSetIntValue(value);
            }
            break;
        }
        case floatType:
        case fract16Type:
        case fract32Type: {
            double value = 0;
            if (v->mReadFloatValueWithStatus(&value, &status, false) && status == 0) {
                v->m_floatValue = value;
                v->m_control->mSetFloatValue(value);
            }
            break;
        }
        default:
            break;
        }
    }

    static CSystemMgr* Sys() { return CSystemMgr::mGetInstance(); }
    static CZtModel* Model() { return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ITuningHostEnv> CreateSystemTuningEnv() { return std::make_unique<SystemTuningEnv>(); }
