#pragma once
// The window steps of start-up on the desktop: the main window (an empty QMainWindow until
// the main frame exists) as the document's frame, message-box ownership, the profile, file
// drops, the run-function timer and the idle pass.
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/desktop/AppCursors.h"
#include "app/doc/TellurixDoc.h"
#include "app/startup/TellurixApp.h"

namespace Tellurix {

class QtUIServices;

// The main window until the main frame replaces it: the document's frame, taking dropped files.
class TellurixMainWindow : public QMainWindow, public DocumentFrame {
public:
    // `opened` is told each world that a drop opened.
    TellurixMainWindow(CTellurixDoc& doc, std::function<void(const std::string&)> opened);

    void ShowView(int) override {}
    void NoteRecentDevice(const char*) override {}
    void ShowDeviceInLayout(Device*) override {}
    void SetTitle(const std::string& title) override;
    bool ChooseOpenFile(const char* defaultExtension, const char* fileName, const char* filter,
                        std::string& chosen) override;
    GraphEditorView* GetGraphEditor() override { return nullptr; }

    // The local files of a drop, in order; the first that opens as a world is opened.
    bool OpenDroppedFiles(const std::vector<std::string>& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CTellurixDoc& doc;
    std::function<void(const std::string&)> opened;
};

class QtAppWindow : public AppWindow {
public:
    // Message boxes go through `ui` (when given), owned by the main window once it exists.
    QtAppWindow(MainThreadHooks& hooks, QtUIServices* ui = nullptr);
    ~QtAppWindow() override;

    bool CreateMainFrame(CTellurixDoc& doc) override;
    void DestroyMainFrame() override;
    std::unique_ptr<Profile> OpenProfile(const std::string& userFolder) override;
    void StartSplash() override {}
    void EndSplash() override {}
    void HideMainWindow() override;
    void ShowMainWindowMaximized() override;
    void StartRunFunctionTimer(MainThreadHooks& hooks) override;
    void StopRunFunctionTimer() override;
    UserFolder::FirstRunWizard* GetFirstRunWizard() override { return nullptr; }
    bool HasDisplay() const override { return true; }

    TellurixMainWindow* MainWindow() const { return mainWindow.data(); }
    const AppCursors& Cursors() const { return cursors; }
    bool TimerActive() const { return timer && timer->isActive(); }

private:
    MainThreadHooks& hooks;
    QtUIServices* ui;
    AppCursors cursors;
    CTellurixDoc* doc = nullptr;
    QPointer<TellurixMainWindow> mainWindow;
    Profile* profile = nullptr;   // owned by the application object
    std::unique_ptr<QTimer> timer;
    QMetaObject::Connection idleConnection;
};

} // namespace Tellurix
