#pragma once
// The macro documentation dialog: author, description, the 32 x 32 icon (a stock image drawn
// over it, or a ".bmp" file) and the macro's identifier. Controls carry their ids as object
// names ("id1022").
#include <QDialog>
#include <QImage>

#include <cstdint>
#include <vector>

#include "buildengine/macro/MacroHooks.h"

class Bitmap;
class MacroHelp;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace Tellurix {

// The seven stock icons, 224 x 32, magenta where transparent.
const std::vector<uint32_t>& StockMacroIconStrip();
// A 32 x 32 picture of an icon's 4096 bytes (blue, green, red, unused).
QImage MacroIconImage(const std::vector<uint8_t>& pixels);

class MacroDocDlg : public QDialog {
public:
    static constexpr const char* kBmpFilter = "Windows BMP File (*.bmp)|*.bmp||";

    MacroDocDlg(Bitmap& icon, const MacroDocumentation& fields, QWidget* parent = nullptr);
    const MacroDocumentation& Fields() const { return fields; }
    const std::vector<uint8_t>& ShownIcon() const { return shown; }
    // Loads a ".bmp" scaled to 32 x 32 as the shown icon; a file that cannot be read keeps the
    // icon and says why in a message box.
    bool LoadIconFile(const std::string& path);
    void accept() override;

    // The hook of MacroHelp::EditParameters.
    static bool Edit(MacroHelp* device, Bitmap& icon, MacroDocumentation& fields);

private:
    void ChooseIconFile();
    void ApplyStockIcon(int index);
    void ShowIcon();

    Bitmap& icon;
    MacroDocumentation fields;
    std::vector<uint8_t> shown;
    QLineEdit* author = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* picture = nullptr;
    QListWidget* stock = nullptr;
    QLineEdit* identifier = nullptr;
};

} // namespace Tellurix
