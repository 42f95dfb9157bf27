// Offscreen checks that the Qt dialogs show what they are given and hand the
// user's answer back in the port's terms.
#include "common/ui/qt_dialogs.h"
#include "common/ui/qt_colour.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Drives the real Qt dialogs with no screen by acting on each modal dialog from a timer while the
// call under test blocks.
class QtDialogsTest : public ::testing::Test {
  protected:
    // The offscreen platform is chosen only when none is set, and it must be chosen before the
    // QApplication is created. The application is created once and kept for every test in the
    // suite.
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "qt_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            app_ = new QApplication(argc, argv);
        }
    }

    // Runs `act` on the modal dialog of type D as soon as it is shown.
    template <typename D>
    void whenShown(std::function<void(D*)> act) {
        // Modal dialogs block the calling test until they close, so `whenShown` must be called
        // first. A timer parented to the application then polls every 5 ms for the dialog.
        auto* timer = new QTimer(QApplication::instance());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            // The timer acts only on a modal widget of type D. It stops and schedules its own
            // deletion before acting, so `act` runs once per `whenShown`.
            if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(dialog);
            }
        });
        timer->start();
    }

    static QApplication* app_;
};

QApplication* QtDialogsTest::app_ = nullptr;

// Each port icon must map to its QMessageBox icon, with `Error` shown as `Critical`.
TEST_F(QtDialogsTest, MessageBoxShowsTextTitleAndIcon) {
    struct {
        ui::Icon icon;
        QMessageBox::Icon expected;
    } const cases[] = {{ui::Icon::None, QMessageBox::NoIcon},
                       {ui::Icon::Information, QMessageBox::Information},
                       {ui::Icon::Warning, QMessageBox::Warning},
                       {ui::Icon::Error, QMessageBox::Critical}};
    for (const auto& c : cases) {
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            // Clicking OK closes the box and lets `message` return.
            box->button(QMessageBox::Ok)->click();
        });
        ui::QtDialogs dialogs;
        // Each "\r" is a line break that must arrive as "\n", and the box must offer only the OK
        // button.
        dialogs.message("line one\r\rline two", "Compatibility Error", c.icon);
        EXPECT_EQ(text, "line one\n\nline two");
        EXPECT_EQ(title, "Compatibility Error");
        EXPECT_EQ(icon, c.expected);
        EXPECT_EQ(buttons, 1);
    }
}

// Accepted text comes back as typed. Accepting empty text and cancelling both give nothing
// entered.
TEST_F(QtDialogsTest, InputBoxGivesTheAnswerOrNothingEntered) {
    struct {
        const char* typed;  // nullptr: cancel
        std::optional<std::string> expected;
    } const cases[] = {{"2.5", "2.5"}, {"", std::nullopt}, {nullptr, std::nullopt}};
    for (const auto& c : cases) {
        QString prompt, title, preset;
        whenShown<QInputDialog>([&](QInputDialog* dialog) {
            prompt = dialog->labelText();
            title = dialog->windowTitle();
            preset = dialog->textValue();
            if (c.typed) {
                dialog->setTextValue(QString::fromUtf8(c.typed));
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        ui::QtDialogs dialogs;
        // The third argument fills the field in advance, and "\r\n" in the prompt becomes "\n".
        EXPECT_EQ(dialogs.input("Email Configuration", "first\r\n\r\nsecond", "10"), c.expected);
        EXPECT_EQ(title, "Email Configuration");
        EXPECT_EQ(prompt, "first\n\nsecond");
        EXPECT_EQ(preset, "10");
    }
}

// The stored form keeps red in the low byte: 255 opens the picker at pure red, and choosing (1, 2,
// 3) returns 0x030201.
TEST_F(QtDialogsTest, ColourPickerStartsAtTheColourAndReturnsTheChoice) {
    QColor initial;
    whenShown<QColorDialog>([&](QColorDialog* dialog) {
        initial = dialog->currentColor();
        dialog->setCurrentColor(QColor(1, 2, 3));
        dialog->accept();
    });
    ui::QtDialogs dialogs;
    EXPECT_EQ(dialogs.chooseColour(255), std::optional<ui::Colour>(0x030201u));
    EXPECT_EQ(initial, QColor(255, 0, 0));

    // The same `dialogs` object is reused; cancelling the picker gives nothing.
    whenShown<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(dialogs.chooseColour(255), std::nullopt);
}

// 0x8000000F has the top bit set and maps to the palette's Button colour. Plain values split into
// bytes: 49152 is 0xC000, which is green 192, and blue 255 packs to 0xFF0000.
TEST_F(QtDialogsTest, SystemColoursComeFromThePalette) {
    EXPECT_EQ(ui::toQColor(0x8000000Fu), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(ui::toQColor(49152), QColor(0, 192, 0));
    EXPECT_EQ(ui::fromQColor(QColor(0, 0, 255)), 0xFF0000u);
}

}  // namespace
