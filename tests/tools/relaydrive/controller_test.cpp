// The output controller's core: loading, Start and Stop with validation, the
// control cycle and its writes, the device adaptations, the switches, typed
// keys and hot keys, the dialogs.

#include <gtest/gtest.h>

#include "common/acquisition/device_model.h"
#include "tests/tools/relaydrive/controller_fixture.h"

namespace relaydrive {
namespace {

using support::AskedInput;
using support::ShownMessage;
using Member = acq::ScriptedAcquisition::Member;

// The title that the controller's error boxes are expected to carry.
constexpr std::string_view kTitle = "Relaydrive";

// Looks up the model number for a device code in the acquisition's model table, or returns -1 if
// the code is not listed.
std::int32_t modelNumberOf(int code) {
    for (const acq::DeviceModel& m : acq::deviceModels()) {
        if (m.code == code) {
            return m.number;
        }
    }
    return -1;
}

// With no settings file the controller starts by itself. It is 2850 twips tall while running and
// 3450 when stopped.
TEST_F(ControllerTest, LoadsTheDefaultsAndStartsByItself) {
    scan({0});
    load();
    const View& v = controller->view();
    EXPECT_TRUE(controller->running());
    EXPECT_EQ(v.startCaption, "Stop");
    EXPECT_EQ(v.heightTwips, 2850);
    EXPECT_TRUE(cycle.active());
    for (int i = 0; i < kRowCount; ++i) {
        SCOPED_TRACE(i);
        // Every row defaults to "#0>3.3". Rows 0 to 7 are "Set" with the switch at Prog, and later
        // rows are "Force Reset" with the switch at False.
        EXPECT_EQ(row(i).equation, "#0>3.3");
        EXPECT_EQ(row(i).mode, i < 8 ? "Set" : "Force Reset");
        EXPECT_EQ(row(i).switchPosition, i < 8 ? kSwitchProg : kSwitchFalse);
        EXPECT_FALSE(row(i).buttonEnabled);
    }
    // Without "EmailService" in "tptarvo.ini" the e-mail row is out.
    EXPECT_EQ(controller->lastRow(), 8);
    // With its row unavailable, the e-mail alarm row's switch is disabled and its indicator
    // hidden.
    EXPECT_FALSE(row(9).switchEnabled);
    EXPECT_FALSE(row(9).indicatorVisible);
    EXPECT_FALSE(v.emailConfigEnabled);
    EXPECT_EQ(v.dataWindow, "100");
    EXPECT_FALSE(v.globalKey);
    EXPECT_EQ(controller->trueKeys(), text::kDefaultTrueKeys);
    EXPECT_EQ(controller->falseKeys(), text::kDefaultFalseKeys);
    EXPECT_EQ(controller->modifiers(), (std::array<keys::KeyCode, 2>{17, 18}));
    EXPECT_EQ(controller->soundAlarm().file(), "c:\\windows\\media\\ding.wav");
    EXPECT_EQ(controller->email().keepAliveInterval, 20);
    EXPECT_EQ(controller->email().holdOff, 0);
    EXPECT_TRUE(controller->email().armed);

    // The first tick writes once (forced), later ones only on a change.
    ticks(3);
    // Scan 0 makes "#0>3.3" false on every Set row, so the single forced write is 0, and three
    // ticks add no further writes.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0}));
    EXPECT_EQ(row(0).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(row(8).indicator.colour(), alarms::kGreen);
    // Row 9 is past lastRow(), so the cycle never evaluates it and it stays neutral.
    EXPECT_EQ(row(9).indicator.colour(), alarms::kNeutral);  // never evaluated

    controller->startStop();
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(controller->view().startCaption, "Start");
    EXPECT_EQ(controller->view().heightTwips, 3450);
    // Stopping clears the indicators and enables the equation buttons, except on the unavailable
    // row 9.
    EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
    EXPECT_TRUE(row(0).buttonEnabled);
    EXPECT_FALSE(row(9).buttonEnabled);
    ticks(5);
    EXPECT_EQ(writes().size(), 1u);  // Stop writes nothing
}

TEST_F(ControllerTest, EmailAvailabilityFollowsTheServiceFlag) {
    // Only the exact text "FALSE" turns the service off. Lower-case "false", "1" and an empty
    // value all leave it on, while a missing key turns it off.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"FALSE", false}, {"TRUE", true}, {"false", true}, {"1", true}, {"", true}};
    for (const auto& [value, available] : cases) {
        SCOPED_TRACE(value);
        emailService(value);
        vigil("S9=Set\n");
        load();
        EXPECT_EQ(controller->lastRow(), available ? 9 : 8);
        EXPECT_EQ(row(9).mode, available ? "Set" : "Force Reset");
        EXPECT_EQ(row(9).switchEnabled, available);
        // A forced-off row cannot be moved.
        controller->moveSwitch(9, kSwitchTrue);
        EXPECT_EQ(row(9).mode, available ? "Force Set" : "Force Reset");
    }
}

TEST_F(ControllerTest, ValidationRefusesStartAndKeepsTheEquation) {
    struct Case {
        std::string equation;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"#12>1", "Channel(s) not found in Lumbex (#12>1)"},
        {"#4 > 1", "Channel(s) not found in Lumbex (#4 > 1)"},
        {"#Rms0>1", "Channel(s) not found in Lumbex (#Rms0>1)"},
        {"1+", "Failed to evaluate the equation. Please fix the error and start again"},
    };
    // With 4 channels, #12 and #4 do not exist, and the unknown token #Rms0 is reported the same
    // way. "1+" passes the channel check but fails to evaluate.
    acquisition = acq::ScriptedAcquisition(4);
    scan({0, 0, 0, 0});
    load();
    // Stopping first means the start() call below is the one that validates.
    controller->stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.equation);
        dialogs.clearMessages();
        controller->setEquation(2, c.equation);
        // Validation stops at the first failing row in row order, so the message never names row
        // 3.
        controller->setEquation(3, "#9>1");  // never reached
        EXPECT_FALSE(controller->start());
        // The validation's own text, then the row it is about.
        EXPECT_EQ(dialogs.messages(),
                  (std::vector<ShownMessage>{
                      {c.message + "\nIn row D2.", std::string(kTitle), ui::Icon::Error}}));
        EXPECT_FALSE(controller->running());
        EXPECT_FALSE(cycle.active());
        EXPECT_EQ(controller->view().startCaption, "Start");
        // A refused start keeps the bad equation in the row so it can be edited.
        EXPECT_EQ(row(2).equation, c.equation);
    }
}

TEST_F(ControllerTest, RowModesDriveTheOutputs) {
    struct Case {
        std::string mode;
        double value;  // channel 0; the equation is "#0>3.3"
        bool on;
    };
    // "Set" follows the equation, and "Reset" inverts it. The Force modes ignore it. An unknown
    // mode, including lower-case "set", acts like Reset: on when the equation is false.
    const std::vector<Case> cases = {
        {"Set", 5, true},       {"Set", 1, false},      {"Reset", 5, false},
        {"Reset", 1, true},     {"Force Set", 1, true}, {"Force Reset", 5, false},
        {"anything", 5, false}, {"anything", 1, true},  {"set", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + std::to_string(c.value));
        vigil(onlyRows({{0, "#0>3.3"}}, c.mode));
        scan({c.value});
        load();
        ticks();
        EXPECT_EQ(controller->outputs().isOn(0), c.on);
        // An output that is on shows red, and one that is off shows green.
        EXPECT_EQ(row(0).indicator.colour(), c.on ? alarms::kRed : alarms::kGreen);
        // With only row 0 active, the written word is just 1 or 0.
        EXPECT_EQ(writes().back(), c.on ? 1 : 0);
    }
}

TEST_F(ControllerTest, WritesOnlyChangesInTheDeviceLayout) {
    // In the "SI7" layout, D7 goes to bit 15 of the written word, which reads -32768 as a signed
    // 16-bit value, and to bit 7 of the byte image (128).
    acquisition.setDeviceString("SI7");
    vigil(onlyRows({{7, "#0>3.3"}}));
    scan({5});
    load();
    ticks(3);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32768}));  // D7 alone: bit 15
    EXPECT_EQ(controller->outputs().image().byteImage(), 128);
    // When the output drops, 0 is written once.
    scan({1});
    ticks(2);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32768, 0}));
    // A Stop and Start forces one write of the unchanged image.
    controller->startStop();
    controller->startStop();
    ticks(2);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32768, 0, 0}));
}

TEST_F(ControllerTest, HistoryLettersBAndDReadFiveScans) {
    // Scans are given oldest first, so the newest is {14, 24}. #B1 reads channel 1 two scans back,
    // which is 22, and #D0 reads channel 0 four scans back, which is 10. The deepest letter gives
    // depth 4, so each tick reads 5 scans.
    vigil(onlyRows({{0, "#B1==22"}, {1, "#D0==10"}, {2, "#0==14"}}));
    scans({{10, 20}, {11, 21}, {12, 22}, {13, 23}, {14, 24}});
    load();
    EXPECT_EQ(controller->expressions().depth, 4);
    EXPECT_EQ(controller->scansPerTick(), 5);
    ticks();
    EXPECT_TRUE(controller->outputs().isOn(0));  // two scans before the newest
    EXPECT_TRUE(controller->outputs().isOn(1));  // four before
    EXPECT_TRUE(controller->outputs().isOn(2));
}

TEST_F(ControllerTest, StatisticsAndDigitalInputUseTheWindowBlock) {
    // Channel 1 is the digital input; its last scan in the window counts.
    std::vector<acq::ScriptedAcquisition::Channel> channels(16);
    channels[1].physical = -1;
    acquisition.setChannels(channels);
    // DataWindow=3 limits statistics to the 3 newest scans. So #ave0 is (1+2+3)/3 = 2, with the
    // older 100 left out, and each tick reads 3 scans.
    vigil("DataWindow=3\n" + onlyRows({{0, "#ave0==2"}, {1, "#dig1==1"}, {2, "#digx0==6"}}));
    scans({{100, 0}, {1, 1}, {2, 1}, {3, 6}});
    load();
    EXPECT_TRUE(controller->expressions().statistics);
    EXPECT_EQ(controller->scansPerTick(), 3);
    ticks();
    EXPECT_TRUE(controller->outputs().isOn(0));
    EXPECT_TRUE(controller->outputs().isOn(1));
    EXPECT_TRUE(controller->outputs().isOn(2));
}

TEST_F(ControllerTest, DataWindowBelowOneBecomesOne) {
    // "abc" reads as 0. Any value below 1 is raised to 1 when the run is toggled, and the box is
    // rewritten as "1".
    for (const std::string box : {"0", "-5", "abc"}) {
        SCOPED_TRACE(box);
        load();
        controller->setDataWindowText(box);
        controller->startStop();
        EXPECT_EQ(controller->dataWindow(), 1);
        EXPECT_EQ(controller->view().dataWindow, "1");
    }
}

TEST_F(ControllerTest, EvaluationFailureStopsWithTheRowInTheMessage) {
    // sqrt(#0) evaluates for 4 but fails for -4.
    vigil(onlyRows({{3, "sqrt(#0)>1"}}));
    scan({4});
    load();
    ticks();
    EXPECT_TRUE(controller->outputs().isOn(3));
    scan({-4});
    ticks();
    // The failure stops the run and names the row twice: in the equation text and in the appended
    // row line.
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{{"Error in equation for D3. Please fix the error and "
                                          "start again\nIn row D3.",
                                          std::string(kTitle), ui::Icon::Error}}));
    // The outputs keep their state.
    EXPECT_TRUE(controller->outputs().isOn(3));
}

TEST_F(ControllerTest, AFailedReadHaltsWithItsReasonAndNewScansResume) {
    vigil(onlyRows({{0, "#0>1"}}));
    scan({2});
    load();
    ticks();
    ASSERT_EQ(row(0).indicator.colour(), alarms::kRed);
    // A failed read halts without a dialog. The reason goes on the watch line and the indicators
    // turn neutral.
    acquisition.failNext(Member::NewestScans);
    ticks();
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(controller->halted());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(controller->view().startCaption, "Start");
    EXPECT_EQ(controller->view().watchLine, "Not watching: the acquisition could not be read.");
    EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
    // The next successful read resumes the run. The indicator turns red again only once a later
    // tick evaluates.
    ticks(2);  // new scans resume it; the next tick evaluates
    EXPECT_TRUE(controller->running());
    EXPECT_EQ(controller->view().watchLine, "");
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
}

TEST_F(ControllerTest, HaltsOnTheAcquisitionsStopAndResumesOnItsRunningNotice) {
    vigil(onlyRows({{0, "#0>1"}}));
    scan({2});
    load();
    ticks(2);
    // Two ticks give only the first, forced write of 1, and the output word is shown in hex.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));
    EXPECT_EQ(controller->view().outputWord, "Outputs written: 0x0001");
    acquisition.fireStopped();
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(controller->view().watchLine, "Not watching: the acquisition stopped.");
    EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
    // While halted by a stop notice, successful reads do not resume the run. Only the running
    // notice does, and the resume rewrites the whole unchanged word.
    ticks(200);  // reads of a stopped acquisition still answer: only the notice resumes
    EXPECT_FALSE(controller->running());
    acquisition.fireRunning();
    ticks();
    EXPECT_TRUE(controller->running());
    EXPECT_EQ(controller->view().watchLine, "");
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 1}));  // a Start: written whole

    // Silence, then a resume that the validation refuses: stopped, the
    // reason on the line, no box.
    acquisition.setLive(false);
    // 101 ticks of 10 ms add up to 1.01 s without new data, which is past the 1 s limit.
    ticks(101);
    EXPECT_EQ(controller->view().watchLine, "Not watching: no new data for 1 s.");
    // When data returns, the resume validates like Start does. A refusal leaves the controller
    // stopped rather than halted, with the cycle off and the reason on the watch line instead of
    // in a dialog.
    controller->setEquation(0, "#0>");  // as if edited in the settings meanwhile
    acquisition.setLive(true);
    ticks();
    EXPECT_FALSE(controller->running());
    EXPECT_FALSE(controller->halted());
    EXPECT_FALSE(cycle.active());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(controller->view().watchLine,
              "Not watching: the acquisition runs again, but Start was refused: Failed to "
              "evaluate the equation. Please fix the error and start again\nIn row D0.");
}

TEST_F(ControllerTest, DeviceAdaptations) {
    // M1 to M5: indicators hidden, rows active.
    acquisition.setModelNumber(modelNumberOf(3));
    vigil(onlyRows({{0, "1"}}));
    load();
    ticks();
    EXPECT_FALSE(row(0).indicatorVisible);
    EXPECT_FALSE(row(7).indicatorVisible);
    EXPECT_TRUE(controller->outputs().isOn(0));

    // M6 to M16: D0 and D1 reserved, their indicators hidden; the cycle
    // evaluates them, so Start checks them like every other row and names
    // the row. The port gets -32765 once.
    acquisition = acq::ScriptedAcquisition(16);
    acquisition.setLive(true);
    acquisition.setModelNumber(modelNumberOf(9));
    // D0 is reserved on this model but is still validated, so the bad "#99" refuses the automatic
    // start during load and the message names row D0.
    vigil(onlyRows({{0, "#99"}, {2, "1"}}));
    load();
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{{"Channel(s) not found in Lumbex (#99)\nIn row D0.",
                                          std::string(kTitle), ui::Icon::Error}}));
    controller->setEquation(0, "0");
    EXPECT_TRUE(controller->start());
    EXPECT_EQ(controller->firstUsableRow(), 2);
    EXPECT_FALSE(row(0).indicatorVisible);
    EXPECT_FALSE(row(1).indicatorVisible);
    EXPECT_TRUE(row(2).indicatorVisible);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32765}));

    // M17: rows 4 to 7 locked; M18, M19: rows 0 to 7. Locked rows are
    // validated with their empty equations and never evaluated.
    for (const int code : {17, 18, 19}) {
        SCOPED_TRACE(code);
        acquisition = acq::ScriptedAcquisition(16);
        acquisition.setLive(true);
        acquisition.setModelNumber(modelNumberOf(code));
        vigil(onlyRows({{2, "1"}, {5, "1"}}));
        load();
        ASSERT_TRUE(controller->running());
        // On code 17 the lock starts at row 4, and on codes 18 and 19 at row 0. Row 2's "1"
        // therefore drives its output only on code 17.
        const int firstLocked = code == 17 ? 4 : 0;
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(controller->locked(i), i >= firstLocked);
            EXPECT_EQ(row(i).equation.empty(), i >= firstLocked);
            EXPECT_EQ(row(i).indicatorVisible, i < firstLocked);
        }
        ticks();
        EXPECT_EQ(controller->outputs().isOn(2), code == 17);
        EXPECT_FALSE(controller->outputs().isOn(5));
        controller->stop();
        EXPECT_FALSE(row(5).equationEnabled);  // locked for the window's life
        // The user's saved equations of the locked rows are written back
        // unchanged, never as " ".
        controller->exit();
        // The file must keep the saved equation of each locked row: "1" for row 5 from the file
        // and "0" for row 4 from onlyRows().
        const std::string file = settings.read("Vigil.ini").value_or("");
        EXPECT_NE(file.find("MathExpression5=1\n"), std::string::npos) << file;
        EXPECT_NE(file.find("MathExpression4=0\n"), std::string::npos) << file;
        EXPECT_EQ(file.find("MathExpression5= "), std::string::npos) << file;
    }
}

TEST_F(ControllerTest, SwitchesSetTheModes) {
    // Each mode sets the switch position: Reset and unknown modes sit at Prog, Force Set at True,
    // and Force Reset at False.
    vigil("S0=Reset\nS1=Force Set\nS2=Force Reset\nS3=odd\n");
    load();
    EXPECT_EQ(row(0).switchPosition, kSwitchProg);
    EXPECT_EQ(row(1).switchPosition, kSwitchTrue);
    EXPECT_EQ(row(2).switchPosition, kSwitchFalse);
    EXPECT_EQ(row(3).switchPosition, kSwitchProg);
    EXPECT_EQ(row(0).mode, "Reset");
    // Moving to the position the switch already holds keeps "Reset". Leaving Prog and coming back
    // gives "Set", so Reset is lost.
    controller->moveSwitch(0, kSwitchProg);  // it is there already
    EXPECT_EQ(row(0).mode, "Reset");
    controller->moveSwitch(0, kSwitchTrue);
    EXPECT_EQ(row(0).mode, "Force Set");
    controller->moveSwitch(0, kSwitchProg);
    EXPECT_EQ(row(0).mode, "Set");
    controller->moveSwitch(0, kSwitchFalse);
    EXPECT_EQ(row(0).mode, "Force Reset");
}

TEST_F(ControllerTest, TypedKeysMoveTheSwitches) {
    emailService();
    load();
    // Typed keys map to a row and a position. 'L' sets row 8 to False, 'O' to True and '9' to
    // Prog. 'Q' sets row 0 to True and 'K' sets row 7 to False.
    controller->keyTyped('L');
    EXPECT_EQ(row(8).switchPosition, kSwitchFalse);
    EXPECT_EQ(row(8).mode, "Force Reset");
    controller->keyTyped('O');
    EXPECT_EQ(row(8).mode, "Force Set");
    controller->keyTyped('9');
    EXPECT_EQ(row(8).mode, "Set");
    controller->keyTyped('Q');
    EXPECT_EQ(row(0).mode, "Force Set");
    controller->keyTyped('K');
    EXPECT_EQ(row(7).mode, "Force Reset");
    controller->keyTyped('1');
    EXPECT_EQ(row(0).mode, "Set");
    // Row 9 has no key; other keys do nothing.
    const std::string before = row(9).mode;
    // Lower-case 'q' does nothing, so the keys are case-sensitive.
    for (const char k : {'0', 'P', 'Z', ' ', 'q'}) {
        controller->keyTyped(k);
    }
    EXPECT_EQ(row(9).mode, before);
    EXPECT_EQ(row(0).mode, "Set");
    // They work while stopped too.
    controller->stop();
    controller->keyTyped('W');
    EXPECT_EQ(row(1).mode, "Force Set");
}

TEST_F(ControllerTest, HotKeysNeedTheBoxAndBothModifiers) {
    vigil(onlyRows({{0, "0"}, {1, "0"}, {2, "0"}}));
    scan({0});
    load();
    // Held keys are read on each tick, but only with the global-key box checked and both modifiers
    // held.
    keys.press('Q');  // TRUE key of D0
    keys.press('S');  // FALSE key of D1
    keys.press(17);
    keys.press(18);
    ticks();
    EXPECT_EQ(row(0).mode, "Set");  // the box is unchecked
    controller->setGlobalKey(true);
    keys.release(18);
    ticks();
    EXPECT_EQ(row(0).mode, "Set");  // one modifier is not enough
    keys.press(18);
    // Row 2's FALSE and TRUE keys are held together, and TRUE decides.
    keys.press('D');  // FALSE key of D2 ...
    keys.press('E');  // ... with its TRUE key: TRUE wins
    ticks();
    EXPECT_EQ(row(0).switchPosition, kSwitchTrue);
    EXPECT_EQ(row(1).switchPosition, kSwitchFalse);
    EXPECT_EQ(row(2).switchPosition, kSwitchTrue);
    // The moves act in the same tick.
    EXPECT_TRUE(controller->outputs().isOn(0));
    EXPECT_TRUE(controller->outputs().isOn(2));
    EXPECT_FALSE(controller->outputs().isOn(1));
}

TEST_F(ControllerTest, HotKeysFromTheSettings) {
    // DoutTrueKey4 replaces row 4's TRUE key. "HKey1= 16x" reads as 16 like HKey0, so holding 16
    // alone covers both modifiers.
    vigil("DoutTrueKey4=112\nHKey0=16\nHKey1= 16x\n" + onlyRows({{4, "0"}}));
    scan({0});
    load();
    EXPECT_EQ(controller->trueKeys()[4], 112);
    controller->setGlobalKey(true);
    keys.press(16);
    keys.press(112);
    ticks();
    EXPECT_EQ(row(4).mode, "Force Set");
}

TEST_F(ControllerTest, EquationButtonAndQuickReference) {
    emailService();
    load();
    controller->stop();
    // The data window typed into the box shows up at the end of each prompt.
    controller->setDataWindowText("250");
    dialogs.answerInput("#1<2");
    controller->editEquation(3);
    // An empty answer and a cancel both keep the row's equation.
    dialogs.answerInput("");
    controller->editEquation(8);
    dialogs.cancelInput();
    controller->editEquation(9);
    const std::string prompt =
        "Please note that the channel number used in the math expression is a 0-based index to "
        "Lumbex's scanlist.\r\rThe current data window for advanced math functions is 250";
    // Rows 0 to 7 are titled by their DOUT number, row 8 is the Audio Alarm and row 9 the Email
    // Alarm. Each prompt is pre-filled with the row's current equation.
    EXPECT_EQ(dialogs.inputsAsked(),
              (std::vector<AskedInput>{{"Logical Equation for DOUT 3", prompt, "#0>3.3"},
                                       {"Logical Equation for Audio Alarm", prompt, "#0>3.3"},
                                       {"Logical Equation for Email Alarm", prompt, "#0>3.3"}}));
    EXPECT_EQ(row(3).equation, "#1<2");
    EXPECT_EQ(row(8).equation, "#0>3.3");

    controller->quickReference();
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.messages()[0].title, "Math Operators");
    EXPECT_EQ(dialogs.messages()[1].title, "Math Functions");
    // The third box lists D0 to D7 and the sound row, each ending in CRLF. It does not include the
    // e-mail row.
    EXPECT_EQ(dialogs.messages()[2],
              (ShownMessage{"D0=#0>3.3\r\nD1=#0>3.3\r\nD2=#0>3.3\r\nD3=#1<2\r\nD4=#0>3.3\r\n"
                            "D5=#0>3.3\r\nD6=#0>3.3\r\nD7=#0>3.3\r\nSound=#0>3.3\r\n",
                            "Logical Functions", ui::Icon::Information}));

    // Buttons are disabled while running.
    controller->start();
    // While running, the equation button asks nothing, so the count of asked inputs stays at 3.
    controller->editEquation(3);
    EXPECT_EQ(dialogs.inputsAsked().size(), 3u);
}

TEST_F(ControllerTest, SoundRowRepeatsTheSound) {
    // With every other row forced off, only the Force Set sound row plays. It plays once on the
    // first tick.
    vigil("S8=Force Set\n" + onlyRows({}));
    load();
    ticks();
    ASSERT_EQ(sound.count(), 1u);
    EXPECT_EQ(sound.played()[0].path, "c:\\windows\\media\\ding.wav");
    // Four more seconds at one play per 2 s add two plays.
    seconds(4);  // interval 1: every 2 seconds
    EXPECT_EQ(sound.count(), 3u);
    // 'L' forces the sound row off, and no more plays follow.
    controller->keyTyped('L');
    ticks();
    seconds(4);
    EXPECT_EQ(sound.count(), 3u);
}

TEST_F(ControllerTest, SettingsAreWrittenAtExit) {
    emailService("FALSE");
    // The e-mail service is off, so row 9's keys in the file must come through unchanged.
    vigil("S9=Set\nMathExpression9=#1>2\nWindow Top=-5\nAlarmInterval=3\n");
    load();
    controller->stop();
    controller->setEquation(2, "");
    controller->moveSwitch(1, kSwitchTrue);
    controller->setDataWindowText("50x");
    controller->setWindowPosition(2000, 0);
    controller->exit();
    const std::string file = *settings.read("Vigil.ini");
    // At exit, an empty equation is written as " ", and the data window as the text typed ("50x").
    // Default keys and modifiers are written out in full, and values not changed in the UI, such
    // as AlarmInterval=3, are kept.
    for (const std::string_view expected :
         {"MathExpression2= \n", "S1=Force Set\n", "S8=Force Reset\n", "UseMathExpression=1\n",
          "DoutTrueKey0=81\n", "DoutFalseKey7=75\n", "HKey0=17\n", "HKey1=18\n", "DataWindow=50x\n",
          "Window Top=2000\n", "AlarmInterval=3\n", "SoundFile=c:\\windows\\media\\ding.wav\n",
          "EmailAlarmInterval=20\n", "EmailRealAlarmInterval=0\n"}) {
        EXPECT_NE(file.find(expected), std::string::npos) << expected << "\n" << file;
    }
    // The unavailable e-mail row's keys stay as they were; a left of 0 is not written.
    EXPECT_NE(file.find("S9=Set\n"), std::string::npos);
    EXPECT_NE(file.find("MathExpression9=#1>2\n"), std::string::npos);
    // The window was moved to left 0, so no "Window Left" key is written at all.
    EXPECT_EQ(file.find("Window Left"), std::string::npos);
}

}  // namespace
}  // namespace relaydrive
