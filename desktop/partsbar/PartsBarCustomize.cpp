/*
 * Lets the user move device types into and out of the favourites and has the Favorites tab rebuilt
 * from the result. The dialog's FavoritesEditState holds the truth: the buttons pass it the
 * selected row numbers, and the right list is then filled afresh from it. RunPartsBarCustomize
 * ties this to the document by handing the tags, a way to run the dialog and the rebuild step to
 * EditPartsBarFavorites.
 */
#include "desktop/partsbar/PartsBarCustomize.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/partsbar/PartsBarArtwork.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "app/partsbar/IconLists.h"
#include "gui/DialogButtons.h"

namespace Tellurix {

namespace {

QListWidget* PartsBarIconList(int id, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString("id%1").arg(id));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kPartIconSize, kPartIconSize));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setGridSize(QSize(96, 64));
    list->setWordWrap(true);
    list->setMinimumSize(260, 300);
    return list;
}

// The row numbers serve as indices into the state's items, so a list must show those items in the
// same order and must not be sorted. The rows come in the order Qt reports them.
std::vector<size_t> SelectedRows(QListWidget* list) {
    std::vector<size_t> rows;
    for (QListWidgetItem* item : list->selectedItems()) rows.push_back(size_t(list->row(item)));
    return rows;
}

} // namespace

// The tags and the image list are taken by reference and have to outlive the dialog. The left list
// is filled once here, as its items do not change while the dialog is open.
PartsBarCustomize::PartsBarCustomize(const std::vector<PartsBarEntry>& entries, std::vector<std::string>& tags,
                                     const IconImageList& images, QWidget* parent)
    : QDialog(parent), state(entries, tags), images(images) {
    setObjectName(QString("id%1").arg(kFavoritesDialogId));
    setWindowTitle("Customize Favorites");
    available = PartsBarIconList(kAvailableListId, this);
    favorites = PartsBarIconList(kFavoritesListId, this);
    auto* add = new QPushButton(">>", this);
    add->setObjectName(QString("id%1").arg(kAddFavoritesButtonId));
    auto* remove = new QPushButton("<<", this);
    remove->setObjectName(QString("id%1").arg(kRemoveFavoritesButtonId));
    connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(available);
    lists->addLayout(middle);
    lists->addWidget(favorites);
    auto* top = new QVBoxLayout(this);
    top->addLayout(lists);
    AddOkCancelButtons(this, top);

    for (const FavoritesEditState::Item& item : state.AvailableItems()) {
        const std::vector<uint8_t>* pixels = images.Icon(item.image);
        // An item without a picture still gets its row, with an empty icon; skipping it would
        // shift the row numbers of those after it.
        available->addItem(new QListWidgetItem(pixels ? QIcon(PixmapOfPixels(*pixels, images.Size())) : QIcon(),
                                               QString::fromStdString(item.name)));
    }
    FillFavorites();
}

void PartsBarCustomize::FillFavorites() {
    favorites->clear();
    for (const FavoritesEditState::Item& item : state.FavoriteItems()) {
        const std::vector<uint8_t>* pixels = images.Icon(item.image);
        favorites->addItem(new QListWidgetItem(pixels ? QIcon(PixmapOfPixels(*pixels, images.Size())) : QIcon(),
                                               QString::fromStdString(item.name)));
    }
}

// The left selection survives, so a second click passes the same rows again. The right list loses
// its selection in the refill.
void PartsBarCustomize::OnAdd() {
    state.Add(SelectedRows(available));
    FillFavorites();
}

void PartsBarCustomize::OnRemove() {
    const std::vector<size_t> rows = SelectedRows(favorites);
    if (rows.empty()) return;
    state.Remove(rows);
    FillFavorites();
}

bool RunPartsBarCustomize(CWorkViewFrame& frame, QWidget* parent, const std::function<int(PartsBarCustomize&)>& run) {
    CTellurixDoc& doc = frame.Document();
    std::vector<std::string>& tags = doc.prefs.partbarFavorites;
    return EditPartsBarFavorites(
        tags,
        [&] {
            // Registration order, so that the dialog groups each category in that order.
            PartsBarCustomize dialog(doc.catalogue.PartsBar(), tags, frame.Parts().parts.normal, parent);
            // A given run takes the place of the modal loop, and its answer is read the same way
            // as that of exec.
            return (run ? run(dialog) : dialog.exec()) == QDialog::Accepted;
        },
        [&](const std::vector<std::string>& t) { frame.BuildFavoritesTab(t); });
}

} // namespace Tellurix
