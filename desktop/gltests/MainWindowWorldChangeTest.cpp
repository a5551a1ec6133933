// Replacing the world in the main window as the program builds it, over "Perlin Hills": a new
// project after edits, opens that fail (the world, its title and its undo history stay), the
// file menu's recent sessions and the script command. The program's own message boxes and
// dialogs run, each with its own event loop, and are answered once they are up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "desktop/QtUIServices.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "app/frame/CommandIds.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/BuildResultSet.h"
#include "editor/gui/WorkView.h"
#include "views/view3d/OpenGLView.h"

namespace Tellurix {
namespace {

namespace fs = std::filesystem;

// The program's message boxes, each answered by a click once it is up (its event loop runs
// meanwhile and paints what is due): a queued answer, else No where the box has it, else its
// default. File dialogs answer from a queue (empty: Cancel).
class ModalBoxUI : public QtUIServices {
public:
    int ShowMessageBox(const char* text, const char* title, unsigned flags) override {
        texts.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
        const MessageBoxLayout layout = MessageBoxLayoutFor(flags);
        int answer = DefaultMessageBoxAnswer(flags);
        for (const MessageBoxLayout::Button& b : layout.buttons)
            if (b.answer == TX_IDNO) answer = TX_IDNO;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (const MessageBoxLayout::Button& b : layout.buttons)
                if (b.answer == answer && box->button(b.button)) {
                    poll.stop();
                    box->button(b.button)->click();
                }
        });
        poll.start();
        return QtUIServices::ShowMessageBox(text, title, flags);
    }
    bool ChooseOpenFile(const char*, const char*, const char*, bool, std::string& chosen) override {
        if (files.empty()) return false;
        chosen = files.front();
        files.pop_front();
        return true;
    }
    std::deque<int> answers;
    std::deque<std::string> files;
    std::vector<std::string> texts;   // "title|text" of every box
};

// Runs `handle` on each modal dialog that comes up while the object lives, until it answers
// true for one.
class ModalDriver {
public:
    explicit ModalDriver(std::function<bool(QDialog*)> handle) : handle(std::move(handle)) {
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && this->handle(dialog)) poll.stop();
        });
        poll.start();
    }
private:
    std::function<bool(QDialog*)> handle;
    QTimer poll;
};

class MainWindowWorldChangeTest : public HillsMainWindowTest {
protected:
    void SetUp() override {
        HillsMainWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        boxes.SetOwner(main);
        SetUIServices(&boxes);
    }
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QApplication::setActiveWindow(to->window());
        to->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return to->hasFocus(); }, 2000));
        QTest::keyClick(to, key, mods);
    }
    QMenu* FileMenu() { return main->menuBar()->actions().first()->menu(); }
    // The File menu's item by its text without the '&' and the key text.
    QAction* FileItem(const QString& text) {
        for (QAction* a : FileMenu()->actions())
            if (a->text().remove('&').section('\t', 0, 0) == text) return a;
        return nullptr;
    }
    // A menu item chosen with the mouse in the shown menu.
    void Choose(QMenu* menu, QAction* item) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    }
    void ChooseFileItem(const QString& text) {
        QAction* item = FileItem(text);
        ASSERT_TRUE(item) << text.toStdString();
        FileMenu()->popup(main->mapToGlobal(QPoint(10, 10)));
        Choose(FileMenu(), item);
    }
    void Drop(const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        const QPoint at = main->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main, &drop);
    }

    ModalBoxUI boxes;
};

} // namespace

TEST_F(MainWindowWorldChangeTest, NewProjectAfterSelectAllDisableAndSaveGivesTheNewProject) {
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(8, view->Model().tabHeight + 8));
    Key(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(view->Model().selection.size(), doc->WorldForTest().Devices().size());
    Key(view, Qt::Key_D);
    Key(view, Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(doc->IsModified());
    QTest::qWait(100);

    ChooseFileItem("New Project");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->Title() == "New Project"; }, 5000)) << doc->Title();
    EXPECT_TRUE(main->windowTitle().startsWith("New Project")) << main->windowTitle().toStdString();
    // The editor holds nothing of the world before and draws the new one.
    EXPECT_TRUE(view->Model().selection.empty() ||
                (view->Model().selection.size() == 1 && view->Model().selection[0] == doc->GetSelectedDevice()));
    view->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->PaintedArea() == QSize(view->width(), view->height()); }, 2000));
}

// Every view told of a replaced world finds the document's selection in the world it now has,
// the layout view's panels among them, whether the world came from New Project or a file.
TEST_F(MainWindowWorldChangeTest, AReplacedWorldLeavesNoSelectionOfTheOldOneWhileTheViewsAreTold) {
    struct Watch : DocumentObserver {
        CTellurixDoc* doc = nullptr;
        int told = 0, stale = 0;
        void OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) override {
            if (hint != ViewHint::WorldLoaded) return;
            ++told;
            const Device* d = doc->GetSelectedDevice();
            const auto& all = doc->WorldForTest().Devices();
            if (d && std::find(all.begin(), all.end(), d) == all.end()) ++stale;
        }
    } watch;
    watch.doc = doc;
    doc->AddObserver(&watch);
    const std::string other = scratch.path + "dropped.trd";
    for (const char* how : {"New Project", "Open"}) {
        SCOPED_TRACE(how);
        Device* one = nullptr;
        for (Device* d : doc->WorldForTest().Devices())
            if (!d->IsPermanent()) one = d;
        ASSERT_TRUE(one);
        view->Model().SelectOnly(one);
        ASSERT_EQ(doc->GetSelectedDevice(), one);
        Key(main, Qt::Key_F6);
        QTest::qWait(300);
        Key(main, Qt::Key_F5);
        watch.told = 0;
        if (std::string(how) == "Open") Drop(other);
        else ChooseFileItem("New Project");
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.told > 0; }, 5000));
        QTest::qWait(200);
        EXPECT_EQ(watch.stale, 0);
        if (std::string(how) == "New Project") {
            // The next round's device: the example again.
            Drop(other);
            ASSERT_TRUE(QTest::qWaitFor([&] { return doc->WorldForTest().Devices().size() > 2; }, 5000));
        }
    }
    doc->RemoveObserver(&watch);
}

// A world opened in place of another shows the graph editor and makes the hidden OpenGL views
// anew, so that what their contexts held of the old world goes; the graph editor stays. Each
// view made anew draws the new world once it is shown.
TEST_F(MainWindowWorldChangeTest, AReplacedWorldRemakesTheHiddenOpenGLViewsAndTheyDrawTheNewOne) {
    const auto holdsContext = [&](int kind) {
        QWidget* v = main->GetViewWindow(kind);
        for (QOpenGLWidget* gl : v ? v->findChildren<QOpenGLWidget*>() : QList<QOpenGLWidget*>())
            if (gl->isValid()) return true;
        return false;
    };
    const auto show = [&](Qt::Key key, int kind) {
        Key(main, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->CurrentViewKind() == kind && holdsContext(kind); }, 5000))
            << "kind " << kind << " shown " << main->CurrentViewKind();
        QTest::qWait(300);
    };
    show(Qt::Key_F8, 2);
    // The 3D view turned by a drag: the user's camera, which the view made anew keeps.
    QWidget* scene = main->GetViewWindow(2)->findChild<OpenGLView*>();
    ASSERT_TRUE(scene);
    const float heading = static_cast<OpenGLView*>(scene)->model.camera.heading;
    const QPoint c = scene->rect().center();
    QTest::mousePress(scene, Qt::LeftButton, Qt::NoModifier, c);
    for (int i = 1; i <= 8; ++i) {
        QMouseEvent move(QEvent::MouseMove, c + QPoint(15 * i, 0), scene->mapToGlobal(c + QPoint(15 * i, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(scene, &move);
        QTest::qWait(20);
    }
    QTest::mouseRelease(scene, Qt::LeftButton, Qt::NoModifier, c + QPoint(120, 0));
    const View3DCamera turned = static_cast<OpenGLView*>(scene)->model.camera;
    ASSERT_NE(turned.heading, heading);
    for (auto [key, kind] : {std::pair{Qt::Key_F6, 4}, {Qt::Key_F7, 5}}) show(key, kind);
    std::map<int, QWidget*> before;
    for (int kind = 1; kind <= 5; ++kind) before[kind] = main->GetViewWindow(kind);

    const std::vector<Device*> old(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end());
    Drop(scratch.path + "dropped.trd");
    const auto replaced = [&] {
        return !std::ranges::equal(doc->WorldForTest().Devices(), old) && main->GetViewWindow(2) != before[2];
    };
    ASSERT_TRUE(QTest::qWaitFor(replaced, 5000));
    QTest::qWait(300);
    EXPECT_EQ(main->CurrentViewKind(), 1);
    EXPECT_EQ(main->GetViewWindow(1), before[1]);
    for (int kind : {2, 4, 5}) {
        EXPECT_NE(main->GetViewWindow(kind), before[kind]) << "kind " << kind;
        EXPECT_FALSE(holdsContext(kind)) << "kind " << kind;
    }

    auto* gl = main->GetViewWindow(2)->findChild<OpenGLView*>();
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->model.camera.heading, turned.heading);
    EXPECT_EQ(gl->model.camera.pitch, turned.pitch);

    // The new 3D view draws the selected terrain.
    Device* terrain = nullptr;
    for (Device* d : doc->WorldForTest().Devices())
        if (!d->IsPermanent() && d->OutputCount() > 0 && d->InputCount() == 0) terrain = d;
    ASSERT_TRUE(terrain);
    view->Model().SelectOnly(terrain);
    show(Qt::Key_F8, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl->CurrentMesh() != 0 && !gl->Busy(); }, 10000));
    QTest::qWait(200);
    const QImage drawn = gl->grabFramebuffer();
    const QRgb sky = drawn.pixel(2, 2);
    int terrainPixels = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) terrainPixels += drawn.pixel(x, y) != sky;
    EXPECT_GT(terrainPixels, drawn.width() * drawn.height() / 16);
    // The layout view and the explorer made anew take a context of their own again.
    show(Qt::Key_F6, 4);
    show(Qt::Key_F7, 5);
}

TEST_F(MainWindowWorldChangeTest, AFailedOpenKeepsTheWorldItsTitleAndItsUndoHistory) {
    // An edit first: the world is modified and has an undo step.
    Device* filter = nullptr;
    for (Device* d : doc->WorldForTest().Devices())
        if (!d->IsPermanent() && d->InputCount() > 0 && d->OutputCount() > 0) filter = d;
    ASSERT_TRUE(filter);
    view->Model().SelectOnly(filter);
    Key(view, Qt::Key_D);
    ASSERT_FALSE(filter->IsEnabled());
    ASSERT_TRUE(doc->IsModified());

    const std::string svg = scratch.path + "drawing.svg";
    std::ofstream(svg) << "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
                          "height=\"10\"><rect width=\"5\" height=\"5\"/></svg>\n";
    const std::string cut = scratch.path + "cut.trd";
    std::vector<char> world = apptest::ReadBytes(apptest::BinFolder() + "Examples/Perlin Hills.trd");
    world.resize(world.size() / 2);   // ends inside a device record
    apptest::WriteBytes(cut, world);

    const std::vector<Device*> devices(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end());
    const std::string title = doc->Title(), path = doc->DocumentPath();
    const QString windowTitle = main->windowTitle();
    const size_t undoItems = doc->UndoStepCount();
    const int32_t undoPosition = doc->UndoPosition();
    struct Case {
        std::string file, says;
        bool drop;
    };
    const std::vector<Case> cases = {
        {svg, "is not a Tellurix world file", false},
        {svg, "is not a Tellurix world file", true},
        {cut, "World file " + cut + ": ", false},
        {cut, "World file " + cut + ": ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.drop ? " dropped" : " opened"));
        boxes.texts.clear();
        boxes.answers = {TX_IDOK};
        if (c.drop) {
            Drop(c.file);
        } else {
            boxes.files = {c.file};
            ChooseFileItem("Open...");
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.empty(); }, 5000)) << "no box";
        QTest::qWait(100);
        // The refusal alone: a world that is not going to be replaced is not asked about.
        ASSERT_EQ(boxes.texts.size(), 1u) << boxes.texts.front();
        const std::string& box = boxes.texts.back();
        EXPECT_NE(box.find(c.file), std::string::npos) << box;
        EXPECT_NE(box.find(c.says), std::string::npos) << box;
        EXPECT_EQ(box.find("SPRWorld"), std::string::npos) << box;
        if (c.file == svg) {
            EXPECT_EQ(box.find("plugin"), std::string::npos) << box;
        }
        EXPECT_TRUE(std::ranges::equal(doc->WorldForTest().Devices(), devices));
        EXPECT_EQ(doc->Title(), title);
        EXPECT_EQ(doc->DocumentPath(), path);
        EXPECT_EQ(main->windowTitle(), windowTitle);
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(doc->UndoStepCount(), undoItems);
        EXPECT_EQ(doc->UndoPosition(), undoPosition);
    }
    // The edit before is still the one Ctrl+Z undoes.
    main->OnFrameworkIdle();
    Key(view, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(doc->WorldForTest().Devices().empty());
    for (Device* d : doc->WorldForTest().Devices()) EXPECT_TRUE(d->IsEnabled()) << d->GetName();
}

TEST_F(MainWindowWorldChangeTest, FileRecentSessionsReopensASavedSession) {
    // The submenu is there after start-up has rebuilt the menu bar.
    QMenu* sessions = nullptr;
    for (QAction* a : FileMenu()->actions())
        if (a->menu() && a->text().remove('&') == "Recent Sessions") sessions = a->menu();
    ASSERT_TRUE(sessions);

    const std::string world = doc->DocumentPath();
    Device* first = doc->WorldForTest().Devices().front();
    doc->WorldForTest().GetResultSet(0)->doGetDevice(first).SetState(RESULT_BUILT);
    ASSERT_TRUE(doc->RecentSessions().SaveSession(world, nullptr));
    ChooseFileItem("New Project");
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->Title() == "New Project"; }, 5000));

    // The session dialog loads it and is closed with OK.
    bool loaded = false;
    ModalDriver driver([&](QDialog* dialog) {
        auto* ok = dialog->findChild<QPushButton*>("id1");
        if (!ok || !ok->isEnabled()) return false;
        loaded = true;
        ok->click();
        return true;
    });
    FileMenu()->popup(main->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileMenu()->isVisible(); }, 2000));
    FileMenu()->setActiveAction(sessions->menuAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessions->isVisible(); }, 2000));
    ASSERT_EQ(sessions->actions().size(), 1);
    EXPECT_TRUE(sessions->actions()[0]->text().endsWith("/hills.trd")) << sessions->actions()[0]->text().toStdString();
    Choose(sessions, sessions->actions()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(doc->DocumentPath(), world);
    EXPECT_EQ(doc->Title(), "hills.trd");
}

TEST_F(MainWindowWorldChangeTest, RunScriptKeepsTheWorldUntilTheScriptRunsAndShowsTheWorldItLeft) {
    const std::string script = scratch.path + "load.trs";
    std::ofstream(script) << "<automation version=\"TXP2\"><load file=\"dropped.trd\"/></automation>\n";
    const std::vector<Device*> devices(doc->WorldForTest().Devices().begin(), doc->WorldForTest().Devices().end());
    const std::string title = doc->Title();

    // Closed without running: the world stays as it was.
    bool closed = false;
    {
        ModalDriver driver([&](QDialog* dialog) {
            if (dialog->objectName() != "id182") return false;
            closed = std::ranges::equal(doc->WorldForTest().Devices(), devices);
            dialog->findChild<QPushButton*>("id1")->click();
            return true;
        });
        boxes.files = {script};
        ChooseFileItem("Run Script...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed && !QApplication::activeModalWidget(); }, 5000));
    }
    EXPECT_TRUE(std::ranges::equal(doc->WorldForTest().Devices(), devices));
    EXPECT_EQ(doc->Title(), title);

    // Run: the world the script loaded is shown when the dialog closes.
    bool ran = false, pressed = false;
    {
        ModalDriver driver([&](QDialog* dialog) {
            if (dialog->objectName() != "id182") return false;
            auto* run = dialog->findChild<QPushButton*>("id1016");
            auto* close = dialog->findChild<QPushButton*>("id1");
            if (!pressed && run->isEnabled()) {
                EXPECT_TRUE(std::ranges::equal(doc->WorldForTest().Devices(), devices));   // until Run is pressed
                pressed = true;
                run->click();
                return false;
            }
            if (!close->isEnabled()) return false;
            ran = true;
            close->click();
            return true;
        });
        boxes.files = {script};
        ChooseFileItem("Run Script...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran && !QApplication::activeModalWidget(); }, 30000));
    }
    EXPECT_EQ(doc->WorldForTest().DeviceCount(), int(devices.size()));
    EXPECT_EQ(view->Model().ActiveWorld(), &doc->WorldForTest());
    EXPECT_EQ(doc->Title(), "New Project");
    view->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->PaintedArea() == QSize(view->width(), view->height()); }, 2000));
}

} // namespace Tellurix
