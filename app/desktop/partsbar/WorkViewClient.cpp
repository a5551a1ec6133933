/*
 * Builds the content of the work view bar: the graph view where an OpenGL context can be created,
 * otherwise a message. It also fills the command table, whose handlers note each id in received;
 * the layout and favourites commands are then passed on to the frame. Those handlers keep a
 * pointer to the frame, so it must outlive any command sent here.
 */
#include "app/desktop/partsbar/WorkViewClient.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QVBoxLayout>

#include "app/desktop/MainFrame.h"
#include "app/desktop/partsbar/WorkViewFrame.h"

namespace Tellurix {

namespace {

bool WorkViewClientHasGL() {
    // The probe runs once per process, on the first call, and its answer is reused by later
    // clients.
    static const bool available = [] {
        QOpenGLContext probe;
        return probe.create();
    }();
    return available;
}

} // namespace

CWorkViewClient::CWorkViewClient(CWorkViewFrame& frame, QWidget* parent) : QWidget(parent) {
    setObjectName("WorkViewClient");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (WorkViewClientHasGL()) {
        view = new CWorkView(frame.Document(), this);
        box->addWidget(view);
    } else {
        auto* message = new QLabel("The graph editor needs OpenGL 2.1.", this);
        message->setAlignment(Qt::AlignCenter);
        box->addWidget(message);
    }
    auto record = [this](int id) { received.push_back(id); };
    commands.OnRange(kFirstDeviceTypeCommand, kFirstMacroCommand + 249, record);
    commands.On(kCmdLoadMacros, record);
    commands.On(kCmdGroupingTool, record);
    // The bar's own commands, carried out by the frame.
    CWorkViewFrame* f = &frame;
    commands.OnRange(kCmdPartsByDataType, kCmdPartsByDeviceKind, [this, f](int id) {
        received.push_back(id);
        f->SetPartsBarLayout(id == kCmdPartsByDataType ? 0 : 1);
    });
    commands.On(kCmdDefineFavorites, [this, f](int id) {
        received.push_back(id);
        f->CustomizeFavorites();
    });
}

void CWorkViewClient::showEvent(QShowEvent* event) {
    // The help text goes to the main frame's hint pane.
    if (auto* main = dynamic_cast<CMainFrame*>(window()); main && view) view->Model().help.SetSink(main->StatusHintSink());
    QWidget::showEvent(event);
}

} // namespace Tellurix
