/*
 * Writes and removes the D-Bus activation file that lets the session bus start the program by its
 * bus name. Registering builds the text and the path, compares them with the file on disk and
 * writes only on a difference. Helpers signal failure with an empty string, which registering
 * turns into false and a reason.
 */
#include "ztapp/automation/automationreg.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/services/fileio.h"

namespace fs = std::filesystem;

std::string ZtActivationFolder()
{
    // Only an absolute path counts: XDG_DATA_HOME=/data gives /data/dbus-1/services, while a
    // relative value falls through to HOME.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/dbus-1/services";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/share/dbus-1/services";
    return std::string();
}

std::string ZtActivationFilePath(const std::string& busName)
{
    const std::string folder = ZtActivationFolder();
    return folder.empty() ? std::string() : folder + "/" + busName + ".service";
}

std::string ZtActivationFileText(const std::string& program, const std::string& busName)
{
    if (program.empty() || program[0] != '/')
        return std::string();
    // The bus splits Exec like a shell: the path goes in single quotes, a quote in it as '\''.
    std::string quoted = "'";
    for (char c : program) {
        // A line break would end the Exec line early. The cast keeps UTF-8 bytes from 0x80 up out
        // of this test where char is signed.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string();
        // For example, /opt/a'b is written as '/opt/a'\''b'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    return "[D-BUS Service]\nName=" + busName + "\nExec=" + quoted + " " + kZtEmbeddingSwitch + "\n";
}

bool ZtRegisterAutomationServer(const std::string& program, std::string* error, const std::string& busName)
{
    const std::string text = ZtActivationFileText(program, busName);
    const std::string path = ZtActivationFilePath(busName);
    if (text.empty() || path.empty()) {
        if (error)
            *error = text.empty() ? "the program's path cannot be named in an activation file: " + program
                                  : std::string("neither XDG_DATA_HOME nor HOME names a folder");
        return false;
    }
    // Every start registers: a file that already says this is left as it is, so a start neither writes
    // and syncs it nor has the bus reread its configuration.
    std::string current;
    // The limit is one byte above the wanted length, so a longer file that merely begins with this
    // text cannot compare equal.
    if (zt::ReadRegularFile(path, text.size() + 1, current) && current == text)
        return true;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) {
        if (error)
            *error = "cannot create " + fs::path(path).parent_path().string() + ": " + ec.message();
        return false;
    }
    return zt::SaveFile(zt::SaveAlone, path, text, nullptr, error);
}

bool ZtUnregisterAutomationServer(std::string* error, const std::string& busName)
{
    const std::string path = ZtActivationFilePath(busName);
    if (path.empty())
        return true;
    std::error_code ec;
    // Removing a file that does not exist sets no error, so unregistering twice succeeds.
    fs::remove(path, ec);
    if (ec) {
        if (error)
            *error = "cannot remove " + path + ": " + ec.message();
        return false;
    }
    return true;
}
