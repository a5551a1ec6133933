// The File Input's dialog opened over the main window as a double click opens it: it and the
// boxes it shows stay over the window that opened them, and a reader's reason shows whole.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "desktop/QtUIServices.h"
#include "desktop/tests/MainFrameFixture.h"
#include "core/Units.h"
#include "core/device/Device.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

class FileInputWindowTest : public desktoptest::MainFrameFixture<QtUIServices> {};

QWidget* FileInputWindowControl(QWidget* dialog, int id) {
    QWidget* w = dialog->findChild<QWidget*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

TEST_F(FileInputWindowTest, TheDialogAndItsBoxesStayOverTheirOwnerAndTheReasonShowsWhole) {
    // A file that does not read, deep in folders whose names have no blanks.
    std::string folder = scratch.path;
    for (int i = 0; i < 3; ++i) folder += "a_rather_long_folder_name_without_any_blanks_" + std::to_string(i) + "/";
    fs::create_directories(folder);
    const std::string bad = folder + "not_a_terrain.ter";
    ASSERT_LT(bad.size(), 255u);   // what the device can store
    std::ofstream(bad) << "not a terrain";

    Device* in = Make("FILI");
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(doc->AddDevice(&doc->WorldForTest(), in, IntPoint{0, 0}));
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), frame.data());

        // "Create new Extents from File" without a file: its box belongs to the dialog.
        bool boxSeen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->parentWidget(), dialog);
            boxSeen = true;
            box->button(QMessageBox::Ok)->click();
        });
        qobject_cast<QAbstractButton*>(FileInputWindowControl(dialog, 1020))->click();
        EXPECT_TRUE(boxSeen);

        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->parentWidget(), dialog);
            chooser->selectFile(QString::fromStdString(bad));
            QMetaObject::invokeMethod(chooser, "accept");
        });
        qobject_cast<QAbstractButton*>(FileInputWindowControl(dialog, 1016))->click();
        QApplication::processEvents();
        auto* details = qobject_cast<QLabel*>(FileInputWindowControl(dialog, 1073));
        ASSERT_NE(details, nullptr);
        QString text = details->text();
        text.remove(QChar(0x200B));
        EXPECT_NE(text.toStdString().find(bad), std::string::npos) << text.toStdString();
        // Every line of it inside the label, and the label inside the dialog.
        EXPECT_LE(details->heightForWidth(details->width()), details->height());
        EXPECT_TRUE(dialog->rect().contains(QRect(details->mapTo(dialog, QPoint(0, 0)), details->size())));
        EXPECT_LE(dialog->width(), 1200);
        desktoptest::SaveShot(dialog, "file-input-long-reason.png");
        qobject_cast<QAbstractButton*>(FileInputWindowControl(dialog, 2))->click();
        ran = true;
    });
    in->EditParameters();
    EXPECT_TRUE(ran);
}

// Opens the device's dialog as a user does, by a double click on it in the side panel's tree,
// runs `inside` on the dialog, and closes it with OK.
template <class F>
void FileInputEditFromTree(CMainFrame* frame, Device* device, F inside) {
    QApplication::processEvents();
    auto* tree = frame->findChild<QTreeWidget*>("id1057");
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == device->GetName()) item = *it;
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    const QPoint at = tree->visualItemRect(item).center();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        inside(dialog);
        qobject_cast<QAbstractButton*>(FileInputWindowControl(dialog, 1))->click();
        ran = true;
    });
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(ran);
}

TEST_F(FileInputWindowTest, ATypedDistanceIsReadWholeOrRefusedAndChangesNothing) {
    Device* in = Make("FILI");
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(doc->AddDevice(&doc->WorldForTest(), in, IntPoint{0, 0}));
    doc->MarkSaved();
    const size_t stepsBefore = doc->UndoStepCount();
    const float x0 = in->originX;
    ASSERT_FALSE(doc->IsModified());

    // Junk, leading digits with letters after them, a comma decimal: each refused and told,
    // the box shows the origin again, and the world stays as it was.
    FileInputEditFromTree(frame.data(), in, [&](QDialog* dialog) {
        auto* x = qobject_cast<QLineEdit*>(FileInputWindowControl(dialog, 1022));
        ASSERT_NE(x, nullptr);
        const QString shown = x->text();
        for (const char* junk : {"abc", "5 makes", "12 abc", "1,5"}) {
            EXPECT_EQ(widgettest::TypeIntoAnswering(x, junk), Units::kDistanceRefused) << junk;
            EXPECT_EQ(x->text(), shown) << junk;
            EXPECT_EQ(in->originX, x0) << junk;
        }
    });
    EXPECT_EQ(in->originX, x0);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), stepsBefore);

    // A good text with a unit changes it, as one undo step.
    FileInputEditFromTree(frame.data(), in, [&](QDialog* dialog) {
        auto* x = qobject_cast<QLineEdit*>(FileInputWindowControl(dialog, 1022));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(widgettest::TypeIntoAnswering(x, "2 km"), "");
        EXPECT_FLOAT_EQ(in->originX, 0.25f);
    });
    EXPECT_FLOAT_EQ(in->originX, 0.25f);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->UndoStepCount(), stepsBefore + 1);
    doc->OnUndo();
    EXPECT_EQ(in->originX, x0);
}

} // namespace
} // namespace Tellurix
