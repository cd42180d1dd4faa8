// The program Zenthra started through activation on a session bus of the test's own, offscreen: its
// registration and lifetime, every one of the 55 methods with good arguments and with bad ones (the
// state checked afterwards through the interface and the files the program writes), and demand render
// against the simulator with every output sample checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

#include "platform/services/automationctx.h"
#include "ztapp/automation/tests/introspection.h"
#include "ztapp/automation/tests/programtest.h"

namespace {

using namespace std::chrono_literals;
using zt::bustest::AutomationClient;
using zt::bustest::PrivateSessionBus;
using zt::bustest::ProgramInstallation;
using Strings = std::vector<std::string>;
using Doubles = std::vector<double>;
using I2 = std::int16_t;
using I4 = std::int32_t;
using U1 = std::uint8_t;

// Typed as the signed 32-bit integer that the first place of the answer tuples holds, so that it
// compares with an answer and passes as a call argument without a conversion.
constexpr I4 kNoSystem = ZT_E_NO_SYSTEM;

// Gives each test a bus and an installation of its own, while the program is started lazily: SetUp
// brings up the bus alone, and Zt() registers the program and makes the shared client when a test
// first asks for it. Tests that study how the program starts and ends leave Zt() alone and make
// short-lived clients themselves, since the shared one would stay connected until TearDown.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = std::make_unique<ProgramInstallation>();
        // A fatal failure in SetUp keeps the test body from running, so no test calls out on a bus
        // that gave no address. TearDown still runs.
        ASSERT_TRUE(install->bus->Running());
    }
    // The order matters: the client drops its connection while the daemon still exists, the
    // program is stopped next, and the installation, which owns the bus, goes last.
    void TearDown() override
    {
        client.reset();
        ProgramInstallation::StopProgram();
        install.reset();
    }
    // The first call starts the program through activation.
    AutomationClient& Zt()
    {
        // Later calls return the same client. Once a test has reset it, the next call registers
        // again and connects anew, which is how a test gets a fresh program halfway through.
        if (!client) {
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // function has to return a reference.
            EXPECT_TRUE(install->Register());
            client = std::make_unique<AutomationClient>();
        }
        return *client;
    }

    // Declared before the client so that, members being destroyed in reverse order, the bus
    // outlives the connection even if TearDown did not reset them.
    std::unique_ptr<ProgramInstallation> install;
    std::unique_ptr<AutomationClient> client;
};

// Builds the expected answer of a call: the result code first, then the out values. Callers name
// the types explicitly, so R<I2>(S_OK, 1) holds a 16-bit 1 as the answer does, and a braced list
// such as {32, 64, 128} can become a Doubles.
template <typename... T>
std::tuple<std::int32_t, T...> R(std::int32_t hr, T... out)
{
    return {hr, out...};
}

// EXPECT_EQ for answers whose types hold commas; the line names the failing row.
template <typename A, typename B>
void Same(int line, const A& actual, const B& expected)
{
    // A failure inside this helper is reported at this place in the file, the same for every row,
    // so the caller's line is added to the message.
    EXPECT_EQ(actual, expected) << "line " << line;
}
// Variadic because the preprocessor splits at the commas in template argument lists such as
// Call<I4, I4>; __VA_ARGS__ puts the pieces together again before the compiler sees them.
#define EXPECT_SAME(...) Same(__LINE__, __VA_ARGS__)

// Follows the activation file through both directions: removed by the unregister run, so that a
// call has nothing to start, then written again by a plain start without arguments.
TEST_F(ProgramTest, EveryStartRegistersTheProgramAndAUsersProgramStays)
{
    // Unregistered: a call starts nothing.
    ASSERT_EQ(std::system((install->program + " -Unregserver -Embedding").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(ZtActivationFilePath()));
    // With no owner and no activation file for the name, the daemon has nothing to start and
    // answers with an error, which sdbus-c++ throws.
    EXPECT_THROW(AutomationClient().Hr("SetActiveLayout", I2(0)), sdbus::Error);

    // A user's start registers the program and keeps it after its clients have gone.
    pid_t byUser = -1;
    // No -Embedding here: its absence is what makes this a user's start, as against the Exec line
    // checked below. The spawn call wants a writable, null-terminated array.
    std::vector<char*> argv = {install->program.data(), nullptr};
    // Spawned directly and not through the daemon, so the program is a child of this process and
    // waitpid can tell below whether it still runs.
    ASSERT_EQ(posix_spawn(&byUser, install->program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The spawn returns before the program has claimed its name. The loop polls for up to 10
    // seconds, and the assertion after it tells a timeout from success.
    while (!PrivateSessionBus::HasOwner(kZtAutomationBusName) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(PrivateSessionBus::HasOwner(kZtAutomationBusName));
    std::ifstream file(ZtActivationFilePath());
    std::stringstream text;
    text << file.rdbuf();
    // The path stands in single quotes in the Exec line. On a failure the whole file is printed.
    EXPECT_NE(text.str().find("Exec='" + install->program + "' -Embedding"), std::string::npos) << text.str();
    // The temporary client connects, calls and leaves within this statement, which gives the
    // program a last client to lose.
    EXPECT_EQ(AutomationClient().Hr("SetActiveLayout", I2(0)), kNoSystem);
    // Leaves the program time to notice that its client has gone; checking at once would pass even
    // if it were about to end.
    std::this_thread::sleep_for(300ms);
    // With WNOHANG, waitpid answers 0 while the child still runs and the child's pid once it has
    // ended.
    EXPECT_EQ(::waitpid(byUser, nullptr, WNOHANG), 0);
    ::kill(byUser, SIGTERM);
    ::waitpid(byUser, nullptr, 0);
    // The process is reaped already, but the daemon drops the name when it handles the closed
    // connection, which may come a little later.
    ASSERT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 5s));

}

TEST_F(ProgramTest, AClientRightAfterAnotherIsAnsweredWhetherTheProgramStaysOrEnds)
{
    // Registers without Zt(), whose client would stay connected and keep the program from ever
    // being without clients between the rounds.
    ASSERT_TRUE(install->Register());
    // The next client comes at once (the same program, which lingers), or as the program started for
    // the one before is ending (a new program).
    std::uint32_t previous = 0;
    // The two zero pauses test reuse: the first round starts the program and the second must find
    // it. The other three fall closely around one second, so that a client may meet the program
    // alive, ending or gone; whichever it is, the call has to be answered.
    for (const auto pause : {0ms, 0ms, 980ms, 1000ms, 1020ms}) {
        std::this_thread::sleep_for(pause);
        AutomationClient client;
        EXPECT_EQ(client.Hr("SetActiveLayout", I2(0)), kNoSystem) << pause.count();
        // (A call that reached the program as it was ending is answered by it; it has no owner then.)
        std::uint32_t pid = 0;
        // Asking for the pid of a name without an owner is an error on the bus. The pid then stays
        // 0, which also switches off the comparison in a following round.
        try {
            pid = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
        } catch (const sdbus::Error&) {
        }
        // This holds in the second round alone: in the first, previous is still 0, and the later
        // rounds have a pause in which the program may have been replaced.
        if (pause == 0ms && previous) {
            EXPECT_EQ(pid, previous);   // a script's next call finds the program it used
        }
        previous = pid;
    }
}

// Takes three lives of the program in turn: ended with its last client, kept by an Activate call,
// and kept by a user's start that found it running. Each part waits for the name to be free or
// stops the program, so that the next begins with a new process.
TEST_F(ProgramTest, StartedForClientsItEndsWithTheLastUnlessAUserTookControl)
{
    std::uint32_t pid = 0;
    ASSERT_TRUE(install->Register());
    {
        // Both connections close at the end of this block, and that leaves the program without
        // clients.
        AutomationClient first, second;
        EXPECT_EQ(first.Hr("OpenSystem", install->SampleSystem()), S_OK);   // started for it
        // Has to be read while the name is owned; afterwards the bus can no longer tell which
        // process it was.
        pid = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
        // One program for every client: the second sees what the first did.
        EXPECT_EQ(std::get<1>(second.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")),
                  "SampleSystem");
        // A change the program would ask about when closing: no one is asked, nothing blocks the end.
        EXPECT_EQ(second.Hr("SetModuleStatus", std::string("MasterL"), I2(2)), S_OK);
    }
    // Giving up the name and ending the process are separate steps, so the name is waited for here
    // and the process below.
    EXPECT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 10s));
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The program is the daemon's child and not this process's, so waitpid cannot be used.
    // ProcessEnded reads /proc and also counts a zombie that the daemon has not yet reaped.
    while (!PrivateSessionBus::ProcessEnded(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(PrivateSessionBus::ProcessEnded(pid));
    {
        // Closing without a user to ask saved the changed layout.
        AutomationClient again;
        // The earlier process has ended, so this call starts a new one, and the status 2 read next
        // can have come only from the files.
        ASSERT_EQ(again.Hr("OpenSystem", install->SampleSystem()), S_OK);
        // Place 0 of the tuple is the result code, so the 16-bit status is place 3.
        EXPECT_EQ(std::get<3>(again.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                      "GetModuleInfoByName", std::string("MasterL"))),
                  I2(2));
    }
    // Without this wait the next client could reach the program that still has the sample system
    // open, and its call would not answer kNoSystem.
    ASSERT_TRUE(PrivateSessionBus::WaitUntilUnowned(kZtAutomationBusName, 10s));

    {
        AutomationClient a;
        EXPECT_EQ(a.Hr("SetActiveLayout", I2(0)), kNoSystem);
        // Activate is the standard call by which a desktop brings an application to its user. The
        // empty map is its platform data argument, which the signature requires.
        a.Proxy().callMethod("Activate").onInterface("org.freedesktop.Application")
            .withArguments(std::map<std::string, sdbus::Variant>{});
    }
    // The client has left by now; the pause gives the program the time in which it would end if it
    // still belonged to its clients.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(PrivateSessionBus::HasOwner(kZtAutomationBusName));   // the user has its window now
    // A program that its user has does not end with its clients, so it is stopped here to give the
    // last part a process of its own.
    ProgramInstallation::StopProgram();

    // The user starts the program while it runs for a client: the start hands over to the running
    // program, which the user then has.
    {
        AutomationClient a;
        EXPECT_EQ(a.Hr("SetActiveLayout", I2(0)), kNoSystem);
        // The client is still connected, so the name is owned when this second process starts.
        // std::system waits for that process, and the 0 shows that it ended normally and did not
        // stay as a second program.
        EXPECT_EQ(std::system(install->program.c_str()), 0);
    }
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(PrivateSessionBus::HasOwner(kZtAutomationBusName));
}

// Its session bus ends before the program has seen its last client leave: the program started for
// clients ends all the same, keeping what its clients changed as its ending always does.
TEST_F(ProgramTest, StartedForClientsItEndsWhenItsBusGoes)
{
    // Registered by hand, since the shared client from Zt() would be connected to the daemon that
    // this test ends.
    ASSERT_TRUE(install->Register());
    std::uint32_t pid = 0;
    {
        // A client connection without a thread of its own, so that the bus can end under it.
        auto connection = sdbus::createSessionBusConnection();
        // The proxy borrows the connection and does not own it. The connection is declared first
        // and therefore destroyed last.
        auto client = sdbus::createProxy(*connection, kZtAutomationBusName, kZtAutomationObjectPath);
        // Starts at a failing value, so a result that was never stored cannot pass for S_OK.
        std::int32_t hr = -1;
        client->callMethod("OpenSystem").onInterface(kZtAutomationInterface).withArguments(install->SampleSystem())
            .storeResultsTo(hr);
        ASSERT_EQ(hr, S_OK);
        client->callMethod("SetModuleStatus").onInterface(kZtAutomationInterface)
            .withArguments(std::string("MasterR"), I2(2)).storeResultsTo(hr);
        ASSERT_EQ(hr, S_OK);
        // The daemon is what answers this, so it has to be asked before the bus is taken away.
        pid = PrivateSessionBus::OwnerPid(kZtAutomationBusName);
        // The destructor sends SIGTERM, waits for the daemon to end and puts the environment
        // variables back, so from here until the new bus is made no bus call can be used.
        install->bus.reset();   // the daemon ends with the client still on it
    }
    // With the bus gone there is no name to watch; the process's entry in /proc is the sign that
    // is left.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!PrivateSessionBus::ProcessEnded(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(PrivateSessionBus::ProcessEnded(pid));

    // Built over the same folder, so that the new daemon finds the activation file written there
    // earlier and the next client can start the program without another Register. It also gives
    // TearDown a running bus again.
    install->bus = std::make_unique<PrivateSessionBus>(install->folder);
    ASSERT_TRUE(install->bus->Running());
    AutomationClient again;
    ASSERT_EQ(again.Hr("OpenSystem", install->SampleSystem()), S_OK);
    // A new process reads this from the files. The 2 set before the bus went shows that the change
    // was saved although no client was seen to leave.
    EXPECT_EQ(std::get<3>(again.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                  "GetModuleInfoByName", std::string("MasterR"))),
              I2(2));
}

}  // namespace

namespace {

// Every method over the bus, with good arguments and with bad ones, in the order a script would use
// them; the state each leaves is checked through the interface and the files the program writes.
TEST_F(ProgramTest, EveryMethodAnswersAsSpecifiedAndLeavesItsState)
{
    using Info = std::tuple<I4, std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>;
    // One client serves the whole test, so one program keeps its state from section to section.
    // The sections build on one another: an edit made early, such as MixL's third input, decides
    // answers expected much later.
    AutomationClient& zt = Zt();
    const std::string sampleName = "SampleSystem";
    const std::string systems = install->folder + "/systems";

    // The running program's object is what the installed file describes.
    std::string introspection;
    // Introspection works without a system, and this first call is the one that starts the
    // program.
    zt.Proxy().callMethod("Introspect").onInterface("org.freedesktop.DBus.Introspectable").storeResultsTo(introspection);
    zt::bustest::ExpectSameInterfaces(introspection);

    // ---- no system open
    EXPECT_SAME((zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")),
              R<std::string, std::string, I2, std::string, std::string>(S_OK, "", "", 0, "", ""));   // 11
    // Without a system, GetSystemInfo above succeeds with empty answers, while the calls that need
    // a layout or a target report kNoSystem, before looking at whether their arguments make sense.
    EXPECT_SAME(zt.Hr("SetActiveLayout", I2(0)), kNoSystem);                                          // 20
    EXPECT_SAME((zt.Call<std::string, I2>("GetActiveLayout")), R<std::string, I2>(kNoSystem, "", 0));  // 19
    EXPECT_SAME(zt.Hr("GenerateCode"), kNoSystem);                                                     // 4
    EXPECT_SAME(zt.Hr("BeginMessage", U1(0)), kNoSystem);                                              // 6
    EXPECT_SAME(zt.Hr("EndMessage"), kNoSystem);                                                       // 7
    EXPECT_SAME(zt.Hr("SetToolMode", I2(1)), kNoSystem);                                               // 14
    EXPECT_SAME(std::get<0>(zt.Call<Strings>("GetListOfClassNames")), kNoSystem);                      // 22
    EXPECT_SAME((zt.Call<std::string>("GetErrorDescription", I4(kNoSystem))),                        // 51
              R<std::string>(S_OK, "Error : There is no active system"));
    // A code that the program does not know still answers S_OK, with a general text in place of a
    // description.
    EXPECT_SAME((zt.Call<std::string>("GetErrorDescription", I4(0x7FFFFFFF))), R<std::string>(S_OK, "Error : Unknown error code"));
    EXPECT_SAME(zt.Hr("OpenSystem", std::string()), ZT_E_INVALID_PARAM);                              // 2
    // A path that leads to no file is a failure of the operation, E_FAIL, while the empty path
    // above is an invalid argument.
    EXPECT_SAME(zt.Hr("OpenSystem", systems + "/Missing.zts"), E_FAIL);

    // ---- the sample system
    ASSERT_EQ(zt.Hr("OpenSystem", install->SampleSystem()), S_OK);
    EXPECT_SAME((zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")),
              R<std::string, std::string, I2, std::string, std::string>(S_OK, sampleName, systems, 1,
                                                                        "Koral Evaluation Board", install->koral));
    EXPECT_SAME((zt.Call<I2>("GetLayoutCount")), R<I2>(S_OK, 1));                                      // 16
    EXPECT_SAME((zt.Call<std::string, I2>("GetActiveLayout")), R<std::string, I2>(S_OK, sampleName, 0));
    EXPECT_SAME(zt.Hr("SetActiveLayout", I2(0)), S_OK);
    // Layout indexes start at 0, so with one layout 1 is the first index out of range.
    EXPECT_SAME(zt.Hr("SetActiveLayout", I2(1)), ZT_E_INVALID_PARAM);
    EXPECT_SAME((zt.Call<std::string, Doubles>("GetLayoutInfo", I2(0))),                               // 17
              R<std::string, Doubles>(S_OK, sampleName, {48000, 44100, 96000}));
    // Each name in these lists is followed by a tab, the last one included: four inputs give four
    // tabs. A reader that splits at tabs has to expect an empty piece at the end.
    EXPECT_SAME((zt.Call<I4, std::string, I4, std::string>("GetLayoutIOPinInfo", I2(0))),             // 18
              R<I4, std::string, I4, std::string>(S_OK, 4, "Analog In L\tAnalog In R\tSPDIF In L\tSPDIF In R\t", 2,
                                                  "Analog Out L\tAnalog Out R\t"));
    // The same bad index that SetActiveLayout answers with ZT_E_INVALID_PARAM is E_FAIL here.
    // Scripts see these codes, so the difference is part of what is checked.
    EXPECT_SAME(std::get<0>(zt.Call<I4, std::string, I4, std::string>("GetLayoutIOPinInfo", I2(1))), E_FAIL);
    EXPECT_SAME((zt.Call<Doubles>("GetListOfTickSizes")), R<Doubles>(S_OK, {32, 64, 128}));            // 15
    const auto [classesHr, classes] = zt.Call<Strings>("GetListOfClassNames");
    EXPECT_SAME(classesHr, S_OK);
    // Looks for a few classes and does not compare the whole list, so that further module classes
    // do not break the test.
    for (const char* cls : {"Gain", "Mixer", "Delay", "MeterSource", "Biquad"})
        EXPECT_NE(std::find(classes.begin(), classes.end(), cls), classes.end()) << cls;
    // Ten modules make 0 to 9 the valid indexes; the rows below use 10 as the first invalid one,
    // and later as the index of an added module.
    EXPECT_SAME((zt.Call<I4>("GetModuleCount")), R<I4>(S_OK, 10));                                      // 23
    EXPECT_SAME((zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(      // 24
                  "GetModuleInfoByIndex", I4(4))),
              (Info{S_OK, "MixL", "Mixer", "Mixer", 1, "1.0", 3, 3, 1, 1}));
    EXPECT_SAME(std::get<0>(zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                  "GetModuleInfoByIndex", I4(10))),
              ZT_E_INSTANCE_NAME);
    // The answer by name leaves out the instance name, so its places are one lower than in the
    // answer by index: the status is place 3 here and place 4 there.
    EXPECT_SAME((zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByName",   // 25
                                                                                  std::string("MeterL"))),
              (R<std::string, std::string, I2, std::string, I4, I4, I4, I4>(S_OK, "MeterSource", "Meter Source", 1,
                                                                            "1.0", 5, 5, 1, 1)));
    // Instance names are compared with case, so "meterl" does not find MeterL.
    EXPECT_SAME(std::get<0>(zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>("GetModuleInfoByName",
                                                                                            std::string("meterl"))),
              E_FAIL);
    // A call that fails says why, for its code, until the next call ends.
    const auto why = [&zt](I4 code) { return zt.Call<std::string>("GetErrorDescription", code); };
    EXPECT_SAME(why(E_FAIL), R<std::string>(S_OK, "Error : no module instance named \"meterl\" in the layout"));
    EXPECT_SAME(zt.Hr("SetVariableValue", std::string("Nope"), std::string("top.gain"), 0.5, U1(1)), E_FAIL);
    EXPECT_SAME(why(E_FAIL), R<std::string>(S_OK, "Error : no module instance named \"Nope\" in the layout"));
    EXPECT_SAME(std::get<0>(zt.Call<double>("GetVariableValue", std::string("MixL"), std::string("top.none"), U1(1))),
                E_FAIL);
    EXPECT_SAME(why(E_FAIL), R<std::string>(S_OK, "Error : no variable \"top.none\" in module instance \"MixL\""));
    // Asked about a code other than the one the last failure returned, the program gives that
    // code's general text without the detail.
    EXPECT_SAME(why(ZT_E_INSTANCE_NAME), R<std::string>(S_OK, "Error : Invalid module instance name"));
    using Group = std::tuple<I4, std::string, I4, I4, I4, I4, U1>;
    // Place 2 is the number of pins in the group, 2 for now; SetModuleIOPinCount changes it to 3
    // further down, and the same place is read again there.
    EXPECT_SAME((zt.Call<std::string, I4, I4, I4, I4, U1>("GetModuleInputGroupInfo", std::string("MixL"), I4(0))),   // 26
              (Group{S_OK, "in", 2, 0, 2, 8, 0}));
    EXPECT_SAME(std::get<0>(zt.Call<std::string, I4, I4, I4, I4, U1>("GetModuleInputGroupInfo", std::string("MixL"), I4(1))),
              ZT_E_INVALID_PARAM);
    EXPECT_SAME(std::get<1>(zt.Call<std::string, I4, I4, I4, I4, U1>("GetModuleOutputGroupInfo",                  // 27
                                                                    std::string("MixL"), I4(0))),
              "out");
    EXPECT_SAME(std::get<0>(zt.Call<std::string, I4, I4, I4, I4, U1>("GetModuleOutputGroupInfo", std::string("Nope"),
                                                                    I4(0))),
              ZT_E_INSTANCE_NAME);
    // For a code with a description of its own the detail follows in brackets, whereas for E_FAIL
    // above the detail was the whole text.
    EXPECT_SAME(why(ZT_E_INSTANCE_NAME),
                R<std::string>(S_OK, "Error : Invalid module instance name (no module instance named \"Nope\" in the "
                                     "layout)"));
    const auto [locHr, x, y] = zt.Call<I4, I4>("GetModuleOnScreenLocation", I2(0), std::string("MixL"));          // 34
    EXPECT_SAME(locHr, S_OK);
    // The position comes from the sample's drawing, so the test asks only that it is not negative
    // and does not tie itself to a number.
    EXPECT_GE(x, 0);
    EXPECT_SAME(std::get<0>(zt.Call<I4, I4>("GetModuleOnScreenLocation", I2(0), std::string("Nope"))), ZT_E_INSTANCE_NAME);

    // ---- editing the layout
    EXPECT_SAME(zt.Hr("SetModuleStatus", std::string("MasterL"), I2(3)), S_OK);                              // 28
    EXPECT_SAME(std::get<3>(zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                  "GetModuleInfoByName", std::string("MasterL"))),
              I2(3));
    // 3 was accepted just above and 4 is refused, which makes 3 the highest status.
    EXPECT_SAME(zt.Hr("SetModuleStatus", std::string("MasterL"), I2(4)), ZT_E_INVALID_PARAM);
    // The new instance is named after its class and is addressed by the index the index methods take.
    EXPECT_SAME((zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("Delay"), I4(100), I4(760))),  // 29
              (R<std::string, I4>(S_OK, "Delay1", 10)));
    EXPECT_SAME(std::get<1>(zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                  "GetModuleInfoByIndex", I4(10))),
              "Delay1");
    // When nothing was added the index answered is -1, which cannot be mistaken for the valid
    // index 0.
    EXPECT_SAME(std::get<2>(zt.Call<std::string, I4>("AddModuleToLayout", I2(0), std::string("NoSuchClass"), I4(0), I4(0))),
              -1);
    // Takes the added module out again, so that the count is back at 10 and the rest works on the
    // sample's own modules. Index 10 is then invalid once more, as the second removal shows.
    EXPECT_SAME(zt.Hr("RemoveModuleFromLayout", I2(0), I4(10)), S_OK);                                          // 30
    EXPECT_SAME((zt.Call<I4>("GetModuleCount")), R<I4>(S_OK, 10));
    EXPECT_SAME(zt.Hr("RemoveModuleFromLayout", I2(0), I4(10)), ZT_E_INVALID_PARAM);

    // What the first trim feeds, unwired and wired again.                                                // 31-33
    const auto [wiredHr, count, names, pins] =
        zt.Call<I2, Strings, std::vector<I2>>("GetModuleWiringInfo", I2(0), std::string("AnalogTrimL"), I2(0));
    // Fatal, like the count below, because names[0] and pins[0] are read next and would not exist
    // in an empty answer.
    ASSERT_EQ(wiredHr, S_OK);
    ASSERT_EQ(count, 1);
    // Uses the far end as GetModuleWiringInfo reported it, so the wire that is removed is exactly
    // the one put back by the call further down.
    EXPECT_SAME(zt.Hr("UnwireModuleInLayout", I2(0), names[0], pins[0], std::string("AnalogTrimL"), I2(0)), S_OK);
    EXPECT_SAME(std::get<0>(zt.Call<I2, Strings, std::vector<I2>>("GetModuleWiringInfo", I2(0), std::string("AnalogTrimL"),
                                                                 I2(0))),
              ZT_E_PORT_NOT_CONNECTED);
    EXPECT_SAME(zt.Hr("WireModulesInLayout", I2(0), names[0], pins[0], std::string("AnalogTrimL"), I2(0)), S_OK);
    // An input pin takes one wire: the same connection made twice is refused and not silently
    // accepted.
    EXPECT_SAME(zt.Hr("WireModulesInLayout", I2(0), names[0], pins[0], std::string("AnalogTrimL"), I2(0)),
              ZT_E_PORT_CONNECTED);
    // An unknown module gives ZT_E_VARIABLE_NAME in the wiring calls, not the ZT_E_INSTANCE_NAME
    // that other methods answer.
    EXPECT_SAME(zt.Hr("WireModulesInLayout", I2(0), names[0], pins[0], std::string("Nope"), I2(0)), ZT_E_VARIABLE_NAME);
    EXPECT_SAME(zt.Hr("UnwireModuleInLayout", I2(0), names[0], pins[0], std::string("AnalogTrimL"), I2(9)),
              ZT_E_PORT_NOT_FOUND);

    // Gives MixL a third input. The mixer's gains array grows with it, and the array rows below
    // rely on its size of 3.
    EXPECT_SAME(zt.Hr("SetModuleIOPinCount", I2(0), std::string("MixL"), I2(0), I2(3), I2(0), I2(-1), I2(0), I2(0)),   // 52
              S_OK);
    EXPECT_SAME(std::get<2>(zt.Call<std::string, I4, I4, I4, I4, U1>("GetModuleInputGroupInfo", std::string("MixL"), I4(0))),
              3);
    EXPECT_SAME(zt.Hr("SetModuleIOPinCount", I2(0), std::string("MixL"), I2(0), I2(99), I2(0), I2(-1), I2(0), I2(0)),
              ZT_E_INVALID_PARAM);
    // The new name is looked for again after the system has been saved, closed and opened, so it
    // has to stay MeterRight until then.
    EXPECT_SAME(zt.Hr("SetModuleInstanceName", I2(0), std::string("MeterR"), std::string("MeterRight")), S_OK);   // 53
    // Instance names may not begin with a digit; the refused rename leaves MeterRight as it was.
    EXPECT_SAME(zt.Hr("SetModuleInstanceName", I2(0), std::string("MeterRight"), std::string("1x")), E_FAIL);
    EXPECT_SAME(zt.Hr("SetModuleInstanceName", I2(0), std::string("MeterR"), std::string("M")), ZT_E_INSTANCE_NAME);

    // ---- variables in design mode
    EXPECT_SAME((zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", std::string("MasterL"), I4(0), U1(1))),  // 35
              (R<std::string, I4, double, double>(S_OK, "gain", 1, 0.0, 4.0)));
    EXPECT_SAME(std::get<0>(zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", std::string("MasterL"),
                                                                    I4(99), U1(1))),
              ZT_E_VARIABLE_NAME);
    // The type answered is 0 for the mute switch and 1 for the gain. Names are accepted here with
    // the "top." prefix, while the answer by index gives the bare "gain".
    EXPECT_SAME((zt.Call<I4, double, double>("GetVariableInfoByName", std::string("MasterL"), std::string("top.mute"))),  // 36
              (R<I4, double, double>(S_OK, 0, 0.0, 1.0)));
    EXPECT_SAME(std::get<0>(zt.Call<I4, double, double>("GetVariableInfoByName", std::string("MasterL"),
                                                       std::string("top.none"))),
              ZT_E_VARIABLE_NAME);
    const std::string master = "MasterL", gain = "top.gain";
    // A value outside the range is not an error: 9.5 is clamped to the upper bound of 0 to 4, and
    // the next row reads 4.0.
    EXPECT_SAME(zt.Hr("SetVariableValue", master, gain, 9.5, U1(1)), S_OK);                                    // 41
    EXPECT_SAME((zt.Call<double>("GetVariableValue", master, gain, U1(1))), R<double>(S_OK, 4.0));              // 37
    // NaN has no nearest bound to be clamped to, so it is refused.
    EXPECT_SAME(zt.Hr("SetVariableValue", master, gain, std::numeric_limits<double>::quiet_NaN(), U1(1)), ZT_E_INVALID_PARAM);
    // The last argument chooses the side: 1 is the design value held in the layout, 0 the value on
    // the running target, which does not exist in design mode.
    EXPECT_SAME(zt.Hr("SetVariableValue", master, gain, 1.0, U1(0)), ZT_E_TARGET_NOT_RUNNING);
    EXPECT_SAME(std::get<0>(zt.Call<double>("GetVariableValue", master, std::string("top.none"), U1(1))), E_FAIL);
    // Narrowing the range moves the current value with it: the 4.0 left by the clamping above
    // becomes 2.0. The range 0 to 2 and this value are expected again after the reopening and
    // during tuning.
    EXPECT_SAME(zt.Hr("SetVariableRange", master, gain, 0.0, 2.0), S_OK);                                      // 42
    EXPECT_SAME((zt.Call<I4, double, double>("GetVariableInfoByName", master, gain)), (R<I4, double, double>(S_OK, 1, 0.0, 2.0)));
    EXPECT_SAME((zt.Call<double>("GetVariableValue", master, gain, U1(1))), R<double>(S_OK, 2.0));   // pulled inside
    // A range needs a minimum below its maximum; equal bounds are refused and the earlier range
    // stays.
    EXPECT_SAME(zt.Hr("SetVariableRange", master, gain, 2.0, 2.0), E_FAIL);
    const std::string mix = "MixL", gains = "top.gains";
    EXPECT_SAME((zt.Call<I4>("GetVariableArraySize", mix, gains)), R<I4>(S_OK, 3));   // the mixer's inputs      // 38
    EXPECT_SAME(std::get<0>(zt.Call<I4>("GetVariableArraySize", mix, std::string("top.none"))), ZT_E_VARIABLE_NAME);
    EXPECT_SAME(zt.Hr("SetVariableArrayElement", mix, gains, 0.25, I4(1), U1(1)), S_OK);                    // 43
    EXPECT_SAME((zt.Call<double>("GetVariableArrayElement", mix, gains, I4(1), U1(1))), R<double>(S_OK, 0.25));   // 39
    // The elements are 0 to 2, so 3 is one past the end.
    EXPECT_SAME(std::get<0>(zt.Call<double>("GetVariableArrayElement", mix, gains, I4(3), U1(1))), ZT_E_VARIABLE_NAME);
    EXPECT_SAME(zt.Hr("SetVariableArrayElement", std::string("Nope"), gains, 0.25, I4(1), U1(1)), ZT_E_INSTANCE_NAME);
    // Reads the element that the next write must leave alone, since its value comes from the
    // sample and is not known here.
    const double third = std::get<1>(zt.Call<double>("GetVariableArrayElement", mix, gains, I4(2), U1(1)));
    // The two numbers are the first element and the count: 0 and 2 write elements 0 and 1, and the
    // whole array is then read back with the third unchanged.
    EXPECT_SAME(zt.Hr("SetVariableArray", mix, gains, I4(0), I4(2), Doubles{0.5, 0.75}, U1(1)), S_OK);         // 44
    EXPECT_SAME((zt.Call<Doubles>("GetVariableArray", mix, gains, I4(0), I4(3), U1(1), U1(0))),                 // 40
              R<Doubles>(S_OK, {0.5, 0.75, third}));
    // The count has to match the number of values sent: 3 asked for with 2 given is refused.
    EXPECT_SAME(zt.Hr("SetVariableArray", mix, gains, I4(0), I4(3), Doubles{0.5, 0.75}, U1(1)), ZT_E_INVALID_PARAM);
    // Two elements from element 2 on would reach element 3, beyond the array of 3, so nothing is
    // returned for the part that does exist.
    EXPECT_SAME(std::get<0>(zt.Call<Doubles>("GetVariableArray", mix, gains, I4(2), I4(2), U1(1), U1(0))), E_FAIL);

    // ---- environment values
    EXPECT_SAME((zt.Call<double>("GetEnvVariable", I2(2))), R<double>(S_OK, 32));                               // 12
    EXPECT_SAME((zt.Call<double>("GetEnvVariable", I2(13))), R<double>(ZT_E_INVALID_PARAM, 0));
    // Variable 2 is the tick size. It takes a size from GetListOfTickSizes, here 32, 64 and 128,
    // which is why 64 is accepted and 5 below is refused.
    EXPECT_SAME(zt.Hr("SetEnvVariable", I2(2), 64.0), S_OK);                                                    // 13
    EXPECT_SAME((zt.Call<double>("GetEnvVariable", I2(2))), R<double>(S_OK, 64));
    EXPECT_SAME(zt.Hr("SetEnvVariable", I2(2), 5.0), ZT_E_INVALID_PARAM);

    // ---- presets
    EXPECT_SAME(zt.Hr("CreatePreset", I2(0), std::string("MasterL\tMasterR\t"), U1(1), U1(0), std::string("Loud")), S_OK);   // 45
    EXPECT_SAME(zt.Hr("CreatePreset", I2(0), std::string("MasterL"), U1(0), U1(0), std::string("1x")), ZT_E_INVALID_PARAM);
    EXPECT_SAME((zt.Call<std::string>("GetPresetList", I2(0))), R<std::string>(S_OK, "Loud\t"));               // 48
    EXPECT_SAME((zt.Call<U1, U1>("GetPresetAttributes", I2(0), std::string("Loud"))), (R<U1, U1>(S_OK, 1, 0)));   // 49
    // Both attributes are turned round, from 1 and 0 to 0 and 1, so a call that changed one of
    // them or mixed them up would show.
    EXPECT_SAME(zt.Hr("SetPresetAttributes", I2(0), std::string("Loud"), U1(0), U1(1)), S_OK);                  // 50
    EXPECT_SAME((zt.Call<U1, U1>("GetPresetAttributes", I2(0), std::string("Loud"))), (R<U1, U1>(S_OK, 0, 1)));
    EXPECT_SAME(zt.Hr("ApplyPreset", I2(0), std::string("Loud")), S_OK);                                       // 46
    // A second preset is made only to be deleted, so that the list afterwards shows that
    // DeletePreset took this one and left Loud.
    EXPECT_SAME(zt.Hr("CreatePreset", I2(0), std::string("MasterL"), U1(0), U1(0), std::string("Gone")), S_OK);
    EXPECT_SAME(zt.Hr("DeletePreset", I2(0), std::string("Gone")), S_OK);                                      // 47
    EXPECT_SAME((zt.Call<std::string>("GetPresetList", I2(0))), R<std::string>(S_OK, "Loud\t"));
    EXPECT_SAME(zt.Hr("RefreshModulesFromXML", I2(0)), S_OK);                                                   // 21

    // ---- sessions, code, saving and closing
    EXPECT_SAME((zt.Call<std::string>("GetActiveSession")), R<std::string>(S_OK, install->koral));            // 54
    // A layout file is not a platform file. The failed change must leave the earlier session
    // active, which the next row reads back.
    EXPECT_SAME(zt.Hr("SetActiveSession", systems + "/SampleSystem.ztl"), ZT_E_PLATFORM_PARSE);               // 55
    EXPECT_SAME((zt.Call<std::string>("GetActiveSession")), R<std::string>(S_OK, install->koral));
    EXPECT_SAME(zt.Hr("SetActiveSession", install->koral), S_OK);
    EXPECT_SAME(zt.Hr("GenerateCode"), S_OK);                                                                   // 4
    // The generated code goes into a folder beside the platform file, not beside the system.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(install->koral).parent_path() / "ZTGenerated"));
    const std::string other = install->folder + "/saved/Other.zts";
    std::filesystem::create_directories(install->folder + "/saved");
    // The last argument allows overwriting. With 0 the first save creates the files, and the same
    // call again finds them and answers ZT_E_SYSTEM_EXISTS.
    EXPECT_SAME(zt.Hr("SaveSystem", other, U1(0)), S_OK);                                                      // 3
    EXPECT_TRUE(std::filesystem::exists(install->folder + "/saved/Other.ztl"));
    EXPECT_SAME(zt.Hr("SaveSystem", other, U1(0)), ZT_E_SYSTEM_EXISTS);
    EXPECT_SAME(zt.Hr("CloseSystem"), S_OK);                                                                    // 5
    EXPECT_SAME(std::get<1>(zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")), "");
    // Fatal, because the checks of the range, the renamed module and the preset, and the tuning
    // section after them, read this saved copy.
    ASSERT_EQ(zt.Hr("OpenSystem", other), S_OK);   // everything above came back from the files
    EXPECT_SAME((zt.Call<I4, double, double>("GetVariableInfoByName", master, gain)), (R<I4, double, double>(S_OK, 1, 0.0, 2.0)));
    EXPECT_SAME(std::get<0>(zt.Call<std::string, std::string, I2, std::string, I4, I4, I4, I4>(
                  "GetModuleInfoByName", std::string("MeterRight"))),
              S_OK);
    EXPECT_SAME((zt.Call<std::string>("GetPresetList", I2(0))), R<std::string>(S_OK, "Loud\t"));
    // Creating replaces the system that was open, without a CloseSystem before it. The saved copy
    // therefore has to be opened again for the tuning part.
    EXPECT_SAME(zt.Hr("CreateSystem"), S_OK);                                                                   // 1
    EXPECT_SAME(std::get<1>(zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")),
              "NewSystem");

    // ---- tuning mode against the simulator
    // The simulated DSP's data channel is as long as the platform's tuning buffer.
    ASSERT_TRUE(install->StartSimulator({"--channel-words", "128"}));
    ASSERT_EQ(zt.Hr("OpenSystem", other), S_OK);
    EXPECT_SAME(zt.Hr("SetDemandRenderMode", U1(1)), E_FAIL);   // no link in design mode                  // 9
    ASSERT_EQ(zt.Hr("SetToolMode", I2(3)), S_OK);                                                            // 14
    // The mode cannot go from 3 straight to 2; the program stays in tuning mode, as the writes to
    // the target below need.
    EXPECT_SAME(zt.Hr("SetToolMode", I2(2)), ZT_E_TOOL_MODE);
    // 1.5 lies inside the range 0 to 2 set earlier, so it arrives unclamped. It also differs from
    // the design value 2.0, which lets the next two rows tell the two sides apart.
    EXPECT_SAME(zt.Hr("SetVariableValue", master, gain, 1.5, U1(0)), S_OK);
    EXPECT_SAME((zt.Call<double>("GetVariableValue", master, gain, U1(0))), R<double>(S_OK, 1.5));   // from the target
    EXPECT_SAME((zt.Call<double>("GetVariableValue", master, gain, U1(1))), R<double>(S_OK, 2.0));   // design value kept
    EXPECT_SAME(zt.Hr("SetVariableArray", mix, gains, I4(0), I4(3), Doubles{0.125, 0.25, 0.375}, U1(0)), S_OK);
    // First element 1 and count 2 select the last two of the three values just written.
    EXPECT_SAME((zt.Call<Doubles>("GetVariableArray", mix, gains, I4(1), I4(2), U1(0), U1(1))),
              R<Doubles>(S_OK, {0.25, 0.375}));
    // The write between BeginMessage and EndMessage belongs to one message. The count of open
    // sections goes to 1 and back to 0, and the value is read from the target after the message
    // has ended.
    EXPECT_SAME(zt.Hr("BeginMessage", U1(1)), S_OK);                                                           // 6
    EXPECT_SAME((zt.Call<I4>("GetOpenAtomicSectionCount")), R<I4>(S_OK, 1));                                   // 8
    EXPECT_SAME(zt.Hr("SetVariableArrayElement", mix, gains, 0.5, I4(0), U1(0)), S_OK);
    EXPECT_SAME(zt.Hr("EndMessage"), S_OK);                                                                    // 7
    EXPECT_SAME((zt.Call<I4>("GetOpenAtomicSectionCount")), R<I4>(S_OK, 0));
    EXPECT_SAME((zt.Call<double>("GetVariableArrayElement", mix, gains, I4(0), U1(0))), R<double>(S_OK, 0.5));
    // The same change was accepted in design mode; the tick size cannot be altered while tuning.
    EXPECT_SAME(zt.Hr("SetEnvVariable", I2(2), 32.0), ZT_E_NOT_TUNABLE);
    EXPECT_SAME(zt.Hr("SetToolMode", I2(1)), S_OK);
    // Leaving tuning mode keeps the system open, with its one layout.
    EXPECT_SAME(std::get<3>(zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")), 1);
}

// The road scripts/run sets up: zt-sim started without options, the sample system on the KoralEval
// platform (a tuning buffer of 128 words). A preset over every instance and an array write are messages
// longer than a small data channel; they reach the simulated target whole.
// Started for a script with no platform in its settings, the program opens and creates no system: each
// call answers E_FAIL and says why, and the system's files stay as they were. Once SetActiveSession has
// chosen the platform, the same system opens with its layout pins wired and saves as a copy of it that
// never met the program without a platform.
TEST_F(ProgramTest, WithoutAPlatformNoSystemOpensAndNothingOfOneIsLost)
{
    // Written before Zt() starts the program, which would otherwise already have read settings
    // with a platform. The temporary stream closes the file at the end of the statement.
    std::ofstream(install->folder + "/inst/Zenthra.ini", std::ios::trunc)
        << "[Settings]\r\nStartupMode=2\r\n[ModulePaths]\r\nItems=Designer/Modules;\r\n";
    const std::string sample = install->SampleSystem();
    const std::string control = install->folder + "/control/SampleSystem.zts";
    std::filesystem::create_directories(install->folder + "/control");
    // Swaps the four characters of the extension: "a/SampleSystem.zts" gives "a/SampleSystem.ztl",
    // the layout file beside the system file.
    auto layoutOf = [](const std::string& system) { return system.substr(0, system.size() - 4) + ".ztl"; };
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The copy is taken while both files are as installed. It is opened later, with a platform
    // chosen, and serves as the measure for the sample, which the program was asked to open
    // without one.
    for (const std::string& file : {sample, layoutOf(sample)})
        std::filesystem::copy_file(file, install->folder + "/control/" +
                                             std::filesystem::path(file).filename().string());
    const std::string shippedSystem = bytes(sample), shippedLayout = bytes(layoutOf(sample));
    using Description = std::tuple<I4, std::string>;
    // The expected description differs in one word between creating and opening, so a text left
    // over from the other call would be noticed.
    auto why = [](const char* doing) {
        return Description{S_OK, "Error : no platform is selected: choose one with SetActiveSession before " +
                                     std::string(doing) + " a system"};
    };

    AutomationClient& zt = Zt();
    EXPECT_SAME((zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")),
                R<std::string, std::string, I2, std::string, std::string>(S_OK, "", "", 0, "", ""));
    EXPECT_SAME(zt.Hr("CreateSystem"), E_FAIL);
    // Asked straight after the failure, since the detail lasts only until a later call ends.
    EXPECT_SAME(zt.Call<std::string>("GetErrorDescription", I4(E_FAIL)), why("creating"));
    EXPECT_SAME(zt.Hr("OpenSystem", sample), E_FAIL);
    EXPECT_SAME(zt.Call<std::string>("GetErrorDescription", I4(E_FAIL)), why("opening"));
    // Neither failed call may leave a half-opened system behind: there is nothing to save, and the
    // next row finds no layouts.
    EXPECT_SAME(zt.Hr("SaveSystem", std::string(), U1(1)), ZT_E_INVALID_PARAM);
    EXPECT_SAME(std::get<3>(zt.Call<std::string, std::string, I2, std::string, std::string>("GetSystemInfo")), I2(0));
    // Compared as a truth value, so that a failure does not print whole files into the log.
    EXPECT_TRUE(bytes(sample) == shippedSystem);
    EXPECT_TRUE(bytes(layoutOf(sample)) == shippedLayout);

    ASSERT_EQ(zt.Hr("SetActiveSession", install->koral), S_OK);
    ASSERT_EQ(zt.Hr("OpenSystem", control), S_OK);
    // Both copies are written by the same program before they are compared, so a difference in how
    // it formats a file from the installed one does not count.
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);
    ASSERT_EQ(zt.Hr("OpenSystem", sample), S_OK);
    using Wires = std::tuple<I4, I2, Strings, std::vector<I2>>;
    auto wires = [&](const std::string& module) {
        return zt.Call<I2, Strings, std::vector<I2>>("GetModuleWiringInfo", I2(0), module, I2(0));
    };
    // These wires end at the layout's own pins, which a platform provides. MasterL has to lead to
    // pin 0 and MasterR to pin 1, so exchanged channels would show too.
    EXPECT_SAME(wires(""), (Wires{S_OK, 1, {"AnalogTrimL"}, {0}}));
    EXPECT_SAME(wires("MasterL"), (Wires{S_OK, 1, {""}, {0}}));
    EXPECT_SAME(wires("MasterR"), (Wires{S_OK, 1, {""}, {1}}));
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);
    EXPECT_TRUE(bytes(layoutOf(sample)) == bytes(layoutOf(control)))
        << bytes(layoutOf(sample)).size() << " bytes, not " << bytes(layoutOf(control)).size();
}

TEST_F(ProgramTest, TheSampleSystemTunesOnTheSimulatorAsItStartsByDefault)
{
    ASSERT_TRUE(install->StartSimulator({}));
    AutomationClient& zt = Zt();
    ASSERT_EQ(zt.Hr("OpenSystem", install->SampleSystem()), S_OK);
    const Strings gains = {"AnalogTrimL", "AnalogTrimR", "SpdifTrimL", "SpdifTrimR", "MasterL", "MasterR"};
    std::string everyone;
    for (std::size_t i = 0; i < gains.size(); ++i) {
        // The values differ from module to module, from 0.125 to 0.75 for the gains and -0.0625 to
        // -0.375 for the trims. They are exact in binary, so they can be compared for equality
        // after the way to the target and back.
        ASSERT_EQ(zt.Hr("SetVariableValue", gains[i], std::string("gain"), 0.125 * double(i + 1), U1(1)), S_OK) << gains[i];
        ASSERT_EQ(zt.Hr("SetVariableValue", gains[i], std::string("trim"), -0.0625 * double(i + 1), U1(1)), S_OK) << gains[i];
        everyone += gains[i] + "\t";
    }
    // With the six gain modules these four make up the ten modules of the sample, which makes the
    // preset's message long.
    everyone += "MixL\tMixR\tMeterL\tMeterR\t";
    // A preset takes the values the modules have at this moment, so it has to be created before
    // the loop below overwrites them.
    ASSERT_EQ(zt.Hr("CreatePreset", I2(0), everyone, U1(0), U1(0), std::string("Everything")), S_OK);
    // Other values in the layout, so that the preset changes (and so writes) every one of them.
    for (const std::string& g : gains) {
        ASSERT_EQ(zt.Hr("SetVariableValue", g, std::string("gain"), 1.0, U1(1)), S_OK);
        ASSERT_EQ(zt.Hr("SetVariableValue", g, std::string("trim"), 0.0, U1(1)), S_OK);
    }

    ASSERT_EQ(zt.Hr("SetToolMode", I2(3)), S_OK);
    // Applied in tuning mode, so that the preset's values go to the target; the reads that follow
    // ask the target and not the layout.
    ASSERT_EQ(zt.Hr("ApplyPreset", I2(0), std::string("Everything")), S_OK);
    for (std::size_t i = 0; i < gains.size(); ++i) {
        EXPECT_SAME((zt.Call<double>("GetVariableValue", gains[i], std::string("gain"), U1(0))),
                    R<double>(S_OK, 0.125 * double(i + 1)));
        EXPECT_SAME((zt.Call<double>("GetVariableValue", gains[i], std::string("trim"), U1(0))),
                    R<double>(S_OK, -0.0625 * double(i + 1)));
    }
    const auto [hr, size] = zt.Call<I4>("GetVariableArraySize", std::string("MixL"), std::string("gains"));
    ASSERT_EQ(hr, S_OK);
    // The write below is meant to be a real array, and one element would not show whether the
    // message arrives whole.
    ASSERT_GT(size, 1);
    Doubles mix;
    for (I4 i = 0; i < size; ++i)
        mix.push_back(0.0625 * double(i + 1));
    EXPECT_SAME(zt.Hr("SetVariableArray", std::string("MixL"), std::string("gains"), I4(0), size, mix, U1(0)), S_OK);
    EXPECT_SAME((zt.Call<Doubles>("GetVariableArray", std::string("MixL"), std::string("gains"), I4(0), size, U1(0), U1(0))),
                R<Doubles>(S_OK, mix));
    EXPECT_SAME(zt.Hr("SetToolMode", I2(1)), S_OK);
}

// Every high-level variable of every module as the interface reports it: name, type, range, value.
std::vector<std::string> VariableReport(AutomationClient& zt)
{
    // Each variable becomes one line of text, so two states of the system compare as plain vectors
    // and a failure shows readable lines.
    std::vector<std::string> out;
    const auto [hr, count] = zt.Call<I4>("GetModuleCount");
    // Not fatal, because this function returns a value. On a failed call the loop runs over
    // whatever count came back.
    EXPECT_EQ(hr, S_OK);
    for (I4 m = 0; m < count; ++m) {
        const auto info = zt.Call<std::string, std::string, std::string, I2, std::string, I4, I4, I4, I4>(
            "GetModuleInfoByIndex", m);
        const std::string module = std::get<1>(info);
        // Place 6, the first of the four counts, is the number of variables; for MixL it is 3.
        for (I4 v = 0; v < std::get<6>(info); ++v) {
            const auto [vhr, name, type, min, max] =
                zt.Call<std::string, I4, double, double>("GetVariableInfoByIndex", module, v, U1(1));
            const auto [valueHr, value] = zt.Call<double>("GetVariableValue", module, name, U1(1));
            // The stream writes numbers with its default of six significant digits, so smaller
            // differences would not appear in the report.
            std::ostringstream line;
            // A variable reads like "AnalogTrimL.gain 0 1 [0,4] 0 0.75": result code, type, range,
            // then the result code and value of the second call. Result codes are included so that
            // a call that begins to fail changes the report as well.
            line << module << "." << name << " " << vhr << " " << type << " [" << min << "," << max << "] "
                 << valueHr << " " << value;
            out.push_back(line.str());
        }
    }
    return out;
}

// Takes one report after the first reload and compares it with the state during tuning and with
// what a new process reads after another save.
TEST_F(ProgramTest, ADefaultPresetKeepsEveryRangeThroughTuningASaveAndAFreshProgram)
{
    ASSERT_TRUE(install->StartSimulator({}));
    AutomationClient& zt = Zt();
    ASSERT_EQ(zt.Hr("OpenSystem", install->SampleSystem()), S_OK);
    // Gives one variable a known value, which the preset then holds and which the report is
    // checked for below.
    ASSERT_EQ(zt.Hr("SetVariableValue", std::string("AnalogTrimL"), std::string("gain"), 0.75, U1(1)), S_OK);
    const std::string every = "AnalogTrimL\tAnalogTrimR\tSpdifTrimL\tSpdifTrimR\tMixL\tMixR\tMasterL\tMasterR\tMeterL\tMeterR\t";
    ASSERT_EQ(zt.Hr("CreatePreset", I2(0), every, U1(1), U1(0), std::string("D")), S_OK);
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);
    // Read back from its file, as the next session finds it.
    ASSERT_EQ(zt.Hr("CloseSystem"), S_OK);
    ASSERT_EQ(zt.Hr("OpenSystem", install->SampleSystem()), S_OK);
    // Taken after closing and reopening, so the baseline is what the files hold and not what was
    // in memory before the save.
    const std::vector<std::string> before = VariableReport(zt);
    ASSERT_FALSE(before.empty());
    // Pins one line down completely. Without it, two reports made of the same failures would
    // compare equal.
    EXPECT_NE(std::find(before.begin(), before.end(), "AnalogTrimL.gain 0 1 [0,4] 0 0.75"), before.end());

    ASSERT_EQ(zt.Hr("SetToolMode", I2(3)), S_OK);   // symbols looked up, the DEFAULT preset applied
    EXPECT_EQ(VariableReport(zt), before);
    ASSERT_EQ(zt.Hr("SetToolMode", I2(1)), S_OK);
    ASSERT_EQ(zt.Hr("SaveSystem", std::string(), U1(1)), S_OK);

    // The shared client is dropped and its program stopped so that Zt() starts a new process. The
    // reference zt refers to the dropped client and must not be used from here on.
    client.reset();
    ProgramInstallation::StopProgram();
    AutomationClient& fresh = Zt();
    ASSERT_EQ(fresh.Hr("OpenSystem", install->SampleSystem()), S_OK);
    EXPECT_EQ(VariableReport(fresh), before);
}

}  // namespace

namespace {

// Demand render through the program, its tuning library and the simulator, on both processor families:
// every output sample is the simulator's documented mix of the input samples sent.
class ProgramRenderTest : public ProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    // The test parameter is the processor family: true for fixed point, false for floating point.
    bool FixedPoint() const { return GetParam(); }
    // A new system on a platform of the family with these pins and a tick of 4 samples, in tuning mode
    // with demand rendering on.
    void Start(AutomationClient& zt, int inputs, int outputs)
    {
        const char* family = FixedPoint() ? "GreywingEval" : "KoralEval";
        // The results of these two calls are left unchecked: the first Start finds no system, for
        // which SetToolMode answers an error, while a later one has to leave tuning mode before
        // the platform can change.
        zt.Hr("SetToolMode", I2(1));
        zt.Hr("CloseSystem");
        ASSERT_EQ(zt.Hr("SetActiveSession", install->WritePlatform(family, inputs, outputs, {4})), S_OK);
        ASSERT_EQ(zt.Hr("CreateSystem"), S_OK);
        // Confirms that the new system took the platform's single tick size of 4, on which the
        // expected division into blocks rests.
        ASSERT_EQ((zt.Call<double>("GetEnvVariable", I2(2))), R<double>(S_OK, 4));
        // Speaks to the simulator's own control interface, not to the program. The simulator has
        // to be told the pin counts before the link is used, or it would not know how the samples
        // are spread over the channels.
        auto sim = sdbus::createProxy(sdbus::createSessionBusConnection(), "org.zenthra.DevEnv", "/org/zenthra/DevEnv");
        sim->callMethod("SetRenderPins").onInterface("org.zenthra.DevEnv.Control")
            .withArguments(std::uint32_t(inputs), std::uint32_t(outputs));
        // Tuning mode comes first, because demand rendering is refused without a link to the
        // target.
        ASSERT_EQ(zt.Hr("SetToolMode", I2(3)), S_OK);
        ASSERT_EQ(zt.Hr("SetDemandRenderMode", U1(1)), S_OK);
    }
    // The expected output sample, half of the first input and a quarter of the second, computed in
    // the arithmetic of the family under test, so that the results can be compared exactly.
    double Mixed(double a, double b) const
    {
        if (FixedPoint()) {
            // Scales to a signed 32-bit fraction: 0.25 becomes 536870912. The clamp is needed
            // because 1.0 would give 2147483648, one more than the type holds.
            auto fract = [](double x) { return static_cast<std::int32_t>(std::clamp(x * 2147483648.0, -2147483648.0, 2147483647.0)); };
            // The shifts halve and quarter in integers, dropping the low bits, and the sum cannot
            // overflow. For 0.25 and -0.4375 it is 268435456 - 234881024 = 33554432, which is
            // 0.015625.
            return ((fract(a) >> 1) + (fract(b) >> 2)) / 2147483648.0;
        }
        // Converted to float before the arithmetic, so the rounding is that of single precision;
        // the same sum in double would differ in the last bits.
        return 0.5f * static_cast<float>(a) + 0.25f * static_cast<float>(b);
    }
    // Every channel and sample used here has its own value: channel 0 runs from 0.25 to 0.29 and
    // channel 1 from -0.4375 to -0.3975, so exchanged channels or shifted samples cannot pass.
    static double Input(int c, int i) { return (c % 2 ? -0.5 : 0.25) + 0.0625 * c + 0.01 * i; }
};

TEST_P(ProgramRenderTest, EverySampleOfTheSpecifiedCases)
{
    // A new system starts with a tuning buffer of 32 words: the simulated data channel is as long.
    ASSERT_TRUE(install->StartSimulator({"--channel-words", "32", "--family", FixedPoint() ? "byte" : "word"}));
    AutomationClient& zt = Zt();

    // 2 inputs, 2 outputs, a tick of 4, 10 samples: blocks of 4 and 1 sample per channel.
    Start(zt, 2, 2);
    // The samples go channel by channel and not interleaved: five of channel 0, then five of
    // channel 1.
    Doubles in;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i) in.push_back(Input(c, i));
    // The 10 counts the samples of both inputs together, so each channel has 5: a full tick of 4
    // and a rest of 1.
    const auto [hr, out] = zt.Call<Doubles>("DemandRender", I4(10), in);
    ASSERT_EQ(hr, S_OK);
    // Fatal, because the loop below indexes up to element 9.
    ASSERT_EQ(out.size(), 10u);
    // Output j mixes input j with the next one, wrapping round at the last: output 0 takes inputs
    // 0 and 1, output 1 takes inputs 1 and 0. The answer is laid out by channel like the input, so
    // sample i of output j is at j * 5 + i.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(j * 5 + i)], Mixed(Input(j % 2, i), Input((j + 1) % 2, i)))
                << "channel " << j << " sample " << i;
    // Fewer samples than inputs: nothing rendered, the answer sized and zero.
    EXPECT_EQ((zt.Call<Doubles>("DemandRender", I4(1), Doubles{0.5})), R<Doubles>(S_OK, {0.0}));
    // Mode 2 goes to the target, but rendering is refused.
    EXPECT_EQ(zt.Hr("SetDemandRenderMode", U1(2)), S_OK);
    EXPECT_EQ(std::get<0>(zt.Call<Doubles>("DemandRender", I4(10), in)), E_FAIL);
    // Back to mode 1, so that the refusals below come from the arguments and not from the mode.
    EXPECT_EQ(zt.Hr("SetDemandRenderMode", U1(1)), S_OK);
    // Arguments that do not fit are refused before anything is sent; wrong types by the bus itself.
    EXPECT_EQ(std::get<0>(zt.Call<Doubles>("DemandRender", I4(9), in)), ZT_E_INVALID_PARAM);
    // One NaN among the samples is enough to refuse the call.
    EXPECT_EQ(std::get<0>(zt.Call<Doubles>("DemandRender", I4(2), Doubles{0.5, std::nan("")})), ZT_E_INVALID_PARAM);
    try {
        // Built by hand to send an array of integers where the method takes doubles. Reaching the
        // line after the call means it was accepted, and that is recorded as a failure.
        auto call = zt.Proxy().createMethodCall(kZtAutomationInterface, "DemandRender");
        call << I4(2) << std::vector<I4>{1, 2};
        zt.Proxy().callMethod(call);
        ADD_FAILURE() << "an array of integers was taken";
    } catch (const sdbus::Error& e) {
        EXPECT_EQ(e.getName(), "org.freedesktop.DBus.Error.InvalidArgs");
    }

    // 6 samples with 4 inputs and 2 outputs: one sample per channel; the third answer is not written.
    Start(zt, 4, 2);
    // Four inputs get one whole sample each from six, so 0.5 and 0.6 are not rendered. The answer
    // has three places, and one sample for each of the two outputs fills the first two.
    const auto [hr4, out4] = zt.Call<Doubles>("DemandRender", I4(6), Doubles{0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    ASSERT_EQ(hr4, S_OK);
    // With four inputs the neighbour of output 1 is input 2, where the wrap round of the first
    // case made it input 0.
    EXPECT_EQ(out4, (Doubles{Mixed(0.1, 0.2), Mixed(0.2, 0.3), 0.0}));
}

// Runs the test for both families; the function turns the parameter into a readable ending for the
// test's name.
INSTANTIATE_TEST_SUITE_P(Families, ProgramRenderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FixedPoint" : "FloatingPoint"; });

}  // namespace
