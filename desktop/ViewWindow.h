#pragma once
// A floating window, meant for a second screen, that borrows one of the main frame's five
// views and shows it; its toolbar picks the kind. The borrowing steps are SecondaryViewSlot's.
#include <QMainWindow>

#include "app/frame/CommandRouter.h"
#include "app/frame/SecondaryWindows.h"

class QToolBar;

namespace Tellurix {

class CMainFrame;

class CViewWindow : public QMainWindow, private SecondaryViewWindow {
public:
    static constexpr int kToolbarResource = 315;

    // Owned by the main frame; `number` counts from 0 for the title.
    CViewWindow(CMainFrame& frame, int number);
    ~CViewWindow() override;

    int HostedKind() const { return slot.HostedKind(); }
    bool ShowKind(int kind) { return slot.ShowKind(kind); }
    // The window's own commands first, then the main frame's.
    bool ExecuteCommand(int id);
    void UpdateCommandStates();
    QToolBar* Toolbar() const { return toolbar; }
    // The hosted view returns to the main frame; the window stays until closed.
    void ReturnView() { slot.Close(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void AdoptView(int kind) override;
    void ViewGone() override;
    void MarkAsGroupWindow();

    CMainFrame& frame;
    SecondaryViewSlot slot;
    CommandTable commands;
    QToolBar* toolbar = nullptr;
    QWidget* client = nullptr;
};

} // namespace Tellurix
