#pragma once
// The layout property panel's file commands driven as a user does (the menu entry, the file
// in the import or export dialog, OK), and an exported SVG as a viewer sees it: rsvg-convert
// renders it at 512 pixels wide into the screenshot folder, and its shapes must show dark on
// white.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "gui/widgettests/WidgetTestSupport.h"
#include "layouteditor/gui/LayoutIODialog.h"
#include "layouteditor/gui/LayoutPanels.h"

namespace layouttest {

// Chooses entry `choice` (LayoutPropState::FileChoice) of the panel's file menu once it shows,
// `look` seeing the menu first, then hands the import or export dialog to `drive` once that
// shows; whether the dialog was driven.
inline bool DriveFileMenu(Tellurix::LayoutPropDialog& panel, int choice,
                          std::function<void(Tellurix::CLayoutIODlg&)> drive,
                          std::function<void(QMenu*)> look = {}) {
    using namespace Tellurix;
    bool driven = false;
    widgettest::ChoosePopupEntry(choice, std::move(look));
    widgettest::DriveModalWhenShown<CLayoutIODlg>([&driven, drive](CLayoutIODlg* d) {
        driven = true;
        drive(*d);
    });
    widgettest::DialogControl<QPushButton>(&panel, 1003)->click();
    return driven;
}

// The dialog's file chosen and OK pressed.
inline void ChooseAndAccept(Tellurix::CLayoutIODlg& dialog, const std::string& path) {
    dialog.ChooseFile(path);
    Tellurix::widgettest::DialogControl<QPushButton>(&dialog, 1)->click();
}

// The SVG carries only a view box and rsvg-convert renders its shapes dark on white; its
// text, or empty on failure.
inline std::string RendersWithItsShapes(const std::string& svg, const std::string& shot) {
    std::stringstream text;
    text << std::ifstream(svg).rdbuf();
    const std::string written = text.str();
    const size_t open = written.find("<svg");
    if (open == std::string::npos || written.find("viewBox=", open) == std::string::npos) {
        ADD_FAILURE() << written;
        return {};
    }
    const std::string root = written.substr(open, written.find('>', open) - open);
    EXPECT_EQ(root.find(" width="), std::string::npos) << root;
    EXPECT_EQ(root.find(" height="), std::string::npos) << root;
    const std::string png = Tellurix::widgettest::ShotFolder() + shot;
    const std::string command = "rsvg-convert -w 512 -b white -o '" + png + "' '" + svg + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return {};
    }
    QImage rendered(QString::fromStdString(png));
    EXPECT_EQ(rendered.width(), 512);
    int dark = 0;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x) dark += qGray(rendered.pixel(x, y)) < 96;
    EXPECT_GT(dark, 512 * rendered.height() / 20);   // the shapes, drawn dark on white
    EXPECT_LT(dark, 512 * rendered.height() * 9 / 10);
    return written;
}

} // namespace layouttest
