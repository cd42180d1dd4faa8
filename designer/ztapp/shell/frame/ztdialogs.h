// Three small windows of the shell: the splash shown while the main window starts, the "Loading
// Symbols" progress window of the symbol lookup (Enter and Escape do not close it), and the About box.
#pragma once

#include <QDialog>
#include <QWidget>

#include "platform/services/frameservices.h"

class QProgressBar;
class QLabel;

class CSplashDialog : public QWidget {
    Q_OBJECT
public:
    CSplashDialog();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CSymbolLoadDialog : public QDialog, public ISymbolLoadDialog {
    Q_OBJECT
public:
    explicit CSymbolLoadDialog(QWidget* parent);
    void mSetRange(int n) override;
    void mSetPos(int i) override;
    void Close() override;
    QProgressBar* mGetProgress() const { return m_progress; }

    void accept() override {}
    void reject() override {}

private:
    QProgressBar* m_progress;
};

class CDlgAboutZT : public QDialog {
    Q_OBJECT
public:
    explicit CDlgAboutZT(QWidget* parent = nullptr);
    QLabel* mGetVersion() const { return m_version; }
    QLabel* mGetBuild() const { return m_build; }

private:
    QLabel* m_version;
    QLabel* m_build;
};

// The release number and build time of this build.
const char* ZtReleaseText();
const char* ZtBuildText();
