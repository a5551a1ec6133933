#pragma once
// The world information pop-up (dialog 286): the world's author and description, shown when a
// world is opened.
#include <QDialog>

#include <string>

namespace Tellurix {

class CWorldInfoPopup : public QDialog {
public:
    CWorldInfoPopup(const std::string& author, const std::string& description, const std::string& timestamp,
                    bool showAgain, QWidget* parent = nullptr);
    bool ShowAgain() const;
    // Modal; `showAgain` leaves with the check box's state.
    static void Run(const std::string& author, const std::string& description, const std::string& timestamp,
                    bool& showAgain, QWidget* parent);
};

} // namespace Tellurix
