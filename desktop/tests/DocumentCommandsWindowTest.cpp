// The document's commands through the main window: keys and menus reach the document with
// the file dialogs answered here, a world read and written from the menus, and the save
// question before the window closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>

#include "desktop/MainFrame.h"
#include "app/doc/DocumentEdit.h"
#include "desktop/QtUIServices.h"
#include "desktop/tests/DesktopTestApp.h"
#include "desktop/tests/MainFrameFixture.h"
#include "app/frame/CommandIds.h"
#include "app/tests/AppTestSupport.h"
#include "core/io/BinaryStream.h"
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// Qt message boxes; file dialogs answered from a queue (empty: Cancel).
class DocWindowUI : public QtUIServices {
public:
    bool ChooseOpenFile(const char*, const char* name, const char*, bool, std::string& chosen) override {
        offered.push_back(name ? name : "");
        return Answer(chosen);
    }
    bool ChooseSaveFile(const char*, const char* name, const char*, bool, std::string& chosen) override {
        offered.push_back(name ? name : "");
        return Answer(chosen);
    }
    std::deque<std::string> files;
    std::vector<std::string> offered;

private:
    bool Answer(std::string& chosen) {
        if (files.empty()) return false;
        chosen = files.front();
        files.pop_front();
        return true;
    }
};

class DocumentCommandsWindowTest : public desktoptest::MainFrameFixture<DocWindowUI> {
protected:
    // Answers the next message box with the button of that text, keeping a picture of it.
    void AnswerNextBox(QMessageBox::StandardButton button, const std::string& shot = {}) {
        QTimer::singleShot(50, [this, button, shot] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            boxTexts.push_back(box->text().toStdString());
            if (!shot.empty()) {
                box->grab().save(QString::fromStdString(desktoptest::ShotFolder() + shot), "PNG");
            }
            box->button(button)->click();
        });
    }
    QAction* DocWindowAction(int id) { return frame->findChild<QAction*>(QString("id%1").arg(id)); }
    // The example world with a view block of its own, as a user's file.
    std::string DocWindowWorld() {
        CTellurixDoc maker;
        EXPECT_TRUE(maker.OpenDocument(apptest::BinFolder() + "Examples/Perlin Hills.trd"));
        maker.SetStoredView(IntPoint{-140, 65}, 2.5f);
        maker.SetColorRows(1, maker.GetMaskColorRow());
        const std::string path = scratch.path + "hills.trd";
        EXPECT_TRUE(maker.SaveDocument(path));
        SetDocument(doc);
        return path;
    }

    std::vector<std::string> boxTexts;
};

TEST_F(DocumentCommandsWindowTest, KeysReachTheDocumentThroughTheRouter) {
    const std::string path = DocWindowWorld();
    windowUI.files = {path};
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(windowUI.offered, (std::vector<std::string>{""}));
    EXPECT_EQ(doc->DocumentPath(), path);
    EXPECT_GT(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_EQ(frame->ViewKinds().CurrentKind(), 1);
    EXPECT_EQ(recent, (std::vector<std::string>{path}));
    // Shown as "hills.trd - Tellurix", the platform's mark in place of "[*]" once modified.
    EXPECT_EQ(frame->windowTitle(), "hills.trd[*] - Tellurix");
    EXPECT_FALSE(frame->isWindowModified());

    fs::remove(path);
    apptest::EditTheWorld(*doc);
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(doc->IsModified());

    const bool before = host.appImpl.showParamPorts;
    QTest::keyClick(frame, Qt::Key_F3);
    EXPECT_NE(host.appImpl.showParamPorts, before);
    EXPECT_EQ(doc->prefs.showParamPorts, host.appImpl.showParamPorts);
}

TEST_F(DocumentCommandsWindowTest, AWorldOpenedAndSavedFromTheMenusReadsBackTheSame) {
    const std::string path = DocWindowWorld();
    const std::string copy = scratch.path + "copy.trd";
    windowUI.files = {path, copy};
    DocWindowAction(Cmd::FileOpen)->trigger();
    DocWindowAction(Cmd::FileSaveAs)->trigger();
    EXPECT_EQ(windowUI.offered, (std::vector<std::string>{"", path}));
    EXPECT_EQ(doc->DocumentPath(), copy);

    CTellurixDoc a, b;
    ASSERT_TRUE(a.OpenDocument(path));
    ASSERT_TRUE(b.OpenDocument(copy));
    SetDocument(doc);
    ASSERT_EQ(a.WorldForTest().DeviceCount(), b.WorldForTest().DeviceCount());
    ASSERT_GT(a.WorldForTest().DeviceCount(), 1);
    for (int i = 0; i < a.WorldForTest().DeviceCount(); ++i) {
        Device* da = a.WorldForTest().Devices()[size_t(i)];
        Device* db = b.WorldForTest().Devices()[size_t(i)];
        EXPECT_EQ(std::string(da->GetTag(), 4), std::string(db->GetTag(), 4));
        EXPECT_STREQ(da->GetName(), db->GetName());
        EXPECT_EQ(da->GetPosition().x, db->GetPosition().x);
        EXPECT_EQ(da->GetPosition().y, db->GetPosition().y);
    }
    EXPECT_EQ(b.GetStoredView().origin.x, -140);
    EXPECT_EQ(b.GetStoredView().origin.y, 65);
    EXPECT_FLOAT_EQ(b.GetStoredView().zoom, 2.5f);
    EXPECT_EQ(b.GetColorRow(), a.GetColorRow());
}

TEST_F(DocumentCommandsWindowTest, ClosingWithUnsavedChangesAsksFirst) {
    const std::string path = DocWindowWorld();
    ASSERT_TRUE(doc->OpenWorldFile(path));
    const size_t devices = doc->WorldForTest().Devices().size();
    doc->AddDevice(&doc->WorldForTest(), host.devices->CreateDevice("CHGT"), IntPoint{0, 0});
    hooks.idleCallbacks.Add(this, [](void*) {});

    // Cancel: the window, its idle callbacks and the world stay; no "world.ini".
    AnswerNextBox(QMessageBox::Cancel, "save-question.png");
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(hooks.idleCallbacks.Empty());
    EXPECT_FALSE(fs::exists(scratch.path + "world.ini"));
    EXPECT_EQ(doc->WorldForTest().Devices().size(), devices + 1);
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Save changes to " + path + "?"}));

    // New from the command bar, Cancel: the world stays.
    AnswerNextBox(QMessageBox::Cancel);
    DocWindowAction(Cmd::FileNew)->trigger();
    EXPECT_EQ(doc->WorldForTest().Devices().size(), devices + 1);

    // Yes saves, then the window closes in order.
    AnswerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(hooks.idleCallbacks.Empty());
    EXPECT_TRUE(fs::exists(scratch.path + "world.ini"));
    EXPECT_FALSE(doc->IsModified());
    CTellurixDoc reader;
    ASSERT_TRUE(reader.OpenDocument(path));
    EXPECT_EQ(reader.WorldForTest().Devices().size(), devices + 1);
    SetDocument(doc);
}

TEST_F(DocumentCommandsWindowTest, NoClosesWithoutSavingAndNewStartsAfresh) {
    const std::string path = DocWindowWorld();
    ASSERT_TRUE(doc->OpenWorldFile(path));
    const std::vector<char> before = apptest::ReadBytes(path);
    apptest::EditTheWorld(*doc);
    AnswerNextBox(QMessageBox::No);
    DocWindowAction(Cmd::FileNew)->trigger();
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), 0);
    EXPECT_TRUE(doc->DocumentPath().empty());

    apptest::EditTheWorld(*doc);
    AnswerNextBox(QMessageBox::No);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(apptest::ReadBytes(path), before);
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Save changes to " + path + "?", "Save changes to New Project?"}));
}

// A script run elsewhere saves over the world open in the window: Ctrl+S asks before it
// overwrites the script's file; No keeps it, Yes saves.
TEST_F(DocumentCommandsWindowTest, CtrlSAsksBeforeOverwritingAFileChangedOnDisk) {
    const std::string path = DocWindowWorld();
    windowUI.files = {path};
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(doc->DocumentPath(), path);
    apptest::EditTheWorld(*doc);

    const std::string script = scratch.path + "save.trs";
    std::ofstream(script) << "<automation version=\"TXP2\"><load file=\"" << apptest::BinFolder()
                          << "Examples/Island.trd\"/><save file=\"" << path << "\"/></automation>";
    std::string out;
    ASSERT_EQ(apptest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" + scratch.path +
                                      "xdg' '" + apptest::BinFolder() + "Tellurix64' '" + script + "' 2>&1",
                                  out),
              0)
        << out;
    const std::vector<char> saved = apptest::ReadBytes(path);
    const std::string question =
        "The file " + path + " has been changed on disk since it was opened or saved.\n\nDo you want to overwrite it?";

    AnswerNextBox(QMessageBox::No, "changed-on-disk-question.png");
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxTexts, (std::vector<std::string>{question}));
    EXPECT_EQ(apptest::ReadBytes(path), saved);
    EXPECT_TRUE(doc->IsModified());

    // The box gone, the window is the active one again, as the user sees it.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    AnswerNextBox(QMessageBox::Yes);
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxTexts.size(), 2u);
    EXPECT_NE(apptest::ReadBytes(path), saved);
    EXPECT_FALSE(doc->IsModified());
}

// Ctrl+O of a file that cannot be opened, over a modified world: the refusal alone, no save
// question for a world that is not going to be replaced, and the world kept as it was.
TEST_F(DocumentCommandsWindowTest, CtrlOOfADamagedFileRefusesBeforeTheSaveQuestion) {
    const std::string path = DocWindowWorld();
    windowUI.files = {path};
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(doc->DocumentPath(), path);
    apptest::EditTheWorld(*doc);
    const int devices = doc->WorldForTest().DeviceCount();

    std::vector<char> cut = apptest::ReadBytes(path);
    cut.resize(cut.size() / 2);
    const std::string damaged = scratch.path + "cut.trd";
    apptest::WriteBytes(damaged, cut);
    windowUI.files = {damaged};
    AnswerNextBox(QMessageBox::Ok);
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(boxTexts[0].rfind("World file " + damaged + ": ", 0), 0u) << boxTexts[0];
    EXPECT_NE(boxTexts[0].find(WorldLoadFailure::kDamagedNotOpenedText), std::string::npos) << boxTexts[0];
    EXPECT_EQ(boxTexts[0].find("may be missing"), std::string::npos) << boxTexts[0];
    EXPECT_EQ(doc->DocumentPath(), path);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), devices);
}

} // namespace
} // namespace Tellurix
