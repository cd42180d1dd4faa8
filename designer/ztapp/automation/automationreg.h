// Registration of the automation server: the per-user D-Bus activation file through which the session
// bus starts the program (with the Embedding switch) when a client calls the server's name while no
// program owns it. Written on every start, removed by "Unregserver"/"Unregister".
#pragma once

#include <string>

// The bus name, the object path and the interface of the automation server.
constexpr const char* kZtAutomationBusName = "org.zenthra.ZenthraDesigner_26";
constexpr const char* kZtAutomationObjectPath = "/org/zenthra/ZenthraDesigner_26";
constexpr const char* kZtAutomationInterface = "org.zenthra.IZenthraDesigner_26";
// The switch an activated program is started with.
constexpr const char* kZtEmbeddingSwitch = "-Embedding";

// The folder the session bus reads activation files from: $XDG_DATA_HOME/dbus-1/services, or
// $HOME/.local/share/dbus-1/services when XDG_DATA_HOME is unset or not absolute; "" without either.
std::string ZtActivationFolder();
std::string ZtActivationFilePath(const std::string& busName = kZtAutomationBusName);
// The file's text for a program at an absolute path; "" when the path cannot stand in it (not
// absolute, or holding a control character).
std::string ZtActivationFileText(const std::string& program, const std::string& busName = kZtAutomationBusName);

// Writes the activation file for the program (through a temporary file). False with a reason.
bool ZtRegisterAutomationServer(const std::string& program, std::string* error,
                                const std::string& busName = kZtAutomationBusName);
// Removes it; true also when there was none.
bool ZtUnregisterAutomationServer(std::string* error, const std::string& busName = kZtAutomationBusName);
