// Loading and unloading the tuning library, the link, tool modes handed to the library, and the one
// error report with its Retry/Cancel loop.
#include <gtest/gtest.h>

#include "platform/services/fakes/fakes.h"
#include "ztapp/tuning/host/tests/fakehost.h"

using namespace zt::hosttest;

namespace {

// The same box text covers a library file that cannot be loaded and a name refused before loading,
// so a test that must tell them apart also looks at the output lines.
const char* const kLoadText = "Unable to load the tuning DLL. Tuning feature will not be available.";
// The full box text, Retry advice included. The automation test compares only its first 60
// characters, which end at "reply", before the advice begins.
const char* const kTimeoutText =
    "Communication error while tuning : Timeout waiting for reply from DSP\n\nVerify that the DSP is running and "
    "choose Retry\n\nChoose Cancel to abort the operation.";

// The host owns the fake environment and loader, and the fixture keeps raw pointers to both so
// that tests can script them and read their counts. Those pointers are valid only while the host
// lives.
struct HostFixture : ::testing::Test {
    HostFixture()
    {
        auto e = std::make_unique<FakeEnv>();
        auto l = std::make_unique<FakeLoader>();
        // Take the raw pointers before the moves below, because a moved-from unique_ptr is null.
        env = e.get();
        loader = l.get();
        host = std::make_unique<CZtTuningHost>(std::move(e), std::move(l));
        host->mSetAutomation(&automation);
        // This counter is static and outlives a test, so it restarts at zero here and tests can
        // compare it with absolute numbers.
        FakeTuning::s_destroyed = 0;
    }
    ~HostFixture() override
    {
        // Destroy the host by hand before counting. As a member it would otherwise die only after
        // this body, and objects it still held would show up as leaks.
        host.reset();
        EXPECT_EQ(g_liveBuffers, 0);
        EXPECT_EQ(g_livePackets, 0);
        // The creation settings are static too, so a failure left set here would reach the next
        // test's library object.
        FakeTuning::s_next = {};
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> r;
        for (const auto& b : services.boxes.shown)
            r.push_back(b.text);
        return r;
    }
    // Loaded, link open, tool mode 3.
    void Tune()
    {
        // A failed ASSERT in a helper returns from the helper only. The test body goes on, so look
        // at this failure first when later checks in the same test fail as well.
        ASSERT_TRUE(host->mLoadTuningDLL());
        // The link has to be open before the mode is set, because a mode given on a closed link
        // succeeds without reaching the library.
        host->mOpenTuningLink(1, 4);
        env->toolMode = 3;
        ASSERT_TRUE(host->mSetTuningInterfaceMode(3));
    }

    ScopedServices services;
    FakeEnv* env;
    FakeLoader* loader;
    CZtAutomationBufferSlots automation;
    // Declared last and so destroyed first, ahead of the automation slots it was given a pointer
    // to.
    std::unique_ptr<CZtTuningHost> host;
};

}  // namespace

// A .dll ending is dropped whatever its case, then "lib" and ".so" are put around the stem with
// its case kept, so ZT_TUNING_SPI.DLL becomes libZT_TUNING_SPI.so. A name already in that form
// passes unchanged. An empty result means refused: names with a slash or backslash, the dot names,
// and ".dll", which has no stem left.
TEST(TuningLibraryName, PlatformNamesMapToBareSharedObjectsOfTheDesignerFolder)
{
    const struct {
        const char* platform;
        const char* file;
    } cases[] = {
        {"zt_tuning_hxl.dll", "libzt_tuning_hxl.so"},
        {"ZT_TUNING_SPI.DLL", "libZT_TUNING_SPI.so"},
        {"zt_tuning_spi", "libzt_tuning_spi.so"},
        {"libcustom.so", "libcustom.so"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {".dll", ""},
        {"../zt_tuning_hxl.dll", ""},
        {"/usr/lib/libc.so", ""},
        {"sub\\zt_tuning_hxl.dll", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TuningLibraryFileName(c.platform), c.file) << c.platform;
}

TEST_F(HostFixture, LoadMakesTheObjectsAndUnloadGivesEveryOneBack)
{
    env->bufferWords = 48;
    ASSERT_TRUE(host->mLoadTuningDLL());
    EXPECT_EQ(loader->loads, std::vector<std::string>{"/opt/zenthra/Designer/libzt_tuning_hxl.so"});
    // The environment is told the platform name from the settings, not the mapped file name that
    // went to the loader.
    EXPECT_EQ(env->loadedName, "zt_tuning_hxl.dll");
    EXPECT_TRUE(services.boxes.shown.empty());
    ASSERT_NE(host->mGetMsgBuffer(), nullptr);
    EXPECT_EQ(host->mGetMsgBuffer()->GetLength(), 48u);   // 48 zero words, room for 32 more
    EXPECT_EQ(host->mGetMsgBuffer()->GetCapacity(), 80u);
    EXPECT_NE(automation.mGetInputBuffer(), nullptr);
    EXPECT_NE(automation.mGetOutputBuffer(), nullptr);
    // Two packets, the ordinary one and the host message one; three buffers, one for messages and
    // one each for automation input and output.
    EXPECT_EQ(g_livePackets, 2);
    EXPECT_EQ(g_liveBuffers, 3);

    host->mUnloadTuningDLL();
    EXPECT_EQ(g_livePackets, 0);
    EXPECT_EQ(g_liveBuffers, 0);
    EXPECT_EQ(automation.mGetInputBuffer(), nullptr);
    EXPECT_EQ(automation.mGetOutputBuffer(), nullptr);
    EXPECT_EQ(FakeTuning::s_destroyed, 1);
    EXPECT_EQ(loader->frees, 1);
    EXPECT_EQ(host->mGetTuningInterface(), nullptr);
    host->mUnloadTuningDLL();   // nothing loaded: nothing happens
    EXPECT_EQ(loader->frees, 1);
    EXPECT_EQ(FakeTuning::s_destroyed, 1);
}

// Each failing step shows its own box, returns false and gives back what it made; the next load starts
// clean and succeeds.
TEST_F(HostFixture, AFailedLoadReportsOnceReleasesEverythingAndTheNextLoadStartsClean)
{
    struct Case {
        // Used in the trace and also to pick out the "no file" row in the free count below, so
        // renaming that row changes what is expected of it.
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and get the fakes
        // and the host as arguments.
        void (*arrange)(FakeEnv&, FakeLoader&, CZtTuningHost&);
        const char* text;
    };
    // The failure numbers say which creation call fails. With failCreateBuffer = 3 the message and
    // input buffers already exist when the output buffer fails, so the row also proves that the
    // earlier objects are given back.
    const Case cases[] = {
        {"no file", [](FakeEnv&, FakeLoader& l, CZtTuningHost&) { l.libraryPath = "elsewhere"; }, kLoadText},
        {"no creator", [](FakeEnv&, FakeLoader& l, CZtTuningHost&) { l.exportCreate = false; },
         "Unable to get address of procedure that creates the tuning interface."},
        {"null object", [](FakeEnv&, FakeLoader& l, CZtTuningHost&) { l.createReturnsNull = true; },
         "Unable to create an instance of tuning interface."},
        {"packet", [](FakeEnv&, FakeLoader&, CZtTuningHost&) { FakeTuning::s_next.failCreatePacket = 1; },
         "CZTApp::COM error creating new packet."},
        {"host packet", [](FakeEnv&, FakeLoader&, CZtTuningHost&) { FakeTuning::s_next.failCreatePacket = 2; },
         "CZTApp::COM error creating new host message packet."},
        {"buffer", [](FakeEnv&, FakeLoader&, CZtTuningHost&) { FakeTuning::s_next.failCreateBuffer = 1; },
         "CZTApp::COM error creating new buffer."},
        {"input", [](FakeEnv&, FakeLoader&, CZtTuningHost&) { FakeTuning::s_next.failCreateBuffer = 2; },
         "CZTApp::COM error creating new input buffer."},
        {"output", [](FakeEnv&, FakeLoader&, CZtTuningHost&) { FakeTuning::s_next.failCreateBuffer = 3; },
         "CZTApp::COM error creating new output buffer."},
        {"no automation", [](FakeEnv&, FakeLoader&, CZtTuningHost& h) { h.mSetAutomation(nullptr); },
         "Unable to find an instance of ZT automation object"},
        {"buffer below one record", [](FakeEnv& e, FakeLoader&, CZtTuningHost&) { e.bufferWords = 5; },
         "The tuning message buffer size of 5 words cannot be used: it must hold at least one write record (6 to "
         "16383 words)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes.shown.clear();
        // Count from here, because the loader is replaced by a new one in each round and its own
        // count starts over.
        const int freesBefore = loader->frees;
        c.arrange(*env, *loader, *host);
        EXPECT_FALSE(host->mLoadTuningDLL());
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(g_liveBuffers, 0);
        EXPECT_EQ(g_livePackets, 0);
        EXPECT_EQ(host->mGetTuningInterface(), nullptr);
        EXPECT_FALSE(host->mIsLibraryLoaded());
        EXPECT_EQ(automation.mGetInputBuffer(), nullptr);
        // With no file there is no library to free. In the other rows the library was already
        // loaded when the step failed, so it must be freed exactly once.
        EXPECT_EQ(loader->frees - freesBefore, std::string(c.name) == "no file" ? 0 : 1);

        *loader = FakeLoader();
        // Undo what a row may have changed outside the loader: the buffer size and the automation
        // object. The static creation settings are not reset here, so the clean load also relies
        // on them not outlasting the load they were set for.
        env->bufferWords = 32;
        host->mSetAutomation(&automation);
        services.boxes.shown.clear();
        EXPECT_TRUE(host->mLoadTuningDLL());
        EXPECT_TRUE(services.boxes.shown.empty());
        // Unload before the next row. A library still loaded would be given back at the start of
        // the next load and add one to that row's free count.
        host->mUnloadTuningDLL();
    }
}

TEST_F(HostFixture, ANameThatIsNotABareFileNameIsNeverLoaded)
{
    env->dllName = "../../tmp/libevil.so";
    EXPECT_FALSE(host->mLoadTuningDLL());
    // The name is refused before the loader is asked. The box stays general and the output line
    // names the rejected text.
    EXPECT_TRUE(loader->loads.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kLoadText});
    EXPECT_NE(services.output.Text().find("\"../../tmp/libevil.so\" is not a file name"), std::string::npos);
}

TEST_F(HostFixture, LoadingAgainFirstGivesBackTheLibraryLoadedBefore)
{
    ASSERT_TRUE(host->mLoadTuningDLL());
    ASSERT_TRUE(host->mLoadTuningDLL());
    // Two loads but one free and one destroy, and the live counts below are those of a single
    // load: the first set went before the second was made.
    EXPECT_EQ(loader->frees, 1);
    EXPECT_EQ(FakeTuning::s_destroyed, 1);
    EXPECT_EQ(g_livePackets, 2);
    EXPECT_EQ(g_liveBuffers, 3);
}

TEST_F(HostFixture, AMissingDestroyerIsReportedAndTheLibraryIsFreedAnyway)
{
    ASSERT_TRUE(host->mLoadTuningDLL());
    // The destroyer is taken away only after a successful load, so the failure appears at unload.
    loader->exportDestroy = false;
    // Keep the address now, since the host forgets the object during the unload and the test has
    // to delete it.
    FakeTuning* leaked = FakeTuning::s_last;
    host->mUnloadTuningDLL();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to get address of procedure that destroys the tuning interface."});
    EXPECT_EQ(loader->frees, 1);
    EXPECT_EQ(host->mGetTuningInterface(), nullptr);
    delete leaked;   // the object the library could not take back
}

TEST_F(HostFixture, OpeningTheLinkReportsAFailureOnceWithOk)
{
    ASSERT_TRUE(host->mLoadTuningDLL());
    FakeTuning& lib = *FakeTuning::s_last;
    // Two ways to fail: the call succeeds but reports a library error, or the call itself fails.
    // The first is shown with the library's text, the second as the bare result, E_FAIL being
    // 0x80004005. The third open finds the script used up and succeeds.
    lib.script["Open"] = {{S_OK, TUNING_ERR_CONNECT}, {E_FAIL, 0}};
    host->mOpenTuningLink(1, 1);
    EXPECT_FALSE(host->mIsTuningLinkOpen());
    host->mOpenTuningLink(1, 1);
    EXPECT_FALSE(host->mIsTuningLinkOpen());
    ASSERT_EQ(services.boxes.shown.size(), 2u);
    EXPECT_EQ(services.boxes.shown[0].text, "Communication error while tuning : Unable to connect to tuning interface or port. ");
    EXPECT_EQ(services.boxes.shown[0].type, MB_OK);
    EXPECT_EQ(services.boxes.shown[1].text, "Tuning DLL error - 0x80004005");

    host->mOpenTuningLink(1, 1);
    EXPECT_TRUE(host->mIsTuningLinkOpen());
    host->mOpenTuningLink(1, 1);   // already open: the library is not asked again
    const auto opens = lib.CallsOf("Open");
    // Four requests but three library calls, as the last one found the link already open.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[2].a, 1u);
    EXPECT_EQ(opens[2].b, 1u);
}

TEST_F(HostFixture, AFailedCloseIsReportedAndKeepsTheLinkMarkedOpen)
{
    Tune();
    FakeTuning& lib = *FakeTuning::s_last;
    // One scripted failure only, so the second close goes through. Until then the link must count
    // as open, or the host would not try to close it again.
    lib.script["Close"] = {{E_FAIL, 0}};
    host->mCloseTuningLink();
    EXPECT_TRUE(host->mIsTuningLinkOpen());
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tuning DLL error - 0x80004005"});
    host->mCloseTuningLink();
    EXPECT_FALSE(host->mIsTuningLinkOpen());
    EXPECT_FALSE(env->tuningActive);   // the link's state goes with it
}

TEST_F(HostFixture, ToolModesReachTheLibraryOnlyThroughAnOpenLink)
{
    // No library: nothing to tell, success.
    EXPECT_TRUE(host->mSetTuningInterfaceMode(3));
    EXPECT_FALSE(env->tuningActive);

    // Loaded, link closed: recorded, success, library untouched.
    ASSERT_TRUE(host->mLoadTuningDLL());
    FakeTuning& lib = *FakeTuning::s_last;
    EXPECT_TRUE(host->mSetTuningInterfaceMode(3));
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
    EXPECT_TRUE(lib.CallsOf("SetMode").empty());
    EXPECT_FALSE(env->tuningActive);

    // Clear the code left by the closed-link call, so that the check at the end of the test sees a
    // newly set one.
    g_hrAutomationError = S_OK;
    // Values unlike the usual ones, to show that the library receives the current settings: 64
    // words arrives as the second argument of SetMode and byte addressing as 1 in the third.
    env->bufferWords = 64;
    env->byteAddressed = true;
    host->mOpenTuningLink(1, 1);
    EXPECT_TRUE(host->mSetTuningInterfaceMode(3));
    auto modes = lib.CallsOf("SetMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].a, 3u);
    EXPECT_EQ(modes[0].b, 64u);
    EXPECT_EQ(modes[0].c, 1u);
    EXPECT_TRUE(env->tuningActive);

    // Leaving tuning the way the frame does: the link closes first, so the library never hears the mode.
    host->mCloseTuningLink();
    env->toolMode = 1;
    EXPECT_TRUE(host->mSetTuningInterfaceMode(1));
    EXPECT_EQ(lib.CallsOf("SetMode").size(), 1u);
    EXPECT_FALSE(env->tuningActive);
    host->mUnloadTuningDLL();
    // The mode given after the link closed counts as another closed-link call, and unloading does
    // not wipe the code.
    EXPECT_EQ(g_hrAutomationError, ZT_E_PORT_OPEN);
}

TEST_F(HostFixture, ARefusedTuningModeRetriesUntilCancelledAndNeverCountsAsTuning)
{
    ASSERT_TRUE(host->mLoadTuningDLL());
    host->mOpenTuningLink(1, 4);
    FakeTuning& lib = *FakeTuning::s_last;
    // Three refusals against the answers Retry, Retry, Cancel give three library calls and three
    // boxes. One refusal fewer and the third call would succeed.
    lib.script["SetMode"] = {{S_OK, TUNING_ERR_TIMEOUT}, {S_OK, TUNING_ERR_CHANNEL}, {S_OK, TUNING_ERR_CHANNEL}};
    services.boxes.answers = {IDRETRY, IDRETRY, IDCANCEL};
    EXPECT_FALSE(host->mSetTuningInterfaceMode(3));
    EXPECT_EQ(lib.CallsOf("SetMode").size(), 3u);
    ASSERT_EQ(services.boxes.shown.size(), 3u);
    EXPECT_EQ(services.boxes.shown[0].text, kTimeoutText);
    EXPECT_EQ(services.boxes.shown[0].type, MB_RETRYCANCEL);
    EXPECT_EQ(g_hrAutomationError, ZT_E_TUNING_COMM);
    EXPECT_FALSE(env->tuningActive);

    // Retry, then success.
    lib.script["SetMode"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    services.boxes.answers = {IDRETRY};
    EXPECT_TRUE(host->mSetTuningInterfaceMode(3));
    EXPECT_TRUE(env->tuningActive);
}

TEST_F(HostFixture, DuringAnAutomationCallAFailureIsALineNotABoxAndTheFirstErrorWins)
{
    Tune();
    FakeTuning& lib = *FakeTuning::s_last;
    g_bAutomationCall = true;
    lib.script["SetMode"] = {{S_OK, TUNING_ERR_TIMEOUT}};
    EXPECT_FALSE(host->mSetTuningInterfaceMode(3));
    EXPECT_TRUE(services.boxes.shown.empty());
    // One call came from Tune and one from this attempt. A retry would make it three.
    EXPECT_EQ(lib.CallsOf("SetMode").size(), 2u);   // no retry
    // A cancelled box outside automation leaves ZT_E_TUNING_COMM instead, so the two paths can be
    // told apart by this code.
    EXPECT_EQ(g_hrAutomationError, E_FAIL);
    ASSERT_FALSE(services.output.Lines().empty());
    EXPECT_EQ(services.output.Lines().back().text.substr(0, 60), std::string(kTimeoutText).substr(0, 60));
    EXPECT_EQ(services.output.Lines().back().kind, CRWStatusWnd::kError);
}

TEST_F(HostFixture, TheReportAnswersCancelWithoutABoxWhenBusyOrAlreadyReporting)
{
    Tune();
    // No error gives 0, which is neither Retry nor Cancel. A busy library gives Cancel without a
    // box, which ends a caller's retry loop.
    EXPECT_EQ(host->mReportTuningError(S_OK, 0, MB_RETRYCANCEL), 0);
    EXPECT_EQ(host->mReportTuningError(S_OK, TUNING_ERR_BUSY, MB_RETRYCANCEL), IDCANCEL);
    EXPECT_TRUE(services.boxes.shown.empty());

    // A report raised while a box is up (a timer firing under it) answers Cancel and shows nothing.
    struct ReenteringBox : IMessageBoxUi {
        CZtTuningHost* host;
        int inner = -1;
        int shown = 0;
        int Show(const std::string&, const std::string&, unsigned) override
        {
            ++shown;
            // Reports again from inside the open box, as a timer would. If the host did not
            // refuse, this would call Show again without end.
            inner = host->mReportTuningError(S_OK, TUNING_ERR_TIMEOUT, MB_RETRYCANCEL);
            // Differs from the inner answer, so the checks can tell that the outer report returns
            // the user's choice and the inner one its own Cancel.
            return IDRETRY;
        }
    } box;
    box.host = host.get();
    g_pMessageBoxUi = &box;
    EXPECT_EQ(host->mReportTuningError(S_OK, TUNING_ERR_TIMEOUT, MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.inner, IDCANCEL);
    EXPECT_FALSE(host->mIsReportingError());
    // The box is a local, so the global pointer must go back to the fixture's boxes before it is
    // destroyed.
    g_pMessageBoxUi = &services.boxes;
}

TEST_F(HostFixture, ATextTheLibraryCannotGiveIsReportedByItsResult)
{
    // Set before Tune, because the setting is taken up by the library object that the load
    // creates.
    FakeTuning::s_next.failErrorString = true;
    Tune();
    EXPECT_EQ(host->mReportTuningError(S_OK, 5, MB_OK), IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tuning DLL error - 0x8007000E"});
}

TEST_F(HostFixture, LeavingForDesignDropsAnOpenGroupAndUnloadResetsEveryState)
{
    Tune();
    // Two nested begins with no end. Going to mode 1 must drop both levels at once, not just the
    // inner one.
    host->mBeginMessage(true);
    host->mBeginMessage(false);
    EXPECT_EQ(host->mGetMessageDepth(), 2);
    env->toolMode = 1;
    host->mSetTuningInterfaceMode(1);
    EXPECT_EQ(host->mGetMessageDepth(), 0);

    env->toolMode = 3;
    host->mSetTuningInterfaceMode(3);
    host->mBeginMessage(false);
    host->mUnloadTuningDLL();   // without closing first: nothing of the old object survives
    EXPECT_FALSE(host->mIsTuningLinkOpen());
    EXPECT_EQ(host->mGetMessageDepth(), 0);
    EXPECT_FALSE(env->tuningActive);
    host->mWriteInt(0x100, 1);   // no link, no object: recorded, nothing touched
    EXPECT_EQ(g_liveBuffers, 0);
}

TEST_F(HostFixture, ShutdownClosesTheLinkAndGivesEverythingBack)
{
    Tune();
    host->mShutdown();
    // The object is gone by now, so its calls are read from a static copy. The check for an empty
    // list stops the test before back() is used on it.
    ASSERT_FALSE(FakeTuning::s_lastOpsOfDestroyed.empty());
    EXPECT_EQ(FakeTuning::s_lastOpsOfDestroyed.back(), "Close");   // the last call the object heard
    EXPECT_EQ(FakeTuning::s_destroyed, 1);
    EXPECT_EQ(loader->frees, 1);
    EXPECT_EQ(g_liveBuffers, 0);
    EXPECT_EQ(g_livePackets, 0);
}

TEST_F(HostFixture, TheMessageBufferLengthFollowsTheSystemWithinOneRecordAndTheLibraryLimit)
{
    // 3 is below the smallest usable size, yet it succeeds because the size is not judged while no
    // buffer exists.
    EXPECT_EQ(host->mSetMsgBufferLength(3), S_OK);   // no buffer yet: nothing to do
    ASSERT_TRUE(host->mLoadTuningDLL());
    EXPECT_EQ(host->mSetMsgBufferLength(100), S_OK);
    EXPECT_EQ(host->mGetMsgBuffer()->GetLength(), 100u);
    // 5 and 16384 lie just outside the accepted range of 6 to 16383 words. A refused size leaves
    // the buffer at its last good length, 100.
    EXPECT_EQ(host->mSetMsgBufferLength(5), E_FAIL);
    EXPECT_EQ(host->mSetMsgBufferLength(16384), E_FAIL);
    EXPECT_EQ(host->mGetMsgBuffer()->GetLength(), 100u);
}
