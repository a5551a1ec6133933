/*
 * Runs one script on a worker thread and keeps the window alive while it works. The two threads
 * meet in the AutomationRunState: the engine's reports go in through its message callback, and a
 * timer on the window's thread takes them out with Tick() and adds them to the list. The same
 * timer notices the end of the run, joins the worker and calls the hooks. SetScript comes before
 * the first press of Run, and the dialog closes only when the model allows it.
 */
#include "desktop/dialogs/AutomationDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/doc/TellurixDoc.h"
#include "buildengine/automation/AutomationEngine.h"
#include "core/threading/ThreadStartHook.h"

namespace Tellurix {

namespace {
// A report line or the end of a run can show up to about a quarter of a second late.
constexpr int kAutomationTimerMs = 250;
}

CAutomationDlg::CAutomationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id182");
    setWindowTitle("Run Automation Script");
    resize(640, 320);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Script Report", this);
    auto* groupLayout = new QVBoxLayout(group);
    list = new QListWidget(group);
    list->setObjectName("id1080");
    groupLayout->addWidget(list);
    layout->addWidget(group, 1);

    auto* buttons = new QHBoxLayout;
    runButton = new QPushButton("Run Script", this);
    runButton->setObjectName("id1016");
    stopButton = new QPushButton("Stop", this);
    stopButton->setObjectName("id2");
    closeButton = new QPushButton("Close", this);
    closeButton->setObjectName("id1");
    closeButton->setDefault(true);
    buttons->addWidget(runButton);
    buttons->addWidget(stopButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(runButton, &QPushButton::clicked, this, [this] { PressRun(); });
    connect(stopButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { accept(); });

    timer = new QTimer(this);
    timer->setInterval(kAutomationTimerMs);
    connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
    timer->start();
    UpdateButtons();
}

CAutomationDlg::~CAutomationDlg() {
    // The dialog closes only once the run ended, so this join does not wait on a script.
    if (worker.joinable()) worker.join();
}

void CAutomationDlg::SetScript(const std::string& path, AutomationEngine* e) {
    scriptPath = path;
    engine = e;
}

void CAutomationDlg::PressRun() {
    if (model.PressRun(engine != nullptr)) {
        // The worker gets copies taken on the window's thread, so it never reads the engine and
        // scriptPath members, which SetScript can change.
        AutomationEngine* runEngine = engine;
        const std::string path = scriptPath;
        if (onHold) onHold(true);
        if (!timer->isActive()) timer->start();   // a run after an earlier one
        // Assigning over a joinable std::thread ends the program, so an earlier worker has to be
        // joined before this; OnTimer does that when a run finishes.
        worker = std::thread([this, runEngine, path] {
            RunThreadStartHook();
            model.RunWorker([runEngine, path] { runEngine->RunScriptFile(path); });
        });
    }
    UpdateButtons();
}

void CAutomationDlg::OnTimer() {
    AutomationRunState::TimerStep step = model.Tick();
    if (!step.lines.empty()) {
        for (const std::string& line : step.lines) list->addItem(QString::fromStdString(line));
        list->setCurrentRow(list->count() - 1);
        list->scrollToItem(list->currentItem());
        list->repaint();
    }
    if (step.finished) {
        timer->stop();
        // The join comes before onHold(false) and onFinished, so the worker thread has ended
        // before the document is let go.
        if (worker.joinable()) worker.join();
        UpdateButtons();
        if (onHold) onHold(false);
        if (onFinished) onFinished();
    }
}

void CAutomationDlg::UpdateButtons() {
    runButton->setEnabled(model.RunEnabled());
    stopButton->setEnabled(model.StopEnabled());
    closeButton->setEnabled(model.CloseEnabled());
}

// QDialog::reject is not called, so Escape, Stop and the close box cannot end exec(); accept() is
// this class's way out.
void CAutomationDlg::reject() {
    model.PressStop();
    UpdateButtons();
}

void CAutomationDlg::accept() {
    if (model.CloseEnabled()) QDialog::accept();
}

void CAutomationDlg::closeEvent(QCloseEvent* event) {
    // The close box acts as the stop button: the worker never outlives the dialog.
    event->ignore();
    reject();
}

// The callback holds a pointer to the model inside this local dialog, so it is set before exec()
// and cleared before the dialog is destroyed. The document must have an engine here.
void CAutomationDlg::Run(CTellurixDoc& doc, const std::string& path, QWidget* parent) {
    CAutomationDlg dialog(parent ? parent : QApplication::activeWindow());
    dialog.SetScript(path, doc.GetAutomationEngine());
    dialog.onFinished = doc.window.runFunctionPoster;
    dialog.onHold = [&doc](bool held) { doc.HoldWorldForScript(held); };
    doc.GetAutomationEngine()->SetMessageCallback(&AutomationRunState::MessageCallback, &dialog.Model());
    dialog.exec();
    // Later engine reports (a verbose build after the script) must not reach the closed dialog.
    doc.GetAutomationEngine()->SetMessageCallback(nullptr, nullptr);
}

} // namespace Tellurix
