/*
 * Builds the macro documentation dialog and converts its icon between raw bytes, QImage and the
 * Bitmap that stores it. The dialog works on copies: the fields and the shown pixels change while
 * it is open, the icon is stored back only in accept, and the caller's fields are replaced only by
 * Edit after an OK. A stock icon is drawn over the stored icon, while a loaded file replaces the
 * shown pixels altogether. Both paths end in ShowIcon, which rebuilds the picture from the bytes.
 */
#include "desktop/builddialogs/MacroDocDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <functional>

#include "desktop/builddialogs/MacroSetupDialogs.h"
#include "buildengine/macro/MacroLibraryModel.h"
#include "core/HostGlobalAccess.h"
#include "core/image/Bitmap.h"
#include "core/platform/MessageBoxCodes.h"
#include "gui/DialogButtons.h"
#include "gui/ReadOnlyBox.h"

namespace Tellurix {

namespace {

constexpr int kStockGrey = 0xAFAFAF;
// A list cell is the 32-pixel icon plus 2 pixels of gap.
constexpr int kStockSpacing = 34;

// The icon picture: a label that answers a click.
class ClickablePicture : public QLabel {
public:
    explicit ClickablePicture(QWidget* parent) : QLabel(parent) {}
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLabel::mousePressEvent(event);
        // Answers the press, not the release; with no function set the press does nothing more.
        if (onClick) onClick();
    }
};

// One stock image into the 32 x 32 cell at x0; drawn without smoothing so that no edge pixel
// mixes with the transparent magenta.
void DrawStockImage(QPainter& p, int index) {
    p.save();
    // Image 3 starts at x = 96. The save and restore around each image undo this shift and the pen
    // and brush; without them the shifts would add up from one image to the next.
    p.translate(index * kMacroIconSide, 0);
    p.setPen(Qt::NoPen);
    switch (index) {
    case 0: {   // mountain with a snow cap
        p.setBrush(QColor(110, 96, 80));
        p.drawPolygon(QPolygon({QPoint(1, 30), QPoint(16, 3), QPoint(31, 30)}));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(10, 14), QPoint(16, 3), QPoint(22, 14), QPoint(16, 11)}));
        break;
    }
    case 1:   // water: three waves
        // The brush is still the painter's default, which is none, so the waves are stroked and
        // not filled.
        p.setPen(QPen(QColor(40, 110, 220), 3));
        for (int row = 0; row < 3; ++row) {
            QPainterPath wave;
            const int y = 8 + row * 8;
            wave.moveTo(2, y);
            wave.cubicTo(8, y - 5, 12, y + 5, 16, y);
            wave.cubicTo(20, y - 5, 24, y + 5, 30, y);
            p.drawPath(wave);
        }
        break;
    case 2:   // sun
        p.setBrush(QColor(250, 200, 30));
        p.drawEllipse(QPoint(16, 16), 9, 9);
        p.setPen(QPen(QColor(250, 160, 20), 2));
        // Eight rays 45 degrees apart: the painter is turned about the centre and draws the same
        // line each time, from 11 to 15 pixels out, clear of the disc of radius 9.
        for (int k = 0; k < 8; ++k) {
            p.save();
            p.translate(16, 16);
            p.rotate(45.0 * k);
            p.drawLine(0, 11, 0, 15);
            p.restore();
        }
        break;
    case 3:   // tree
        p.setBrush(QColor(120, 70, 30));
        p.drawRect(14, 22, 4, 9);
        p.setBrush(QColor(30, 140, 50));
        p.drawPolygon(QPolygon({QPoint(4, 24), QPoint(16, 2), QPoint(28, 24)}));
        break;
    case 4:   // layered strata
        // The bands touch: they start at y = 4, 10, 16 and 22, each 6 high and darker than the one
        // above.
        for (int k = 0; k < 4; ++k) {
            p.setBrush(QColor(200 - 30 * k, 170 - 30 * k, 120 - 20 * k));
            p.drawRect(2, 4 + 6 * k, 28, 6);
        }
        break;
    case 5:   // grid of cells
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                p.setBrush((x + y) % 2 ? QColor(60, 60, 60) : QColor(220, 220, 220));
                p.drawRect(2 + 7 * x, 2 + 7 * y, 7, 7);
            }
        break;
    // Takes index 6, the last of the seven, and would take any other index without a case.
    default:   // arrow to the right
        p.setBrush(QColor(200, 40, 40));
        p.drawPolygon(QPolygon({QPoint(2, 12), QPoint(18, 12), QPoint(18, 4), QPoint(30, 16), QPoint(18, 28),
                                QPoint(18, 20), QPoint(2, 20)}));
        break;
    }
    p.restore();
}

// The 4096 bytes of a picture scaled to 32 x 32.
std::vector<uint8_t> IconPixelsOfImage(const QImage& image) {
    // The aspect ratio is given up, so a 64 x 32 picture is squeezed to half its width. The
    // conversion comes after the scaling so that each pixel can be read below as one 0xFFRRGGBB
    // word.
    const QImage scaled = image.scaled(kMacroIconSide, kMacroIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    std::vector<uint8_t> pixels(kMacroIconBytes, 0);
    for (int y = 0; y < kMacroIconSide; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(scaled.constScanLine(y));
        for (int x = 0; x < kMacroIconSide; ++x) {
            // The bytes go blue, green, red; the fourth keeps the 0 of the vector's fill. Pixel x
            // = 3, y = 2 starts at byte (2 * 32 + 3) * 4 = 268.
            uint8_t* p = pixels.data() + (size_t(y) * kMacroIconSide + size_t(x)) * 4;
            p[0] = uint8_t(row[x]);
            p[1] = uint8_t(row[x] >> 8);
            p[2] = uint8_t(row[x] >> 16);
        }
    }
    return pixels;
}

// An open modal dialog goes before the active window; with neither the result is null and the
// dialog has no parent.
QWidget* DocDialogParent() {
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

} // namespace

// Draws the strip at the first call and keeps it for the rest of the program, so later calls cost
// nothing and the returned reference stays valid.
const std::vector<uint32_t>& StockMacroIconStrip() {
    static const std::vector<uint32_t> strip = [] {
        QImage image(kMacroIconSide * kStockIconCount, kMacroIconSide, QImage::Format_RGB32);
        image.fill(QColor(0xFF, 0x00, 0xFF));
        QPainter p(&image);
        // Blended edge pixels would be neither magenta nor a drawn colour, and would show as a
        // pink rim once the exact magenta is made transparent.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 0; i < kStockIconCount; ++i) DrawStockImage(p, i);
        p.end();
        std::vector<uint32_t> words(size_t(image.width()) * size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(words.data() + size_t(y) * size_t(image.width()), image.constScanLine(y), size_t(image.width()) * 4);
        // RGB32 words have 0xFF in the top byte. Masked, the background reads 0xFF00FF, and the
        // dialog's constructor can put in an alpha of its own.
        for (uint32_t& w : words) w &= 0xFFFFFFu;
        return words;
    }();
    return strip;
}

QImage MacroIconImage(const std::vector<uint8_t>& pixels) {
    QImage image(kMacroIconSide, kMacroIconSide, QImage::Format_RGB32);
    image.fill(Qt::black);
    // Too few bytes give a black picture instead of a read past the end of the vector.
    if (pixels.size() < kMacroIconBytes) return image;
    for (int y = 0; y < kMacroIconSide; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kMacroIconSide; ++x) {
            const uint8_t* p = pixels.data() + (size_t(y) * kMacroIconSide + size_t(x)) * 4;
            // The reverse of IconPixelsOfImage: the bytes 10, 20, 30, 0 become 0xFF1E140A. The
            // fourth byte is ignored.
            row[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return image;
}

MacroDocDlg::MacroDocDlg(Bitmap& icon, const MacroDocumentation& initial, QWidget* parent)
    : QDialog(parent), icon(icon), fields(initial), shown(MacroIconPixels(icon)) {
    // The Bitmap is held by reference and must outlive the dialog; the fields are a copy.
    setObjectName("id179");
    setWindowTitle(tr("Macro Documentation"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    author = WithControlId(new QLineEdit(QString::fromStdString(fields.author), this), 1022);
    form->addRow(tr("Author:"), author);
    description = WithControlId(new QPlainTextEdit(QString::fromStdString(fields.description), this), 1023);
    description->setMinimumHeight(90);
    form->addRow(tr("Description:"), description);
    layout->addLayout(form);

    auto* iconRow = new QHBoxLayout;
    auto* clickable = new ClickablePicture(this);
    picture = WithControlId(clickable, 1055);
    picture->setFixedSize(kMacroIconSide + 4, kMacroIconSide + 4);
    picture->setFrameShape(QFrame::Box);
    picture->setAlignment(Qt::AlignCenter);
    picture->setCursor(Qt::PointingHandCursor);
    clickable->onClick = [this] { ChooseIconFile(); };
    iconRow->addWidget(picture);
    iconRow->addWidget(new QLabel(tr("Click the icon to load it from a .bmp file,\nor pick a stock icon below."), this), 1);
    layout->addLayout(iconRow);

    stock = WithControlId(new QListWidget(this), 1080);
    stock->setViewMode(QListView::IconMode);
    stock->setIconSize(QSize(kMacroIconSide, kMacroIconSide));
    stock->setGridSize(QSize(kStockSpacing, kStockSpacing));
    stock->setSpacing(0);
    stock->setMovement(QListView::Static);
    stock->setMouseTracking(true);
    stock->setFixedHeight(kStockSpacing + 8);
    stock->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stock->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = stock->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(kStockGrey));
    stock->setPalette(palette);
    const std::vector<uint32_t>& strip = StockMacroIconStrip();
    QImage stripImage(kMacroIconSide * kStockIconCount, kMacroIconSide, QImage::Format_ARGB32);
    for (int y = 0; y < kMacroIconSide; ++y)
        for (int x = 0; x < stripImage.width(); ++x) {
            const uint32_t c = strip[size_t(y) * size_t(stripImage.width()) + size_t(x)];
            // Alpha 0 lets the grey of the list show where the strip is magenta.
            stripImage.setPixel(x, y, c == kStockIconTransparent ? 0u : 0xFF000000u | c);
        }
    for (int i = 0; i < kStockIconCount; ++i) {
        auto* item = new QListWidgetItem(
            QIcon(QPixmap::fromImage(stripImage.copy(i * kMacroIconSide, 0, kMacroIconSide, kMacroIconSide))), QString(),
            stock);
        // The index travels with the item, so the click handler does not depend on the item's
        // place in the list.
        item->setData(Qt::UserRole, i);
    }
    connect(stock, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item) ApplyStockIcon(item->data(Qt::UserRole).toInt());
    });
    layout->addWidget(stock);

    auto* idRow = new QHBoxLayout;
    identifier = WithControlId(new QLineEdit(QString::fromStdString(FormatMacroGuid(fields.identifier)), this), 1021);
    ShowReadOnly(identifier);
    auto* renew = WithControlId(new QPushButton(tr("New ID"), this), 1016);
    idRow->addWidget(identifier, 1);
    idRow->addWidget(renew);
    layout->addLayout(idRow);
    // Hidden as the dialog always had them.
    identifier->hide();
    renew->hide();
    connect(renew, &QPushButton::clicked, this, [this] {
        // Changes the dialog's copy only; the new identifier reaches the caller with an OK, like
        // the other fields.
        fields.identifier = NewMacroGuid();
        identifier->setText(QString::fromStdString(FormatMacroGuid(fields.identifier)));
    });

    AddOkCancelButtons(this, layout);
    ShowIcon();
}

void MacroDocDlg::ShowIcon() { picture->setPixmap(QPixmap::fromImage(MacroIconImage(shown))); }

// Starting from the stored icon means that picking one stock image and then another does not leave
// the first beneath the second. It also drops a picture loaded from a file before.
void MacroDocDlg::ApplyStockIcon(int index) {
    // The stored icon under the stock image, not the one shown now.
    shown = MacroIconPixels(icon);
    DrawStockIconOver(shown, StockMacroIconStrip(), index);
    ShowIcon();
}

void MacroDocDlg::ChooseIconFile() {
    std::string chosen;
    UIServices* ui = GetUIServices();
    if (ui && ui->ChooseOpenFile(".bmp", "", kBmpFilter, true, chosen)) LoadIconFile(chosen);
}

bool MacroDocDlg::LoadIconFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path), "bmp");
    const QImage image = reader.read();
    if (image.isNull()) {
        const std::string text = "The icon could not be loaded from " + path + ":\n" +
                                 reader.errorString().toStdString() + "\n\nThe icon stays as it was.";
        if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(text.c_str(), "ERROR", TX_MB_OK | TX_MB_ICONERROR);
        // The shown pixels have not been touched at this point, and the result is false even when
        // there is no UI to show the message.
        return false;
    }
    shown = IconPixelsOfImage(image);
    ShowIcon();
    return true;
}

// The text boxes are read only here, and a Cancel never comes this way, so it leaves the stored
// icon as it was.
void MacroDocDlg::accept() {
    fields.author = author->text().toStdString();
    fields.description = description->toPlainText().toStdString();
    StoreMacroIcon(icon, shown);
    QDialog::accept();
}

bool MacroDocDlg::Edit(MacroHelp*, Bitmap& icon, MacroDocumentation& fields) {
    MacroDocDlg dialog(icon, fields, DocDialogParent());
    if (dialog.exec() != QDialog::Accepted) return false;
    // The icon needs no such step, because accept has already stored it.
    fields = dialog.Fields();
    return true;
}

} // namespace Tellurix
