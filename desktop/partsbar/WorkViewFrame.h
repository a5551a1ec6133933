#pragma once
// The frame of the device work view (view kind 1): the parts bar across the top, 64 pixels
// high, over the graph editor's window.

#include <string>
#include <vector>

#include "desktop/ClientFrame.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/StatusHintStack.h"
#include "app/partsbar/PartsBarModel.h"

namespace Tellurix {

class CTabToolBar;
class CWorkViewClient;

class CWorkViewFrame : public CClientFrame, public DocumentObserver, public StatusHintOwner {
public:
    // Null when the parts bar cannot be made.
    static CWorkViewFrame* Create(CTellurixDoc& doc, QWidget* parent);
    ~CWorkViewFrame() override;

    int AddPartIcon(const std::vector<uint8_t>& bgra) { return parts.AddPartIcon(bgra); }
    void BuildPartsBar(int layout) { parts.BuildPartsBar(layout); }
    void BuildFavoritesTab(const std::vector<std::string>& tags) { parts.BuildFavoritesTab(tags); }
    void BuildMacrosTab() { parts.BuildMacrosTab(MacroButtonSources(doc.macroLibrary)); }
    void NoteRecentDevice(const std::string& tag) { parts.NoteRecentDevice(tag); }
    void RebuildRecentButtons() { parts.RebuildRecentButtons(); }
    std::optional<std::string> OnToolTipText(int command) const;

    // The catalogue's images, entries, the preference's layout, the favourites and the macros.
    void LoadFromDocument();
    // Commands 32827 and 32828: the preference takes the layout, then every tab is rebuilt.
    void SetPartsBarLayout(int layout);
    // Command 32829: the favourites dialog; OK rebuilds the Favorites tab, Cancel changes nothing.
    bool CustomizeFavorites();

    CTabToolBar* PartsBar() const { return bar; }
    PartsBarModel& Parts() { return parts; }
    CWorkViewClient* Client() const;
    CTellurixDoc& Document() const { return doc; }

    // ---- DocumentObserver ----
    void OnUpdate(DocumentObserver* sender, ViewHint hint, const HintObject* object) override;
    // ---- StatusHintOwner: the graph editor's help ----
    void ShowStatusHints() override;

private:
    CWorkViewFrame(CTellurixDoc& doc, QWidget* parent);
    bool OnCreate();

    CTellurixDoc& doc;
    CTabToolBar* bar = nullptr;
    PartsBarModel parts;
};

// The main frame's view of kind 1 is this frame.
void RegisterWorkViewFrame();

} // namespace Tellurix
