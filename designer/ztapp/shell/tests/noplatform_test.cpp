// The program without a platform, as a user meets it: none in the settings, or the one they name cannot
// be read at the start, and the platform dialog cancelled. Open and New are refused, saying that a
// platform must be chosen first, and nothing of the system on disk changes; once the platform is chosen
// the same system opens whole, its layout pins wired as before, and saves as it would have.
//
// The platform file's stat, open or read is made to fail here, in the test program itself, for that
// one path.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <fstream>

#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/tests/shelltestutil.h"

using namespace ztcmd;

namespace {

enum class Call { none, stat, open, read };
Call g_failCall = Call::none;
int g_failErrno = 0;
std::string g_failPath;

bool Fails(Call call, const char* path) { return call == g_failCall && path && g_failPath == path; }

bool FailsOnFd(Call call, int fd)
{
    if (call != g_failCall)
        return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = static_cast<ssize_t>(::syscall(SYS_readlink, link, target, sizeof target - 1));
    return n > 0 && g_failPath == std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int stat(const char* path, struct stat* st)
{
    if (Fails(Call::stat, path)) {
        errno = g_failErrno;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (Fails(Call::open, path)) {
        errno = g_failErrno;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    if (FailsOnFd(Call::read, fd)) {
        errno = g_failErrno;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, count));
}

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The layout's pins and every wire from a layout input pin or a module's output, as "from -> to...".
std::string Wiring(CZtModel* model)
{
    std::string out = std::to_string(model->mGetInputPinCount()) + " inputs, " +
                      std::to_string(model->mGetOutputPinCount()) + " outputs\n";
    auto wires = [&](const std::string& module, int pin) {
        short count = 0;
        std::vector<std::string> names;
        std::vector<unsigned short> pins;
        model->mGetModuleWiringInfo(0, module, static_cast<unsigned short>(pin), &count, &names, &pins);
        std::string line = (module.empty() ? "input" : module) + "." + std::to_string(pin) + " ->";
        for (std::size_t i = 0; i < names.size(); ++i)
            line += " " + (names[i].empty() ? "output" : names[i]) + "." + std::to_string(pins[i]);
        return line + "\n";
    };
    for (int i = 0; i < model->mGetInputPinCount(); ++i)
        out += wires("", i);
    for (int m = 0; m < model->mGetModuleCount(); ++m) {
        CZtBaseSymbol* s = model->mGetModule(m);
        for (int pin = 0; pin < s->mGetNumberOfOutputs(); ++pin)
            out += wires(s->mGetInstanceName(), pin);
    }
    return out;
}

class NoPlatformTest : public ShellTest {
protected:
    void TearDown() override
    {
        g_failCall = Call::none;
        ShellTest::TearDown();
    }
    void Stop()
    {
        if (CZTFrameWnd* f = app->mGetFrame())
            f->hide();
        app.reset();
        boxes.shown.clear();
        boxes.answers.clear();
        dialogs.log.clear();
    }
};

}  // namespace

TEST_F(NoPlatformTest, WithoutAPlatformOpenAndNewAreRefusedAndTheSystemOpensWholeOnceOneIsChosen)
{
    // What the sample system is once opened and saved with its platform: its wiring and its files.
    const std::string sample = SampleSystem();
    const std::string layout = tmp + "/Designer/Systems/SampleSystem/SampleSystem.ztl";
    CZTFrameWnd* frame = Start();
    ASSERT_EQ(frame->mOpenSystem(sample), S_OK);
    const std::string wiring = Wiring(Model());
    ASSERT_NE(wiring.find("input.0 -> AnalogTrimL.0\n"), std::string::npos) << wiring;
    ASSERT_NE(wiring.find("MasterL.0 -> output.0\n"), std::string::npos) << wiring;
    ASSERT_NE(wiring.find("MasterR.0 -> output.1\n"), std::string::npos) << wiring;
    Trigger(Save);
    const std::string savedLayout = Bytes(layout), savedSystem = Bytes(sample);
    Stop();

    const std::string refused = "No platform is selected: choose one with Platform > Change Platform... before ";
    const struct {
        const char* start;
        Call call;
        int err;
    } starts[] = {
        {"no platform in the settings", Call::none, 0},
        {"the platform file's stat answers EACCES", Call::stat, EACCES},
        {"its open answers EIO", Call::open, EIO},
        {"its open answers ENOMEM", Call::open, ENOMEM},
        {"its read answers EIO", Call::read, EIO},
        {"its read answers ENOMEM", Call::read, ENOMEM},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.start);
        SampleSystem();
        const std::string shippedLayout = Bytes(layout), shippedSystem = Bytes(sample);
        const bool named = s.call != Call::none;
        zt::profile::App().WriteProfileString("CurrentSession", "Session",
                                              named ? ("Koral Evaluation Board=" + platform).c_str() : "");
        g_failCall = s.call;
        g_failErrno = s.err;
        g_failPath = platform;
        // The platform dialog of the start is cancelled (no file scripted).
        frame = Start({"/nosp"}, {}, [&] { return !dialogs.log.empty(); });
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(dialogs.log, std::vector<std::string>{"open Open"});
        ASSERT_EQ(boxes.shown.size(), named ? 1u : 0u);
        if (named) {
            EXPECT_EQ(boxes.shown[0].text, "Error: Could not parse the platform file " + platform + ".");
        }
        EXPECT_EQ(frame->windowTitle().toStdString(), "Zenthra Designer - [Platform: ]");
        boxes.shown.clear();
        dialogs.log.clear();

        // System > Open, a save, System > New: each refused, nothing asked, nothing opened or written.
        dialogs.openFiles.push_back(sample);
        Trigger(Open);
        Trigger(Save);
        Trigger(New);
        dialogs.openFiles.clear();
        std::vector<std::string> told;
        for (const auto& box : boxes.shown)
            told.push_back(box.text);
        EXPECT_EQ(told, (std::vector<std::string>{refused + "opening a system.", refused + "creating a system."}));
        EXPECT_TRUE(dialogs.log.empty());
        EXPECT_EQ(frame->mGetToolMode(), 0);
        EXPECT_EQ(System()->mGetSystemName(), "");
        EXPECT_EQ(Model()->mGetModuleCount(), 0);
        EXPECT_NE(g_pOutputWnd->Text().find(refused + "opening a system."), std::string::npos);
        EXPECT_TRUE(Bytes(layout) == shippedLayout) << "the layout file was written";
        EXPECT_TRUE(Bytes(sample) == shippedSystem) << "the system file was written";

        // The platform chosen (the disk answering again), the system opens and saves as it does with it,
        // and nothing on the way is a message.
        boxes.shown.clear();
        g_failCall = Call::none;
        dialogs.openFiles = {platform, sample};
        boxes.answers = {IDNO};   // a system left open would be closed unsaved
        Trigger(ChangePlatform);
        // With no system open there is nothing to save: no mark in the title.
        EXPECT_EQ(frame->windowTitle().toStdString(), "Zenthra Designer - [Platform: Koral Evaluation Board]");
        Trigger(Open);
        ASSERT_EQ(System()->mGetSystemName(), "SampleSystem");
        EXPECT_EQ(Wiring(Model()), wiring);
        Trigger(Save);
        EXPECT_TRUE(Bytes(layout) == savedLayout) << Bytes(layout).size() << " bytes, not " << savedLayout.size();
        EXPECT_TRUE(Bytes(sample) == savedSystem);
        told.clear();
        for (const auto& box : boxes.shown)
            told.push_back(box.text);
        EXPECT_EQ(told, std::vector<std::string>{});
        Stop();
    }
}
