#pragma once
// The main frame's splitter: one row, two columns. Column 0 holds the side panel; column 1 is
// one pane that keeps several views and shows one of them.
#include <QSplitter>
#include <QStackedWidget>

#include <functional>
#include <map>

namespace Tellurix {

class MultiViewSplitter : public QSplitter {
public:
    explicit MultiViewSplitter(QWidget* parent = nullptr);

    // Column 0's window (the splitter takes it).
    void SetSidePanel(QWidget* panel);
    QWidget* SidePanel() const { return widget(0); }

    // Makes a view in pane (row 0, column 1) and shows it there; the id, or -1 when `make`
    // answers null or throws (the view shown before stays shown).
    int AddView(const std::function<QWidget*(QWidget* parent)>& make);
    // Shows the view in its pane; nothing for an unknown id.
    void ShowView(int id);
    QWidget* GetView(int id) const;
    // The id of the view shown in the right pane (0: none).
    int ShownView() const;
    // A view back from another window: in its pane again, hidden.
    void TakeBack(int id);
    // Makes a hidden view anew in its place, and what the old one held (its OpenGL context
    // among it) goes. False, and nothing changes, for a view shown or lent to another window,
    // or when making it fails.
    bool RemakeView(int id);

    static int PanePosition(int row, int column) { return column * 65536 + row; }

private:
    QStackedWidget* rightPane;
    std::map<int, int> paneOfView;     // view id -> pane position
    std::map<int, int> viewInPane;     // pane position -> id of the view shown there
    std::map<int, QWidget*> windows;   // view id -> view window
    std::map<int, std::function<QWidget*(QWidget* parent)>> makers;   // view id -> how it is made
    int nextId = 1;
};

} // namespace Tellurix
