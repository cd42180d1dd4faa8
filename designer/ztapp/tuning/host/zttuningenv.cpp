// The tuning host's view of the running program: the designed system (CSystemMgr), the frame's tool
// mode and the active layout's module instances.
#include "platform/services/frameservices.h"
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

private:
    static CSystemMgr* Sys() { return CSystemMgr::mGetInstance(); }
    static CZtModel* Model() { return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ITuningHostEnv> CreateSystemTuningEnv() { return std::make_unique<SystemTuningEnv>(); }
