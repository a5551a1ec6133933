/*
 * Provides a tabbed sheet with OK and Cancel, the four preference pages shown in it, and the
 * functions that run it for preferences and for project settings. The sheet asks a page for
 * permission before it is left by a tab change or OK, and tells a page when it comes into view.
 * The preference pages share one state object and most of their widgets write to it as they
 * change, so Cancel undoes nothing in it. The caller must go by the returned result, and the state
 * must outlive the sheet.
 */
#include "desktop/dialogs/PreferencesSheet.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "desktop/dialogs/ProjectSettingsPages.h"
#include "core/HostGlobalAccess.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/ColourRef.h"
#include "gui/DialogButtons.h"
#include "gui/ExternalOpener.h"
#include "gui/FolderDialog.h"
#include "gui/SliderSteps.h"

namespace Tellurix {

// ---- the sheet ----

CPropertySheetTX::CPropertySheetTX(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs);
    // No Apply: the values take effect on OK only.
    AddOkCancelButtons(this, layout);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { OnCurrentChanged(index); });
}

// Qt makes the first page added the current one, so `shown` is taken from the tab widget while it
// is still negative. Later pages leave it alone.
void CPropertySheetTX::AddPage(SheetPage* page, const QString& title) {
    tabs->addTab(page, title);
    if (shown < 0) shown = tabs->currentIndex();
}

void CPropertySheetTX::SetActivePage(int index) {
    // std::clamp needs its lower bound not to exceed the upper one; with no pages the bounds would
    // be 0 and -1.
    if (tabs->count() == 0) return;
    // A remembered page number may not fit this sheet: with four pages, 7 opens page 3 and -1
    // opens page 0.
    index = std::clamp(index, 0, tabs->count() - 1);
    // Opening on a page is no leaving of the first one.
    returning = true;
    tabs->setCurrentIndex(index);
    returning = false;
    shown = index;
    // OnCurrentChanged ignored the switch above, so the page has to be told from here.
    if (auto* page = dynamic_cast<SheetPage*>(tabs->widget(index))) page->OnActivated();
}

int CPropertySheetTX::ActivePage() const { return tabs->currentIndex(); }

// Runs after the tab widget has already switched, so a refusal means switching back. `shown` is
// the last page that was let in, and `returning` marks switches made by the sheet itself.
void CPropertySheetTX::OnCurrentChanged(int index) {
    if (returning) return;
    // With no page shown yet the lookup gives null, and there is nothing to ask for permission.
    auto* left = dynamic_cast<SheetPage*>(tabs->widget(shown));
    if (left && index != shown && !left->CanLeave()) {
        // Switching back emits the signal again. Without the flag the nested call would activate
        // the page that was never really left.
        returning = true;
        tabs->setCurrentIndex(shown);
        returning = false;
        return;
    }
    shown = index;
    if (auto* page = dynamic_cast<SheetPage*>(tabs->widget(index))) page->OnActivated();
}

// Asks only the page in view; a page left by a tab change was asked at that moment. A refusal
// keeps the sheet open.
void CPropertySheetTX::accept() {
    if (auto* page = dynamic_cast<SheetPage*>(tabs->currentWidget()); page && !page->CanLeave()) return;
    QDialog::accept();
}

namespace {

// Ties a check box to a bool: each toggle writes through the reference, so the bool must outlive
// the box. The lambda captures what `value` refers to, not the parameter, and stays valid after
// this function returns. The starting state is set before the connection is made, so building the
// page writes nothing.
QCheckBox* PrefsCheck(QWidget* parent, int id, const char* text, bool& value) {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString("id%1").arg(id));
    box->setChecked(value);
    QObject::connect(box, &QCheckBox::toggled, parent, [&value](bool on) { value = on; });
    return box;
}

QSlider* PrefsSlider(QWidget* parent, int id, int minimum, int maximum, int position) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString("id%1").arg(id));
    // The range goes first, because a slider clips its value to the range it has at that moment. A
    // position outside the range ends at the nearer end; callers connect later, so this clipping
    // does not reach the settings.
    slider->setRange(minimum, maximum);
    slider->setValue(position);
    return StepByNotch(slider);
}

QLabel* PrefsText(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString("id%1").arg(id));
    // Leaves room for longer texts, so small changes in the text do not shift the layout.
    label->setMinimumWidth(110);
    return label;
}

QString QText(const std::string& text) { return QString::fromStdString(text); }

// Build page (dialog 107).
class OptionsBuild : public SheetPage {
public:
    // The parameter hides the member of the same name in here, so lambdas that capture only `this`
    // have to write `this->s`.
    OptionsBuild(PreferencesSheetState& s, QWidget* parent) : SheetPage(parent), s(s) {
        setObjectName("id107");
        Preferences& v = s.values;
        auto* layout = new QVBoxLayout(this);

        auto* report = new QGroupBox("Build reporting", this);
        auto* rl = new QGridLayout(report);
        showReport = PrefsCheck(report, 1064, "Show a report after each build", v.showReportAfter);
        autoClose = PrefsCheck(report, 1063, "Close the report automatically after", v.autoClose);
        closeTime = new QLineEdit(QString::number(v.autoCloseTime), report);
        closeTime->setObjectName("id1021");
        closeTime->setMaximumWidth(80);
        rl->addWidget(showReport, 0, 0, 1, 3);
        rl->addWidget(autoClose, 1, 0);
        rl->addWidget(closeTime, 1, 1);
        rl->addWidget(new QLabel("ms", report), 1, 2);
        rl->addWidget(new QLabel("After a build:", report), 2, 0);
        action = new QComboBox(report);
        action->setObjectName("id1033");
        // The position in this list is the stored value, so the order of the entries must not
        // change.
        action->addItems({"Do nothing", "Show the 2D view", "Show the 3D view", "Show the last graphical view"});
        // A stored value outside 0 to 3 shows the nearest entry: 7 shows the last one. The combo
        // box is connected further down, so the stored value stays as it is until the user picks
        // an entry.
        action->setCurrentIndex(std::clamp(v.postBuildAction, 0, 3));
        rl->addWidget(action, 2, 1, 1, 2);
        layout->addWidget(report);

        auto* threads = new QGroupBox("Threads and memory", this);
        auto* tl = new QGridLayout(threads);
        tl->addWidget(PrefsCheck(threads, 1065, "Build at low priority", v.buildLowPriority), 0, 0, 1, 3);
        tl->addWidget(new QLabel("System threads:", threads), 1, 0);
        system = PrefsSlider(threads, 1024, 1, PreferencesSheetState::kMaxThreads, v.systemThreadMax);
        tl->addWidget(system, 1, 1);
        tl->addWidget(new QLabel("Build threads:", threads), 2, 0);
        // The upper end is the system thread count, so the slider cannot ask for more build
        // threads than system threads. OnSystemThreads() moves this end later.
        build = PrefsSlider(threads, 1026, 1, v.systemThreadMax, v.buildThreadMax);
        tl->addWidget(build, 2, 1);
        threadText = PrefsText(threads, 1022);
        tl->addWidget(threadText, 1, 2, 2, 1);
        tl->addWidget(PrefsCheck(threads, 1039, "Allow device threading", v.allowDeviceThreading), 3, 0, 1, 3);
        auto* asynch = PrefsCheck(threads, 1077, "Asynchronous previews", v.previewAsynch);
        // Shows the stored setting but does not let the user change it.
        asynch->setEnabled(false);
        tl->addWidget(asynch, 4, 0, 1, 3);
        tl->addWidget(new QLabel("Memory to use:", threads), 5, 0);
        memory = PrefsSlider(threads, 1025, 1, 10, PreferenceSliders::MemoryPosition(v.memoryPercentage));
        tl->addWidget(memory, 5, 1);
        memoryText = PrefsText(threads, 1023);
        tl->addWidget(memoryText, 5, 2);
        tl->addWidget(PrefsCheck(threads, 1040, "Page memory out to disk", v.memoryPaging), 6, 0, 1, 3);
        layout->addWidget(threads);
        layout->addStretch(1);

        // PrefsCheck connected its own slot first and Qt calls slots in the order of connection,
        // so the new value is already stored when Enable() asks the state.
        connect(showReport, &QCheckBox::toggled, this, [this] { Enable(); });
        connect(autoClose, &QCheckBox::toggled, this, [this] { Enable(); });
        // Each change passes the raw text on, so the state decides what an empty or unreadable
        // entry means.
        connect(closeTime, &QLineEdit::textChanged, this,
                [this](const QString& t) { this->s.SetAutoCloseTimeText(t.toStdString()); });
        connect(action, &QComboBox::currentIndexChanged, this, [this](int i) { this->s.values.postBuildAction = i; });
        // Each slider writes its own value only: the others' coarse steps alter nothing.
        connect(system, &QSlider::valueChanged, this, [this] { OnSystemThreads(); });
        connect(build, &QSlider::valueChanged, this, [this] {
            this->s.SetBuildThreads(build->value());
            Texts();
        });
        connect(memory, &QSlider::valueChanged, this, [this] {
            this->s.values.memoryPercentage = PreferenceSliders::MemoryPercentage(memory->value());
            Texts();
        });
        // None of the signals has fired yet, so the enabled states and the texts are set once by
        // hand.
        Enable();
        Texts();
    }

private:
    // The state holds the rules for which fields apply; this only copies its answers to the
    // widgets.
    void Enable() {
        autoClose->setEnabled(s.AutoCloseEnabled());
        closeTime->setEnabled(s.AutoCloseTimeEnabled());
    }
    // Stores the new system count, then fits the build slider to it. Say the count drops from 8 to
    // 4 while 6 build threads are set: the new range ends at 4, the slider cannot stand above 4,
    // and the value it ends on is stored as the build count. Slider and state then agree.
    void OnSystemThreads() {
        s.SetSystemThreads(system->value());
        {
            // Changing the range can move the slider and emit valueChanged, which would store a
            // half-finished value and redraw the texts. The block ends the silence before the
            // final value is stored.
            const QSignalBlocker quiet(build);
            build->setRange(1, s.values.systemThreadMax);
            build->setValue(s.values.buildThreadMax);
        }
        s.SetBuildThreads(build->value());
        Texts();
    }
    // Reads the wording from the state, so it must run after the new value has been stored.
    void Texts() {
        threadText->setText(QText(s.ThreadsText()));
        memoryText->setText(QText(s.MemoryText()));
    }
    // The page keeps only a reference; the object belongs to whoever opened the sheet.
    PreferencesSheetState& s;
    QCheckBox* showReport;
    QCheckBox* autoClose;
    QLineEdit* closeTime;
    QComboBox* action;
    QSlider* system;
    QSlider* build;
    QSlider* memory;
    QLabel* threadText;
    QLabel* memoryText;
};

// Data page (dialog 218).
class OptionsData : public SheetPage {
public:
    OptionsData(PreferencesSheetState& s, QWidget* parent) : SheetPage(parent), s(s) {
        setObjectName("id218");
        using namespace PreferenceSliders;
        Preferences& v = s.values;
        auto* layout = new QVBoxLayout(this);

        auto* previews = new QGroupBox("Previews and 3D view", this);
        auto* pl = new QGridLayout(previews);
        pl->addWidget(new QLabel("Preview size:", previews), 0, 0);
        // Sliders on this page hold positions, not the settings themselves. PreferenceSliders
        // turns a setting into a position here and a position back into a setting in the table of
        // writes below; a pair of conversions must match.
        preview = PrefsSlider(previews, 1025, 2, 12, PreviewSizePosition(v.previewSize));
        pl->addWidget(preview, 0, 1);
        previewText = PrefsText(previews, 1022);
        pl->addWidget(previewText, 0, 2);
        pl->addWidget(new QLabel("3D size limit:", previews), 1, 0);
        limit = PrefsSlider(previews, 1026, 6, 12, PowerOfTwoPosition(v.sizeLimit3d));
        pl->addWidget(limit, 1, 1);
        limitText = PrefsText(previews, 1023);
        pl->addWidget(limitText, 1, 2);
        pl->addWidget(PrefsCheck(previews, 1038, "Smooth colour table", v.smoothColortable), 2, 0, 1, 3);
        // This flag and the sky colour are kept in the state's session part, unlike the other
        // boxes on this page, which write to its values.
        pl->addWidget(PrefsCheck(previews, 1063, "Use the devices' display hints", s.session.displayHint), 3, 0, 1, 3);
        pl->addWidget(PrefsCheck(previews, 1064, "Use detail texture", v.useDetailtex), 4, 0, 1, 3);
        pl->addWidget(PrefsCheck(previews, 1078, "Show wireframe", v.useWireframe), 5, 0, 1, 3);
        layout->addWidget(previews);

        auto* explorer = new QGroupBox("Explorer and layout", this);
        auto* el = new QGridLayout(explorer);
        el->addWidget(new QLabel("Detail:", explorer), 0, 0);
        detail = PrefsSlider(explorer, 1027, 15, 19, PowerOfTwoPosition(v.layoutDetailMax));
        el->addWidget(detail, 0, 1);
        detailText = PrefsText(explorer, 1024);
        el->addWidget(detailText, 0, 2);
        sky = new QPushButton("Sky colour...", explorer);
        sky->setObjectName("id1017");
        el->addWidget(sky, 1, 0);
        el->addWidget(PrefsCheck(explorer, 1065, "Bake explorer tiles", v.explorerBake), 2, 0, 1, 3);
        el->addWidget(PrefsCheck(explorer, 1039, "Use vertex buffers", v.useVBO), 3, 0, 1, 3);
        el->addWidget(PrefsCheck(explorer, 1041, "Fix seams between tiles", v.explorerSeamfix), 4, 0, 1, 3);
        el->addWidget(new QLabel("Video cache:", explorer), 5, 0);
        video = PrefsSlider(explorer, 1072, 4, 32, CachePosition(s.VideoCacheMegabytes()));
        el->addWidget(video, 5, 1);
        videoText = PrefsText(explorer, 1021);
        el->addWidget(videoText, 5, 2);
        systemCache = PrefsSlider(explorer, 1073, 2, 30, CachePosition(s.SystemCacheMegabytes()));
        // The slider and its text are hidden but still made and connected, so Texts() can set them
        // without a check.
        systemCache->setVisible(false);
        el->addWidget(systemCache, 6, 1);
        systemText = PrefsText(explorer, 1028);
        systemText->setVisible(false);
        el->addWidget(systemText, 6, 2);
        layout->addWidget(explorer);
        layout->addStretch(1);

        // Each slider writes its own value only: the others' coarse steps alter nothing.
        using namespace PreferenceSliders;
        // Pairs each slider with the one setting it writes. A slider added to the page needs a
        // line here, or moving it stores nothing.
        const std::pair<QSlider*, std::function<void(int)>> writes[] = {
            {preview, [this](int p) { this->s.values.previewSize = PreviewSize(p); }},
            {limit, [this](int p) { this->s.values.sizeLimit3d = PowerOfTwo(p); }},
            {detail, [this](int p) { this->s.values.layoutDetailMax = PowerOfTwo(p); }},
            {video, [this](int p) { this->s.SetVideoCacheMegabytes(CacheMegabytes(p)); }},
            {systemCache, [this](int p) { this->s.SetSystemCacheMegabytes(CacheMegabytes(p)); }},
        };
        for (const auto& [slider, write] : writes)
            connect(slider, &QSlider::valueChanged, this, [this, write](int p) {
                // Stores first and writes the texts second, because the texts are made from the
                // stored values. `write` is captured by copy, since the array is gone once the
                // constructor returns.
                write(p);
                Texts();
            });
        connect(sky, &QPushButton::clicked, this, [this] { ChooseSky(); });
        Texts();
        ShowSky();
    }

private:
    // Renews all five texts, whichever slider moved.
    void Texts() {
        previewText->setText(QText(s.PreviewSizeText()));
        limitText->setText(QText(s.SizeLimitText()));
        detailText->setText(QText(s.DetailText()));
        videoText->setText(QText(s.VideoCacheText()));
        systemText->setText(QText(s.SystemCacheText()));
    }
    void ChooseSky() {
        const QColor chosen = QColorDialog::getColor(QColorFromColourRef(s.session.skyColor), this, "Sky colour");
        // Cancelling the colour dialog gives an invalid colour, and the old one then stays.
        if (!chosen.isValid()) return;
        s.session.skyColor = ColourRefFromQColor(chosen);
        ShowSky();
    }
    // Paints the stored colour as a small square on the button, so it has to be called again after
    // each change.
    void ShowSky() {
        QPixmap swatch(16, 16);
        swatch.fill(QColorFromColourRef(s.session.skyColor));
        sky->setIcon(QIcon(swatch));
    }
    PreferencesSheetState& s;
    QSlider* preview;
    QSlider* limit;
    QSlider* detail;
    QSlider* video;
    QSlider* systemCache;
    QLabel* previewText;
    QLabel* limitText;
    QLabel* detailText;
    QLabel* videoText;
    QLabel* systemText;
    QPushButton* sky;
};

// Paths page (dialog 222).
class OptionsFolders : public SheetPage {
public:
    OptionsFolders(PreferencesSheetState& s, QWidget* parent) : SheetPage(parent), s(s) {
        setObjectName("id222");
        // One line per folder: the ids of its edit, choose and open controls, its texts, and the
        // stored string that the edit starts with.
        struct Row {
            int edit, set, open;
            const char* label;
            const char* title;
            std::string* folder;
        };
        // The order matters: edits[0] to edits[3] are taken as documents, temporary files, macros
        // and presets when ReadBack() passes them to the state, and edits[2] and edits[3] are
        // connected by number below.
        const Row rows[] = {
            {1024, 1019, 1020, "Documents",
             "Choose a folder that is the default path to your Tellurix document files", &s.values.documentPath},
            {1023, 1018, 1025, "Temporary files",
             "Choose a folder location where Tellurix should create temporary files at. This should be on a fixed "
             "disk with plenty of space available.",
             &s.values.tempPath},
            {1021, 1016, 1026, "Macros", "Choose a folder to organize all macros within", &s.values.macroPath},
            {1022, 1017, 1027, "Presets", "Choose a folder to organize all presets within", &s.values.presetPath},
        };
        auto* layout = new QVBoxLayout(this);
        for (size_t i = 0; i < 4; ++i) {
            const Row& r = rows[i];
            auto* group = new QGroupBox(r.label, this);
            auto* gl = new QHBoxLayout(group);
            QLineEdit* edit = new QLineEdit(QText(*r.folder), group);
            edit->setObjectName(QString("id%1").arg(r.edit));
            auto* set = new QPushButton("...", group);
            set->setObjectName(QString("id%1").arg(r.set));
            set->setToolTip("Choose the folder");
            auto* open = new QPushButton("Open", group);
            open->setObjectName(QString("id%1").arg(r.open));
            gl->addWidget(edit, 1);
            gl->addWidget(set);
            gl->addWidget(open);
            layout->addWidget(group);
            edits[i] = edit;
            const std::string title = r.title;
            // `edit` and `title` are captured by copy because the loop's variables and the table
            // end with the constructor. The folder dialog gets the text now in the edit. setText
            // emits no editingFinished, so a chosen folder is stored by the next ReadBack(), at
            // the latest when the page is left or OK is pressed.
            connect(set, &QPushButton::clicked, this, [this, edit, title] {
                std::string chosen;
                if (ChooseFolder(this, title, edit->text().toStdString(), chosen)) edit->setText(QText(chosen));
            });
            // Opens the folder as typed, after the same cleaning that ReadBack() applies, without
            // storing it.
            connect(open, &QPushButton::clicked, this, [edit] {
                OpenExternal(PreferencesSheetState::ReadFolderText(edit->text().toStdString()));
            });
        }
        // The macros and presets folders are read back as their edits lose the focus.
        connect(edits[2], &QLineEdit::editingFinished, this, [this] { ReadBack(); });
        connect(edits[3], &QLineEdit::editingFinished, this, [this] { ReadBack(); });
        layout->addStretch(1);
    }

    // Called by the sheet on a tab change away from this page and on OK. It stores the folders as
    // a side effect, and a refusal keeps the user on this page after the message.
    bool CanLeave() override {
        if (ReadBack()) return true;
        GetUIServices()->ShowMessageBox(PreferencesSheetState::kInvalidPathMessage, "Tellurix",
                                        TX_MB_OK | TX_MB_ICONERROR);
        return false;
    }

private:
    // Hands all four texts to the state and reports whether they were valid. The edits are then
    // rewritten to show the text as it was read, also when the answer is false.
    bool ReadBack() {
        const bool valid = s.ReadFolders(edits[0]->text().toStdString(), edits[1]->text().toStdString(),
                                         edits[2]->text().toStdString(), edits[3]->text().toStdString());
        for (QLineEdit* edit : edits) {
            const QString read = QText(PreferencesSheetState::ReadFolderText(edit->text().toStdString()));
            // Setting equal text would still move the cursor to the end and drop the edit's undo
            // history, so it is done only for a difference.
            if (read != edit->text()) edit->setText(read);
        }
        return valid;
    }
    PreferencesSheetState& s;
    std::array<QLineEdit*, 4> edits{};
};

// UI page (dialog 219).
class OptionsUI : public SheetPage {
public:
    // Keeps no reference to the state: each widget is tied directly to its own value, and nothing
    // on this page depends on anything else there.
    OptionsUI(PreferencesSheetState& s, QWidget* parent) : SheetPage(parent) {
        setObjectName("id219");
        Preferences& v = s.values;
        auto* layout = new QVBoxLayout(this);
        // `value` points into the state's values. `shown` is false for a setting that has a box
        // but is not offered to the user.
        struct Box {
            int id;
            const char* text;
            bool* value;
            bool shown;
        };
        const Box boxes[] = {
            {1043, "Zoom with the mouse wheel", &v.mousewheelZoom, true},
            {1044, "Two-phase previews", &v.twoPhasePreview, false},
            {1038, "Route wires around devices", &v.routeWires, true},
            {1039, "Show port tooltips", &v.portTooltips, true},
            {1041, "Show parameter tooltips", &v.paramTooltips, true},
            {1040, "Show parameter ports", &v.showParamPorts, true},
            {1042, "Snap devices to the grid", &v.snapToGrid, true},
            {1045, "Hide device names", &v.hideDevnames, false},
            {1046, "Warn about devices the explorer cannot show", &v.warnExplorerDevices, true},
            {1064, "Invert the mouse's x axis", &v.invertMouseX, true},
            {1063, "Invert the mouse's y axis", &v.invertMouseY, true},
        };
        for (const Box& b : boxes) {
            QCheckBox* box = PrefsCheck(this, b.id, b.text, *b.value);
            // A hidden box is also disabled, so it cannot be toggled by the user and its stored
            // value is kept.
            if (!b.shown) {
                box->setVisible(false);
                box->setEnabled(false);
            }
            layout->addWidget(box);
        }
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Left view:", this));
        auto* left = new QComboBox(this);
        left->setObjectName("id1033");
        left->addItems({"Favor Rotation", "Favor Lighting"});
        // The stored value is the entry's position, so anything above 1 shows the second entry and
        // anything below 0 the first. The connection is made afterwards, so this does not alter
        // the stored value.
        left->setCurrentIndex(std::clamp(v.leftviewPreference, 0, 1));
        // `v` is itself a reference into the state, so the capture refers to the stored
        // preferences and not to a local of this constructor.
        connect(left, &QComboBox::currentIndexChanged, this, [&v](int i) { v.leftviewPreference = i; });
        row->addWidget(left);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(1);
    }
};

} // namespace

// Builds the sheet without running it. The order of the pages gives the numbers kept in
// `state.page`: Build 0, Data 1, Paths 2, UI 3. The sheet is allocated with new, so the caller has
// to delete it or give it a parent that does.
CPropertySheetTX* MakePreferencesSheet(PreferencesSheetState& state, QWidget* parent) {
    auto* sheet = new CPropertySheetTX("Tellurix Preferences", parent);
    sheet->setObjectName("PreferencesSheet");
    sheet->AddPage(new OptionsBuild(state, sheet), "Build");
    sheet->AddPage(new OptionsData(state, sheet), "Data");
    sheet->AddPage(new OptionsFolders(state, sheet), "Paths");
    sheet->AddPage(new OptionsUI(state, sheet), "UI");
    // Comes after all the pages, because the number is clipped to the pages present: with only two
    // added, 3 would open Data instead of UI.
    sheet->SetActivePage(state.page);
    return sheet;
}

// False means Cancel, but the state may have changed by then, so the caller must not apply it. The
// sheet is deleted on return even when it has a parent.
bool RunPreferencesSheet(PreferencesSheetState& state, QWidget* parent) {
    std::unique_ptr<CPropertySheetTX> sheet(MakePreferencesSheet(state, parent));
    const bool ok = sheet->exec() == QDialog::Accepted;
    // The page is remembered after Cancel as well, and is read while the sheet still exists.
    state.page = sheet->ActivePage();
    return ok;
}

// Runs the same kind of sheet with the three project pages and fills one report per page, in page
// order. `reports` must have room for three.
bool RunProjectSettingsSheet(CTellurixDoc& doc, DeviceWorld& world, const std::string& baseFolder, ProjectSettingsReports& reports,
                             QWidget* parent) {
    CPropertySheetTX sheet("Project Settings", parent);
    sheet.setObjectName("ProjectSettingsSheet");
    const char* titles[3] = {"Extents", "Tiles", "Scale and Paths"};
    ProjectSettingsPageWidget* pages[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The number picks the page and the title alike, so `titles` has to follow the numbering
        // of MakeProjectSettingsPage. The sheet is the pages' parent and deletes them when it
        // goes.
        pages[i] = MakeProjectSettingsPage(i, doc, world, baseFolder, &sheet);
        sheet.AddPage(pages[i], titles[i]);
    }
    const bool ok = sheet.exec() == QDialog::Accepted;
    // Reports are taken on OK and on Cancel, while the pages still exist; the result tells the
    // caller which it was.
    for (int i = 0; i < 3; ++i) reports[size_t(i)] = ProjectSettingsReport::Of(*pages[i]);
    return ok;
}

} // namespace Tellurix
