/*
 * Runs the save or load on a worker thread and keeps the dialog open until that thread has
 * reported its end. The constructor builds the widgets and the runner, the first showing starts
 * the work, and the runner's posts come back through the event queue to OnProgress, which touches
 * the widgets on the GUI thread. Cancelling only asks the runner to stop; the final post then
 * closes the dialog. workDone divides the two phases, and both accept() and reject() depend on it.
 */
#include "desktop/dialogs/SessionDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/doc/TellurixDoc.h"

namespace Tellurix {

// `file` is built from the member worldPath, as the parameter has been moved from by then; this
// needs worldPath declared before file.
CSessionDlg::CSessionDlg(CTellurixDoc& document, bool loading, std::string path, QWidget* parent)
    : QDialog(parent), document(document), loading(loading), worldPath(std::move(path)),
      file(SessionFilePath(worldPath)) {
    setObjectName("id313");
    setWindowTitle(loading ? "Loading Session" : "Saving Session");
    range = document.World().DeviceCount();
    auto* layout = new QVBoxLayout(this);
    group = new QGroupBox(this);
    group->setObjectName("id1090");
    auto* inner = new QVBoxLayout(group);
    progress = new QProgressBar(group);
    progress->setObjectName("id1010");
    progress->setRange(0, range);
    progress->setValue(0);
    inner->addWidget(progress);
    text = new QPlainTextEdit(group);
    text->setObjectName("id1021");
    text->setReadOnly(true);
    text->setMinimumSize(360, 70);
    inner->addWidget(text);
    keep = new QCheckBox("Keep the session file after loading", group);
    keep->setObjectName("id1063");
    // Each toggle flips the flag, which matches the box only because it starts unchecked with
    // discardAfterLoad true: ticked gives false, unticked gives true again.
    connect(keep, &QCheckBox::toggled, this, [this] { discardAfterLoad = !discardAfterLoad; });
    inner->addWidget(keep);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = new QPushButton("OK", this);
    okButton->setObjectName("id1");
    okButton->setDefault(true);
    okButton->setEnabled(false);
    cancelButton = new QPushButton("Cancel", this);
    cancelButton->setObjectName("id2");
    connect(okButton, &QPushButton::clicked, this, &CSessionDlg::accept);
    connect(cancelButton, &QPushButton::clicked, this, &CSessionDlg::reject);
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    if (loading) {
        SetText(SessionLoadingText(SessionFileSizeMB(file), file));
    } else {
        SetText(SessionSavingText(file));
        group->setTitle(kSessionSavingGroupText);
        keep->hide();
    }
    // Each post is queued to this dialog on the GUI thread; one left after it is gone is dropped.
    runner = std::make_unique<SessionRunner>(document.RecentSessions(), loading, worldPath, [this](int n) {
        QMetaObject::invokeMethod(this, [this, n] { OnProgress(n); }, Qt::QueuedConnection);
    });
}

// The runner's callback uses this dialog, so the thread has to end before the members go.
CSessionDlg::~CSessionDlg() { runner->Join(); }

void CSessionDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (workDone || runner->Position() > 0) return;
    // The clock starts with the thread, so the time shown leaves out building the dialog.
    start = std::chrono::steady_clock::now();
    runner->Start();
}

void CSessionDlg::SetText(const std::string& t) {
    QString shown = QString::fromStdString(t);
    text->setPlainText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CSessionDlg::OnProgress(int devicesDone) {
    if (devicesDone != SessionRunner::kDone) {
        // The bar reads the runner's position at this moment, not the posted number, so posts that
        // queued up all show the newest state. The cap keeps the value within the bar: position 12
        // of 10 devices shows 10.
        progress->setValue(std::min(runner->Position(), range));
        return;
    }
    // The thread is joined before its result is read. An abort is tested before success, so one
    // requested after the work ended but before this post arrived still closes the dialog, with
    // the runner's result already stored.
    runner->Join();
    workDone = true;
    sessionResult = runner->Result();
    if (runner->AbortRequested()) {
        QDialog::reject();
        return;
    }
    okButton->setEnabled(true);
    cancelButton->setEnabled(false);
    okButton->setFocus();
    const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    const long long size = SessionFileSizeMB(file);
    if (!runner->Succeeded())
        SetText(SessionFailedText(loading, runner->Error(), file));
    else if (loading)
        SetText(SessionLoadedText(size, seconds));
    else
        SetText(SessionSavedText(size, seconds, file));
}

void CSessionDlg::reject() {
    // After the work, closing this way skips accept(), so a loaded session file is not discarded
    // whatever the box says.
    if (workDone) {
        QDialog::reject();
        return;
    }
    // One request is enough; the dialog stays open until OnProgress receives kDone.
    if (runner->AbortRequested()) return;
    runner->RequestAbort();
    cancelButton->setEnabled(false);
    SetText(kSessionAbortingText);
}

void CSessionDlg::accept() {
    if (!workDone) return;
    // Only a successful load confirmed with OK discards the session; a failed load or a save
    // leaves it alone.
    if (loading && discardAfterLoad && runner->Succeeded()) document.RecentSessions().DiscardCurrent();
    QDialog::accept();
}

int CSessionDlg::Run(CTellurixDoc& document, bool loading, const std::string& worldPath, QWidget* parent) {
    CSessionDlg dialog(document, loading, worldPath, parent);
    // The exec() code is ignored, since an aborted run and a closed one both end as rejected; the
    // answer comes from the runner's result.
    dialog.exec();
    return dialog.Result();
}

} // namespace Tellurix
