#pragma once
// The tab row over one toolbar: CFlatTabCtrl draws its tabs itself and asks the bar to show
// a clicked tab through a queued call; CTabToolBar carries out what its TabToolBarModel
// decides and offers the toolbar's commands to its parent frame.
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/partsbar/TabToolBarModel.h"

class QAction;
class QToolBar;

namespace Tellurix {

class CFlatTabCtrl : public QTabBar {
public:
    explicit CFlatTabCtrl(QWidget* parent);
    int RememberedTab() const { return remembered; }
    void SetRememberedTab(int index) { remembered = index; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    void DrawItem(QPainter& p, int index);
    int remembered = 0;
};

class CTabToolBar : public QWidget, public TabToolBarSink {
public:
    // The tip of a button: the owner's text first, else the fixed toolbar's.
    using ToolTipSource = std::function<std::optional<std::string>(int command)>;

    explicit CTabToolBar(QWidget* parent = nullptr);

    // The tab control and the toolbar inside it; false when one cannot be made.
    bool Create(QWidget* parent);
    // The 16 x 16 tab icons (magenta transparent); a tab's icon is its index in the strip.
    void LoadTabIcons();
    TabToolBarModel& Model() { return model; }
    void SetToolTipSource(ToolTipSource source) { tips = std::move(source); }
    // What the tab row posts (message 1034): the tab is shown.
    void PostSelectTab(int index);

    CFlatTabCtrl* TabCtrl() const { return tabs; }
    QToolBar* ToolBar() const { return toolbar; }
    // The toolbar's action of a command, or null.
    QAction* ActionFor(int command) const;

    // ---- TabToolBarSink ----
    bool InsertTabItem(const TabItem& item) override;
    void DeleteAllTabItems() override;
    void ShowSelectedTab(int index) override;
    void DeleteAllButtons() override;
    void AddButton(const PartsBarButton& button) override;
    void DeleteButton(size_t index) override;
    void SetImageLists(const IconImageList* disabled, const IconImageList* hot, const IconImageList* normal) override;
    void SetRedraw(bool on) override;
    void Repaint() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyIcon(QAction* action, int image) const;
    void OfferCommand(int command);
    void LayOut();

    TabToolBarModel model{this};
    CFlatTabCtrl* tabs = nullptr;
    QToolBar* toolbar = nullptr;
    std::vector<QPixmap> tabIcons;
    std::vector<QAction*> buttons;   // one per toolbar button, separators included
    std::vector<int> images;         // the image index of each
    const IconImageList* disabled = nullptr;
    const IconImageList* hot = nullptr;
    const IconImageList* normal = nullptr;
    ToolTipSource tips;
};

} // namespace Tellurix
