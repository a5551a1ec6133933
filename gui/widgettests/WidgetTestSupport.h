#pragma once
// What the widget test programs share: their one application object, the screenshot saver and
// a recording opener.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/ExternalOpener.h"

namespace Tellurix::widgettest {

// The one application object of a widget test program, made on first use and left to the end
// of the process.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "tx_widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The folder of the test screenshots (made if missing), ending with '/'.
inline std::string ShotFolder() {
    const std::string folder = TX_BIN_DIR "/../tests/screenshots/";
    std::filesystem::create_directories(folder);
    return folder;
}

// Grabs `widget` into the PNG `name` in the screenshot folder.
inline void SaveShot(QWidget* widget, const std::string& name) {
    EXPECT_TRUE(widget->grab().save(QString::fromStdString(ShotFolder() + name), "PNG")) << name;
}

// Runs `drive` on the modal dialog once it shows (set up before the call that runs one).
inline void DriveModalDialog(std::function<void(QDialog*)> drive) {
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        drive(dialog);
    });
}

// Polls every 10 ms (for at most 5 s) until `find` answers a widget, then runs `drive` on it
// once: for windows that open inside another's event loop (a dialog after a popup menu).
inline void DriveWhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> drive) {
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, find, drive] {
        QWidget* w = find();
        if (!w && ++*tries < 500) return;
        poll->stop();
        poll->deleteLater();
        if (w) drive(w);
    });
    poll->start(10);
}

// Once the popup menu shows: `look` sees it, then its entry with command id `id` is chosen
// (the menu is closed when it has none).
inline void ChoosePopupEntry(int id, std::function<void(QMenu*)> look = {}) {
    DriveWhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                   [id, look](QWidget* w) {
                       auto* menu = static_cast<QMenu*>(w);
                       if (look) look(menu);
                       QAction* entry = menu->findChild<QAction*>(QStringLiteral("id%1").arg(id));
                       if (!entry) {
                           menu->close();
                           return;
                       }
                       menu->setActiveAction(entry);
                       QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                       QApplication::sendEvent(menu, &enter);
                   });
}

// Once a modal dialog of type D shows (polled: it may open after a menu), `drive` runs on it;
// a dialog still open afterwards is rejected, so the caller's loop always ends.
template <class D>
void DriveModalWhenShown(std::function<void(D*)> drive) {
    DriveWhenShown([] { return dynamic_cast<D*>(QApplication::activeModalWidget()); },
                   [drive](QWidget* w) {
                       auto* dialog = static_cast<D*>(w);
                       drive(dialog);
                       if (dialog->isVisible()) dialog->reject();
                   });
}

// A dialog's control by its id (object name "id<id>").
template <class W>
W* DialogControl(QWidget* dialog, int id) {
    W* w = dialog->findChild<W*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Types `text` over an edit box's text as a user does, then leaves the box.
inline void TypeInto(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    else QTest::keyClicks(edit, text);
    emit edit->editingFinished();
}

// TypeInto for a text the box may refuse: answers the message box a refusal shows with OK and
// returns its text (empty when no box came).
inline std::string TypeIntoAnswering(QLineEdit* edit, const QString& text) {
    std::string told;
    QTimer::singleShot(0, [&told] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        }
    });
    TypeInto(edit, text);
    QApplication::processEvents();
    return told;
}

// A value box the user cannot type into, and that looks it: the window's colour as its base,
// the arrow as its mouse cursor, and keys typed into it change nothing.
inline void ExpectReadOnlyLook(QLineEdit* box) {
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly()) << box->objectName().toStdString();
    EXPECT_EQ(box->palette().color(QPalette::Base), box->palette().color(QPalette::Window))
        << box->objectName().toStdString();
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor) << box->objectName().toStdString();
    const QString before = box->text();
    box->setFocus();
    for (Qt::Key key : {Qt::Key_End, Qt::Key_7, Qt::Key_Backspace, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_7 ? QStringLiteral("7") : QString());
        QApplication::sendEvent(box, &press);
    }
    EXPECT_EQ(box->text(), before) << box->objectName().toStdString();
}

// An opener that records the local paths it is given and opens nothing; web addresses fail.
class RecordingOpener : public ExternalOpener {
public:
    bool OpenLocal(const std::string& path) override {
        opened.push_back(path);
        return handles;
    }
    bool OpenWeb(const std::string&) override { return false; }
    std::vector<std::string> opened;
    bool handles = true;   // false: a desktop with no handler for local files
};

} // namespace Tellurix::widgettest
