// The tuning host's view of the running program: the designed system (CSystemMgr), the frame's tool
// mode and the active layout's module instances.
#include <algorithm>
#include <functional>

#include "platform/services/frameservices.h"
#include "platform/services/tuninghost.h"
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
    void mWriteTuningValues() override
    {
        CZtModel* model = Model();
        if (!model || !g_pTuningHost)
            return;
        for (int i = 0; i < model->mGetModuleCount(); ++i) {
            CZtBaseSymbol* s = model->mGetModule(i);
            if (!s)
                continue;
            ForEachWrittenBack(s, WriteTuningValue);
            if (s->mGetDspAddress() != 0)
                g_pTuningHost->mWriteModuleStatus(static_cast<std::uint32_t>(s->mGetDspAddress()), s->mGetModuleStatus());
        }
    }
    void mTellTuningValuesWritten() override
    {
        CZtModel* model = Model();
        if (!model)
            return;
        for (int i = 0; i < model->mGetModuleCount(); ++i) {
            CZtBaseSymbol* s = model->mGetModule(i);
            if (!s || !s->mGetCustomInspector())
                continue;
            ForEachWrittenBack(s, [s](CModuleVariable* v) {
                if (!IsArrayType(v->m_type)) {
                    s->mNotifyVarChangeToCI(v, 0, 0, 0);
                    return;
                }
                for (int k = 0; k < WrittenElements(v); ++k)
                    s->mNotifyVarChangeToCI(v, k, 1, v->m_arraySize);
            });
        }
    }

private:
    // Every variable of an instance the heal gives back: its own, structure members and what pointers lead to.
    static void ForEachWrittenBack(CZtBaseSymbol* s, const std::function<void(CModuleVariable*)>& f)
    {
        std::function<void(CModuleVariable*)> walk = [&](CModuleVariable* v) {
            if (!v)
                return;
            for (CModuleVariable* m : v->m_members)
                walk(m);
            if (v->m_pointee)
                walk(v->m_pointee);
            if (ZtHealWritesBack(*v))
                f(v);
        };
        for (CModuleVariable* v : s->mGetVariables())
            walk(v);
    }
    static int WrittenElements(const CModuleVariable* v)
    {
        const size_t held = IsIntArrayType(v->m_type) ? v->m_intArray.size() : v->m_floatArray.size();
        return std::min(v->m_arraySize, static_cast<int>(held));
    }
    // The value the program holds for a variable, written to the DSP without being stored again (the raw
    // writers), in the variable's own group as its setters open it: a set that must reach the DSP whole (a
    // filter's coefficients) is marked atomic as when the user set it.
    static void WriteTuningValue(CModuleVariable* v)
    {
        const int t = v->m_type;
        const bool atomic = v->_mBeginMessage();
        if (IsIntScalarType(t)) {
            v->mWriteIntValue(v->m_intValue);
        } else if (IsFloatScalarType(t)) {
            v->mWriteFloatValue(v->m_floatValue);
        } else if (IsIntArrayType(t)) {
            for (int k = 0; k < WrittenElements(v); ++k)
                v->mWriteIntArrayElement(v->m_intArray[static_cast<size_t>(k)], k);
        } else {
            for (int k = 0; k < WrittenElements(v); ++k)
                v->mWriteFloatArrayElement(v->m_floatArray[static_cast<size_t>(k)], k);
        }
        v->_mEndMessage(atomic);
    }

    static CSystemMgr* Sys() { return CSystemMgr::mGetInstance(); }
    static CZtModel* Model() { return g_pFrameServices ? g_pFrameServices->mGetActiveModel() : nullptr; }
};

}  // namespace

std::unique_ptr<ITuningHostEnv> CreateSystemTuningEnv() { return std::make_unique<SystemTuningEnv>(); }

bool ZtHealWritesBack(const CModuleVariable& v)
{
    if (!v.m_tunable || v.m_isMeta || v.m_dspAddress == 0)
        return false;
    if (!IsIntScalarType(v.m_type) && !IsFloatScalarType(v.m_type) && !IsArrayType(v.m_type))
        return false;
    // A trigger writes only when pressed; what a meter, peak hold or display reads is the DSP's own.
    if (v.m_ctrlWord == ZtCtrlWord::kTrigger || ZtIsDspOwned(v.m_ctrlWord))
        return false;
    // A state the DSP keeps (a level history) may have a control that writes; until the user has set it,
    // the value the DSP holds is its own.
    return v.m_designSettable || v.m_setByProgram;
}
