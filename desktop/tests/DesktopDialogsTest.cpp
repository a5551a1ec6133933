/*
 * Drives the real file dialogs and the cursor set and checks how they were set up. A file dialog
 * blocks its caller, so each test step first queues a callback that runs inside the dialog, notes
 * its settings, picks a name and accepts; the Choose call then returns and both the notes and the
 * chosen path are checked. The steps of the first test build on each other, since the folder used
 * by one dialog is where the next one without a folder starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "app/tests/AppTestSupport.h"
#include "gui/AppCursors.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// The settings of one dialog as noted while it was open. Tests assign {} between dialogs so that
// values from an earlier one cannot satisfy a later check.
struct SeenFileDialog {
    QStringList filters;
    QString suffix;
    QString folder;
    QString typed;   // the file name box as the dialog shows up
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    bool confirmsOverwrite = true;
};

// Notes how the next file dialog was set up, then picks `name` in it and accepts.
void PickInNextFileDialog(const QString& name, SeenFileDialog& seen) {
    // Queued, not run: it fires once the dialog's event loop starts, so this function must be
    // called before the Choose call. It holds seen by reference, which has to live until then.
    QTimer::singleShot(0, [name, &seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen.filters = dialog->nameFilters();
        seen.suffix = dialog->defaultSuffix();
        seen.folder = dialog->directory().absolutePath();
        if (auto* box = dialog->findChild<QLineEdit*>("fileNameEdit")) seen.typed = box->text();
        seen.mode = dialog->fileMode();
        seen.accept = dialog->acceptMode();
        // The Qt option is worded the other way round, hence the negation.
        seen.confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->selectFile(name);
        // accept is protected in QFileDialog, so it is called by name through the meta object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST(DesktopDialogs, FileDialogsTakeTheStoredFilterExtensionAndStartingPlace) {
    desktoptest::TestApplication();
    apptest::ScratchFolder scratch("filedialogs");
    // Drops the trailing slash, because absolutePath gives the folder without one.
    const std::string folder = scratch.path.substr(0, scratch.path.size() - 1);
    // An open dialog in ExistingFile mode accepts only a file that is really there.
    std::ofstream(scratch.path + "hills.trd") << "x";
    QtUIServices ui;

    SeenFileDialog seen;
    std::string chosen;
    PickInNextFileDialog("hills.trd", seen);
    ASSERT_TRUE(ui.ChooseOpenFile(".trd", (scratch.path + "project.trd").c_str(), "Tellurix Datafile (*.trd)|*.trd||",
                                  true, chosen));
    EXPECT_EQ(chosen, scratch.path + "hills.trd");
    // The stored filter holds a label and a pattern split by bars; only the label part becomes the
    // dialog's name filter.
    EXPECT_EQ(seen.filters, QStringList{"Tellurix Datafile (*.trd)"});
    EXPECT_EQ(seen.suffix, "trd");
    EXPECT_EQ(seen.folder.toStdString(), folder);
    EXPECT_EQ(seen.typed, "");   // no file of that name: nothing offered that cannot open
    EXPECT_EQ(seen.mode, QFileDialog::ExistingFile);
    EXPECT_EQ(seen.accept, QFileDialog::AcceptOpen);

    // Without a folder of its own a dialog starts in the last folder used: an open one empty,
    // a save one with the offered name.
    fs::create_directories(scratch.path + "elsewhere");
    std::ofstream(scratch.path + "elsewhere/project.trd") << "x";
    PickInNextFileDialog("project.trd", seen);
    // Makes "elsewhere" the last folder used, which the next two dialogs, given no folder, are
    // expected to start in.
    ASSERT_TRUE(ui.ChooseOpenFile(".trd", (scratch.path + "elsewhere/").c_str(), "", true, chosen));
    seen = {};
    PickInNextFileDialog("project.trd", seen);
    ASSERT_TRUE(ui.ChooseOpenFile(".trd", "", "Tellurix Datafile (*.trd)|*.trd||", true, chosen));
    EXPECT_EQ(seen.folder.toStdString(), scratch.path + "elsewhere");
    EXPECT_EQ(seen.typed, "");
    EXPECT_EQ(chosen, scratch.path + "elsewhere/project.trd");
    seen = {};
    PickInNextFileDialog("new", seen);
    ASSERT_TRUE(ui.ChooseSaveFile(".trd", "project.trd", "Tellurix Datafile (*.trd)|*.trd||", true, chosen));
    EXPECT_EQ(seen.folder.toStdString(), scratch.path + "elsewhere");
    EXPECT_EQ(seen.typed, "project.trd");
    // The picked name was "new", so the ending comes from the default extension.
    EXPECT_EQ(chosen, scratch.path + "elsewhere/new.trd");

    // A save dialog started in a folder: a name typed without extension gets the default one.
    seen = {};
    PickInNextFileDialog("saved", seen);
    ASSERT_TRUE(ui.ChooseSaveFile(".png", folder.c_str(), "Portable Network Graphic (*.png)|*.png||", true, chosen));
    EXPECT_EQ(chosen, scratch.path + "saved.png");
    EXPECT_EQ(seen.folder.toStdString(), folder);
    EXPECT_EQ(seen.accept, QFileDialog::AcceptSave);
    EXPECT_TRUE(seen.confirmsOverwrite);
    PickInNextFileDialog("other", seen);
    // The false argument turns the overwrite question off. The value noted before was true, so the
    // check below can pass only if this dialog changed it.
    ASSERT_TRUE(ui.ChooseSaveFile(".png", folder.c_str(), "", false, chosen));
    EXPECT_FALSE(seen.confirmsOverwrite);

    // Cancel answers false and leaves the path.
    chosen = "kept";
    // Closing a dialog rejects it, the same as pressing Cancel.
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    EXPECT_FALSE(ui.ChooseOpenFile(".trd", "", "", true, chosen));
    EXPECT_EQ(chosen, "kept");
}

TEST(DesktopDialogs, CursorsComeInTheirOrderWithTheProgramCursorFirst) {
    desktoptest::TestApplication();
    AppCursors cursors;
    EXPECT_EQ(cursors.Program().shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursors.Program().hotSpot(), QPoint(15, 15));
    EXPECT_FALSE(cursors.Program().pixmap().isNull());
    // The standard shapes in the order of the roles that follow the program cursor.
    const Qt::CursorShape standard[] = {Qt::ArrowCursor,   Qt::CrossCursor,    Qt::SizeAllCursor,  Qt::SizeVerCursor,
                                        Qt::SizeHorCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor};
    // Role 0 is left out, so entry i belongs to role i + 1: the arrow is role 1 and the last
    // diagonal is role 7.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(cursors.Get(static_cast<CursorRole>(i + 1)).shape(), standard[i]) << i;
    EXPECT_EQ(cursors.SizeNESW().shape(), Qt::SizeBDiagCursor);
}

} // namespace
} // namespace Tellurix
