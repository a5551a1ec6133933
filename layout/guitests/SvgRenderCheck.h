#pragma once
// An exported SVG as a viewer sees it: rsvg-convert renders it at 512 pixels wide into the
// screenshot folder, and its shapes must show dark on white.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/widgettests/WidgetTestSupport.h"

namespace layouttest {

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
