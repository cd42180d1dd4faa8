// CHXLPluginEventSink: the data-channel library's listener to the development environment's plug-in
// events. It offers two dispatch methods without arguments, each answering 0: "OnPluginOpened" does
// nothing; "OnPluginClosed" tells the user that tuning needs the HxlManager plug-in. The library has
// no window of its own: that message goes to the program's output window as an error line.
#pragma once

#include <memory>
#include <string>

#include "platform/devenv/devenv.h"

class CHXLPluginEventSink : public zt::devenv::IPluginEvents {
public:
    static constexpr const char* kClassName = "CHXLPluginEventSink";
    static constexpr const char* kClosedText =
        "The HXL plugin is required for Tuning functionality\n\nTuning will be disabled";

    // Created by its class name; null for any other name.
    static std::unique_ptr<CHXLPluginEventSink> CreateByName(const std::string& className);

    CHXLPluginEventSink() = default;
    ~CHXLPluginEventSink() override { Unadvise(); }
    CHXLPluginEventSink(const CHXLPluginEventSink&) = delete;
    CHXLPluginEventSink& operator=(const CHXLPluginEventSink&) = delete;

    long OnPluginOpened();
    long OnPluginClosed();
    // A dispatch call by method name; false (result untouched) for a name the sink does not offer.
    bool Invoke(const std::string& method, long* result);

    // Listens to the application's plug-in events until Unadvise (or the sink goes).
    zt::devenv::Error Advise(zt::devenv::IApplication* application);
    void Unadvise();

    // zt::devenv::IPluginEvents: the HxlManager's events reach the dispatch methods.
    void OnPluginOpened(const std::string& name) override;
    void OnPluginClosed(const std::string& name) override;

private:
    zt::devenv::IApplication* m_application = nullptr;
};

// Where the sink's message goes: the output window (an error line) when the program has one, else the
// standard error stream. Replaceable for a host that shows it elsewhere.
extern void (*g_pfnHxlReport)(const char* text);
