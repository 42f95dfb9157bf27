// The "Dyno Configuration" dialog offscreen.

#include "tools/dynamometer/config_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "tests/support/qtapp/offscreen_app.h"

namespace dynamometer {
namespace {

TEST(ConfigDialog, ShowsTheSettingsAndOkTakesTheFiveValuesAsTheyStand) {
    support::offscreenApp();
    LinkSettings start;
    // The stored init separates lines with CR LF, while the box shows plain newlines; OK turns
    // each newline back into CR LF, as checked further down.
    start.init = "H<cr>\r\nM1<cr>";
    start.com = "3";
    start.leftPositive = false;
    ConfigDialog dialog(start);
    EXPECT_EQ(dialog.windowTitle(), "Dyno Configuration");
    EXPECT_EQ(dialog.initBox()->toPlainText(), "H<cr>\nM1<cr>");
    // The read command, interval and baud were not set in start, so these values are LinkSettings'
    // own defaults.
    EXPECT_EQ(dialog.readBox()->text(), "OD<cr>");
    EXPECT_EQ(dialog.intervalBox()->text(), "40");
    EXPECT_EQ(dialog.portList()->currentText(), "3");
    EXPECT_EQ(dialog.portList()->count(), 16);
    EXPECT_EQ(dialog.baudList()->currentText(), "9600");
    EXPECT_EQ(dialog.baudList()->count(), 6);
    EXPECT_EQ(dialog.baudList()->toolTip(), "Output Baud Rate of Dynamometer");
    EXPECT_EQ(dialog.portList()->toolTip(), "COM port the dynamometer connected to");
    QStringList frames;
    for (const auto* box : dialog.findChildren<QGroupBox*>()) {
        frames << box->title();
    }
    EXPECT_TRUE(frames.contains("Dyno Initialization"));
    EXPECT_TRUE(frames.contains("Dyno Reading"));
    QStringList labels;
    for (const auto* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    // Frame titles and the short labels around the interval and port are matched by text only, not
    // by position or order.
    EXPECT_TRUE(labels.contains("every") && labels.contains("ms") && labels.contains("COM"));

    dialog.initBox()->setPlainText("A<cr>\nB<cr>\nC");
    dialog.readBox()->setText("RD");
    dialog.intervalBox()->setText("not a number");  // taken without a check
    // Index 0 of the baud list is 300, as the accepted settings below show.
    dialog.baudList()->setCurrentIndex(0);
    dialog.portList()->setCurrentText("12");
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const LinkSettings got = dialog.settings();
    EXPECT_EQ(got.init, "A<cr>\r\nB<cr>\r\nC");
    EXPECT_EQ(got.read, "RD");
    EXPECT_EQ(got.interval, "not a number");
    EXPECT_EQ(got.baud, "300");
    EXPECT_EQ(got.com, "12");
    // The dialog has no control for leftPositive, so settings() carries it over from start.
    EXPECT_FALSE(got.leftPositive);  // not the dialog's
}

TEST(ConfigDialog, ClosingOtherwiseIsAReject) {
    support::offscreenApp();
    ConfigDialog dialog(LinkSettings{});
    dialog.show();
    dialog.readBox()->setText("XX");
    // Editing the read box and then rejecting still leaves the result Rejected; only the OK click
    // accepts.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace dynamometer
