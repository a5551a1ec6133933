#pragma once
// The side panel in the main frame's left pane: extent name and spin, the preview area with
// its buttons, the water controls and the device navigator. Every control's object name is
// its form id ("id1057" ...); the panel's logic is SidePanel, which this widget serves.
#include <QWidget>

#include <functional>
#include <memory>

#include "app/panel/SidePanel.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace Tellurix {

class DeviceTreeWidget;
class PanelPreviewArea;

class LeftSideNew : public QWidget, public SidePanelControls {
public:
    // `previousView` switches the right pane back to the view shown before (button 1062).
    LeftSideNew(CTellurixDoc& doc, std::function<void()> previousView, QWidget* parent = nullptr);
    ~LeftSideNew() override;

    // Once: the 3D/2D text, the slider range, the tree, then the sizes.
    void OnInitialUpdate();

    SidePanel& Panel() { return *panel; }
    PanelPreviewArea& Preview() { return *preview; }
    QTreeWidget& Tree() { return *tree; }

    // SidePanelControls
    void SetExtentLabel(const ExtentLabel& label) override;
    void SetNavigation(NavigationEnabling enabling) override;
    void SetWaterSlider(int position) override;
    void SetWaterVisible(bool on) override;
    void SetWaterText(const std::string& text) override;
    void SetLockChecked(bool on) override;
    void ShowModes(int treeMode, int viewMode) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The tree's paints: the rows shown are told to the document after each.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void ConnectControls();
    void ApplySizeRule();
    void OnToggle3D();
    void OnResetView();
    void Set3DText();

    CTellurixDoc& doc;
    std::function<void()> previousView;

    QLineEdit* extentName = nullptr;       // 1021
    QWidget* extentSpin = nullptr;         // 1034
    PanelPreviewArea* preview = nullptr;   // 1028
    QButtonGroup* viewModes = nullptr;     // 1100, 1058, 1059
    QPushButton* colorTable = nullptr;     // 1060
    QPushButton* toggle3D = nullptr;       // 1016
    QPushButton* resetView = nullptr;      // 1025
    QPushButton* fitView = nullptr;        // 1029
    QPushButton* backView = nullptr;       // 1062
    QCheckBox* waterVisible = nullptr;     // 1038
    QSlider* waterSlider = nullptr;        // 1070
    QLineEdit* waterEdit = nullptr;        // 1022
    QGroupBox* navigator = nullptr;        // 1079
    QButtonGroup* treeModes = nullptr;     // 1080, 1081, 1082
    QCheckBox* lock = nullptr;             // 1063
    QPushButton* upstream = nullptr;       // 1064
    QPushButton* downstream = nullptr;     // 1019
    QPushButton* endOfChain = nullptr;     // 1020
    QPushButton* edit = nullptr;           // 1078
    QTreeWidget* tree = nullptr;           // 1057

    bool shownPosted = false;   // a call telling the document the rows shown is queued
    std::unique_ptr<DeviceTreeWidget> treeControl;
    std::unique_ptr<SidePanel> panel;
};

} // namespace Tellurix
