#pragma once
// Dialog 241: the device types of the parts bar on the left (list 1052), the favourites on
// the right (list 1081), ">>" (1016) and "<<" (1017) between them. It edits the document's
// favourite tags in place through FavoritesEditState.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "app/partsbar/FavoritesEditState.h"

class QListWidget;

namespace Tellurix {

class CWorkViewFrame;
class IconImageList;

class PartsBarCustomize : public QDialog {
public:
    PartsBarCustomize(const std::vector<PartsBarEntry>& entries, std::vector<std::string>& tags,
                      const IconImageList& images, QWidget* parent = nullptr);

    QListWidget* Available() const { return available; }
    QListWidget* Favorites() const { return favorites; }
    const FavoritesEditState& State() const { return state; }

    void OnAdd();
    void OnRemove();

private:
    void FillFavorites();
    QListWidget* available = nullptr;
    QListWidget* favorites = nullptr;
    FavoritesEditState state;
    const IconImageList& images;
};

// The caller's part for command 32829: the dialog over the document's favourites (modal,
// or through `run` when given, for tests), then OK rebuilds the Favorites tab and Cancel
// puts the favourites back. Answers whether OK was chosen.
bool RunPartsBarCustomize(CWorkViewFrame& frame, QWidget* parent,
                          const std::function<int(PartsBarCustomize&)>& run = {});

} // namespace Tellurix
