/*
 * Turns the environment's named plug-in events into the sink's argument-free methods, and the
 * closing of the HxlManager plug-in into one message for the user. Events arrive through the named
 * overloads once Advise has registered the sink, or by method name through Invoke; both ways end
 * in the same two methods. The message leaves through a replaceable function pointer.
 */
#include "com/tuning/hxl/hxlplugineventsink.h"

#include <cstdio>

#include "platform/services/outputwnd.h"

namespace {

void ReportToOutput(const char* text)
{
    if (g_pOutputWnd)
        g_pOutputWnd->AddMessage(text, CRWStatusWnd::kError);
    else
        std::fprintf(stderr, "%s\n", text);
}

}  // namespace

void (*g_pfnHxlReport)(const char* text) = ReportToOutput;

std::unique_ptr<CHXLPluginEventSink> CHXLPluginEventSink::CreateByName(const std::string& className)
{
    if (className != kClassName)
        return nullptr;
    return std::make_unique<CHXLPluginEventSink>();
}

long CHXLPluginEventSink::OnPluginOpened() { return 0; }

long CHXLPluginEventSink::OnPluginClosed()
{
    if (g_pfnHxlReport)
        g_pfnHxlReport(kClosedText);
    return 0;
}

bool CHXLPluginEventSink::Invoke(const std::string& method, long* result)
{
    long r;
    if (method == "OnPluginOpened")
        r = OnPluginOpened();
    else if (method == "OnPluginClosed")
        r = OnPluginClosed();
    else
        return false;
    if (result)
        *result = r;
    return true;
}

zt::devenv::Error CHXLPluginEventSink::Advise(zt::devenv::IApplication* application)
{
    // Drops the earlier registration first, so at most one application holds this sink. The
    // pointer is kept only on success, so Unadvise never cancels a registration that was refused.
    Unadvise();
    if (!application)
        return zt::devenv::Error(zt::devenv::Fault::NotRunning);
    zt::devenv::Error e = application->AdvisePluginEvents(this);
    if (e.ok())
        m_application = application;
    return e;
}

void CHXLPluginEventSink::Unadvise()
{
    if (m_application)
        m_application->AdvisePluginEvents(nullptr);
    m_application = nullptr;
}

void CHXLPluginEventSink::OnPluginOpened(const std::string& name)
{
    if (name == zt::devenv::kHxlManagerName)
        OnPluginOpened();
}

void CHXLPluginEventSink::OnPluginClosed(const std::string& name)
{
    if (name == zt::devenv::kHxlManagerName)
        OnPluginClosed();
}
