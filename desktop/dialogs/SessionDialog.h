#pragma once
// The session dialog (resource 313): saves or loads the main world's build session on a thread
// of its own, with progress per device, the file's size and the time taken. OK (1) is enabled
// when the work is over; Cancel (2) and the close box ask it to abort, and the dialog closes
// only once the work has ended.
#include <QDialog>

#include <chrono>
#include <memory>
#include <string>

#include "app/session/SessionRunner.h"

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Tellurix {

class CTellurixDoc;

class CSessionDlg : public QDialog {
public:
    CSessionDlg(CTellurixDoc& document, bool loading, std::string worldPath, QWidget* parent = nullptr);
    ~CSessionDlg() override;

    // The load's answer (1, -1, 0); after a save 1 when written, else 0.
    int Result() const { return sessionResult; }
    bool DiscardAfterLoad() const { return discardAfterLoad; }
    bool WorkDone() const { return workDone; }
    const SessionRunner& Runner() const { return *runner; }
    // Modal; answers the result.
    static int Run(CTellurixDoc& document, bool loading, const std::string& worldPath, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;   // Cancel, Esc and the close box
    void accept() override;   // OK

private:
    void OnProgress(int devicesDone);
    void SetText(const std::string& text);

    CTellurixDoc& document;
    const bool loading;
    const std::string worldPath;
    const std::string file;
    bool discardAfterLoad = true;
    bool workDone = false;
    int sessionResult = 0;
    int range = 1;
    std::chrono::steady_clock::time_point start;
    std::unique_ptr<SessionRunner> runner;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progress = nullptr;
    QPlainTextEdit* text = nullptr;
    QGroupBox* group = nullptr;
    QCheckBox* keep = nullptr;
};

} // namespace Tellurix
