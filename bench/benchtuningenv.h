// The designed system as the tuning host sees it in the benchmarks: a floating-point platform whose
// tuning library lies in a given folder, in tool mode 3, without layout or symbols.
#pragma once

#include <string>

#include "ztapp/tuning/host/zttuninghost.h"

class BenchTuningEnv : public ITuningHostEnv {
public:
    BenchTuningEnv(std::string designerFolder, int bufferWords)
        : m_folder(std::move(designerFolder)), m_bufferWords(bufferWords)
    {
    }
    std::string mGetTuningDLLName() override { return "zt_tuning_hxl.dll"; }
    void mSetLoadedTuningDLLName(const std::string&) override {}
    std::string mGetDesignerFolder() override { return m_folder; }
    int mGetTuningBufferSize() override { return m_bufferWords; }
    bool mIsFixedPointProcessor() override { return false; }
    bool mIsTuningActive() override { return m_active; }
    void mSetTuningActive(bool active) override { m_active = active; }
    void mSetMaxTuningMessageSize(int) override {}
    int mGetToolMode() override { return 3; }
    long mEvaluateExpressionToLong(const char*, int* status) override { return *status = -1, 0; }
    double mGetClockSpeed() override { return 400; }
    int mGetFrameworkFlags() override { return 0; }
    bool mGetTickSize(int*) override { return false; }
    int mGetModuleCount() override { return 0; }
    bool mGetProfileModule(int, ZtProfileModule*) override { return false; }

private:
    std::string m_folder;
    int m_bufferWords;
    bool m_active = false;
};
