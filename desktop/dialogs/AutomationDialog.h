#pragma once
// The automation dialog (resource 182): runs one script file on a worker thread and shows the
// engine's report lines (list 1080) as they arrive; run (1016), stop (2) and close (1).
#include <QDialog>

#include <functional>
#include <string>
#include <thread>

#include "app/frame/AutomationRunState.h"

class AutomationEngine;
class QListWidget;
class QPushButton;
class QTimer;

namespace Tellurix {

class CTellurixDoc;

class CAutomationDlg : public QDialog {
public:
    explicit CAutomationDlg(QWidget* parent = nullptr);
    ~CAutomationDlg() override;

    void SetScript(const std::string& path, AutomationEngine* engine);
    // Called once at the end of the run, on the window's thread (the held run functions).
    std::function<void()> onFinished;
    // Set just before the worker starts and cleared at the end, before `onFinished`.
    std::function<void(bool held)> onHold;

    AutomationRunState& Model() { return model; }
    QListWidget* List() const { return list; }

    // The document's script run: the dialog modally, with its message callback in the engine
    // while it is open.
    static void Run(CTellurixDoc& doc, const std::string& path, QWidget* parent);

    // Escape and the stop button: a stop request while running; the dialog stays open.
    void reject() override;
    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PressRun();
    void OnTimer();
    void UpdateButtons();

    AutomationRunState model;
    std::string scriptPath;
    AutomationEngine* engine = nullptr;
    std::thread worker;
    QListWidget* list = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;
    QTimer* timer = nullptr;
};

} // namespace Tellurix
