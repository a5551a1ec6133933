#pragma once
// The macro library's load dialog (browse, preview, choose the parts bar's macros, hand one
// to the graph editor) and its folder dialog for saving a macro. Controls carry their ids as
// object names ("id1057").
#include <QDialog>

#include <string>
#include <vector>

#include "buildengine/macro/MacroLibraryModel.h"

class Device;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace Tellurix {

class CTellurixDoc;

class CMacroLoadDlg : public QDialog {
public:
    // `macrosFolder` ends with its separator; the library folder is it followed by "/".
    CMacroLoadDlg(CTellurixDoc& doc, const std::string& macrosFolder, QWidget* parent = nullptr);
    // The previewed macro, handed to the caller after OK (null otherwise).
    Device* TakeMacro() { return preview.Take(); }
    const MacroPreview& Preview() const { return preview; }
    // Empties the tree and fills it again from the folder.
    void Refill();
    void accept() override;
    void reject() override;

    // The load dialog hook: the macro to place, or null.
    static Device* Run(CTellurixDoc& doc, const std::string& macrosFolder, QWidget* parent);

private:
    void OnSelection(QTreeWidgetItem* item);
    void ShowPreview();
    void PutCheckedOnPartsBar();
    void OpenFolder();

    CTellurixDoc& doc;
    std::string macrosFolder;
    std::string libraryFolder;
    std::vector<LibraryTreeRow> rows;
    std::vector<QTreeWidgetItem*> items;   // one per row
    MacroPreview preview;
    QTreeWidget* tree = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* author = nullptr;
    QLineEdit* version = nullptr;
    QPlainTextEdit* description = nullptr;
    QLabel* picture = nullptr;
};

class CMacroSaveDlg : public QDialog {
public:
    static constexpr const char* kRootText = "(Macro Folder)";

    // `root` is the library folder (the macros folder followed by "/").
    CMacroSaveDlg(const std::string& root, const std::string& macroName, QWidget* parent = nullptr);
    // "" until OK; then "/" for the root or the folder's names each followed by "/".
    const std::string& Subfolder() const { return subfolder; }
    // The name typed in the name box (the macro's name until edited).
    std::string Name() const;
    // Save: says what is missing (a name, a folder) and stays, or accepts.
    void accept() override;

    static constexpr const char* kNoName = "Type the name to save the macro under.";
    static constexpr const char* kNoFolder = "Choose the library folder to save the macro in.";

    // A LibraryFolderChooser: `macroName` becomes the name typed.
    static bool Choose(const std::string& root, std::string& macroName, std::string& folder, QWidget* parent);

private:
    std::vector<LibraryTreeRow> rows;
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* rootItem = nullptr;
    QLineEdit* nameEdit = nullptr;
    std::string subfolder;
};

} // namespace Tellurix
