#include "desktop/buildstatus/BuildStatusDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/doc/TellurixDoc.h"
#include "core/GlobalAccess.h"
#include "core/HostGlobalAccess.h"
#include "core/builder/BuildPause.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/DeviceWorldBuilder.h"

namespace Tellurix {

namespace {

QLabel* AddStatusLine(QGridLayout* grid, int row, const char* label, int id) {
    grid->addWidget(new QLabel(label), row, 0);
    auto* value = new QLabel;
    value->setObjectName(QString("id%1").arg(id));
    value->setMinimumWidth(160);
    grid->addWidget(value, row, 1);
    return value;
}

int ShowStatusBox(const std::string& text, const char* title, unsigned flags) {
    UIServices* ui = GetUIServices();
    return ui ? ui->ShowMessageBox(text.c_str(), title, flags) : TX_IDOK;
}

} // namespace

CBuildStatNew::CBuildStatNew(CTellurixDoc& doc, const BuildStatusSetup& setup, QWidget* parent, TickSource source)
    : QDialog(parent), doc(doc), model(*doc.GetBuildEngine(), doc.prefs), ticks(source ? std::move(source) : TickCount) {
    setObjectName(QString("id%1").arg(kDialogId));
    model.autoClose = setup.autoClose;
    model.packetCountAtStart = setup.packetCountAtStart;

    auto* top = new QVBoxLayout(this);
    group = new QGroupBox(QString::fromStdString(model.GroupText()));
    group->setObjectName("id1031");
    auto* groupLayout = new QVBoxLayout(group);
    list = new QTreeWidget;
    list->setObjectName("id1080");
    list->setRootIsDecorated(false);
    list->setColumnCount(4);
    QStringList headers;
    for (const std::string& c : model.Columns()) headers << QString::fromStdString(c);
    list->setHeaderLabels(headers);
    const int widths[] = {135, 72, 64, 96};
    for (int i = 0; i < 4; ++i) list->setColumnWidth(i, widths[i]);
    list->headerItem()->setTextAlignment(1, Qt::AlignHCenter);
    list->headerItem()->setTextAlignment(2, Qt::AlignRight);
    list->headerItem()->setTextAlignment(3, Qt::AlignRight);
    groupLayout->addWidget(list);
    top->addWidget(group);

    auto* grid = new QGridLayout;
    runTime = AddStatusLine(grid, 0, "Run time:", 1075);
    memory = AddStatusLine(grid, 1, "Memory:", 1079);
    packets = AddStatusLine(grid, 2, "Packets:", 1078);
    busy = AddStatusLine(grid, 3, "Busy workers:", 1026);
    paged = AddStatusLine(grid, 4, "Paged out:", 1027);
    outcome = AddStatusLine(grid, 5, "Outcome:", 1074);
    // An outcome names every output it wrote or kept: it wraps, and can be selected and copied.
    outcome->setWordWrap(true);
    outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid);

    progress = new QProgressBar;
    progress->setObjectName("id1010");
    progress->setRange(0, std::max(model.RangeMax(), 1));
    progress->setValue(0);
    top->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    save = new QPushButton("Save Report...");
    save->setObjectName("id1016");
    buttons->addWidget(save);
    buttons->addStretch();
    ok = new QPushButton("OK");
    ok->setObjectName("id1");
    ok->setDefault(true);
    cancel = new QPushButton("Cancel");
    cancel->setObjectName("id2");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveReport(); });

    // OnInitDialog
    ok->setEnabled(false);
    save->setEnabled(false);
    setWindowTitle(QString::fromStdString(model.Title()));
    model.Start(ticks());
    ShowRows();
    if (SimpleCoreImplementation::PacketImpl* p = SimpleCoreImplementation::InstalledPackets()) {
        // The listener holds the counter, never the dialog: a late call finds it alive.
        std::shared_ptr<std::atomic<uint64_t>> counter = model.pagedOutBytes;
        p->SetPageOutListener([counter](uint64_t bytes) { counter->fetch_add(bytes); });
    }
    timer = new QTimer(this);
    timer->setInterval(BuildStatusModel::kTimerMs);
    connect(timer, &QTimer::timeout, this, [this] { OnTimer(); });
    timer->start();
    resize(440, 460);
}

CBuildStatNew::~CBuildStatNew() { Teardown(); }

// OnDestroy: the engine stopped and the page-out listener gone.
void CBuildStatNew::Teardown() {
    if (tornDown) return;
    tornDown = true;
    StopTimer();
    doc.GetBuildEngine()->Stop();
    if (SimpleCoreImplementation::PacketImpl* p = SimpleCoreImplementation::InstalledPackets())
        p->SetPageOutListener(nullptr);
}

void CBuildStatNew::StopTimer() {
    if (timer) timer->stop();
}

void CBuildStatNew::ShowRows() {
    for (size_t i = 0; i < model.rows.size(); ++i) {
        QTreeWidgetItem* item = int(i) < list->topLevelItemCount() ? list->topLevelItem(int(i)) : nullptr;
        if (!item) {
            item = new QTreeWidgetItem(list);
            item->setTextAlignment(1, Qt::AlignHCenter);
            item->setTextAlignment(2, Qt::AlignRight);
            item->setTextAlignment(3, Qt::AlignRight);
        }
        const BuildStatusRow& r = model.rows[i];
        item->setText(0, QString::fromStdString(r.name));
        item->setText(1, QString::fromStdString(r.state));
        item->setText(2, QString::fromStdString(r.progress));
        item->setText(3, QString::fromStdString(r.time));
    }
    // What a cancel leaves unbuilt is no progress: the bar stays where the cancel found it.
    if (!cancelling && !cancelled) progress->setValue(model.units);
}

void CBuildStatNew::ShowOutcome(const std::string& text) {
    outcome->setText(QString::fromStdString(text));
    outcome->setToolTip(QString::fromStdString(text));
    // The whole text shows: the dialog grows to the height its wrapped lines need.
    if (QLayout* l = layout()) {
        l->activate();
        const int need = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
        if (need > height()) resize(width(), need);
    }
}

void CBuildStatNew::ShowNoBusyWorkers() {
    const std::string text = model.IdleBusyText();
    if (!text.empty()) busy->setText(QString::fromStdString(text));
}

void CBuildStatNew::OnTimer() {
    if (!timer || !timer->isActive()) return;
    GlobalAccess* ga = GetGlobalAccess();
    if (auto* app = ga ? dynamic_cast<TXAppCore::TXAppImpl*>(ga->app) : nullptr) app->FlushLog();
    SimpleCoreImplementation::PacketImpl* p = SimpleCoreImplementation::InstalledPackets();
    const int busyWorkers = BuildStatusModel::CountBusyWorkers(ga ? ga->pool : nullptr);
    const BuildStatusTick tick = model.Tick(ticks(), p ? p->GetBytesInUse() : 0, p ? p->GetPeakBytes() : 0,
                                            ga && ga->packets ? ga->packets->GetPacketCount() : 0, busyWorkers);
    runTime->setText(QString::fromStdString(tick.runTime));
    if (tick.refreshed) ShowRows();
    // A stop that came after the last task cut nothing short: the build's own outcome shows.
    if (cancelling && tick.end != BuildStatusTick::Running) {
        if (doc.GetBuildEngine()->Cancelled()) {
            CancelDone();
            return;
        }
        cancelling = false;
    }
    memory->setText(QString::fromStdString(tick.memory));
    packets->setText(QString::fromStdString(tick.packets));
    if (!tick.busy.empty()) busy->setText(QString::fromStdString(tick.busy));
    paged->setText(QString::fromStdString(tick.paged));
    if (tick.end == BuildStatusTick::AutoClose) {
        StopTimer();
        OnOk();
    } else if (tick.end == BuildStatusTick::Over) {
        BuildOver(tick.outcome);
    }
}

void CBuildStatNew::BuildOver(const BuildOutcome& o) {
    StopTimer();
    ok->setEnabled(true);
    cancel->setEnabled(false);
    save->setEnabled(true);
    ShowNoBusyWorkers();
    ShowOutcome(o.status);
    if (o.failed) {
        // The log says what the box says, as a build without a window does.
        if (GlobalAccess* ga = GetGlobalAccess(); ga && ga->app) {
            const std::string cause = doc.GetBuildEngine()->GetFailureText();
            ga->app->Log(0, (o.status + (cause.empty() ? "" : " " + cause)).c_str());
        }
        ShowStatusBox(o.boxText, o.boxTitle.c_str(), TX_MB_OK | TX_MB_ICONERROR);
    } else {
        ok->setFocus();
    }
}

void CBuildStatNew::OnOk() {
    if (cancelled) {
        QDialog::reject();
        return;
    }
    // The functions the build posted run once the modal loop has ended.
    if (postRunFunctions) postRunFunctions();
    accept();
}

void CBuildStatNew::reject() {
    if (cancelled) {
        QDialog::reject();
        return;
    }
    if (!cancel->isEnabled()) return;
    const uint32_t now = ticks();
    if (model.CancelAsks(now)) {
        // The work waits under the question (the timer runs on): nothing is finished or
        // written that the user is about to cancel. A build that had ended before ends the
        // dialog as finished, whatever the answer.
        int answer = TX_IDNO;
        {
            BuildPause::Scope held;
            answer = ShowStatusBox(model.CancelQuestion(now), "Tellurix", TX_MB_YESNO | TX_MB_ICONQUESTION);
            if (answer == TX_IDYES && !doc.GetBuildEngine()->IsFinished()) doc.GetBuildEngine()->RequestStop();
        }
        if (doc.GetBuildEngine()->IsFinished() && !doc.GetBuildEngine()->Cancelled()) {
            OnTimer();   // the end of the build, unless a tick has shown it already
            return;
        }
        if (answer != TX_IDYES) return;
    }
    // The build stops on its workers (a tile or the merge at its next band) while this
    // window, and the main window under it, go on answering; the timer ends the dialog once
    // the engine is finished.
    cancelling = true;
    cancel->setEnabled(false);
    ShowOutcome("Stopping the build...");
    doc.GetBuildEngine()->RequestStop();
    if (doc.GetBuildEngine()->IsFinished()) OnTimer();
}

void CBuildStatNew::CancelDone() {
    StopTimer();
    doc.GetBuildEngine()->Stop();
    // The dialog stays with what the cancel left: which outputs were written and which were
    // kept as they were. OK or Escape then ends it as cancelled.
    cancelling = false;
    cancelled = true;
    const std::string early = doc.GetBuildEngine()->EarlyEndText();
    ShowNoBusyWorkers();
    ShowOutcome(early.empty() ? std::string(kCancelledText) : early);
    ok->setEnabled(true);
    cancel->setEnabled(false);
    save->setEnabled(true);
    ok->setFocus();
}

void CBuildStatNew::OnSaveReport() { model.SaveReport(doc.DocumentPath()); }

bool QtBuildStatusRunner::Run(CTellurixDoc& doc, const BuildStatusSetup& setup) {
    CBuildStatNew dialog(doc, setup, parent, ticks);
    dialog.postRunFunctions = [&doc] { doc.PostRunFunctionMessage(); };
    if (opened) QTimer::singleShot(0, &dialog, [this, &dialog] { opened(dialog); });
    return dialog.exec() == QDialog::Accepted;
}

QtBuildStatusRunner& InstallBuildStatusRunner(CTellurixDoc& doc, QWidget* parent) {
    static QtBuildStatusRunner runner;
    runner.parent = parent;
    doc.window.statusRunner = parent ? &runner : nullptr;
    return runner;
}

} // namespace Tellurix
