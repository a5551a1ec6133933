#pragma once
// The favourites dialog without its window: the available types (a copy of the parts-bar
// entries grouped by category, registration order within one), the listed favourites, and
// the document's favourite tags that ">>" and "<<" edit in place.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/loader/DeviceCatalogue.h"

namespace Tellurix {

constexpr int kFavoritesDialogId = 241;
constexpr int kAvailableListId = 1052;
constexpr int kFavoritesListId = 1081;
constexpr int kAddFavoritesButtonId = 1016;
constexpr int kRemoveFavoritesButtonId = 1017;

class FavoritesEditState {
public:
    struct Item {
        std::string name;
        int image = 0;
    };

    FavoritesEditState(const std::vector<PartsBarEntry>& entries, std::vector<std::string>& tags);

    const std::vector<PartsBarEntry>& Available() const { return available; }
    std::vector<Item> AvailableItems() const;
    std::vector<Item> FavoriteItems() const;
    // The element of the tags list that favourite item i stands for.
    size_t TagIndexOf(size_t item) const { return tagOfItem.at(item); }

    // ">>": the selected available items (indices in any order) in index order.
    void Add(std::vector<size_t> selectedAvailable);
    // "<<": removes the selected favourite items and the tags they stand for; nothing
    // without a selection.
    void Remove(std::vector<size_t> selectedFavorites);

private:
    const PartsBarEntry* EntryForTag(const std::string& tag) const;

    std::vector<PartsBarEntry> available;
    std::vector<std::string>& tags;
    std::vector<size_t> tagOfItem;
};

// The caller's part of the dialog: keeps a copy of the tags, runs `dialog` (true for OK), then
// rebuilds the Favorites tab on OK or puts the copy back on Cancel. Answers the dialog's result.
bool EditPartsBarFavorites(std::vector<std::string>& tags, const std::function<bool()>& dialog,
                           const std::function<void(const std::vector<std::string>&)>& rebuildFavorites);

} // namespace Tellurix
