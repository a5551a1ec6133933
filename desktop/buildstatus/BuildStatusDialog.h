#pragma once
// The modal build status dialog over BuildStatusModel: the task list, the run-time, memory,
// packet, worker and paging texts, the progress bar, OK, Cancel and the report button. The
// tick source is injectable so that tests control time.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/buildstatus/BuildStatusModel.h"
#include "app/doc/BuildCommands.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QGroupBox;

namespace Tellurix {

class CBuildStatNew : public QDialog {
public:
    static constexpr int kDialogId = 209;
    static constexpr const char* kCancelledText = "Build cancelled: no output was written.";
    using TickSource = std::function<uint32_t()>;

    CBuildStatNew(CTellurixDoc& doc, const BuildStatusSetup& setup, QWidget* parent = nullptr,
                  TickSource ticks = {});
    ~CBuildStatNew() override;

    BuildStatusModel& Model() { return model; }
    // One timer tick now (the timer calls it every 250 ms).
    void OnTimer();
    // Runs the functions the build posted once the modal loop has ended.
    std::function<void()> postRunFunctions;

protected:
    void reject() override;   // Cancel and Escape

private:
    void OnOk();
    void OnSaveReport();
    void BuildOver(const BuildOutcome& outcome);
    // The outcome line, shown whole.
    void ShowOutcome(const std::string& text);
    // At the build's end no worker is busy any more: the line says so, with the average.
    void ShowNoBusyWorkers();
    void ShowRows();
    void StopTimer();
    void Teardown();
    // A cancelled build has stopped on its workers: the dialog shows what was written and
    // what was kept, and ends with Cancel when closed.
    void CancelDone();

    CTellurixDoc& doc;
    BuildStatusModel model;
    TickSource ticks;
    QTreeWidget* list = nullptr;
    QGroupBox* group = nullptr;
    QLabel* runTime = nullptr;
    QLabel* memory = nullptr;
    QLabel* packets = nullptr;
    QLabel* busy = nullptr;
    QLabel* paged = nullptr;
    QLabel* outcome = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* save = nullptr;
    QTimer* timer = nullptr;
    bool tornDown = false;
    bool cancelling = false;   // Cancel asked the build to stop; the dialog waits for its end
    bool cancelled = false;    // the build stopped on a cancel: the dialog shows what it left
};

// Runs CBuildStatNew modally for the document's builds.
class QtBuildStatusRunner : public BuildStatusRunner {
public:
    bool Run(CTellurixDoc& doc, const BuildStatusSetup& setup) override;
    QWidget* parent = nullptr;
    CBuildStatNew::TickSource ticks;
    // Called with each dialog once shown (tests look at it and may close it).
    std::function<void(CBuildStatNew&)> opened;
};

// The document's builds run with the one runner, parented to the main window (null removes it).
QtBuildStatusRunner& InstallBuildStatusRunner(CTellurixDoc& doc, QWidget* parent);

} // namespace Tellurix
