#pragma once
// The client of the device work view frame: the graph editor's window, which takes the
// parts-bar commands (device and macro buttons, macro loading, the grouping tool) and hands
// the bar's layout and favourites commands back to the frame. Where the platform has no
// OpenGL (the offscreen tests) a message stands in for the window.
#include <QWidget>

#include <functional>

#include "app/frame/CommandRouter.h"
#include "editor/gui/WorkView.h"

namespace Tellurix {

class CWorkViewFrame;

class CWorkViewClient : public QWidget, public CommandReceiver {
public:
    CWorkViewClient(CWorkViewFrame& frame, QWidget* parent);
    // Null without OpenGL.
    CWorkView* View() const { return view; }
    const CommandTable* Commands() const override { return &commands; }
    // Told each parts-bar command received, in order (tests watch the wiring through it).
    void SetCommandObserver(std::function<void(int)> observer) { seen = std::move(observer); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CommandTable commands;
    std::function<void(int)> seen;
    CWorkView* view = nullptr;
};

} // namespace Tellurix
