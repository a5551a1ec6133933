#pragma once
// The about box (dialog 100): the product picture, the product and version line, OK.
#include <QDialog>

namespace Tellurix {

class CAboutDlg : public QDialog {
public:
    static constexpr const char* kVersionLine = "Tellurix 2.3.7 Ultrane (version code 2049), 64-bit";
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace Tellurix
