/*
 * Builds the three pages of the project settings sheet from Qt widgets, each laid over a page
 * model that holds the values and the rules. A user's edit goes from a control's signal into the
 * model, and the controls that depend on it are then filled again from the model, so a value the
 * model adjusts shows at once. Pages 1 and 2 share the extent list row, which refills itself and
 * then calls back into its page. Filling must not count as an edit: sliders are blocked while they
 * are set, and the other controls listen to signals that setting them from code does not emit. The
 * constructors run the fill functions last, because those use the control pointers.
 */
#include "desktop/dialogs/ProjectSettingsPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "desktop/dialogs/SetNameDialog.h"
#include "app/doc/ProjectPages.h"
#include "app/doc/TellurixDoc.h"
#include "app/frame/NameDialogState.h"
#include "gui/ControlId.h"
#include "gui/FolderDialog.h"
#include "gui/SliderSteps.h"
#include "gui/tiles/BigTileChooser.h"
#include "gui/tiles/TilePicker.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

// The models keep text as std::string; Qt reads it as UTF-8 here, and toStdString in the handlers
// writes UTF-8 back, so the round trip keeps non-ASCII letters.
QString PagesQ(const std::string& text) { return QString::fromStdString(text); }

// Runs `done` when the widget loses the keyboard focus (a multi-line edit has no signal for it).
class FocusLossFilter : public QObject {
public:
    // The parent owns the filter, so it goes away with the widget it watches and needs no delete.
    // The caller still has to install it with installEventFilter; being a child does not make it
    // see events.
    FocusLossFilter(QObject* parent, std::function<void()> done) : QObject(parent), done(std::move(done)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) done();
        // False lets the event go on to the widget, which needs its own focus-out handling, for
        // instance to hide the caret.
        return false;
    }
    std::function<void()> done;
};

// The extent list row that pages 1 and 2 share: list 1091, up-down 1034, New 1017, Delete 1003.
class ExtentListRow : public QWidget {
public:
    // Keeps a reference to the page's model, so the row must not be used after the model is gone.
    // The constructor fills only the list and never calls `refresh`: the page creates the row
    // first, when its other controls are still null.
    ExtentListRow(ExtentListPage& model, std::function<void()> refresh, QWidget* parent)
        : QWidget(parent), model(model), refresh(std::move(refresh)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        list = WithControlId(new QComboBox(this), 1091);
        list->setEditable(true);
        list->lineEdit()->setMaxLength(int(ExtentListPage::kNameLength));
        // With an editable combo box, Enter would otherwise add the typed text as a new item, and
        // the list would no longer match the model's names index for index.
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setMinimumWidth(180);
        auto* updown = WithControlId(new QWidget(this), 1034);
        auto* ul = new QHBoxLayout(updown);
        ul->setContentsMargins(0, 0, 0, 0);
        ul->setSpacing(0);
        auto* back = new QToolButton(updown);
        back->setArrowType(Qt::LeftArrow);
        back->setObjectName("id1034back");
        auto* forward = new QToolButton(updown);
        forward->setArrowType(Qt::RightArrow);
        forward->setObjectName("id1034forward");
        ul->addWidget(back);
        ul->addWidget(forward);
        auto* add = WithControlId(new QPushButton("New", this), 1017);
        auto* remove = WithControlId(new QPushButton("Delete", this), 1003);
        layout->addWidget(new QLabel("Render extent:", this));
        layout->addWidget(list, 1);
        layout->addWidget(updown);
        layout->addWidget(add);
        layout->addWidget(remove);

        // activated comes only from a choice by the user, also when the same item is chosen again;
        // setCurrentIndex in Fill does not emit it.
        connect(list, &QComboBox::activated, this, [this](int index) {
            this->model.Select(index);
            Changed();
        });
        // Typing in the box renames the active extent at each keystroke. The item is then set from
        // the name the model holds, not from the typed text, so list and model agree even if the
        // model altered the name. A full Fill is not needed, as neither the order nor the
        // selection changes.
        connect(list->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
            this->model.RenameActive(text.toStdString());
            const int active = this->model.ActiveIndex();
            list->setItemText(active, PagesQ(this->model.Names()[size_t(active)]));
        });
        connect(back, &QToolButton::clicked, this, [this] { StepBy(1); });
        connect(forward, &QToolButton::clicked, this, [this] { StepBy(-1); });
        // The dialog starts with a name proposed by the model. Cancel returns before the model is
        // touched, so an extent is added only after OK, under the name as edited in the dialog.
        connect(add, &QPushButton::clicked, this, [this] {
            NameDialogState name;
            name.mode = NameDialogState::RenderExtentName;
            name.name = this->model.NewExtentName();
            if (!CSetName::Run(name, this)) return;
            this->model.AddExtent(name.name);
            Changed();
        });
        // Uses the index of the list, which Fill keeps equal to the model's active index. When the
        // model refuses the deletion it returns false, and nothing is redrawn.
        connect(remove, &QPushButton::clicked, this, [this] {
            if (this->model.DeleteExtent(list->currentIndex())) Changed();
        });
        Fill();
    }
    // Rebuilds the list from the model's names and selects the active extent. clear and addItem
    // move the current index on their way, so the signals of the box are held back until the
    // function ends. The inner line edit is not blocked, but its textEdited is not emitted for
    // text set from code.
    void Fill() {
        const QSignalBlocker quiet(list);
        list->clear();
        for (const std::string& name : model.Names()) list->addItem(PagesQ(name));
        list->setCurrentIndex(model.ActiveIndex());
    }

private:
    // Compares the active index before and after, so a step that leaves the same extent active
    // costs no refill and does not overwrite text in the page's edits.
    void StepBy(int step) {
        const int before = model.ActiveIndex();
        model.Step(step);
        if (model.ActiveIndex() != before) Changed();
    }
    // The common end of a selection, step, addition or deletion: first the list, then the page's
    // controls, which read the values of the extent that is now active.
    void Changed() {
        Fill();
        refresh();
    }
    ExtentListPage& model;
    std::function<void()> refresh;
    QComboBox* list = nullptr;
};

// Picture 247: the extent's rectangle with its corners named as the edits name them.
class ExtentSketch : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {120, 90}; }
    // Written by CWorldNew::Texts, which must call update() afterwards, since a plain field does
    // not trigger a repaint.
    float aspect = 1.0f;   // width / height of the extent

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The margins keep the corner dots, with a radius of 3.5, inside the widget even when the
        // box touches the edge of the area.
        const QRectF area = QRectF(rect()).adjusted(14, 12, -14, -12);
        float w = float(area.width()), h = float(area.height());
        // Fits the largest box of the wanted aspect into the area. At 120 x 90 the area is 92 x
        // 66, a ratio of about 1.39: an aspect of 2 is wider, so the width stays 92 and the height
        // becomes 46; an aspect of 1 is narrower, so the height stays 66 and the width becomes 66.
        if (aspect > w / h) h = w / aspect;
        else w = h * aspect;
        const QRectF box(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
        p.fillRect(box, QColor(120, 160, 110));
        p.setPen(QPen(QColor(40, 60, 40), 1.5));
        p.drawRect(box);
        // Set only after drawRect, which would otherwise fill the whole box with red.
        p.setBrush(QColor(200, 40, 40));
        // The y axis of the widget points down, so bottomLeft is the corner seen at the lower
        // left, which the edits call x0, y0.
        p.drawEllipse(box.bottomLeft(), 3.5, 3.5);
        p.drawEllipse(box.topRight(), 3.5, 3.5);
    }
};

// ---- page 1 ----

class CWorldNew : public ProjectSettingsPageWidget {
public:
    // Page 1: extent, resolution and memory of the active extent. The model takes the world's
    // stored save-memory flag as its starting value; from then on the box and SaveMemory() go
    // through the model.
    CWorldNew(CTellurixDoc& doc, DeviceWorld& world, QWidget* parent)
        : ProjectSettingsPageWidget(parent), doc(doc), model(doc, world, world.fields.saveMemory != 0) {
        setObjectName("id213");
        auto* layout = new QVBoxLayout(this);
        // The callback is stored here but first runs on a user action, when the controls that
        // Refresh needs exist.
        list = new ExtentListRow(model, [this] { Refresh(); }, this);
        layout->addWidget(list);

        auto* extent = new QGroupBox("Extent", this);
        auto* el = new QGridLayout(extent);
        struct EditSpot { WorldExtentsPage::Edit edit; const char* caption; int row, column; };
        const EditSpot spots[] = {
            {WorldExtentsPage::X0, "Lower left x:", 0, 0}, {WorldExtentsPage::Y0, "y:", 0, 2},
            {WorldExtentsPage::X1, "Upper right x:", 1, 0}, {WorldExtentsPage::Y1, "y:", 1, 2},
            {WorldExtentsPage::Width, "Width:", 2, 0}, {WorldExtentsPage::Height, "Height:", 2, 2},
        };
        // One table row makes a caption, an edit and its handler. The enumerator is used as the
        // control id as well, so changing its value changes the id. The caption goes into the
        // given column and the edit into the next one, for example Width into columns 0 and 1 of
        // row 2.
        for (const EditSpot& s : spots) {
            auto* edit = WithControlId(new QLineEdit(extent), int(s.edit));
            edit->setMaxLength(254);
            el->addWidget(new QLabel(s.caption, extent), s.row, s.column);
            el->addWidget(edit, s.row, s.column + 1);
            edits.push_back({s.edit, edit});
            const WorldExtentsPage::Edit which = s.edit;
            connect(edit, &QLineEdit::editingFinished, this, [this, which, edit] {
                // editingFinished can also come when the user just leaves the edit. Text equal to
                // the model's own is therefore dropped, so passing through an edit neither writes
                // to the model nor refreshes the page.
                if (edit->text().toStdString() == model.EditText(which)) return;
                model.SetEditText(which, edit->text().toStdString());
                // A full refresh, because the six edits describe one rectangle: a new width also
                // shows in a corner, the sketch and the detail text.
                Refresh();
            });
        }
        sketch = new ExtentSketch(extent);
        el->addWidget(sketch, 0, 4, 3, 1);
        lock = WithControlId(new QCheckBox("Lock extent", extent), 1042);
        nonSquare = WithControlId(new QCheckBox("Allow non-square extents", extent), 1039);
        ratios = WithControlId(new QCheckBox("Integer ratios only", extent), 1038);
        // Hidden, but still filled and enabled from the model by Refresh and Enable, so the
        // pointer must stay valid.
        ratios->setVisible(false);
        el->addWidget(lock, 3, 0, 1, 2);
        el->addWidget(nonSquare, 3, 2, 1, 3);
        el->addWidget(ratios, 4, 2, 1, 3);
        layout->addWidget(extent);

        auto* resolution = new QGroupBox("Resolution", this);
        auto* rl = new QGridLayout(resolution);
        slider = WithControlId(new QSlider(Qt::Horizontal, resolution), 1072);
        slider->setRange(WorldExtentsPage::kMinimumPower, WorldExtentsPage::kMaximumPower);
        StepByNotch(slider);
        plusOne = WithControlId(new QCheckBox("Plus one", resolution), 1063);
        custom = WithControlId(new QPushButton("Custom", resolution), 1079);
        // Makes the button stay down, so that clicked carries the new on or off state and Refresh
        // can show the mode with setChecked.
        custom->setCheckable(true);
        resolutionEdit = WithControlId(new QLineEdit(resolution), 1022);
        resolutionEdit->setAlignment(Qt::AlignCenter);
        detail = WithControlId(new QLabel(resolution), 1055);
        rl->addWidget(slider, 0, 0, 1, 3);
        rl->addWidget(plusOne, 1, 0);
        rl->addWidget(custom, 1, 1);
        rl->addWidget(resolutionEdit, 1, 2);
        rl->addWidget(new QLabel("Detail:", resolution), 2, 0);
        rl->addWidget(detail, 2, 1, 1, 2);
        layout->addWidget(resolution);

        auto* memory = new QGroupBox("Memory", this);
        auto* ml = new QGridLayout(memory);
        saveMemoryBox = WithControlId(new QCheckBox("Save memory during builds", memory), 1041);
        merge = WithControlId(new QCheckBox("Build tiles by merging", memory), 1064);
        merge->setVisible(false);
        heightfield = WithControlId(new QLabel(memory), 1077);
        estimate = WithControlId(new QLabel(memory), 1076);
        ml->addWidget(saveMemoryBox, 0, 0, 1, 2);
        ml->addWidget(new QLabel("Memory per heightfield:", memory), 1, 0);
        ml->addWidget(heightfield, 1, 1);
        ml->addWidget(new QLabel("Estimated memory required:", memory), 2, 0);
        ml->addWidget(estimate, 2, 1);
        layout->addWidget(memory);
        layout->addStretch(1);

        // The model toggles its own state instead of taking the state of the box; Refresh then
        // sets the box to what the model reports, so the two cannot drift apart.
        connect(lock, &QCheckBox::clicked, this, [this] {
            model.ToggleLock(model.ActiveIndex());
            Refresh();
        });
        connect(nonSquare, &QCheckBox::clicked, this, [this](bool on) {
            model.SetNonSquare(on);
            Refresh();
        });
        connect(ratios, &QCheckBox::clicked, this, [this](bool on) { model.SetIntegerRatios(on); });
        // Runs during a drag as well. Only the texts are renewed, so the slider is not moved under
        // the user's hand and the extent edits are left alone.
        connect(slider, &QSlider::valueChanged, this, [this](int position) {
            model.SetSliderPosition(position);
            Texts();
        });
        connect(plusOne, &QCheckBox::clicked, this, [this](bool on) {
            model.SetPlusOne(on);
            Refresh();
        });
        // Switching the mode changes which control accepts input, not the numbers shown, so Enable
        // is enough here.
        connect(custom, &QPushButton::clicked, this, [this](bool on) {
            model.SetCustom(on);
            Enable();
        });
        connect(resolutionEdit, &QLineEdit::editingFinished, this, [this] {
            // The edit is read-only outside the custom mode but can still report editingFinished.
            // Without this test the text made from the slider would be stored as a custom
            // resolution.
            if (!model.Custom()) return;
            model.SetCustomText(resolutionEdit->text().toStdString());
            Refresh();
        });
        // Of the controls on this page only the derived texts, such as the memory estimate, can
        // depend on this flag, so the edits are not filled again.
        connect(saveMemoryBox, &QCheckBox::clicked, this, [this](bool on) {
            model.SetSaveMemory(on);
            Texts();
        });
        connect(merge, &QCheckBox::clicked, this, [this](bool on) { model.SetMerge(on); });
        Refresh();
    }

    bool Changed() const override { return model.Changed(); }
    bool SaveMemory() const override { return model.SaveMemory(); }
    // Page 2 has the same extent list and can have switched, renamed or deleted an extent
    // meanwhile. The model reloads first, as both the list and the controls are filled from it.
    void OnActivated() override {
        model.Reload();
        list->Fill();
        Refresh();
    }

private:
    // Locking an extent freezes its six edits. The resolution has one input at a time: in custom
    // mode the edit accepts text and the slider is off, otherwise the slider works and the edit
    // only shows its result, read-only so that the text stays legible.
    void Enable() {
        for (auto& [which, edit] : edits) edit->setEnabled(!model.Locked());
        ratios->setEnabled(model.NonSquare());
        slider->setEnabled(!model.Custom());
        resolutionEdit->setReadOnly(!model.Custom());
    }
    // Fills the whole page from the model. Call it after a change that can reach more than the
    // derived texts; for those alone Texts is enough.
    void Refresh() {
        for (auto& [which, edit] : edits) edit->setText(PagesQ(model.EditText(which)));
        // The blockers last until the function returns. The slider needs one most: setValue emits
        // valueChanged, whose handler would write the position back into the model in the middle
        // of the refill.
        const QSignalBlocker a(slider), b(plusOne), c(custom), d(lock), e(nonSquare), f(ratios), g(saveMemoryBox),
            h(merge);
        lock->setChecked(model.Locked());
        nonSquare->setChecked(model.NonSquare());
        ratios->setChecked(model.IntegerRatios());
        slider->setValue(model.SliderPosition());
        plusOne->setChecked(model.PlusOne());
        custom->setChecked(model.Custom());
        saveMemoryBox->setChecked(model.SaveMemory());
        merge->setChecked(model.Merge());
        Enable();
        Texts();
    }
    // Renews what is computed from the settings: resolution, detail, the two memory figures and
    // the sketch. It sets no slider or check box, so the slider's own handler can call it without
    // blocking signals.
    void Texts() {
        resolutionEdit->setText(PagesQ(model.ResolutionText()));
        detail->setText(PagesQ(model.DetailText()));
        heightfield->setText(PagesQ(model.HeightfieldText()));
        estimate->setText(PagesQ(model.EstimateText()));
        sketch->aspect = SketchAspect();
        sketch->update();
    }
    // Width divided by height of the active extent, kept between 0.1 and 10 so that a very long
    // extent still draws as a visible strip: 2000 by 1000 gives 2, 100 by 5 would give 20 and
    // becomes 10. A height of zero or less gives 1, a square, instead of a division by zero.
    float SketchAspect() const {
        const RenderExtent& e = doc.World().GetActiveExtent();
        return e.Height() > 0 ? std::clamp(e.Width() / e.Height(), 0.1f, 10.0f) : 1.0f;
    }

    // Used after construction only to read the active extent for the sketch; the edits go through
    // the model.
    CTellurixDoc& doc;
    WorldExtentsPage model;
    ExtentListRow* list = nullptr;
    // Pairs each edit with the enumerator the model knows it by, so Enable and Refresh can loop
    // over the six without naming them.
    std::vector<std::pair<WorldExtentsPage::Edit, QLineEdit*>> edits;
    ExtentSketch* sketch = nullptr;
    QCheckBox* lock = nullptr;
    QCheckBox* nonSquare = nullptr;
    QCheckBox* ratios = nullptr;
    QSlider* slider = nullptr;
    QCheckBox* plusOne = nullptr;
    QPushButton* custom = nullptr;
    QLineEdit* resolutionEdit = nullptr;
    QLabel* detail = nullptr;
    QCheckBox* saveMemoryBox = nullptr;
    QCheckBox* merge = nullptr;
    QLabel* heightfield = nullptr;
    QLabel* estimate = nullptr;
};

// ---- page 2 ----

class CWorldNew2 : public ProjectSettingsPageWidget {
public:
    // Page 2: tile resolution and count, the choice of tiles to build, and the output naming. Most
    // handlers end in a full Refresh, since tile size, count, blend and selection feed the same
    // texts.
    CWorldNew2(CTellurixDoc& doc, DeviceWorld& world, QWidget* parent)
        : ProjectSettingsPageWidget(parent), model(doc, world) {
        setObjectName("id249");
        auto* layout = new QVBoxLayout(this);
        list = new ExtentListRow(model, [this] { Refresh(); }, this);
        layout->addWidget(list);

        auto* grid = new QGroupBox("Tiles", this);
        auto* gl = new QGridLayout(grid);
        resolutionSlider = Slider(grid, 1074, WorldTilesPage::kMinimumPower, WorldTilesPage::kMaximumPower);
        resolutionEdit = WithControlId(new QLineEdit(grid), 1025);
        customResolution = WithControlId(new QCheckBox("Custom", grid), 1078);
        countSlider = Slider(grid, 1024, WorldTilesPage::kMinimumCount, WorldTilesPage::kMaximumCount);
        countEdit = WithControlId(new QLineEdit(grid), 1029);
        // Control ids repeat between the pages: 1077 is a label on page 1 and a check box here. A
        // search by id must therefore start from one page, not from the sheet.
        customCount = WithControlId(new QCheckBox("Custom", grid), 1077);
        blendSlider = Slider(grid, 1075, 0, 5);
        blendEdit = WithControlId(new QLineEdit(grid), 1030);
        // Shows the blend text for the slider; no handler reads this edit, so input goes through
        // the slider alone.
        ShowReadOnly(blendEdit);
        gl->addWidget(new QLabel("Tile resolution:", grid), 0, 0);
        gl->addWidget(resolutionSlider, 0, 1);
        gl->addWidget(resolutionEdit, 0, 2);
        gl->addWidget(customResolution, 0, 3);
        gl->addWidget(new QLabel("Tiles:", grid), 1, 0);
        gl->addWidget(countSlider, 1, 1);
        gl->addWidget(countEdit, 1, 2);
        gl->addWidget(customCount, 1, 3);
        gl->addWidget(new QLabel("Blend:", grid), 2, 0);
        gl->addWidget(blendSlider, 2, 1);
        gl->addWidget(blendEdit, 2, 2);
        finalText = WithControlId(new QLabel(grid), 1042);
        detail = WithControlId(new QLabel(grid), 1056);
        estimate = WithControlId(new QLabel(grid), 1076);
        gl->addWidget(new QLabel("Final size:", grid), 3, 0);
        gl->addWidget(finalText, 3, 1, 1, 3);
        gl->addWidget(new QLabel("Detail:", grid), 4, 0);
        gl->addWidget(detail, 4, 1, 1, 3);
        gl->addWidget(new QLabel("Memory per tile build:", grid), 5, 0);
        gl->addWidget(estimate, 5, 1, 1, 3);
        layout->addWidget(grid);

        auto* row = new QHBoxLayout;
        auto* selection = new QGroupBox("Tiles to build", this);
        auto* sl = new QGridLayout(selection);
        allTiles = WithControlId(new QCheckBox("Build all tiles", selection), 1039);
        lowerLeft = WithControlId(new QLineEdit(selection), 1021);
        upperRight = WithControlId(new QLineEdit(selection), 1022);
        bigChooser = WithControlId(new QPushButton("Choose...", selection), 1016);
        // Only the starting state; Texts enables the button when not all tiles are to be built.
        bigChooser->setEnabled(false);
        auto* place = WithControlId(new QLabel(selection), 1067);
        place->setVisible(false);
        picker = WithControlId(new CTilePicker(selection), 1234);
        picker->setMinimumSize(150, 150);
        sl->addWidget(allTiles, 0, 0, 1, 2);
        sl->addWidget(picker, 1, 0, 1, 2);
        sl->addWidget(new QLabel("Lower left:", selection), 2, 0);
        sl->addWidget(lowerLeft, 2, 1);
        sl->addWidget(new QLabel("Upper right:", selection), 3, 0);
        sl->addWidget(upperRight, 3, 1);
        sl->addWidget(bigChooser, 4, 0, 1, 2);
        row->addWidget(selection);

        auto* naming = new QGroupBox("Output", this);
        auto* nl = new QGridLayout(naming);
        namingEdit = WithControlId(new QLineEdit(naming), 1023);
        namingEdit->setMaxLength(TiledBuildData::kPatternSize - 1);
        example = WithControlId(new QLineEdit(naming), 1026);
        ShowReadOnly(example);
        padding = WithControlId(new QCheckBox("Pad tile numbers", naming), 1040);
        firstX = WithControlId(new QLineEdit(naming), 1007);
        firstY = WithControlId(new QLineEdit(naming), 1008);
        sharedEdges = WithControlId(new QCheckBox("Assign edges to vertices", naming), 1064);
        flipY = WithControlId(new QCheckBox("Flip y", naming), 1065);
        forceSquare = WithControlId(new QCheckBox("Force square tiles", naming), 1063);
        forceSquare->setVisible(false);
        forceSquare->setEnabled(false);
        mergeTiles = WithControlId(new QCheckBox("Merge tiles into one file", naming), 1066);
        partialEdges = WithControlId(new QCheckBox("Compute edge tiles on partial tiles", naming), 1068);
        nl->addWidget(new QLabel("Naming:", naming), 0, 0);
        nl->addWidget(namingEdit, 0, 1, 1, 2);
        nl->addWidget(new QLabel("Example:", naming), 1, 0);
        nl->addWidget(example, 1, 1, 1, 2);
        nl->addWidget(padding, 2, 0, 1, 3);
        nl->addWidget(new QLabel("First tile:", naming), 3, 0);
        nl->addWidget(firstX, 3, 1);
        nl->addWidget(firstY, 3, 2);
        nl->addWidget(sharedEdges, 4, 0, 1, 3);
        nl->addWidget(flipY, 5, 0, 1, 3);
        nl->addWidget(forceSquare, 6, 0, 1, 3);
        nl->addWidget(mergeTiles, 7, 0, 1, 3);
        nl->addWidget(partialEdges, 8, 0, 1, 3);
        nl->setRowStretch(9, 1);
        row->addWidget(naming, 1);
        layout->addLayout(row);

        // Each edit, then every control and text from the model.
        auto slide = [this](QSlider* slider, void (WorldTilesPage::*set)(int)) {
            // The connection outlives this local helper, so the inner lambda copies the member
            // pointer `set` instead of referring to it.
            connect(slider, &QSlider::valueChanged, this, [this, set](int p) {
                (model.*set)(p);
                Refresh();
            });
        };
        // `refresh` tells whether other controls or texts follow the flag. Pass true for a new box
        // whose value shows elsewhere on the page, otherwise those texts stay stale until the next
        // refresh.
        auto check = [this](QCheckBox* box, std::function<void(bool)> set, bool refresh) {
            connect(box, &QCheckBox::clicked, this, [this, set, refresh](bool on) {
                set(on);
                if (refresh) Refresh();
            });
        };
        // Makes a setter for one option bit, to be passed to `check`. The bit is captured by value
        // because the setter is kept in the connection.
        auto option = [this](int32_t bit) { return [this, bit](bool on) { model.SetOption(bit, on); }; };
        slide(resolutionSlider, &WorldTilesPage::SetResolutionPosition);
        slide(countSlider, &WorldTilesPage::SetCountPosition);
        slide(blendSlider, &WorldTilesPage::SetBlendPosition);
        check(customResolution, [this](bool on) { model.SetCustomResolution(on); }, true);
        check(customCount, [this](bool on) { model.SetCustomCount(on); }, true);
        connect(resolutionEdit, &QLineEdit::editingFinished, this, [this] {
            // Takes the text only while the custom bit is set. Without it the edit shows the
            // slider's value, which must not be stored as a typed one.
            if (!model.Option(WorldTilesPage::kOptionCustomResolution)) return;
            model.SetCustomResolutionText(resolutionEdit->text().toStdString());
            Refresh();
        });
        connect(countEdit, &QLineEdit::editingFinished, this, [this] {
            if (!model.Option(WorldTilesPage::kOptionCustomCount)) return;
            model.SetCustomCountText(countEdit->text().toStdString());
            Refresh();
        });
        check(allTiles, [this](bool on) { model.SetAllTiles(on); }, true);
        connect(lowerLeft, &QLineEdit::editingFinished, this, [this] {
            // As on page 1, an unchanged corner is not written back, so leaving the edit does not
            // count as an edit of the selection.
            if (lowerLeft->text().toStdString() == model.LowerLeftText()) return;
            model.SetLowerLeftText(lowerLeft->text().toStdString());
            Refresh();
        });
        connect(upperRight, &QLineEdit::editingFinished, this, [this] {
            if (upperRight->text().toStdString() == model.UpperRightText()) return;
            model.SetUpperRightText(upperRight->text().toStdString());
            Refresh();
        });
        // While typing, only the example follows the unfinished pattern; the model stores the
        // pattern when the edit is finished. The Refresh that follows then rebuilds the example
        // from the stored pattern.
        connect(namingEdit, &QLineEdit::textEdited, this,
                [this](const QString& t) { example->setText(PagesQ(model.ExampleName(t.toStdString()))); });
        connect(namingEdit, &QLineEdit::editingFinished, this, [this] {
            model.SetNamingText(namingEdit->text().toStdString());
            Refresh();
        });
        // Refreshes because padding changes the tile numbers in the example name.
        check(padding, option(TiledCommonData::kOptionZeroPad), true);
        check(mergeTiles, option(TiledCommonData::kOptionMerge), false);
        check(partialEdges, option(TiledCommonData::kOptionPartialEdges), false);
        check(sharedEdges, [this](bool on) { model.SetSharedEdges(on); }, true);   // the final size
        check(flipY, [this](bool on) { model.SetFlipY(on); }, false);
        check(forceSquare, [this](bool on) { model.SetForceSquare(on); }, false);
        // One handler for both axes: the comparison with firstY gives false for x and true for y.
        // Refresh then shows the stored number, which replaces text the model did not accept as
        // typed.
        for (QLineEdit* edit : {firstX, firstY})
            connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
                model.SetFirstNumberText(edit == firstY, edit->text().toStdString());
                Refresh();
            });
        // Picker clicks and the big chooser change the selection, which Cancel restores.
        picker->SetChangeCallback([this] {
            // The picker works on the data that Texts hands it, so the model has to be told that
            // the selection was edited before the corner texts are read from it.
            model.SelectionEdited();
            Texts();
        });
        connect(bigChooser, &QPushButton::clicked, this, [this] {
            // The dialog lives on the stack for the length of exec. Its callback updates this page
            // while it is still open; the result of exec is not looked at, and the last Texts
            // brings the page up to date however the dialog was closed.
            CBigTileChooser chooser(&model.Data(), [this] {
                model.SelectionEdited();
                Texts();
            }, this);
            chooser.exec();
            Texts();
        });
        Refresh();
    }

    bool Changed() const override { return model.Changed(); }
    // The list comes first, as page 1 can have changed the extents. Refresh also fits the tile
    // selection to the counts again.
    void OnActivated() override {
        list->Fill();
        Refresh();
    }

private:
    static QSlider* Slider(QWidget* parent, int id, int minimum, int maximum) {
        auto* slider = WithControlId(new QSlider(Qt::Horizontal, parent), id);
        // The range is set before any value, because a slider clamps setValue into its range and
        // starts with 0 to 99.
        slider->setRange(minimum, maximum);
        return StepByNotch(slider);
    }
    void Refresh() {
        // Each of these sliders calls Refresh from valueChanged, so an unblocked setValue below
        // would write to the model and enter this function again.
        const QSignalBlocker a(resolutionSlider), b(countSlider), c(blendSlider);
        // Must come before the reads: AllTiles, the corner texts and the picker should show a
        // selection that lies within the current counts, for example after the count was lowered.
        model.FitSelectionToCounts();
        const TiledBuildData& d = model.Data();
        allTiles->setChecked(model.AllTiles());
        // The pattern is a fixed array that may lack a closing zero when full; strnlen stops at
        // its end. sizeof gives the array's length only because namingPattern is an array and not
        // a pointer.
        namingEdit->setText(QString::fromUtf8(d.namingPattern, int(strnlen(d.namingPattern, sizeof d.namingPattern))));
        padding->setChecked(model.Option(TiledCommonData::kOptionZeroPad));
        firstX->setText(QString::number(d.startNumberX));
        firstY->setText(QString::number(d.startNumberY));
        forceSquare->setChecked(d.squareTiles == 0);
        flipY->setChecked(d.flipY != 0);
        sharedEdges->setChecked(d.sharedEdges != 0);
        mergeTiles->setChecked(model.Option(TiledCommonData::kOptionMerge));
        partialEdges->setChecked(model.Option(TiledCommonData::kOptionPartialEdges));
        const bool customT = model.Option(WorldTilesPage::kOptionCustomResolution);
        const bool customC = model.Option(WorldTilesPage::kOptionCustomCount);
        customResolution->setChecked(customT);
        customCount->setChecked(customC);
        // For resolution and count alike, either the edit or the slider is enabled, never both, so
        // it is clear which one supplies the value.
        resolutionEdit->setEnabled(customT);
        resolutionSlider->setEnabled(!customT);
        countEdit->setEnabled(customC);
        countSlider->setEnabled(!customC);
        resolutionSlider->setValue(model.ResolutionPosition());
        countSlider->setValue(model.CountPosition());
        blendSlider->setValue(model.BlendPosition());
        Texts();
    }
    // Renews the computed texts and the selection controls without touching sliders or check
    // boxes. The picker and the big chooser call it directly, since they change nothing but the
    // selection.
    void Texts() {
        resolutionEdit->setText(PagesQ(model.TileCellsText()));
        countEdit->setText(PagesQ(model.CountText()));
        blendEdit->setText(PagesQ(model.BlendText()));
        finalText->setText(PagesQ(model.FinalText()));
        detail->setText(PagesQ(model.DetailText()));
        estimate->setText(PagesQ(model.EstimateText()));
        // The corners and the big chooser matter only for a partial build, so they are off while
        // all tiles are built.
        const bool chosen = !model.AllTiles();
        lowerLeft->setEnabled(chosen);
        upperRight->setEnabled(chosen);
        bigChooser->setEnabled(chosen);
        lowerLeft->setText(PagesQ(model.LowerLeftText()));
        upperRight->setText(PagesQ(model.UpperRightText()));
        example->setText(PagesQ(model.ExampleName()));
        // Passed again each time, so the picker draws whatever Data() returns now, also after
        // another extent was selected.
        picker->SetTileData(&model.Data());
        picker->update();
    }

    WorldTilesPage model;
    ExtentListRow* list = nullptr;
    QSlider* resolutionSlider = nullptr;
    QSlider* countSlider = nullptr;
    QSlider* blendSlider = nullptr;
    QLineEdit* resolutionEdit = nullptr;
    QLineEdit* countEdit = nullptr;
    QLineEdit* blendEdit = nullptr;
    QCheckBox* customResolution = nullptr;
    QCheckBox* customCount = nullptr;
    QLabel* finalText = nullptr;
    QLabel* detail = nullptr;
    QLabel* estimate = nullptr;
    QCheckBox* allTiles = nullptr;
    QLineEdit* lowerLeft = nullptr;
    QLineEdit* upperRight = nullptr;
    QPushButton* bigChooser = nullptr;
    CTilePicker* picker = nullptr;
    QLineEdit* namingEdit = nullptr;
    QLineEdit* example = nullptr;
    QCheckBox* padding = nullptr;
    QLineEdit* firstX = nullptr;
    QLineEdit* firstY = nullptr;
    QCheckBox* sharedEdges = nullptr;
    QCheckBox* flipY = nullptr;
    QCheckBox* forceSquare = nullptr;
    QCheckBox* mergeTiles = nullptr;
    QCheckBox* partialEdges = nullptr;
};

// ---- page 3 ----

class CWorldNew3 : public ProjectSettingsPageWidget {
public:
    // Page 3: project information, vertical scale, units and the base for relative paths. It does
    // not override OnActivated, so its controls are filled here and after its own edits, not when
    // the tab is shown again.
    CWorldNew3(CTellurixDoc& doc, DeviceWorld& world, const std::string& baseFolder, QWidget* parent)
        : ProjectSettingsPageWidget(parent), doc(doc), model(doc, world, baseFolder) {
        setObjectName("id250");
        const DeviceWorld& w = doc.World();
        auto* layout = new QVBoxLayout(this);

        auto* info = new QGroupBox("Project information", this);
        auto* il = new QGridLayout(info);
        author = WithControlId(new QLineEdit(PagesQ(w.fields.author), info), 1022);
        description = WithControlId(new QPlainTextEdit(PagesQ(w.fields.description), info), 1021);
        description->setMaximumHeight(70);
        showInfo = WithControlId(new QCheckBox("Show this information when the world is opened", info), 1063);
        showInfo->setChecked(w.fields.showInfoOnOpen);
        il->addWidget(new QLabel("Author:", info), 0, 0);
        il->addWidget(author, 0, 1);
        il->addWidget(new QLabel("Description:", info), 1, 0, Qt::AlignTop);
        il->addWidget(description, 1, 1);
        il->addWidget(showInfo, 2, 1);
        layout->addWidget(info);

        auto* scale = new QGroupBox("Vertical scale", this);
        auto* sl = new QGridLayout(scale);
        slider = WithControlId(new QSlider(Qt::Horizontal, scale), 1060);
        slider->setRange(0, WorldScalePage::kSliderMaximum);
        slider->setTickInterval(5);
        slider->setTickPosition(QSlider::TicksBelow);
        StepByNotch(slider);
        maximum = WithControlId(new QLineEdit(scale), 1032);
        base = WithControlId(new QLineEdit(scale), 1034);
        metres = WithControlId(new QCheckBox("Show elevations in metres", scale), 1040);
        sl->addWidget(new QLabel("Quick scale:", scale), 0, 0);
        sl->addWidget(slider, 0, 1, 1, 3);
        sl->addWidget(new QLabel("Maximum elevation:", scale), 1, 0);
        sl->addWidget(maximum, 1, 1);
        sl->addWidget(new QLabel("Base elevation:", scale), 1, 2);
        sl->addWidget(base, 1, 3);
        sl->addWidget(metres, 2, 0, 1, 4);
        layout->addWidget(scale);

        auto* units = new QGroupBox("Distance units", this);
        auto* ul = new QHBoxLayout(units);
        worldUnits = WithControlId(new QRadioButton("World units", units), 1013);
        kilometres = WithControlId(new QRadioButton("Kilometres", units), 1014);
        ul->addWidget(worldUnits);
        ul->addWidget(kilometres);
        ul->addStretch(1);
        layout->addWidget(units);

        auto* paths = new QGroupBox("Relative paths", this);
        auto* pl = new QGridLayout(paths);
        folder = WithControlId(new QLineEdit(paths), 1033);
        choose = WithControlId(new QPushButton("...", paths), 1016);
        useWorld = WithControlId(new QCheckBox("Use the world file's location", paths), 1041);
        pl->addWidget(folder, 0, 0);
        pl->addWidget(choose, 0, 1);
        pl->addWidget(useWorld, 1, 0, 1, 2);
        layout->addWidget(paths);
        layout->addStretch(1);

        connect(author, &QLineEdit::editingFinished, this, [this] { model.SetAuthor(author->text().toStdString()); });
        // The multi-line edit has no editingFinished, so losing the focus stands in for it. The
        // filter is a child of the edit and is deleted with it.
        description->installEventFilter(new FocusLossFilter(description, [this] {
            // Focus is also lost when another window becomes active, so the text is set only if it
            // differs from the one in the document's world.
            if (description->toPlainText().toStdString() != this->doc.World().fields.description)
                model.SetDescription(description->toPlainText().toStdString());
        }));
        connect(showInfo, &QCheckBox::clicked, this, [this](bool on) { model.SetShowInfo(on); });
        // Moving the slider changes the elevations in the model; Elevations then shows them in the
        // two edits.
        connect(slider, &QSlider::valueChanged, this, [this](int p) {
            model.SetSliderPosition(p);
            Elevations();
        });
        connect(maximum, &QLineEdit::editingFinished, this, [this] {
            if (maximum->text().toStdString() == model.MaximumText()) return;
            model.SetMaximumText(maximum->text().toStdString());
            Elevations();
        });
        connect(base, &QLineEdit::editingFinished, this, [this] {
            if (base->text().toStdString() == model.BaseText()) return;
            model.SetBaseText(base->text().toStdString());
            Elevations();
        });
        connect(metres, &QCheckBox::clicked, this, [this](bool on) { model.SetMetres(on); });
        // The unit can change how elevations are written, so both edits are read again. clicked is
        // not emitted by the setChecked below, so the starting choice does not set the unit.
        connect(worldUnits, &QRadioButton::clicked, this, [this] { model.SetUnit(0); Elevations(); });
        connect(kilometres, &QRadioButton::clicked, this, [this] { model.SetUnit(1); Elevations(); });
        connect(choose, &QPushButton::clicked, this, [this] {
            std::string chosen;
            // A cancelled folder dialog leaves the model and the edit as they were.
            if (!ChooseFolder(this, WorldScalePage::kFolderTitle, model.FolderText(), chosen)) return;
            model.ChooseFolder(chosen);
            Folder();
        });
        connect(folder, &QLineEdit::editingFinished, this, [this] {
            // While the world file's location is in use, the edit shows a text from the model,
            // which must not be stored as a folder of the user's own.
            if (!model.FolderEditEnabled()) return;
            model.SetFolderText(folder->text().toStdString());
            Folder();
        });
        connect(useWorld, &QCheckBox::clicked, this, [this](bool on) {
            model.SetUseWorldLocation(on);
            Folder();
        });
        const WorldSettings& s = w.fields.settings;
        (s.unitSystem == 1 ? kilometres : worldUnits)->setChecked(true);
        metres->setChecked(s.realElevationUnits != 0);
        Elevations();
        Folder();
    }

    bool Changed() const override { return model.Changed(); }
    bool UseWorldFileFolder() const override { return model.UseWorldFileFolder(); }
    // Reports the model's folder, which comes from a different call than the text displayed in the
    // edit (FolderEditText).
    std::string FolderText() const override { return model.FolderText(); }

private:
    // Brings slider and edits in line after any of them changed. A slider holds whole positions
    // only, so without the blocker a typed maximum would move the slider, and its handler would
    // write that position over the typed number.
    void Elevations() {
        const QSignalBlocker quiet(slider);
        slider->setValue(model.SliderPosition());
        maximum->setText(PagesQ(model.MaximumText()));
        base->setText(PagesQ(model.BaseText()));
    }
    // Sets the edit and the check box together, because the box decides whether the edit is
    // enabled and can change the text in it.
    void Folder() {
        folder->setEnabled(model.FolderEditEnabled());
        folder->setText(PagesQ(model.FolderEditText()));
        useWorld->setChecked(model.UseWorldFileFolder());
    }

    CTellurixDoc& doc;
    WorldScalePage model;
    QLineEdit* author = nullptr;
    QPlainTextEdit* description = nullptr;
    QCheckBox* showInfo = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* maximum = nullptr;
    QLineEdit* base = nullptr;
    QCheckBox* metres = nullptr;
    QRadioButton* worldUnits = nullptr;
    QRadioButton* kilometres = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* choose = nullptr;
    QCheckBox* useWorld = nullptr;
};

} // namespace

// Creates the page for a slot counted from 0: 0 is the extents, 1 the tiles, 2 the scale and
// paths, the only one that uses `baseFolder`. Another slot gives null, which the caller must
// check. With a parent, Qt deletes the page along with it; without one the caller owns it. The
// pages refer to `doc` and hand `world` to their models, so both should outlive the page.
ProjectSettingsPageWidget* MakeProjectSettingsPage(int slot, CTellurixDoc& doc, DeviceWorld& world,
                                                   const std::string& baseFolder, QWidget* parent) {
    switch (slot) {
    case 0: return new CWorldNew(doc, world, parent);
    case 1: return new CWorldNew2(doc, world, parent);
    case 2: return new CWorldNew3(doc, world, baseFolder, parent);
    default: return nullptr;
    }
}

} // namespace Tellurix
