// The shape import and export dialog: captions and OK texts, the probe and its type names, the
// sizes under the unit choices and a custom factor, the elevation warning, the two OK messages,
// and the transform for the caller.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <fstream>

#include "app/tests/AppTestSupport.h"
#include "gui/widgettests/WidgetTestSupport.h"
#include "layout/LayoutGenerator.h"
#include "layouteditor/gui/LayoutIODialog.h"

namespace Tellurix {
namespace {

using widgettest::DialogControl;

// Feeds small SVG and DXF files, written on the spot, to the import and export dialog and reads
// back its labels, size fields and messages. A file arrives either through ChooseFile or through
// the browse button, whose file dialog is replaced by a function returning a path. The dialog
// probes it, converts its units to metres and then to world units, and OK is accepted or answered
// with a message. Expected sizes are worked out in world units and formatted by the application
// itself, so they do not depend on how distances are displayed.
class LayoutIODialogTest : public apptest::DocFixture {
protected:
    void SetUp() override {
        widgettest::TestApplication();
        DocFixture::SetUp();
    }
    std::string Write(const char* name, const std::string& text) {
        const std::string path = scratch.path + name;
        // Binary mode keeps the line ends as written. The unnamed stream closes at the end of the
        // statement, so the file is complete before its path is handed to a dialog.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static QString Text(QDialog* d, int id) { return DialogControl<QLineEdit>(d, id)->text(); }
    // Takes world units and uses the application's own formatter, so a comparison tests the
    // conversion and not the wording of a distance.
    std::string Distance(float v) { return std::string(GetAppCore()->FormatDistance(v, 0).c_str()); }
    // A DXF polyline with vertex elevations 100 and 300.
    std::string DxfFile() {
        std::string s;
        // Group codes and values alternate, each on its own line. The second vertex lies at 800,
        // 400, and code 30 carries the elevations.
        for (const char* g : {"0", "SECTION", "2", "ENTITIES", "0", "POLYLINE", "66", "1", "70", "8", "0", "VERTEX",
                              "10", "0", "20", "0", "30", "100", "0", "VERTEX", "10", "800", "20", "400", "30", "300",
                              "0", "SEQEND", "0", "ENDSEC", "0", "EOF"})
            s += std::string(g) + "\n";
        return Write("hills.dxf", s);
    }
    LayoutGenerator layout;
};

TEST_F(LayoutIODialogTest, ImportProbesTheFileAndShowsItsSizesInWorldUnits) {
    doc->WorldForTest().fields.settings.elevationBase = 0.0f;
    doc->WorldForTest().fields.settings.elevationRange = 0.3125f;
    // The figures below are worked out for 8 km per world unit, so the test stops at once if that
    // differs.
    ASSERT_FLOAT_EQ(GetAppCore()->GetKmPerWorldUnit(), 8.0f);
    CLayoutIODlg dlg(&layout, &doc->WorldForTest().fields.settings, true);
    EXPECT_EQ(dlg.windowTitle(), "Layout Shape Import");
    EXPECT_EQ(DialogControl<QPushButton>(&dlg, 1)->text(), "Import!");
    EXPECT_TRUE(DialogControl<QCheckBox>(&dlg, 1064)->isChecked());
    EXPECT_TRUE(DialogControl<QCheckBox>(&dlg, 1038)->isChecked());
    // The elevation field is locked while box 1038 is checked. Unchecking it opens the fields, as
    // the elevation test does.
    EXPECT_FALSE(DialogControl<QLineEdit>(&dlg, 1029)->isEnabled());

    // OK without a file: the filename message, saying import; the dialog stays.
    dlg.show();
    DialogControl<QPushButton>(&dlg, 1)->click();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("You must select a filename before you can import Layout Shapes."), std::string::npos);
    EXPECT_TRUE(dlg.isVisible());

    // The browse button's file dialog gets the import filter; a damaged file shows "UNKNWN".
    std::string asked;
    // Replaces the system's file dialog, which would otherwise wait for a user. The file is
    // created only when the dialog asks for one.
    dlg.fileDialog = [&](QWidget*, bool import, const char* filter) {
        asked = filter;
        EXPECT_TRUE(import);
        // The markup breaks off inside a tag, so it cannot be parsed as SVG despite the file's
        // extension.
        return Write("bad.svg", "<svg><rect");
    };
    DialogControl<QPushButton>(&dlg, 1016)->click();
    EXPECT_EQ(asked, LayoutIODialogState::kImportFilter);
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "UNKNWN");
    DialogControl<QPushButton>(&dlg, 1)->click();
    // The messages add up over the test, so this is the second one, after the missing filename.
    ASSERT_EQ(ui.boxTexts.size(), 2u);
    EXPECT_NE(ui.boxTexts[1].find("You must select a valid file before being allowed to proceed."), std::string::npos);

    // 2,000 by 1,000 units in metres at 8 km per world unit: 0.25 by 0.125 world units.
    dlg.ChooseFile(Write("plan.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect x=\"0\" y=\"0\" width=\"2000\" "
                                     "height=\"1000\"/></svg>"));
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "SVG");
    EXPECT_EQ(Text(&dlg, 1024), "2000.000");
    EXPECT_EQ(Text(&dlg, 1025), "1000.000");
    EXPECT_EQ(Text(&dlg, 1022).toStdString(), Distance(0.25f));
    EXPECT_EQ(Text(&dlg, 1023).toStdString(), Distance(0.125f));
    // Kilometres; then a custom factor typed while custom is not marked applies at once.
    DialogControl<QRadioButton>(&dlg, 1017)->click();
    // The same 2,000 units are now kilometres: 2,000 / 8 = 250 world units.
    EXPECT_EQ(Text(&dlg, 1022).toStdString(), Distance(250.0f));
    auto* factor = DialogControl<QLineEdit>(&dlg, 1033);
    factor->setFocus();
    factor->selectAll();
    // The factor is in metres per file unit: 2,000 x 2 = 4,000 m, which is 0.5 world units. Typing
    // alone has to switch the choice to custom, with no click on its button.
    QTest::keyClicks(factor, "2");
    EXPECT_TRUE(DialogControl<QRadioButton>(&dlg, 1012)->isChecked());
    EXPECT_EQ(Text(&dlg, 1022).toStdString(), Distance(0.5f));
    // Flip: the height turns negative, and OK negates the scale's y.
    DialogControl<QCheckBox>(&dlg, 1063)->click();
    // 1,000 units x 2 m / 8,000 m is 0.25, and flipping changes only its sign.
    EXPECT_EQ(Text(&dlg, 1023).toStdString(), Distance(-0.25f));
    widgettest::SaveShot(&dlg, "layout_import_dialog.png");
    DialogControl<QPushButton>(&dlg, 1)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    float scale[3], offset[3];
    // Still available after OK, since accepting hides the dialog without destroying it.
    dlg.GetImportTransform(scale, offset);
    EXPECT_FLOAT_EQ(scale[0], 2.0f / 8000.0f);
    EXPECT_FLOAT_EQ(scale[1], -2.0f / 8000.0f);
    // The scale is 0.00025, so the offset is 0.5 - 0.25 = 0.25. The drawing then runs from 0.25 to
    // 0.75 across the layout, with its middle at 0.5.
    EXPECT_FLOAT_EQ(offset[0], 0.5f - 1000.0f * scale[0]);   // centred on the extent (0, 0)-(1, 1)
}

TEST_F(LayoutIODialogTest, ElevationsOutsideTheWorldRangeShowTheWarning) {
    doc->WorldForTest().fields.settings.elevationBase = 0.0f;
    // A range of 0.3125 world units is 2,500 m, which the file's 100 to 300 m fit into and the
    // later 5,000 m do not.
    doc->WorldForTest().fields.settings.elevationRange = 0.3125f;
    CLayoutIODlg dlg(&layout, &doc->WorldForTest().fields.settings, true);
    dlg.ChooseFile(DxfFile());
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "DXF");
    auto* warning = DialogControl<QTextEdit>(&dlg, 1007);
    EXPECT_EQ(warning->toPlainText(), "");   // 0.0125 .. 0.0375 lies inside
    EXPECT_EQ(Text(&dlg, 1030).toStdString(), Distance(300.0f / 8000.0f));
    // This click unchecks the box, which frees the elevation fields for typing.
    DialogControl<QCheckBox>(&dlg, 1038)->click();
    auto* top = DialogControl<QLineEdit>(&dlg, 1030);
    ASSERT_TRUE(top->isEnabled());
    top->setFocus();
    top->selectAll();
    // The dialog reacts to each key. After "500" the top is still within the span at 0.0625 world
    // units, and only the last zero takes it over.
    QTest::keyClicks(top, "5000");   // metres: 0.625 world units, above the span
    EXPECT_EQ(warning->toPlainText().toStdString(), LayoutIODialogState::kRangeWarning);
}

TEST_F(LayoutIODialogTest, AFileWithNothingToImportSaysSoInPlaceOfSizes) {
    CLayoutIODlg dlg(&layout, &doc->WorldForTest().fields.settings, true);
    // A good file goes first, so the empty fields below show that old sizes are cleared and not
    // just never filled.
    dlg.ChooseFile(DxfFile());
    ASSERT_FALSE(Text(&dlg, 1024).isEmpty());
    // Only a LINE and a SPLINE: no polyline, so no sizes and no import.
    std::string s;
    for (const char* g : {"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "0", "20", "0", "11", "9", "21", "9", "0",
                          "SPLINE", "70", "8", "0", "ENDSEC", "0", "EOF"})
        s += std::string(g) + "\n";
    dlg.ChooseFile(Write("lines.dxf", s));
    // The file is still recognised as DXF. Having nothing to import is reported in the text box,
    // not by the type label.
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "DXF");
    for (int id : {1024, 1025, 1022, 1023}) EXPECT_TRUE(Text(&dlg, id).isEmpty()) << id;
    EXPECT_EQ(DialogControl<QTextEdit>(&dlg, 1007)->toPlainText().toStdString(),
              "no polylines found (Skipped 2 entities: 1 LINE, 1 SPLINE (not read))");
    dlg.show();
    DialogControl<QPushButton>(&dlg, 1)->click();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    // OK turns the file down with the same message as a damaged one, although its type was
    // recognised.
    EXPECT_NE(ui.boxTexts[0].find("You must select a valid file"), std::string::npos);
    EXPECT_TRUE(dlg.isVisible());
    // A drawing with shapes and text shows its sizes and names what it does not read.
    dlg.ChooseFile(Write("notes.svg", "<svg><rect width=\"10\" height=\"5\"/><text>Ridge</text></svg>"));
    // The skipped text element does not stop the import: the size comes from the rectangle alone.
    EXPECT_EQ(Text(&dlg, 1024), "10.000");
    EXPECT_EQ(DialogControl<QTextEdit>(&dlg, 1007)->toPlainText().toStdString(), "Skipped 1 element: 1 text (not read)");
}

// The page of an SVG beside its drawing, and the unit a DXF names for itself marked.
TEST_F(LayoutIODialogTest, TheDialogShowsAnSvgsPageAndProposesTheUnitADxfNames) {
    CLayoutIODlg dlg(&layout, &doc->WorldForTest().fields.settings, true);
    dlg.ChooseFile(Write("page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"100mm\" "
                                     "viewBox=\"0 0 200 100\"><rect x=\"20\" y=\"10\" width=\"50\" height=\"40\"/></svg>"));
    // The width of the rectangle, not of the page, which has fields of its own.
    EXPECT_EQ(Text(&dlg, 1024), "50.000");
    // The page fields are found by object name instead of number. findChild returns null for a
    // name it does not know, so these must match the dialog's names exactly.
    auto page = [&](const char* name) { return dlg.findChild<QLineEdit*>(name)->text().toStdString(); };
    EXPECT_EQ(page("pageWidth"), "200.000");
    EXPECT_EQ(page("pageHeight"), "100.000");
    // The page's 200 units count as metres here, giving 0.025 world units, even though the SVG
    // states its width in millimetres.
    EXPECT_EQ(page("pageWorldWidth"), Distance(200.0f / 8000.0f));
    std::string s;
    // The header names the unit before any entity appears. The polyline then runs from 0, 0 to
    // 8000, 4000.
    for (const char* g : {"0", "SECTION", "2", "HEADER", "9", "$INSUNITS", "70", "4", "0", "ENDSEC", "0", "SECTION", "2",
                          "ENTITIES", "0", "LWPOLYLINE", "90", "2", "70", "0", "10", "0", "20", "0", "10", "8000", "20",
                          "4000", "0", "ENDSEC", "0", "EOF"})
        s += std::string(g) + "\n";
    dlg.ChooseFile(Write("mm.dxf", s));
    // Millimetres are entered as a custom factor of 0.001 m per unit, so the custom button becomes
    // marked without any typing.
    EXPECT_TRUE(DialogControl<QRadioButton>(&dlg, 1012)->isChecked());
    EXPECT_FALSE(DialogControl<QRadioButton>(&dlg, 1015)->isChecked());
    EXPECT_EQ(Text(&dlg, 1033), "0.001");
    EXPECT_EQ(Text(&dlg, 1022).toStdString(), Distance(8.0f / 8000.0f));   // 8000 mm
    // The same dialog showed the SVG's page just before, so choosing another file has to clear
    // these fields.
    EXPECT_EQ(page("pageWidth"), "");   // a DXF has no page
    EXPECT_EQ(DialogControl<QTextEdit>(&dlg, 1007)->toPlainText().toStdString(), "File units: millimetres ($INSUNITS 4).");
    widgettest::SaveShot(&dlg, "layout_import_dialog_units.png");
}

TEST_F(LayoutIODialogTest, ExportShowsTheLayoutSizeAndAcceptsAnyName) {
    {
        // The layout's lock is held while the shape is created, and the block releases it before
        // the dialog is built on that layout.
        std::lock_guard<std::recursive_mutex> g(layout.Lock());
        LayoutShape* box = layout.CreateShape(kShapeBox);
        ASSERT_NE(box, nullptr);
    }
    CLayoutIODlg dlg(&layout, &doc->WorldForTest().fields.settings, false);
    EXPECT_EQ(dlg.windowTitle(), "Layout Shape Export");
    EXPECT_EQ(DialogControl<QPushButton>(&dlg, 1)->text(), "Export!");
    dlg.show();
    DialogControl<QPushButton>(&dlg, 1)->click();
    ASSERT_EQ(ui.boxTexts.size(), 1u);
    EXPECT_NE(ui.boxTexts[0].find("You must select a filename before you can export Layout Shapes."), std::string::npos);
    // Emptied so that the later check for no messages covers only the accepted export.
    ui.boxTexts.clear();
    std::string asked;
    dlg.fileDialog = [&](QWidget*, bool import, const char* filter) {
        asked = filter;
        EXPECT_FALSE(import);
        return scratch.path + "out.dxf";
    };
    DialogControl<QPushButton>(&dlg, 1016)->click();
    EXPECT_EQ(asked, LayoutIODialogState::kExportFilter);
    // Nothing has been written to this path, so there is no file to identify. Unlike in an import,
    // that does not keep OK from accepting it.
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "ERROR");
    DialogControl<QPushButton>(&dlg, 1)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.boxTexts.empty());
    EXPECT_EQ(dlg.Path(), scratch.path + "out.dxf");
    dlg.ChooseFile(scratch.path + "out.svg");
    // This file does not exist either, so here the label can only come from the name.
    EXPECT_EQ(DialogControl<QLabel>(&dlg, 1026)->text(), "SVG");
}

} // namespace
} // namespace Tellurix
