/*
 * Puts a curve on screen for editing and turns clicks, drags and button presses into calls on a
 * CurveEditorModel, which holds the curve and decides what changes. Mouse events go from the plot
 * to the model, whose boolean answer says whether to repaint; painting then reads the bitmap,
 * points and labels back from the same model. The caller has to fill the model before the dialog
 * is first shown, because that first show opens the model and sets the controls from it. The
 * static entry for lofting curves keeps this order and copies the curve back on OK alone.
 */
#include "layouteditor/gui/LayoutCurveEditor.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/ControlId.h"
#include "gui/DialogParent.h"
#include "gui/PresetCombo.h"
#include "layouteditor/gui/ShapeDialogs.h"

namespace Tellurix {

namespace {

constexpr int kAxisLeft = 72;    // room for the vertical labels, which end at the plot
constexpr int kAxisTop = 10;     // the top label sits 8 pixels above the plot's top
constexpr int kAxisRight = 48;
constexpr int kAxisBottom = 34;  // the horizontal labels at bottom + 16

// Both painters use this font, so the dragged point's label and the axis labels have one size.
QFont LabelFont() {
    QFont f;
    f.setPointSize(8);
    return f;
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is ignored. 0x336699
// gives 51, 102, 153.
QColor Rgb(uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

} // namespace

// The plot (1051): the model's bitmap, the point squares and the dragged point's label. Its
// mouse events, in plot pixels, go to the model.
class CurvePlot : public QWidget {
public:
    explicit CurvePlot(LayoutCurveEditor& editor) : editor(editor) {
        setFixedSize(CurveEditorModel::kWidth, CurveEditorModel::kHeight);
        // Without tracking, moves would arrive only while a button is held and the model would not
        // see the others.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        CurveEditorModel& m = editor.model;
        const std::vector<uint32_t>& pixels = m.RenderBitmap();
        // The image wraps the vector's memory without copying it, so it must not be used once the
        // buffer changes or goes. The rows have to be packed: 576 pixels of 4 bytes make 2304
        // bytes, a multiple of 4 as QImage expects of a row.
        const QImage image(reinterpret_cast<const uchar*>(pixels.data()), CurveEditorModel::kWidth,
                           CurveEditorModel::kHeight, QImage::Format_RGB32);
        QPainter p(this);
        // Row 0 of the buffer is the bottom row.
        p.drawImage(0, 0, image.mirrored(false, true));
        // Drawn after the bitmap so that the squares lie on top. A point at pixel 100 fills 98 to
        // 101.
        for (size_t i = 0; i < m.curve.points.size(); ++i) {
            const CurvePoint& pt = m.curve.points[i];
            const int x = CurveEditorModel::PointPixelX(pt.x), y = CurveEditorModel::PointPixelY(pt.y);
            p.fillRect(x - 2, y - 2, 4, 4, Rgb(m.PointColour(static_cast<int>(i))));
        }
        const std::string label = m.PointLabel();
        if (!label.empty()) {
            p.setFont(LabelFont());
            const QString text = QString::fromStdString(label);
            const QRect box = p.fontMetrics().boundingRect(text);
            // The label hangs on the cursor, not on the point: with the mouse at (100, 50) its box
            // starts at (84, 32).
            const QRect at(mouse.x() - 16, mouse.y() - 18, box.width() + 2, box.height());
            p.fillRect(at, QColor(170, 170, 170));
            p.setPen(Qt::black);
            p.drawText(at, Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Stored before the model is asked, whatever it answers, since the next paint places the
        // label by it.
        mouse = e->position().toPoint();
        if (e->button() == Qt::LeftButton && editor.model.LeftDown(mouse.x(), mouse.y())) update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        mouse = e->position().toPoint();
        if (editor.model.MouseMove(mouse.x(), mouse.y())) update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        mouse = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            // The end of a left drag repaints the axes too; the other mouse events repaint just
            // the plot.
            if (editor.model.LeftUp(mouse.x(), mouse.y())) editor.Redraw();
        } else if (e->button() == Qt::RightButton) {
            if (editor.model.RightUp(mouse.x(), mouse.y())) update();
        }
    }

private:
    LayoutCurveEditor& editor;
    QPoint mouse;
};

namespace {

// The plot with the axis labels around it.
class CurveAxes : public QWidget {
public:
    CurveAxes(const CurveEditorModel& model, QWidget* plot) : model(model) {
        // Comes to 72 + 576 + 48 = 696 by 10 + 384 + 34 = 428 pixels.
        setFixedSize(kAxisLeft + CurveEditorModel::kWidth + kAxisRight, kAxisTop + CurveEditorModel::kHeight + kAxisBottom);
        plot->setParent(this);
        plot->move(kAxisLeft, kAxisTop);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(LabelFont());
        p.setPen(Qt::black);
        const int left = kAxisLeft, bottom = kAxisTop + CurveEditorModel::kHeight;
        // Each box is 16 pixels high and centred on its value, counted up from the plot's bottom
        // at y 394. For v = 384 it runs from 2 to 18, centred on the plot's top at 10.
        for (int v = 0; v <= CurveEditorModel::kHeight; v += 32) {
            const QString t = QString::fromStdString(model.VerticalLabel(v));
            p.drawText(QRect(0, bottom - v - 8, left - 2, 16), Qt::AlignRight | Qt::AlignVCenter, t);
        }
        // Boxes 64 pixels wide, centred on their column. The last, u = 576, runs from 616 to 680,
        // so it needs the right margin to stay inside the 696 pixels.
        for (int u = 0; u <= CurveEditorModel::kWidth; u += 64) {
            const QString t = QString::fromStdString(model.HorizontalLabel(u));
            p.drawText(QRect(left + u - 32, bottom + 6, 64, 16), Qt::AlignHCenter | Qt::AlignTop, t);
        }
    }

private:
    const CurveEditorModel& model;
};

} // namespace

// Builds and connects the controls without reading the model's settings, which the caller can set
// only after construction; showEvent brings them in.
LayoutCurveEditor::LayoutCurveEditor(QWidget* parent) : QDialog(parent) {
    setObjectName("id230");
    setWindowTitle("Curve Editor");
    auto* top = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    top->addLayout(controls);

    auto* okCancel = new QVBoxLayout;
    auto* ok = WithControlId(new QPushButton("OK"), 1);
    auto* cancel = WithControlId(new QPushButton("Cancel"), 2);
    ok->setDefault(true);
    okCancel->addWidget(ok);
    okCancel->addWidget(cancel);
    okCancel->addStretch(1);
    controls->addLayout(okCancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    presetGroup = WithControlId(new QGroupBox, 1025);
    auto* presets = new QGridLayout(presetGroup);
    presetCombo = WithControlId(new QComboBox, 1014);
    SetUpPresetCombo(presetCombo);
    presetCombo->setMinimumWidth(160);
    saveButton = WithControlId(new QPushButton("Save"), 1012);
    deleteButton = WithControlId(new QPushButton("Delete"), 1013);
    deleteButton->setEnabled(false);
    presets->addWidget(presetCombo, 0, 0, 1, 2);
    presets->addWidget(saveButton, 1, 0);
    presets->addWidget(deleteButton, 1, 1);
    controls->addWidget(presetGroup);

    auto* modes = new QVBoxLayout;
    vertexMode = WithControlId(new QRadioButton("Edit points"), 1015);
    drawMode = WithControlId(new QRadioButton("Draw curve"), 1016);
    modes->addWidget(vertexMode);
    modes->addWidget(drawMode);
    modes->addStretch(1);
    controls->addLayout(modes);

    auto* right = new QVBoxLayout;
    auto* clear = WithControlId(new QPushButton("Clear"), 1017);
    right->addWidget(clear);
    for (int id : {1018, 1019}) {
        auto* idle = WithControlId(new QPushButton("(not available)"), id);
        idle->setEnabled(false);
        right->addWidget(idle);
    }
    // Controls of the dialog that are hidden for good.
    interpolation = WithControlId(new QComboBox, 1033);
    interpolation->addItems({"Linear", "B-Spline", "Catmull-Rom", "Bezier"});
    auto* slider = WithControlId(new QSlider(Qt::Horizontal), 1024);
    auto* check = WithControlId(new QCheckBox, 1063);
    for (QWidget* w : std::initializer_list<QWidget*>{interpolation, slider, check}) {
        w->setVisible(false);
        right->addWidget(w);
    }
    interpolation->setEnabled(false);
    right->addStretch(1);
    controls->addLayout(right);
    controls->addStretch(1);

    plot = WithControlId(new CurvePlot(*this), 1051);
    axes = new CurveAxes(model, plot);
    top->addWidget(axes, 0, Qt::AlignLeft);
    auto* scroll = WithControlId(new QScrollBar(Qt::Horizontal), 1077);
    scroll->setRange(0, 100);
    scroll->setValue(0);
    scroll->setVisible(false);
    top->addWidget(scroll);

    // A switch fires toggled on both radio buttons; the one going off is ignored, so the mode is
    // set once.
    connect(vertexMode, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model.SetMode(CurveEditorModel::kVertexMode);
    });
    connect(drawMode, &QRadioButton::toggled, this, [this](bool on) {
        if (on) model.SetMode(CurveEditorModel::kDrawMode);
    });
    connect(clear, &QPushButton::clicked, this, [this] {
        model.OnClear();
        Redraw();
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        model.OnSavePreset(presetCombo->currentText().toStdString());
        RefreshPresets();
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        model.OnDeletePreset(PresetComboRow(presetCombo));
        RefreshPresets();
    });
    // activated comes from a user's choice alone, so refilling the rows in RefreshPresets does not
    // load a preset over the curve.
    connect(presetCombo, &QComboBox::activated, this, [this](int row) {
        if (model.OnPresetSelected(row)) Redraw();
        RefreshDeleteButton();
    });
    connect(presetCombo, &QComboBox::editTextChanged, this, [this] { RefreshDeleteButton(); });
    connect(interpolation, &QComboBox::currentIndexChanged, this, [this](int type) {
        // Index -1 means no row is selected and must not end up as the curve's type.
        if (type < 0) return;
        model.curve.type = type;
        Redraw();
    });
}

QWidget* LayoutCurveEditor::Plot() const { return plot; }

void LayoutCurveEditor::showEvent(QShowEvent* event) {
    // A dialog can be shown more than once. Opening the model again would restart an edit in
    // progress, so this part runs on the first show only.
    if (!opened) {
        opened = true;
        model.Open();
        {
            // Blocked so that displaying the type does not run the handler that writes it into the
            // curve.
            const QSignalBlocker quiet(interpolation);
            // Types 0 to 3 are the combo's rows, so 2 shows Catmull-Rom; a type outside them, such
            // as 7, shows no row and stays in the curve unchanged.
            interpolation->setCurrentIndex(model.curve.type >= 0 && model.curve.type < 4 ? model.curve.type : -1);
        }
        const bool vertex = model.Mode() == CurveEditorModel::kVertexMode;
        // Neither button is checked before this, so one of the two calls fires toggled and hands
        // the model the mode it already has.
        vertexMode->setChecked(vertex);
        drawMode->setChecked(!vertex);
        vertexMode->setEnabled(model.presetsEnabled);
        RefreshPresets();
    }
    QDialog::showEvent(event);
}

void LayoutCurveEditor::RefreshPresets() {
    // The rows come first: RefreshDeleteButton, at the end, looks at the combo's current row.
    ShowPresetRows(presetCombo, model.Presets());
    const bool on = model.PresetControlsEnabled();
    presetCombo->setEnabled(on);
    saveButton->setEnabled(on);
    presetGroup->setTitle(QString::fromStdString(model.PresetCaption()));
    RefreshDeleteButton();
}

void LayoutCurveEditor::RefreshDeleteButton() {
    // The resource leaves it disabled for good; here it serves a saved preset that is selected.
    deleteButton->setEnabled(model.PresetControlsEnabled() && PresetComboRow(presetCombo) >= 0);
}

void LayoutCurveEditor::Redraw() {
    plot->update();
    axes->update();
}

// Everything is set on the model before exec, whose first show opens it. On Cancel the request is
// left as it came.
bool LayoutCurveEditor::EditLoftingCurve(LoftingCurveRequest& request) {
    LayoutCurveEditor dialog(CurrentDialogParent());
    CurveEditorModel& m = dialog.Model();
    m.curve = request.curve;
    m.presetsEnabled = request.showPresets;
    m.fixedEndPoints = request.fixedEndPoints;
    m.unitLabels = request.worldUnitLabels;
    m.xScale = request.xScale;
    m.profileShown = !request.terrainProfile.empty();
    // Bounded by both sizes: a longer terrain profile is cut off, and a shorter one leaves the
    // rest of the model's profile as it was.
    const size_t n = std::min(request.terrainProfile.size(), m.profile.size());
    std::copy_n(request.terrainProfile.begin(), n, m.profile.begin());
    if (dialog.exec() != QDialog::Accepted) return false;
    request.curve = m.curve;
    return true;
}

// ---- the plug-ins' curve dialog -------------------------------------------------------------

void CommonCurveDialog::Release() { delete this; }

// Blocks until the dialog closes. A second call on the same object goes on with the model as the
// first left it, since the model is opened on the first show only.
bool CommonCurveDialog::DoModal() { return editor.exec() == QDialog::Accepted; }

// Sets these two hooks and leaves whatever else the structure holds alone.
void FillLayoutDialogHooks(LayoutDialogHooks& hooks) {
    hooks.editLoftingCurve = &LayoutCurveEditor::EditLoftingCurve;
    hooks.editPreciseVertex = &CPreciseVertexDlg::Edit;
}

} // namespace Tellurix
