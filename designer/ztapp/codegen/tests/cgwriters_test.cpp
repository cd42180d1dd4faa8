// Generated files of the sample modules' layouts against golden copies, the driver's failures, each
// followed by a clean run, and the generated C compiled for a 32-bit target against a stub framework.
#include <sys/stat.h>

#include <cstdlib>

#include "ztapp/codegen/cgrouterwriteconfig.h"
#include "ztapp/codegen/tests/cgwritertestutil.h"

// Every generator path the sample modules reach in one layout: direct writes, one output feeding two
// inputs and a layout output, unwired outputs, an island, unconnected inputs of several types, scratch
// of every memory class, a module using another module's implementation, and statuses.
class GenPathsTest : public GenTest {
protected:
    void BuildPaths()
    {
        Pins(3, 2);
        CZtBaseSymbol* g1 = AddModule("Gain", "g1");
        CZtBaseSymbol* d1 = AddModule("Delay", "d1");
        CZtBaseSymbol* mx = AddModule("Mixer", "mx");
        CZtBaseSymbol* ms = AddModule("MeterSource", "ms");
        CZtBaseSymbol* bq = AddModule("Biquad", "bq");
        CZtBaseSymbol* f1 = AddModule("Fft", "f1");
        CZtBaseSymbol* if1 = AddModule("Ifft", "if1");
        CZtBaseSymbol* s2m = AddModule("StereoToMono", "s2m");
        AddModule("SpectrumMagnitude", "sm");
        Wire(In(0), g1->mGetInputPort(0));
        Wire(g1->mGetOutputPort(0), Out(0));
        Wire(g1->mGetOutputPort(0), ms->mGetInputPort(0));
        Wire(In(1), d1->mGetInputPort(0));
        Wire(In(1), mx->mGetInputPort(0));
        Wire(d1->mGetOutputPort(0), mx->mGetInputPort(1));
        Wire(mx->mGetOutputPort(0), Out(1));
        Wire(In(2), f1->mGetInputPort(0));
        Wire(f1->mGetOutputPort(0), if1->mGetInputPort(0));
        bq->mSetModuleStatus(3, false, true);
        ms->mSetModuleStatus(2, false, true);
        s2m->mSetModuleStatus(0, false, true);
    }
};

TEST_F(GenPathsTest, EveryPathOfOneLayoutMatchesItsGoldenCopy)
{
    BuildPaths();
    ASSERT_TRUE(model.mGenerateCode()) << svc.output.Text();
    ExpectGolden("paths");
    EXPECT_EQ(CompileGenerated(), "");
    const std::string text = svc.output.Text();
    EXPECT_NE(text.find("Running routing algorithm...\n"), std::string::npos);
    EXPECT_NE(text.find("Layout files generated successfully.\n"), std::string::npos);
    EXPECT_NE(text.find("Common files generated successfully.\n"), std::string::npos);
    EXPECT_NE(text.find("The file Gain.c must be added to the Corbelix++ project by hand."), std::string::npos);
}
