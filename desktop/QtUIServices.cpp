/*
 * Turns flag-coded message box requests and plain-string file dialog requests into Qt dialogs, and
 * their results back into codes and strings. Dialogs ask Parent() for their parent at the moment
 * they open. Open and save share one setup routine, one run routine and one remembered folder,
 * which changes only when a file is accepted. Message boxes are handed over to the GUI thread when
 * asked for elsewhere; the file and name dialogs have no such step and must be called on that
 * thread.
 */
#include "desktop/QtUIServices.h"

#include <QApplication>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThread>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <new>

#include "desktop/dialogs/GenericDlg.h"
#include "desktop/dialogs/SetNameDialog.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/FileFilters.h"
#include "layouteditor/gui/LayoutCurveEditor.h"

namespace Tellurix {

// Button type, icon and default button are read from separate parts of the flags. An unknown type
// gives a lone OK, and an unknown icon value gives no icon.
MessageBoxLayout MessageBoxLayoutFor(unsigned flags) {
    using B = QMessageBox;
    MessageBoxLayout layout;
    switch (flags & TX_MB_TYPEMASK) {
    case TX_MB_OKCANCEL: layout.buttons = {{B::Ok, TX_IDOK}, {B::Cancel, TX_IDCANCEL}}; break;
    case TX_MB_YESNOCANCEL: layout.buttons = {{B::Yes, TX_IDYES}, {B::No, TX_IDNO}, {B::Cancel, TX_IDCANCEL}}; break;
    case TX_MB_YESNO: layout.buttons = {{B::Yes, TX_IDYES}, {B::No, TX_IDNO}}; break;
    case TX_MB_RETRYCANCEL: layout.buttons = {{B::Retry, TX_IDRETRY}, {B::Cancel, TX_IDCANCEL}}; break;
    default: layout.buttons = {{B::Ok, TX_IDOK}}; break;
    }
    switch (flags & 0xF0) {
    case TX_MB_ICONERROR: layout.icon = B::Critical; break;
    case TX_MB_ICONQUESTION: layout.icon = B::Question; break;
    case TX_MB_ICONWARNING: layout.icon = B::Warning; break;
    case TX_MB_ICONINFORMATION: layout.icon = B::Information; break;
    default: break;
    }
    // A default beyond the last button falls back to the first: TX_MB_DEFBUTTON3 with TX_MB_YESNO
    // asks for index 2 of 2 buttons and gets 0, which is Yes.
    const size_t wanted = (flags & TX_MB_DEFBUTTON3) ? 2 : (flags & TX_MB_DEFBUTTON2) ? 1 : 0;
    layout.defaultIndex = wanted < layout.buttons.size() ? wanted : 0;
    return layout;
}

QWidget* QtUIServices::Parent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return owner.data();
}

int QtUIServices::ShowMessageBox(const char* text, const char* title, unsigned flags) {
    // Widgets live on the GUI thread: a box asked for elsewhere is shown there, the caller
    // waiting for the answer.
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call made on the GUI thread itself would deadlock, hence the test. Since
    // the caller waits for the answer, the lambda may use its locals by reference.
    if (app && QThread::currentThread() != app->thread()) {
        int answer = DefaultMessageBoxAnswer(flags);
        const std::string textCopy = text ? text : "", titleCopy = title ? title : "";
        QMetaObject::invokeMethod(
            app, [&] { answer = ShowMessageBox(textCopy.c_str(), titleCopy.c_str(), flags); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    const MessageBoxLayout layout = MessageBoxLayoutFor(flags);
    QMessageBox box(layout.icon, QString::fromUtf8(title && *title ? title : "Tellurix"),
                    QString::fromUtf8(text ? text : ""), QMessageBox::NoButton, Parent());
    // Same order as layout.buttons, so an index found here picks the answer there.
    std::vector<QAbstractButton*> buttons;
    QAbstractButton* escape = nullptr;
    int escapeAnswer = 0;
    for (const MessageBoxLayout::Button& b : layout.buttons) {
        QAbstractButton* button = box.addButton(b.button);
        buttons.push_back(button);
        // A Yes/No box has neither a Cancel nor a single button, so escape stays null for it and
        // the last return falls back to the default answer.
        if (b.answer == TX_IDCANCEL || layout.buttons.size() == 1) {
            escape = button;
            escapeAnswer = b.answer;
        }
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[layout.defaultIndex]));
    // Escape and the close button mean Cancel, or OK on a box with nothing else.
    if (escape) box.setEscapeButton(escape);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (clicked == buttons[i]) return layout.buttons[i].answer;
    return escape ? escapeAnswer : DefaultMessageBoxAnswer(flags);
}

namespace {

// A file dialog set up from the stored filter text, initial name or folder, and extension. A
// name without a folder starts in the last folder used; an open dialog fills in only a file
// that exists.
void PrepareFileDialog(QFileDialog& dialog, const char* defaultExtension, const char* fileName, const char* filter,
                       const QString& lastFolder) {
    dialog.setNameFilter(QString::fromStdString(QtFileFilterString(filter ? filter : "")));
    QString suffix = QString::fromUtf8(defaultExtension ? defaultExtension : "");
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
    const QString initial = QString::fromUtf8(fileName ? fileName : "");
    // An empty name counts as bare too, so the dialog still opens in the last folder.
    const bool bareName = !initial.contains('/');
    // Must come before the name is resolved below, which uses the dialog's directory: a.txt with
    // last folder /data becomes /data/a.txt.
    if (bareName && !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) dialog.setDirectory(lastFolder);
    if (initial.isEmpty()) return;
    QFileInfo info(bareName ? QDir(dialog.directory()).filePath(initial) : initial);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
        return;
    }
    if (!bareName && info.dir().exists()) dialog.setDirectory(info.absolutePath());
    if (dialog.acceptMode() == QFileDialog::AcceptSave || info.isFile()) dialog.selectFile(info.fileName());
}

// On cancel or an empty selection neither chosen nor lastFolder is touched.
bool RunFileDialog(QFileDialog& dialog, std::string& chosen, QString& lastFolder) {
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    chosen = files.first().toStdString();
    lastFolder = QFileInfo(files.first()).absolutePath();
    return true;
}

} // namespace

bool QtUIServices::ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                                  bool mustExist, std::string& chosen) {
    QFileDialog dialog(Parent());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The accept mode has to be set by now, since the setup reads it to decide whether a file that
    // does not exist may be filled in.
    PrepareFileDialog(dialog, defaultExtension, fileName, filter, lastFolder);
    return RunFileDialog(dialog, chosen, lastFolder);
}

bool QtUIServices::ChooseSaveFile(const char* defaultExtension, const char* fileName, const char* filter,
                                  bool promptOverwrite, std::string& chosen) {
    QFileDialog dialog(Parent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting unless told otherwise, so only the case without a prompt needs an
    // option.
    if (!promptOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    PrepareFileDialog(dialog, defaultExtension, fileName, filter, lastFolder);
    return RunFileDialog(dialog, chosen, lastFolder);
}

bool QtUIServices::RunNameDialog(std::string& name) {
    // The dialog works on a copy, so name keeps its old value on cancel.
    NameDialogState state;
    state.name = name;
    if (!CSetName::Run(state, Parent())) return false;
    name = state.name;
    return true;
}

int QtUIServices::RunGenericDialog(Device* device, bool* changed) {
    return GenericDlg::Run(device, changed, Parent());
}

CurvesInterface* QtUIServices::CreateCurveDialog() { return new (std::nothrow) CommonCurveDialog; }

} // namespace Tellurix
