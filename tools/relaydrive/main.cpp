// relaydrive: drives the digital outputs D0 to D7, a repeating sound alarm and
// an e-mail alarm from logical equations over the live acquisition.

#include <QApplication>
#include <QGuiApplication>
#include <memory>

#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "platform/emailagent/pending.h"
#include "platform/evaluator/evaluator.h"
#include "platform/keyboard/key_states.h"
#include "platform/launcher/process_launcher.h"
#include "platform/sound/qt_sound.h"
#include "tools/relaydrive/core/messages.h"
#include "tools/relaydrive/core/texts.h"
#include "tools/relaydrive/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    // The controller runs with any decimal mark; the e-mail values use it.
    const std::string formatted = startup::formattedTestNumber();
    const char decimalMark =
        startup::hasDecimalPoint(formatted) || formatted.size() < 2 ? '.' : formatted[1];
    // The name option is taken as written, underscores included.
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), relaydrive::text::kDefaultStation,
                          relaydrive::text::kSettingsFile, startup::Underscores::Keep);

    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    qtsound::QtSound sound(qtsound::shippedAlarm());
    launch::ProcessLauncher launcher(QCoreApplication::applicationDirPath().toStdString());
    clk::SteadyClock clock;
    // E-mail messages still in the spool (the machine was restarted while
    // they waited) go now, not with the next message.
    if (emailagent::spoolPending(startup::defaultDataDirectory())) {
        (void)launcher.start({std::string(relaydrive::mail::kAgentProgram), "--drain"});
    }

    // Hot keys from the X server's keymap, so they act while another program
    // has the focus; elsewhere from the keys this window receives.
    std::unique_ptr<keys::KeyState> keyState;
    keyboard::WindowKeyState* windowKeys = nullptr;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        keyState = keyboard::X11KeyState::open();
    }
    if (!keyState) {
        auto own = std::make_unique<keyboard::WindowKeyState>();
        windowKeys = own.get();
        keyState = std::move(own);
    }
    std::function<void(int, bool)> keyEvents;
    if (windowKeys != nullptr) {
        keyEvents = [windowKeys](int qtKey, bool down) {
            if (qtKey < 0) {
                windowKeys->releaseAll();
            } else if (down) {
                windowKeys->press(qtKey);
            } else {
                windowKeys->release(qtKey);
            }
        };
    }

    relaydrive::Window window({acquisition.control(), evaluator, dialogs, sound, launcher,
                               *keyState, clock, decimalMark, keyEvents},
                              station.name);
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}
