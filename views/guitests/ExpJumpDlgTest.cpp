// The explorer's jump dialog: its two edits carry the position's texts under their ids, and OK
// hands back what was typed.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/widgettests/WidgetTestSupport.h"
#include "views/explorerview/ExpJumpDlg.h"

using namespace Tellurix;

TEST(ExpJumpDlgTest, EditsCarryTheTextsAndOkKeepsTheTypedOnes) {
    widgettest::TestApplication();
    ExpJumpDlg dialog(ExplorerJumpState{"1.5 km", "250 m"});
    auto* x = dialog.findChild<QLineEdit*>("id1021");
    auto* y = dialog.findChild<QLineEdit*>("id1022");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->text(), "1.5 km");
    EXPECT_EQ(y->text(), "250 m");
    EXPECT_EQ(x->maxLength(), 255);
    QTimer::singleShot(0, &dialog, [&] {
        x->setText("3");
        QTest::keyClicks(y, "k");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.State().x, "3");
    EXPECT_EQ(dialog.State().y, "250 mk");
}
