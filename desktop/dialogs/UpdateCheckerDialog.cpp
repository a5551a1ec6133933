/*
 * Shows one update record and lets the user switch channel, which fetches a new record and redraws
 * everything from it. The dialog works on its own copies of the record and the automatic-check
 * flag; Refresh copies them into the widgets, and Run copies them back to the caller when the
 * dialog ends. The fetch is called directly from the combo's signal, so the dialog waits until it
 * returns.
 */
#include "desktop/dialogs/UpdateCheckerDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

// Turns Windows line ends into single newlines for the text box; lone newlines stay as they are.
QString LinesOf(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    return s;
}

} // namespace

CUpdateCheckerDlg::CUpdateCheckerDlg(bool autoCheck, UpdateCheck::ChannelFetch fetch, const UpgradeCheckInfo& info,
                                     QWidget* parent)
    : QDialog(parent), autoCheck(autoCheck), fetch(std::move(fetch)), info(info) {
    setObjectName("id321");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    latest = new QLineEdit(this);
    latest->setObjectName("id1099");
    ShowReadOnly(latest);
    form->addRow("Latest version:", latest);
    current = new QLineEdit(this);
    current->setObjectName("id1098");
    ShowReadOnly(current);
    form->addRow("Your version:", current);
    channels = new QComboBox(this);
    channels->setObjectName("id1097");
    channels->addItem(kReleaseChannel);
    channels->addItem(kBetaChannel);
    form->addRow("Update channel:", channels);
    layout->addLayout(form);
    changes = new QPlainTextEdit(this);
    changes->setObjectName("id1100");
    changes->setReadOnly(true);
    changes->setMinimumSize(420, 140);
    layout->addWidget(changes, 1);
    box = new QCheckBox("Check for updates automatically", this);
    box->setObjectName("id1063");
    layout->addWidget(box);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    ok = new QPushButton(this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ignore = new QPushButton("Ignore this version", this);
    ignore->setObjectName("id2");
    row->addWidget(ok);
    row->addWidget(ignore);
    layout->addLayout(row);
    // Connected after the items are added, because adding the first one makes it current and would
    // otherwise start a fetch during construction.
    connect(channels, &QComboBox::currentIndexChanged, this, [this](int index) { ChannelChosen(index); });
    // `this->` is needed, as the plain name would mean the constructor's parameter, which the
    // lambda does not capture.
    connect(box, &QCheckBox::clicked, this, [this] { this->autoCheck = !this->autoCheck; });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ignore, &QPushButton::clicked, this, &QDialog::reject);
    Refresh();
}

void CUpdateCheckerDlg::Refresh() {
    {
        // Setting the index would otherwise emit currentIndexChanged, and ChannelChosen would
        // fetch and call Refresh again.
        const QSignalBlocker quiet(channels);
        // With two channels only 0 and 1 are valid; a record with channel 2 or -1 leaves the combo
        // without a selection.
        channels->setCurrentIndex(info.channel >= 0 && info.channel < channels->count() ? info.channel : -1);
    }
    current->setText(QString::fromStdString(info.versionText));
    // setChecked does not emit clicked, so autoCheck is not flipped here.
    box->setChecked(autoCheck);
    // A nonzero pass means the version is up to date, so there is nothing to ignore. Both branches
    // set every text and the button state, since a channel change can move the dialog from one to
    // the other.
    if (info.pass != 0) {
        setWindowTitle("You have the latest version of Tellurix!");
        latest->setText("You are up to date!");
        changes->setPlainText(LinesOf(std::string("Your version is up to date with the latest changes available on "
                                                  "your update channel.\r\nYou can always keep up with the latest "
                                                  "development news on the Tellurix website at:\r\n\r\n   ") +
                                      UpdateCheck::kMakerAddress));
        ignore->setEnabled(false);
        ok->setText("Ok!");
    } else {
        setWindowTitle("New Updates to Tellurix are available!");
        latest->setText(QString::fromStdString(info.latestVersion));
        changes->setPlainText(LinesOf(info.whatsNew));
        ignore->setEnabled(true);
        ok->setText("Learn More:\nUpgrade Center (web)");
    }
}

void CUpdateCheckerDlg::ChannelChosen(int index) {
    // A cleared selection gives -1 and fetches nothing. With no fetch function the combo keeps the
    // new choice, but the record is unchanged.
    if (index < 0 || !fetch) return;
    bool answered = false;
    UpgradeCheckInfo next = fetch(index, false, &answered);
    // No usable reply: the record shown stays, with its channel.
    if (answered) info = next;
    else GetUIServices()->ShowMessageBox(UpdateCheck::kConnectionMessage, "Tellurix", TX_MB_OK);
    // Runs after a failure too: the combo has already moved to the chosen channel, and this puts
    // it back to the record's. If channel 0 is shown and a fetch for 1 fails, the combo returns to
    // 0.
    Refresh();
}

int QtUpdateCheckDialog::Run(bool& autoCheck, UpgradeCheckInfo& info, const UpdateCheck::ChannelFetch& fetch) {
    CUpdateCheckerDlg dialog(autoCheck, fetch, info, parent);
    const int ended = dialog.exec();
    // Both values are written back however the dialog ended, so a changed channel or check box
    // survives Ignore.
    autoCheck = dialog.AutoCheck();
    info = dialog.Info();
    // Esc and the close box count as Ignore, even when the version is up to date and that button
    // is disabled.
    return ended == QDialog::Accepted ? UpdateCheck::kDialogOk : UpdateCheck::kDialogIgnore;
}

} // namespace Tellurix
