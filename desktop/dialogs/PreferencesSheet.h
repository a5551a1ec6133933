#pragma once
// The property sheets of the document: the preferences (four pages over the Qt-free sheet
// state) and the project settings (three page slots). A sheet is a QDialog with a QTabWidget
// and OK / Cancel; a page may refuse to be left (another tab or OK).
#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>

#include "app/doc/ProjectSettings.h"
#include "app/prefs/PreferencesSheet.h"

class QTabWidget;

namespace Tellurix {

class CTellurixDoc;

class SheetPage : public QWidget {
public:
    using QWidget::QWidget;
    // Asked before another page becomes active and before OK; false keeps the page.
    virtual bool CanLeave() { return true; }
    // The page becomes the active one.
    virtual void OnActivated() {}
};

class CPropertySheetTX : public QDialog {
public:
    explicit CPropertySheetTX(const QString& title, QWidget* parent = nullptr);
    void AddPage(SheetPage* page, const QString& title);
    // The page shown first (clamped into the pages).
    void SetActivePage(int index);
    int ActivePage() const;
    QTabWidget* Tabs() const { return tabs; }

protected:
    void accept() override;

private:
    void OnCurrentChanged(int index);
    QTabWidget* tabs = nullptr;
    int shown = -1;
    bool returning = false;
};

// The preferences sheet "Tellurix Preferences" over `state`: opened on `state.page`, which
// leaves with the page active at the end; true for OK.
bool RunPreferencesSheet(PreferencesSheetState& state, QWidget* parent);
// The sheet itself, for tests and screenshots (pages in the order Build, Data, Paths, UI).
CPropertySheetTX* MakePreferencesSheet(PreferencesSheetState& state, QWidget* parent);

// A page of the project settings sheet: a widget that reports through the page interface.
class ProjectSettingsPageWidget : public SheetPage, public ProjectSettingsPage {
public:
    using SheetPage::SheetPage;
};
// The sheet "Project Settings" with its three pages; the reports are filled as it closes.
// The pages change `world` live.
bool RunProjectSettingsSheet(CTellurixDoc& doc, DeviceWorld& world, const std::string& baseFolder,
                             ProjectSettingsReports& reports, QWidget* parent);

} // namespace Tellurix
