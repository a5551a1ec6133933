#include "desktop/partsbar/WorkViewClient.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/MainFrame.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "views/gl/ViewGL.h"

namespace Tellurix {

CWorkViewClient::CWorkViewClient(CWorkViewFrame& frame, QWidget* parent) : QWidget(parent) {
    setObjectName("WorkViewClient");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (CanMakeGLContext()) {
        view = new CWorkView(frame.Document(), this);
        box->addWidget(view);
    } else {
        auto* message = new QLabel("The graph editor needs OpenGL 2.1.", this);
        message->setAlignment(Qt::AlignCenter);
        box->addWidget(message);
    }
    // The graph editor's own commands go to its controller.
    auto record = [this](int id) {
        if (seen) seen(id);
        if (view) view->Controller().Execute(id);
    };
    commands.OnRange(kFirstDeviceTypeCommand, kFirstMacroCommand + 249, record);
    commands.On(kCmdLoadMacros, record);
    commands.On(kCmdGroupingTool, record);
    if (view) {
        WorkViewController* editor = &view->Controller();
        auto run = [editor](int id) { editor->Execute(id); };
        auto state = [editor](int id, CommandState& s) { s = editor->MainMenuState(id); };
        for (int id : {180, 173, 205, 206, 202, 203, 207, 32808, 32805, 32799, 57635, 57634, 57637, 831, 193, 32839,
                       1200, 1201, 271})
            commands.On(id, run, (id == 193 || id == 831) ? CommandTable::Update(state) : CommandTable::Update());
        commands.OnRange(34000, 34099, run);
    }
    // The bar's own commands, carried out by the frame.
    CWorkViewFrame* f = &frame;
    commands.OnRange(kCmdPartsByDataType, kCmdPartsByDeviceKind, [this, f](int id) {
        if (seen) seen(id);
        f->SetPartsBarLayout(id == kCmdPartsByDataType ? 0 : 1);
    });
    commands.On(kCmdDefineFavorites, [this, f](int id) {
        if (seen) seen(id);
        f->CustomizeFavorites();
    });
}

void CWorkViewClient::showEvent(QShowEvent* event) {
    // The help text goes to the main frame's hint pane.
    // The view has shown before its client: its default text goes out again through the sink.
    if (auto* main = dynamic_cast<CMainFrame*>(window()); main && view) {
        view->Model().help.SetSink(main->StatusHintSink(view));
        view->Model().help.Show();
        // The device menu's choices take the main frame's route (176, 198 to 200: the document).
        view->Controller().sendCommand = [main](int id) { return main->ExecuteCommand(id); };
    }
    QWidget::showEvent(event);
}

} // namespace Tellurix
