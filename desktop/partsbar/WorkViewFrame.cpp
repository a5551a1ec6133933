/*
 * Puts a tabbed parts bar above the client window and fills it from the document. Construction
 * only ties the parts model to the bar's own tab model; the widgets, icons and first load follow
 * in a second step that can fail. Start-up hints and layout commands later rebuild the tabs
 * through the same path, with the layout kept in the document's preferences.
 */
#include "desktop/partsbar/WorkViewFrame.h"

#include <QLayout>

#include "desktop/MainFrame.h"
#include "desktop/partsbar/PartsBarArtwork.h"
#include "desktop/partsbar/PartsBarCustomize.h"
#include "desktop/partsbar/TabToolBar.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "editor/gui/WorkView.h"

namespace Tellurix {

// The parts model is built from the bar's model, so bar must stay declared before parts in the
// class.
CWorkViewFrame::CWorkViewFrame(CTellurixDoc& d, QWidget* parent)
    : CClientFrame(nullptr, parent), doc(d), bar(new CTabToolBar(this)), parts(bar->Model()) {}

CWorkViewFrame* CWorkViewFrame::Create(CTellurixDoc& doc, QWidget* parent) {
    auto* frame = new CWorkViewFrame(doc, parent);
    if (!frame->OnCreate()) {
        delete frame;
        return nullptr;
    }
    return frame;
}

bool CWorkViewFrame::OnCreate() {
    setObjectName("WorkViewFrame");
    setFrameStyle(QFrame::NoFrame);
    layout()->setSpacing(0);
    CreateClientView([this](QWidget* parent) { return new CWorkViewClient(*this, parent); });
    if (!bar->Create(this)) return false;
    bar->setFixedHeight(kPartsBarHeight);
    // The client view is already in the layout, so index 0 puts the bar above it. The cast needs
    // the base frame's layout to be a QBoxLayout.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, bar);
    bar->LoadTabIcons();
    bar->SetToolTipSource([this](int command) { return OnToolTipText(command); });
    for (int i = 0; i < kMacroTabIconCount; ++i) parts.macros.Add(MacroTabIcon(i));
    for (int i = 0; i < kToolIconCount; ++i) parts.tools.Add(ToolsTabIcon(i));
    LoadFromDocument();
    doc.AddObserver(this);
    return true;
}

CWorkViewFrame::~CWorkViewFrame() { doc.RemoveObserver(this); }

CWorkViewClient* CWorkViewFrame::Client() const { return dynamic_cast<CWorkViewClient*>(ClientView()); }

void CWorkViewFrame::ShowStatusHints() {
    CWorkViewClient* client = Client();
    // The view is null without OpenGL, and then no hint is shown.
    if (CWorkView* view = client ? client->View() : nullptr) view->Model().help.Show();
}

std::optional<std::string> CWorkViewFrame::OnToolTipText(int command) const {
    return parts.ToolTipText(command, [this](int id) -> std::optional<std::string> {
        const MacroLibraryEntry* e = doc.macroLibrary.FindCommand(id);
        // A command with no macro entry, or an entry without a device, yields no name here.
        if (!e || !e->device) return std::nullopt;
        return std::string(e->device->GetName());
    });
}

void CWorkViewFrame::LoadFromDocument() {
    parts.LoadCatalogueImages(doc.catalogue.Images(), &PartsBarCatalogueArtwork);
    parts.entries = doc.catalogue.PartsBar();
    SetPartsBarLayout(doc.prefs.partbarFilter);
}

void CWorkViewFrame::SetPartsBarLayout(int layout) {
    // Stored first, so a later LoadFromDocument restores the choice: layout 1 is written here and
    // read back as 1.
    doc.prefs.partbarFilter = layout;
    parts.BuildPartsBar(layout);
    parts.BuildFavoritesTab(doc.prefs.partbarFavorites);
    BuildMacrosTab();
}

bool CWorkViewFrame::CustomizeFavorites() { return RunPartsBarCustomize(*this, this); }

void CWorkViewFrame::OnUpdate(DocumentObserver*, ViewHint hint, const HintObject*) {
    // The plug-ins and the macro library have loaded by the start-up hint.
    if (hint == ViewHint::StartUp) LoadFromDocument();
}

void RegisterWorkViewFrame() {
    RegisterMainFrameView(1, [](CTellurixDoc& doc, QWidget* parent) -> QWidget* {
        // A null from Create is passed on to the caller.
        return CWorkViewFrame::Create(doc, parent);
    });
}

} // namespace Tellurix
