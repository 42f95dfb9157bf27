// The meter's cycle, starts, corrections, command line and group start.

#include <cmath>

#include "tests/tools/dialface/meter_fixture.h"

namespace dialface {
namespace {

using support::ShownMessage;

// --- The cycle -------------------------------------------------------------

TEST_F(MeterTest, ShowsTheChannelWithItsPatternAndUnit) {
    // Channel 0 gets a range of ±10 instead of the fixture's ±32768, and with that range the meter
    // picks the three-place pattern "0.000" checked after load.
    acquisition.channel(0).high = 10;
    acquisition.channel(0).low = -10;
    file("Dialface1", "ShowUnit=True\n");
    scan({1.23456});
    load();
    EXPECT_EQ(meter->section(), "Dialface1");
    EXPECT_EQ(view().title, "Dialface Channel 0");
    EXPECT_EQ(meter->pattern(), "0.000");
    EXPECT_TRUE(meter->running());
    EXPECT_TRUE(acquisition.attached());
    EXPECT_EQ(acquisition.deliveryMode(), 0);
    // One 200 ms step of the manual clock runs one cycle: 1.23456 at three places gives 1.235, and
    // ShowUnit appends the unit V with no blank.
    ticks();
    EXPECT_EQ(view().text, "1.235V");

    // One more place for physical channel 999.
    acquisition.channel(0).physical = 999;
    // load() rebuilds the meter, so the new physical number reaches both the pattern and the
    // title; 1.23456 at four places reads 1.2346.
    load();
    ticks();
    EXPECT_EQ(view().text, "1.2346V");
    EXPECT_EQ(view().title, "Dialface Channel 999");
    EXPECT_TRUE(dialogs.messages().empty());
}

// Each case writes one raw count into channel 2 through a CountBlock of 8 channels by 1 scan,
// rather than a value through scans(). The physical number picks the kind: -2, -3 and -1 give the
// captions asserted below.
TEST_F(MeterTest, CounterAndDigitalInputChannels) {
    struct Case {
        std::int16_t physical;
        std::int16_t count;
        const char* text;
        const char* caption;
    };
    const Case cases[] = {
        {-2, 32767, " 16384", "Channel Cntr"}, {-3, -32768, " 0", "Channel RCntr"},
        {-3, -32766, " 0", "Channel RCntr"},   {-1, -23296, "A5", "Channel DigIn"},
        {-1, 0x00FF, "0", "Channel DigIn"},
    };
    for (const auto& c : cases) {
        acquisition.channel(2).physical = c.physical;
        acq::CountBlock counts(8, 1);
        counts.at(2, 0) = c.count;
        acquisition.setHistory(counts);
        // Alarm on and show unit: neither applies to these kinds.
        file("Dialface3", "Alarm Enabled=True\nShowUnit=True\nForeground Color=&H123456&\n");
        // Index 2 selects channel 2 and the section Dialface3, the one file() just wrote. The file
        // is rewritten each pass, so every load starts from the same settings.
        load("-d1 -nDialface -i2");
        EXPECT_TRUE(meter->special());
        ticks();
        EXPECT_EQ(view().text, c.text) << c.physical << " " << c.count;
        EXPECT_EQ(view().title, std::string("Dialface ") + c.caption);
        // &H123456& is read as hexadecimal, and the colour still applies to these special kinds,
        // unlike the alarm and the unit.
        EXPECT_EQ(view().textColour, 0x123456u);
    }
    // Another negative number is an ordinary channel.
    acquisition.channel(2).physical = -7;
    // Dialface3 still holds the loop's file, so its ShowUnit=True takes effect now that the
    // channel is ordinary; 12.5 shows as 13.
    scan({0, 0, 12.5});
    load("-d1 -nDialface -i2");
    ticks();
    EXPECT_EQ(view().text, "13.V");  // range ±32768: no places; the unit again
    EXPECT_EQ(view().title, "Dialface Channel -7");
}

TEST_F(MeterTest, LimitColoursFollowTheValue) {
    file("Dialface1",
         "Alarm Enabled=True\nForeground Color=&H10&\nHigh Limit Color=&H20&\n"
         "Low Limit Color=&H30&\n");
    load();
    const std::pair<double, ui::Colour> cases[] = {
        {1000, 0x10}, {1000.5, 0x20}, {-1000, 0x10}, {-1000.5, 0x30}, {1000.00001, 0x10}};
    // The file is loaded once, and each pass only replaces the scripted history, which the next
    // cycle reads.
    for (const auto& [value, colour] : cases) {
        scan({value});
        ticks();
        EXPECT_EQ(view().textColour, colour) << value;
    }
}

// Channel 1 gets a range of ±10. Only the Min case over one scan shows the newest 12 held at that
// upper end; Max and the mean use 12 as it is.
TEST_F(MeterTest, StatisticsOverTheDataWindow) {
    acquisition.channel(1).high = 10;
    acquisition.channel(1).low = -10;
    struct Case {
        int mode;
        int window;
        const char* text;
    };
    // Scans of channel 1, oldest first: 3, -4, 5, 12.
    const Case cases[] = {
        {1, 1, "10.000"},  // Min over N = 1: the newest (12) is above the upper end
        {1, 2, "5.000"},  {1, 4, "-4.000"}, {2, 4, "12.000"},
        {2, 1, "12.000"}, {3, 4, "4.000"},  {4, 2, "9.192"},  // sqrt((25 + 144) / 2)
        {5, 2, "3.500"},
    };
    // Each pass rescripts the scans and the file and loads anew, since mode and window come from
    // the file at load. Worked: the mean over 4 is (3 - 4 + 5 + 12) / 4 = 4, and mode 5 over 5 and
    // 12 gives 3.5, each lying 3.5 from their mean 8.5.
    for (const auto& c : cases) {
        scans({{0, 3}, {0, -4}, {0, 5}, {0, 12}});
        file("Dialface2", "AverageMode=" + std::to_string(c.mode) +
                              "\nAverageLength=" + std::to_string(c.window) + "\n");
        load("-d1 -nDialface -i1");
        ticks();
        EXPECT_EQ(view().text, c.text) << c.mode << " " << c.window;
    }
    // Min over N = 1 equals the newest value when it lies in the range.
    scans({{0, 3}, {0, -4.25}});
    file("Dialface2", "AverageMode=1\nAverageLength=1\n");
    load("-d1 -nDialface -i1");
    ticks();
    EXPECT_EQ(view().text, "-4.250");
}

// Channel 0 is a square wave of period 10 scans (five at 1, five at -1). At a sample rate of 1000
// that is 1000 / 10 = 100 Hz over the 100-scan window.
TEST_F(MeterTest, FrequencyOfTheMathExpression) {
    acquisition.setSampleRate(1000);
    std::vector<std::vector<double>> rows;
    for (int s = 0; s < 100; ++s) {
        rows.push_back({(s % 10) < 5 ? 1.0 : -1.0, 2.5});
    }
    scans(rows);
    // ShowUnit=1 counts as true, and with the Math method the label carries MathUnit instead of
    // the channel's V.
    file("Dialface1", "AverageMode=6\nAverageLength=100\nMath=#freq0\nShowUnit=1\nMathUnit=Hz\n");
    load();
    // A #freq term works over the data window, so the parsed expression is flagged as using
    // statistics.
    EXPECT_TRUE(meter->expressions().statistics);
    EXPECT_TRUE(meter->mathCompiled());
    ticks();
    EXPECT_EQ(meter->value(), 100.0);
    EXPECT_EQ(view().text, "100.Hz");

    // Channel 1 holds a constant 2.5, which yields 0. ShowUnit is absent this time, so no unit
    // follows.
    file("Dialface1", "AverageMode=6\nAverageLength=100\nMath=#freq1\n");
    load();
    ticks();
    EXPECT_EQ(view().text, "0.");
}

// Channel 0 rises 1, 10, 20, 40 and channel 1 reads 9, 1, 2, 3, so each history term picks out a
// distinct number.
TEST_F(MeterTest, MathWithHistoryAndStatistics) {
    file("Dialface1", "AverageMode=6\nAverageLength=3\nMath=#0-#B0+#max1*#@\n");
    acquisition.setSampleRate(2);
    scans({{1, 9}, {10, 1}, {20, 2}, {40, 3}});
    load();
    EXPECT_EQ(meter->expressions().depth, 2);
    ticks();
    // #0 = 40, #B0 two scans back = 10, #max1 over the newest 3 = 3.
    EXPECT_EQ(meter->value(), 40 - 10 + 3 * 2);
}

// sqrt of -4 makes each cycle fail. Over three failing cycles the label shows the error text while
// the meter keeps running and no dialog opens; the next good scan gives 3.
TEST_F(MeterTest, AFailingCycleShowsErrorWithoutABoxAndRecovers) {
    file("Dialface1", "AverageMode=6\nMath=sqrt(#0)\n");
    scan({4});
    load();
    ticks();
    EXPECT_EQ(meter->value(), 2.0);
    scan({-4});
    ticks(3);
    EXPECT_EQ(view().text, std::string(text::kError));
    EXPECT_TRUE(meter->running());
    scan({9});
    ticks();
    EXPECT_EQ(meter->value(), 3.0);
    EXPECT_TRUE(dialogs.messages().empty());
}

// failNext makes the next two current-value reads fail, so both cycles keep the last label "7."
// although 8 is scripted; the third cycle reads 8.
TEST_F(MeterTest, AFailingReadKeepsTheLabel) {
    scan({7});
    load();
    ticks();
    EXPECT_EQ(view().text, "7.");
    acquisition.failNext(acq::ScriptedAcquisition::Member::CurrentValue, 2);
    scan({8});
    ticks(2);
    EXPECT_EQ(view().text, "7.");
    ticks();
    EXPECT_EQ(view().text, "8.");
    EXPECT_TRUE(dialogs.messages().empty());
}

// --- Starts and corrections -------------------------------------------------------

TEST_F(MeterTest, AReferenceToAMissingChannelStopsTheMeter) {
    // Only channels 0 to 2 exist, so #3 names no channel. Load reports it with the expression in
    // parentheses, stops the meter, leaves the timer off and detaches from the acquisition.
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(3));
    file("Dialface1", "AverageMode=1\nMath=#3*2\n");
    load();
    EXPECT_FALSE(meter->running());
    EXPECT_FALSE(cycle.active());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{
                  {"Channel(s) not found in Lumbex (#3*2)", "Dialface", ui::Icon::Error}}));

    // Closing the dialog with the method Min starts it without validating.
    meter->endConfiguration(meter->beginConfiguration());
    EXPECT_TRUE(meter->running());
    EXPECT_TRUE(acquisition.attached());

    // With the method Math the failure shows "Error!" in the label.
    ConfigForm form = meter->beginConfiguration();
    form.method = Method::Math;
    meter->endConfiguration(form);
    EXPECT_FALSE(meter->running());
    EXPECT_EQ(view().text, "Error!");
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

// With 8 channels the largest data window is 32768 / 8 = 4096. Larger values are cut to 4096 and
// values below 1 are raised to 1, each with an information message.
TEST_F(MeterTest, DataWindowCorrectionsAfterConfiguration) {
    load();
    // Messages from load are dropped, so each case sees only what endConfiguration shows.
    dialogs.clearMessages();
    struct Case {
        const char* typed;
        std::int32_t window;
        const char* message;
    };
    const Case cases[] = {
        {"5000", 4096,
         "Data Window is too large for this Lumbex configuration, adjustment applied"},
        {"0", 1, "Data Window is invalid, adjustment applied"},
        {"-12", 1, "Data Window is invalid, adjustment applied"},
        {"40000", 4096,
         "Data Window is too large for this Lumbex configuration, adjustment applied"},
        {"4095.5", 4096, nullptr},  // rounded, halves to even; fits
        {"4096", 4096, nullptr},
    };
    for (const auto& c : cases) {
        ConfigForm form = meter->beginConfiguration();
        // Opening the form stops the polling timer, and endConfiguration starts it again, as the
        // running check after each case shows.
        EXPECT_FALSE(cycle.active());
        form.windowSize = c.typed;
        meter->endConfiguration(form);
        EXPECT_EQ(meter->dataWindow(), c.window) << c.typed;
        if (c.message != nullptr) {
            EXPECT_EQ(dialogs.messages(),
                      (std::vector<ShownMessage>{{c.message, "Dialface", ui::Icon::Information}}))
                << c.typed;
        } else {
            EXPECT_TRUE(dialogs.messages().empty()) << c.typed;
        }
        EXPECT_TRUE(meter->running());
        dialogs.clearMessages();
    }
}

// The same corrections apply to the stored AverageLength when it is read at load. The limit
// follows the channel count: 32768 over the count, but 32767 for one channel.
TEST_F(MeterTest, DataWindowFromTheFileIsCorrectedAtLoad) {
    struct Case {
        int channels;
        const char* stored;
        std::int32_t window;
        const char* message;
    };
    const Case cases[] = {
        {8, "0", 1, "Data Window is invalid, adjustment applied"},
        {8, "-7", 1, "Data Window is invalid, adjustment applied"},
        {8, "99999999999", 4096,
         "Data Window is too large for this Lumbex configuration, adjustment applied"},
        // One channel: 32768 would pass the dialog's maximum.
        {1, "40000", 32767,
         "Data Window is too large for this Lumbex configuration, adjustment applied"},
        {1, "32767", 32767, nullptr},
        // 32768 / 3 rounds to 10923: taken as it is.
        {3, "20000", 10923,
         "Data Window is too large for this Lumbex configuration, adjustment applied"},
        {3, "10923", 10923, nullptr},
    };
    for (const auto& c : cases) {
        acquisition.setChannels(
            std::vector<acq::ScriptedAcquisition::Channel>(static_cast<std::size_t>(c.channels)));
        scan({2.0});
        file("Dialface1", std::string("AverageMode=3\nAverageLength=") + c.stored + "\n");
        dialogs.clearMessages();
        load();
        // Even 99999999999, too large for 32 bits, ends at the cap.
        EXPECT_EQ(meter->dataWindow(), c.window) << c.stored;
        if (c.message != nullptr) {
            EXPECT_EQ(messageTexts(), std::vector<std::string>{c.message}) << c.stored;
        } else {
            EXPECT_TRUE(dialogs.messages().empty()) << c.stored;
        }
        // After any correction the meter runs, and the first cycle puts a mean reading into the
        // label.
        ticks();
        EXPECT_TRUE(meter->running());
        EXPECT_FALSE(view().text.empty()) << c.stored;
    }
}

// Index 9 lies past channels 0 to 7. The section still follows index + 1 as Dialface10, but the
// meter does not start, shows Error! and names the valid range in an error message.
TEST_F(MeterTest, ChannelIndexBeyondTheScanListIsSaid) {
    load("-d1 -nDialface -i9");
    EXPECT_EQ(meter->channel(), 9);
    EXPECT_EQ(meter->section(), "Dialface10");
    EXPECT_FALSE(meter->running());
    EXPECT_EQ(view().text, "Error!");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{
                  {"Channel index 9 is not in the Lumbex scan list (channels 0 to 7)", "Dialface",
                   ui::Icon::Error}}));
}

// BorderWidth=60 lies above the 32 that accepting the form allows, so it changes only at OK.
TEST_F(MeterTest, ConfigurationTakesTheFormWithItsClamps) {
    file("Dialface1", "BorderWidth=60\n");
    load();
    // While the form is open the cycle is stopped and the window loses always-on-top; the cancel
    // below restores it.
    ConfigForm form = meter->beginConfiguration();
    EXPECT_FALSE(meter->running());
    EXPECT_FALSE(view().onTop);
    // The form holds text fields filled from the defaults: data window 3, limits ±1000,
    // transparency 100, expression #0 and unit Unit.
    EXPECT_EQ(form.windowSize, "3");
    EXPECT_EQ(form.highLimit, "1000");
    EXPECT_EQ(form.lowLimit, "-1000");
    EXPECT_EQ(form.transparency, "100");
    EXPECT_EQ(form.math, "#0");
    EXPECT_EQ(form.mathUnit, "Unit");

    // The colour picker: a choice, then a cancel that keeps the colour.
    dialogs.answerColour(0x00FF00);
    form.foreground = meter->pickColour(form.foreground);
    dialogs.cancelColour();
    form.highColour = meter->pickColour(form.highColour);
    EXPECT_EQ(dialogs.coloursAsked(), (std::vector<ui::Colour>{0, 0xFF}));

    // Cancel changes nothing.
    form.transparency = "0";
    // nullopt is a cancel: the picked green and the typed 0 are both dropped.
    meter->endConfiguration(std::nullopt);
    EXPECT_TRUE(view().onTop);
    EXPECT_EQ(meter->settings().transparency, 100);
    EXPECT_EQ(meter->settings().foreground, 0u);

    // Typed transparency is clamped into 1 … 255: 0 becomes 1, 300 becomes 255 and 77 stays.
    const std::pair<const char*, int> transparencies[] = {{"0", 1}, {"300", 255}, {"77", 77}};
    for (const auto& [typed, taken] : transparencies) {
        form = meter->beginConfiguration();
        form.transparency = typed;
        form.foreground = 0x00FF00;
        form.highLimit = "12.5";
        form.alarm = true;
        meter->endConfiguration(form);
        EXPECT_EQ(meter->settings().transparency, taken) << typed;
    }
    EXPECT_EQ(meter->settings().foreground, 0x00FF00u);
    EXPECT_EQ(meter->settings().highLimit, 12.5F);
    EXPECT_TRUE(meter->settings().alarm);
    EXPECT_EQ(meter->settings().borderWidth, 32);  // OK clamps it to 0 … 32
    // The new text colour shows at the next cycle.
    scan({3});
    ticks();
    EXPECT_EQ(view().textColour, 0x00FF00u);
}

// An acquisition stop event halts the timer, and accepting the form again starts polling once
// more.
TEST_F(MeterTest, AcquisitionStoppedStopsThePolling) {
    load();
    acquisition.fireStopped();
    EXPECT_FALSE(cycle.active());
    meter->endConfiguration(meter->beginConfiguration());
    EXPECT_TRUE(cycle.active());
}

// --- Command line and group start ------------------------------------------------

TEST_F(MeterTest, CommandLineGivesChannelAndSection) {
    // The section is the -n name with underscores turned into blanks, followed by channel + 1.
    // Without -n the default name Dialface is used, and -I works like -i.
    struct Case {
        const char* line;
        int channel;
        const char* section;
    };
    const Case cases[] = {
        {"-d1 -nOven_A -i2", 2, "Oven A3"},   {"-d1 -nOven_A -I3", 3, "Oven A4"},
        {"-d1 -nOven_A", 0, "Oven A1"},       {"", 0, "Dialface1"},
        {"-d1 x -i1", 1, "Dialface2"},         // no name option: the default title
        {"-d1 -nOven_A -i2.5", 2, "Oven A3"},  // rounded, halves to even
        {"-d1 -nOven_A -ix", 0, "Oven A1"},    // no number: 0
        {"-d1 -nOven_A x2", 0, "Oven A1"},     // not a channel option
        {"-d1 -nOven_A  -i2", 0, "Oven A1"},   // two blanks: token 3 is empty
    };
    for (const auto& c : cases) {
        load(c.line);
        EXPECT_EQ(meter->channel(), c.channel) << c.line;
        EXPECT_EQ(meter->section(), c.section) << c.line;
    }
    // No case asks for a group start (-i-1), so nothing is launched.
    EXPECT_EQ(launcher.attempts(), 0);
}

// With 4 channels, -i-1 makes this meter take channel 0 and start one further meter each for
// channels 1 to 3. Each gets the acquisition's device string as -d and the -n token as typed.
TEST_F(MeterTest, GroupStartOpensOneMeterPerFurtherChannel) {
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(4));
    load("-d1 -nOven_A -i-1");
    using Argv = std::vector<std::string>;
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{
                                      {kProgram, "-dSIM16@1", "-nOven_A", "-i1"},
                                      {kProgram, "-dSIM16@1", "-nOven_A", "-i2"},
                                      {kProgram, "-dSIM16@1", "-nOven_A", "-i3"},
                                  }));
    EXPECT_EQ(meter->channel(), 0);
    EXPECT_EQ(meter->section(), "Oven A1");
    EXPECT_FALSE(view().showWithoutFocus);
    EXPECT_TRUE(meter->running());

    // A further meter of the group: its own section, shown without the focus.
    load("-dSIM16@1 -nOven_A -i3");
    EXPECT_EQ(meter->section(), "Oven A4");
    EXPECT_TRUE(view().showWithoutFocus);
    // This load launched nothing, so all three attempts come from the group start.
    EXPECT_EQ(launcher.attempts(), 3);
}

TEST_F(MeterTest, GroupStartWithoutNameOrProgram) {
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(3));
    // Tokens other than -d and -i, here -x, are passed on as they stand, and -d2 is replaced by
    // the device string. With 3 channels, two further meters start.
    load("-d2 -x -i-1");
    using Argv = std::vector<std::string>;
    EXPECT_EQ(launcher.started(), (std::vector<Argv>{{kProgram, "-dSIM16@1", "-x", "-i1"},
                                                     {kProgram, "-dSIM16@1", "-x", "-i2"}}));

    // The acquisition cannot say its device string: the "-d" text is passed on.
    acquisition.failAlways(acq::ScriptedAcquisition::Member::DeviceString);
    load("-d3 -nA -i-1");
    // back() is the last start, for channel 2 of the three channels.
    EXPECT_EQ(launcher.started().back(), (Argv{kProgram, "-d3", "-nA", "-i2"}));
    acquisition.clearFailures();

    // The program cannot be started: said once, the meter itself runs.
    support::RecordingLauncher empty;
    // The meter is built by hand, the same way load() builds it, because its Ports must name the
    // launcher that cannot start anything.
    meter.reset();
    const startup::Station station = startup::identify(startup::parseCommandLine("-d1 -nA -i-1"),
                                                       text::kDefaultStation, text::kSettingsFile);
    meter = std::make_unique<Meter>(Ports{acquisition, evaluator, dialogs, cycle, empty, clock},
                                    station.name, station.tokens, kProgram);
    meter->load();
    // Only one attempt is made and one message shown, although channels 1 and 2 both need a meter;
    // the group's own meter keeps running.
    EXPECT_EQ(empty.attempts(), 1);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // rfind from position 0 tests that the message begins with this text; whatever follows is not
    // checked.
    EXPECT_EQ(dialogs.messages()[0].text.rfind("The meter for channel 1 could not be started", 0),
              0u);
    EXPECT_TRUE(meter->running());
}

}  // namespace
}  // namespace dialface
