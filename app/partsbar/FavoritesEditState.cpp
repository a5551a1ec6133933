/*
 * Models an edit of the favourite tags with three linked lists: a sorted copy of the entries, the
 * caller's tags, and tagOfItem, which maps each listed favourite to its position in the tags. Add
 * and Remove change the tags and the map together, so both stay in step. EditPartsBarFavorites
 * wraps such an edit and can take it back, since the tags are changed in place before the dialog
 * is confirmed.
 */
#include "app/partsbar/FavoritesEditState.h"

#include <algorithm>

namespace Tellurix {

namespace {

void SortUnique(std::vector<size_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

FavoritesEditState::FavoritesEditState(const std::vector<PartsBarEntry>& entries, std::vector<std::string>& tags)
    : available(entries), tags(tags) {
    std::stable_sort(available.begin(), available.end(),
                     [](const PartsBarEntry& a, const PartsBarEntry& b) { return a.category < b.category; });
    // A tag without a matching entry gets no item but stays in the tags, so item numbers and tag
    // positions can differ.
    for (size_t i = 0; i < tags.size(); ++i)
        if (EntryForTag(tags[i])) tagOfItem.push_back(i);
}

std::vector<FavoritesEditState::Item> FavoritesEditState::AvailableItems() const {
    std::vector<Item> items;
    for (const PartsBarEntry& e : available) items.push_back({e.Name(), e.button.image});
    return items;
}

std::vector<FavoritesEditState::Item> FavoritesEditState::FavoriteItems() const {
    std::vector<Item> items;
    for (size_t index : tagOfItem) {
        const PartsBarEntry* e = EntryForTag(tags[index]);
        items.push_back({e ? e->Name() : std::string(), e ? e->button.image : 0});
    }
    return items;
}

void FavoritesEditState::Add(std::vector<size_t> selected) {
    SortUnique(selected);
    for (size_t i : selected) {
        if (i >= available.size()) continue;
        tags.push_back(available[i].Tag());
        tagOfItem.push_back(tags.size() - 1);
    }
}

// With tags A, X, B, C and no entry for X, tagOfItem is {0, 2, 3}; removing item 1 erases B at
// position 2, and the index for C drops from 3 to 2.
void FavoritesEditState::Remove(std::vector<size_t> selected) {
    SortUnique(selected);
    std::erase_if(selected, [this](size_t i) { return i >= tagOfItem.size(); });
    if (selected.empty()) return;
    std::vector<size_t> gone;
    for (size_t i : selected) gone.push_back(tagOfItem[i]);
    std::sort(gone.begin(), gone.end());
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        tagOfItem.erase(tagOfItem.begin() + static_cast<std::ptrdiff_t>(*it));
    // Erasing from the back keeps the smaller positions valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(*it));
    // The remaining items stand for the same tags, now further up the list.
    for (size_t& index : tagOfItem)
        index -= size_t(std::lower_bound(gone.begin(), gone.end(), index) - gone.begin());
}

const PartsBarEntry* FavoritesEditState::EntryForTag(const std::string& tag) const {
    for (const PartsBarEntry& e : available)
        if (e.Tag() == tag) return &e;
    return nullptr;
}

bool EditPartsBarFavorites(std::vector<std::string>& tags, const std::function<bool()>& dialog,
                           const std::function<void(const std::vector<std::string>&)>& rebuildFavorites) {
    const std::vector<std::string> kept = tags;
    // A missing dialog function counts as Cancel.
    const bool ok = dialog && dialog();
    if (ok) {
        if (rebuildFavorites) rebuildFavorites(tags);
    } else {
        tags = kept;
    }
    return ok;
}

} // namespace Tellurix
