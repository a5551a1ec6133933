// The scalar library's devices in the main window as the program builds it, over "Perlin
// Hills": the Parameters menu lists them under its two submenus, a Scalar Generator chosen
// there is placed with a click in the graph editor, and a double click on it opens the
// generic parameter dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "desktop/MainFrame.h"
#include "desktop/gltests/MainWindowFixture.h"
#include "desktop/partsbar/WorkViewClient.h"
#include "desktop/partsbar/WorkViewFrame.h"
#include "app/frame/CommandIds.h"
#include "core/platform/MessageBoxCodes.h"
#include "editor/gui/WorkView.h"

namespace Tellurix {
namespace {

class MainWindowScalarTest : public HillsMainWindowTest {
protected:
    // The submenu of the menu bar's menu, both by their texts without the '&'.
    QMenu* Submenu(const QString& menu, const QString& submenu) {
        for (QAction* top : main->menuBar()->actions()) {
            if (top->text().remove('&') != menu || !top->menu()) continue;
            for (QAction* a : top->menu()->actions())
                if (a->text().remove('&') == submenu) return a->menu();
        }
        return nullptr;
    }
    static std::vector<std::string> Texts(QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.push_back(a->text().remove('&').toStdString());
        return out;
    }
    Device* FindTag(const char* tag) {
        for (Device* d : doc->WorldForTest().Devices())
            if (std::string(d->GetTag()) == tag) return d;
        return nullptr;
    }
};

bool Lists(const std::vector<std::string>& texts, const std::string& item) {
    for (const std::string& t : texts)
        if (t == item) return true;
    return false;
}

} // namespace

TEST_F(MainWindowScalarTest, ParametersMenuPlacesAScalarGeneratorWhoseDoubleClickOpensTheGenericDialog) {
    QMenu* scalar = Submenu("Parameters", "Scalar Operations");
    QMenu* parameter = Submenu("Parameters", "Parameter Operations");
    ASSERT_TRUE(scalar && parameter);
    const std::vector<std::string> scalars = Texts(scalar), parameters = Texts(parameter);
    for (const char* name : {"Scalar Generator", "Scalar Clamp", "Scalar Inverter", "Scalar Arithmetic", "Scalar Combiner"})
        EXPECT_TRUE(Lists(scalars, name)) << name;
    for (const char* name : {"Universal Splitter", "Integer Generator", "Coordinate Generator"})
        EXPECT_TRUE(Lists(parameters, name)) << name;

    QAction* generator = nullptr;
    for (QAction* a : scalar->actions())
        if (a->text().remove('&') == "Scalar Generator") generator = a;
    ASSERT_TRUE(generator);
    ASSERT_FALSE(FindTag("S_GN"));
    generator->trigger();
    // The status bar says what a click does while placing.
    QLabel* status = main->StatusPane(Cmd::StatusTextPane);
    ASSERT_TRUE(status);
    const QString hint = "Each click in the workview places a new Scalar Generator; a right-click or a click on a "
                         "device ends placing";
    EXPECT_EQ(status->text(), hint);
    const QPoint at(80, 80);
    QTest::mouseMove(view, at);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(status->text(), hint);
    QApplication::setActiveWindow(main);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);   // no further Scalar Generators
    Device* placed = FindTag("S_GN");
    ASSERT_TRUE(placed);
    int count = 0;
    for (Device* d : doc->WorldForTest().Devices()) count += std::string(d->GetTag()) == "S_GN";
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(placed->GetTypeName(), "Scalar Generator");

    // The generic dialog (scripted here) answers the double click.
    ui.dialogAnswers.push_back({TX_IDCANCEL, false});
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(50);
    EXPECT_TRUE(ui.dialogAnswers.empty());
    EXPECT_EQ(status->text(), WorkViewModel::kDefaultHelp);   // the click on the device ended placing
}

} // namespace Tellurix
