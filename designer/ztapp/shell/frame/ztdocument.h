// The document: the layout model of the open system and its modified flag. One document lives for the
// whole run; New, Open and Close reuse it. Every change of the flag shows in the main window's title as
// a trailing "*".
#pragma once

#include <functional>
#include <string>

#include "platform/services/frameservices.h"
#include "ztapp/model/layout/rwlayout.h"

class CZtDocument {
public:
    CZtDocument();
    ~CZtDocument();
    CZtDocument(const CZtDocument&) = delete;
    CZtDocument& operator=(const CZtDocument&) = delete;

    CZtModel& mGetModel() { return m_layoutModel; }
    CZtDocumentState& mGetState() { return m_state; }

    bool IsModified() const;
    void SetModifiedFlag(bool modified);
    // Empties the layout and clears the modified flag.
    void DeleteContents();
    bool OnNewDocument();
    // A file named on the command line: remembered, then opened by the frame's open worker (message
    // 1135 with the address of the remembered path).
    bool OnOpenDocument(const std::string& path);
    const std::string& mGetOpenPath() const { return m_openPath; }
    // Reads a layout file into the model; false (with an error line) when it cannot be read.
    bool mLoadLayoutFile(const std::string& path);
    // Writes the layout file; false (with an error line) on failure.
    bool OnSaveDocument(const std::string& path);

    // The title follows the flag: the frame gives how to read and set it.
    std::function<std::string()> m_getTitle;
    std::function<void(const std::string&)> m_setTitle;
    // Called whenever the system is marked changed.
    std::function<void()> m_onModified;
    // Whether the system holds changes of its own (its system file's) besides the layout's: the title
    // keeps its "*" while it does.
    std::function<bool()> m_systemChanged;
    // Where message 1135 goes.
    std::function<void(const std::string* path)> m_postOpen;

private:
    void mFollowFlag(bool modified);

    CZtModel m_layoutModel;
    CZtDocumentState m_state;
    std::string m_openPath;
};

extern CZtDocument* g_pDocument;
