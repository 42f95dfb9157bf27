// The counter core on fakes: runs, blocks, messages inside the new-data
// event, the report timer, the event log, keys and sending, menus, settings.

#include <gtest/gtest.h>

#include <cstring>

#include "common/settings/profile.h"
#include "tests/tools/counter/counter_fixture.h"

namespace counter {
namespace {

using testing_support::CounterFixture;
using testing_support::kDataDir;

// The manual clock's starting time as FixedDateText prints it; expected log lines are built from
// it.
constexpr const char* kStart = "2026-01-01 00:00:00";

class CounterTest : public CounterFixture {};

// --- Runs and blocks ------------------------------------------------------------

TEST_F(CounterTest, GoAttachesInModeOneAndCountsAcrossBlocks) {
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    EXPECT_TRUE(acquisition.attached());
    EXPECT_EQ(acquisition.deliveryMode(), 1);
    EXPECT_EQ(counter->view().goCaption, "Stop");
    EXPECT_FALSE(counter->view().conditionFrameEnabled);
    EXPECT_FALSE(counter->view().setupEntriesEnabled);
    EXPECT_TRUE(counter->view().reportTimer);
    // The debounce state carries over from one block to the next.
    acquisition.deliver(flags({0, 1}));
    acquisition.deliver(flags({1, 0, 1}));
    EXPECT_EQ(counter->count(), 2);
    EXPECT_EQ(counter->view().countText, "2");

    // go() toggles: called during a run, it stops the run and returns false.
    EXPECT_FALSE(counter->go());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_EQ(counter->view().goCaption, "Go");
    EXPECT_TRUE(counter->view().conditionFrameEnabled);
    EXPECT_FALSE(counter->view().reportTimer);
    EXPECT_EQ(counter->view().countText, "2");  // the count stays on display
}

TEST_F(CounterTest, SixSeriesDevicesCountBitNine) {
    acquisition.setDeviceString("SI6X");
    make();
    EXPECT_TRUE(counter->sixSeries());
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    // Bit 0 would count on other devices; here only 512 does.
    acquisition.deliver(block({0, 1, 0, 512, 513, 0, 1023}));
    EXPECT_EQ(counter->count(), 2);
}

TEST_F(CounterTest, AnalogChannelAgainstTheLevelInCounts) {
    acq::ScriptedAcquisition::Channel scaled;
    scaled.scale = acq::Scale{0.001, 0.0};
    acquisition.setChannels({{}, {}, scaled});
    dialogs.answerInput("2");    // channel
    dialogs.answerInput("2.5");  // level
    make();
    counter->analogChannelMenu();
    EXPECT_TRUE(counter->view().analogMarked);
    EXPECT_FALSE(counter->view().eventFlagMarked);
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    // The 2.5 level is converted through the channel's scale into raw counts before the run, and
    // the samples below are compared against this value.
    EXPECT_EQ(counter->levelCounts(), 10000);
    // On channel 2, the rises past 10000 come at 10001, then 20000 after 9999, then 10001 after
    // -20000, so three crossings are counted.
    acquisition.deliver(block({0, 10000, 10001, 9999, 20000, -20000, 10001}, 2));
    EXPECT_EQ(counter->count(), 3);
}

TEST_F(CounterTest, ZeroSlopeRefusesToStart) {
    acq::ScriptedAcquisition::Channel flat;
    // A slope of zero leaves no way to turn a level into counts, so go() refuses with kNoSlope
    // instead of attaching.
    flat.scale = acq::Scale{0.0, 1.0};
    acquisition.setChannels({{}, flat});
    dialogs.answerInput("1");
    dialogs.answerInput("0.5");
    make();
    counter->analogChannelMenu();
    EXPECT_FALSE(counter->go());
    EXPECT_FALSE(counter->running());
    EXPECT_FALSE(acquisition.attached());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kNoSlope);
    // The event flag does not need the channel's scale.
    counter->eventFlagMenu();
    EXPECT_TRUE(counter->go());
}

TEST_F(CounterTest, DebounceBoxMustHoldAWholeCount) {
    make();
    // The rejected texts cover a non-number, a negative value, a value too large and an empty box;
    // each one produces exactly one message and no attach.
    for (const char* bad : {"abc", "-1", "40000", ""}) {
        dialogs.clearMessages();
        counter->setDebounceText(bad);
        EXPECT_FALSE(counter->go()) << bad;
        EXPECT_FALSE(acquisition.attached()) << bad;
        ASSERT_EQ(dialogs.messages().size(), 1u) << bad;
        EXPECT_EQ(dialogs.messages()[0].text, text::kDebounceNotNumber);
    }
    // Surrounding spaces are ignored and the value is rounded to nearest, so 2.6 becomes 3.
    counter->setDebounceText(" 2.6 ");  // rounded
    ASSERT_TRUE(counter->go());
    EXPECT_EQ(counter->debounce(), 3);
}

TEST_F(CounterTest, FailedBlockReadSkipsTheBlockAndTheRunGoesOn) {
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(flags({0, 1}));
    // Makes the read of the next block fail; that block is skipped without a message and the run
    // keeps going.
    acquisition.failNext(acq::ScriptedAcquisition::Member::NewestBlock);
    acquisition.deliver(flags({0, 1, 0, 1}));
    EXPECT_TRUE(counter->running());
    EXPECT_EQ(counter->count(), 1);
    // The scripted control keeps the unread scans: the next read returns them too.
    acquisition.deliver(flags({0, 1}));
    // The last state was high after {0,1}. The held scans {0,1,0,1} and the new {0,1} together
    // hold three rising edges, so 1 + 3 = 4.
    EXPECT_EQ(counter->count(), 4);
    EXPECT_TRUE(dialogs.messages().empty());
}

// --- Messages inside the new-data event ------------------------------------------

TEST_F(CounterTest, OverflowWithinOneBlockStopsFirstAndShowsOnce) {
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    // Sets the count two below the limit, so the five edges below run past it and the count is
    // clamped at kCountLimit.
    counter->events().start(Condition::Rising, 0, kCountLimit - 2);
    // While the box is open, more blocks and an overrun arrive.
    int seen = -1;
    // Runs once while the overflow box is open, imitating blocks and an overrun that arrive
    // through the box's event loop; because the run has already stopped, neither one adds a count
    // or a second message.
    dialogs.whileOpen = [&] {
        seen = counter->running() ? 1 : 0;
        acquisition.deliver(edges(5));
        acquisition.fireOverrun();
    };
    acquisition.deliver(edges(5));
    EXPECT_EQ(seen, 0) << "the run ends before the box opens";
    EXPECT_EQ(counter->count(), kCountLimit);
    EXPECT_EQ(counter->view().countText, "2,147,483,647");
    EXPECT_FALSE(counter->running());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_EQ(counter->view().goCaption, "Go");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The overflow box has an empty title and no icon.
    EXPECT_EQ(dialogs.messages()[0],
              (support::ShownMessage{std::string(text::kOverflow), "", ui::Icon::None}));
}

TEST_F(CounterTest, OverrunStopsAndNeverStartsARun) {
    make();
    ASSERT_TRUE(counter->go());
    // An overrun that arrives while the first overrun box is open must neither show a second box
    // nor start anything.
    dialogs.whileOpen = [&] { acquisition.fireOverrun(); };
    acquisition.fireOverrun();
    EXPECT_FALSE(counter->running());
    EXPECT_FALSE(acquisition.attached());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kOverrun);
    // Stopped: a late overrun does nothing, in particular it starts nothing.
    acquisition.fireOverrun();
    EXPECT_FALSE(counter->running());
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CounterTest, MathFailureStopsShowsOnceAndKeepsThePlainCount) {
    // The prompts are answered in order: first the expression, then an empty unit.
    dialogs.answerInput("sqrt(1-#COUNT)");
    dialogs.answerInput("");
    make();
    counter->mathMenu();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(edges(1));
    // After one edge the count is 1, and sqrt(1-1) gives 0.
    EXPECT_EQ(counter->view().countText, "0");  // sqrt(0)
    dialogs.whileOpen = [&] {
        acquisition.deliver(edges(3));
        acquisition.fireOverrun();
    };
    // The second edge makes the count 2, and sqrt(-1) fails. The run stops, the display falls back
    // to the plain count, and the blocks and overrun from inside the error box are ignored.
    acquisition.deliver(edges(1));  // count 2: sqrt(-1)
    EXPECT_FALSE(counter->running());
    EXPECT_EQ(counter->view().countText, "2");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kEvaluationFailed);
    EXPECT_EQ(dialogs.messages()[0].icon, ui::Icon::Error);
}

TEST_F(CounterTest, StoppedAndClosedEvents) {
    make();
    ASSERT_TRUE(counter->go());
    // A stopped event ends the run but leaves the window open; a closed server also sets the quit
    // flag.
    acquisition.fireStopped();
    EXPECT_FALSE(counter->running());
    EXPECT_FALSE(counter->view().quit);
    ASSERT_TRUE(counter->go());
    acquisition.fireServerClosed();
    EXPECT_FALSE(counter->running());
    EXPECT_TRUE(counter->view().quit);
}

// --- Math ----------------------------------------------------------------------------

TEST_F(CounterTest, MathResultWithUnitAndItsLogHeader) {
    // The answers are taken by the math menu (expression, unit), then the report-interval menu,
    // then Log Now (file name).
    dialogs.answerInput("#COUNT*0.5");
    dialogs.answerInput(" l");
    dialogs.answerInput("10");
    dialogs.answerInput("events.csv");
    make();
    counter->mathMenu();
    counter->reportIntervalMenu();
    counter->logNow();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(edges(7));
    // 7 edges × 0.5 gives 3.5, and the unit is appended as typed, leading space included.
    EXPECT_EQ(counter->view().countText, "3.5 l");
    EXPECT_EQ(logOf("events.csv"),
              std::string("Lumbex ID: Counter\r\n"
                          "Count (in  l), Delta (in  l), Start, End, Log Interval =10\r\n"
                          "Counter Reset, ,") +
                  kStart + "," + kStart + "\r\n");
    for (int i = 0; i < 10; ++i) {
        second();
    }
    // After ten seconds, one line reports the converted count and its delta, both 3.5, from the
    // start time to ten seconds later.
    EXPECT_NE(logOf("events.csv").find("3.5,3.5,2026-01-01 00:00:00,2026-01-01 00:00:10\r\n"),
              std::string::npos)
        << logOf("events.csv");
}

TEST_F(CounterTest, CompiledMathEqualsTheTextPathBitForBit) {
    struct Case {
        const char* expression;
        bool compiled;
    };
    // The compiled flag marks which expressions take the compiled path; the others fall back to
    // the text evaluator. Either way, every expression must give the same result as evaluating the
    // substituted text.
    const Case cases[] = {
        {"#COUNT*0.5", true},    {"sqrt(1-#COUNT)", true},  {"#COUNT/(#COUNT-3)", true},
        {"-#COUNT^2", true},     {"#COUNT%7==3", true},     {"log10(#COUNT)", true},
        {"(#COUNT+1)/3 ", true}, {"2#COUNT", false},        {"#COUNT.5", false},
        {"bin(#COUNT)", false},  {"#COUNT#COUNT", false},   {"#COUNTx", false},
        {"#count*2", false},     {"max(#COUNT,2.5)", true},
    };
    make();
    for (const Case& c : cases) {
        dialogs.answerInput(c.expression);
        dialogs.answerInput("u");
        counter->mathMenu();
        EXPECT_EQ(counter->mathCompiled(), c.compiled) << c.expression;
        // These counts include 0, 3 (where #COUNT-3 is zero) and kCountLimit, so division by zero,
        // domain errors and the largest count are all exercised.
        for (std::int32_t count : {0, 1, 2, 3, 7, 10, 1234, 65536, kCountLimit}) {
            std::string text = c.expression;
            for (std::size_t at; (at = text.find("#COUNT")) != std::string::npos;) {
                // Replaces each #COUNT (6 characters) with the count's decimal digits, building
                // the text the evaluator would see; for example, "2#COUNT" with a count of 3
                // becomes "23".
                text.replace(at, 6, std::to_string(count));
            }
            const auto expected = evaluator.evaluate(text);
            const auto got = counter->mathValue(count);
            // Both paths must agree on failure as well as on value.
            ASSERT_EQ(got.has_value(), expected.has_value()) << c.expression << " " << count;
            if (got) {
                // memcmp compares the raw bits, so NaN results and the sign of zero must match
                // too, which a plain == on doubles would not check.
                EXPECT_EQ(std::memcmp(&*got, &*expected, sizeof(double)), 0)
                    << c.expression << " " << count << ": " << *got << " against " << *expected;
            }
        }
    }
}

TEST_F(CounterTest, MathMenuInLowerCaseTurnsMathOffWithoutAskingTheUnit) {
    dialogs.answerInput("#count");
    make();
    counter->mathMenu();
    EXPECT_FALSE(counter->mathActive());
    // A lower-case #count switches math off at once: only the expression prompt is asked and no
    // queued answer is left over.
    EXPECT_EQ(dialogs.inputsAsked().size(), 1u);
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
}

// --- Report timer and the event log ----------------------------------------------

TEST_F(CounterTest, SilentIntervalsWriteNothingAndTheNextLineStartsWithItsInterval) {
    dialogs.answerInput("10");
    dialogs.answerInput("quiet.csv");
    make();
    counter->reportIntervalMenu();
    counter->logNow();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(edges(1));
    for (int i = 0; i < 10; ++i) {
        second();
    }
    const std::string afterFirst = logOf("quiet.csv");
    // The first ten seconds report a count of 1 and a delta of 1.
    EXPECT_NE(afterFirst.find("1,1,2026-01-01 00:00:00,2026-01-01 00:00:10\r\n"), std::string::npos)
        << afterFirst;
    for (int i = 0; i < 30; ++i) {
        second();
    }
    // Intervals with no new events write no line at all.
    EXPECT_EQ(logOf("quiet.csv"), afterFirst) << "no lines for 30 s without events";
    for (int i = 0; i < 5; ++i) {
        second();
    }
    acquisition.deliver(edges(2));
    for (int i = 0; i < 5; ++i) {
        second();
    }
    // The clock is at 40 s when the two edges arrive in the interval that ends at 50 s. The line
    // gives total 3 and delta 2, and its start is that interval's own start (40 s), not the end of
    // the last written line (10 s).
    EXPECT_EQ(logOf("quiet.csv"), afterFirst + "3,2,2026-01-01 00:00:40,2026-01-01 00:00:50\r\n");
}

// Log Now refuses a name whose file already exists, shows kFileExists and leaves the file's
// content unchanged.
TEST_F(CounterTest, ExistingLogFileIsNeverOverwritten) {
    logFiles.put(std::string(kDataDir) + "/old.csv", "precious\r\n");
    dialogs.answerInput("old.csv");
    make();
    counter->logNow();
    EXPECT_FALSE(counter->logging());
    EXPECT_EQ(counter->view().logCaption, "Open");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kFileExists);
    EXPECT_EQ(logOf("old.csv"), "precious\r\n");

    // A file that appears between the user's answer and the creation.
    dialogs.clearMessages();
    // Writes the file just before the counter creates it, so the creation step itself has to
    // detect the existing file instead of relying only on the earlier check.
    logFiles.setBeforeCreate([&](const std::string& path) { logFiles.put(path, "theirs"); });
    dialogs.answerInput("race.csv");
    counter->logNow();
    EXPECT_FALSE(counter->logging());
    EXPECT_EQ(logOf("race.csv"), "theirs");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kFileExists);
}

TEST_F(CounterTest, LogFileNameThenLogNowOnTheSameName) {
    dialogs.answerInput("/data/DATA/day.csv");
    dialogs.answerInput("day.csv");  // relative: the same file in the data directory
    make();
    counter->logFileName();
    // Choosing a log file name reserves the file by writing a single empty line; logging does not
    // start yet.
    EXPECT_EQ(logOf("day.csv"), "\r\n");
    EXPECT_FALSE(counter->logging());
    // A relative name resolves into the data directory, so this is the reserved file, and Log Now
    // takes it over without complaint, writing the header with the default interval of 1.
    counter->logNow();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(counter->logging());
    EXPECT_EQ(counter->view().logCaption, "Close");
    EXPECT_EQ(logOf("day.csv"),
              "Lumbex ID: Counter\r\nCount, Delta, Start, End, Log Interval =1\r\n");
    // Reserving it again, or a name in use, is refused.
    dialogs.answerInput("day.csv");
    counter->logFileName();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, text::kFileExists);
    // "Log Now" while open closes it.
    counter->logNow();
    EXPECT_FALSE(counter->logging());
    EXPECT_EQ(counter->view().logCaption, "Open");
}

TEST_F(CounterTest, OnlyTheOneEmptyLineIsTakenOver) {
    make();
    // Only a file holding exactly one CRLF counts as reserved. Two empty lines, a bare LF, an
    // empty file and any text are all refused and kept unchanged.
    for (const char* content : {"\r\n\r\n", "\n", "", "x\r\n"}) {
        dialogs.clearMessages();
        logFiles.put(std::string(kDataDir) + "/kept.csv", content);
        dialogs.answerInput("kept.csv");
        counter->logNow();
        EXPECT_FALSE(counter->logging()) << '"' << content << '"';
        EXPECT_EQ(logOf("kept.csv"), content);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, text::kFileExists);
    }
}

TEST_F(CounterTest, BadLogNamesGetAClearMessageAndTouchNothing) {
    logFiles.addDirectory("/locked");
    logFiles.makeReadOnly("/locked");
    make();
    struct Case {
        const char* name;
        const char* words;
    };
    // Each failure message starts with kLogCreateFailed, names the path and carries the system's
    // error words. Trying logFileName with the same bad name afterwards creates nothing either.
    for (const Case& c : {Case{"/nowhere/log.csv", "No such file or directory"},
                          Case{"/locked/log.csv", "Permission denied"}}) {
        dialogs.clearMessages();
        dialogs.answerInput(c.name);
        counter->logNow();
        EXPECT_FALSE(counter->logging());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const std::string& shown = dialogs.messages()[0].text;
        EXPECT_EQ(shown.rfind(text::kLogCreateFailed, 0), 0u) << shown;
        EXPECT_NE(shown.find(c.name), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.words), std::string::npos) << shown;
        dialogs.answerInput(c.name);
        counter->logFileName();
    }
    EXPECT_TRUE(logFiles.files().empty());
    // Three characters or less do nothing.
    dialogs.clearMessages();
    // A name of three characters or fewer is ignored without a message.
    dialogs.answerInput("a.c");
    counter->logNow();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(logFiles.files().empty());
}

TEST_F(CounterTest, LogNowStopsTheRunAndAFailingWriteClosesTheLog) {
    dialogs.answerInput("full.csv");
    make();
    ASSERT_TRUE(counter->go());
    // Log Now during a run stops the run and resets the displayed count to 0 before opening the
    // log.
    counter->logNow();
    EXPECT_FALSE(counter->running());
    EXPECT_EQ(counter->view().countText, "0");
    ASSERT_TRUE(counter->logging());
    logFiles.failWrites(true);
    counter->setDebounceText("0");
    // Go still starts the run when the reset line cannot be written, but the log is closed and the
    // failure is shown.
    ASSERT_TRUE(counter->go());  // the reset line fails
    EXPECT_TRUE(counter->running());
    EXPECT_FALSE(counter->logging());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text.rfind(text::kLogWriteFailed, 0), 0u);
}

// --- Keys and sending ------------------------------------------------------------------

TEST_F(CounterTest, WSendsTheDisplayedTextThenTheDownKey) {
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    // 1234 edges are shown as "1,234", and that displayed text, separator included, is what gets
    // sent.
    acquisition.deliver(edges(1234));
    counter->key('w');
    // Without a target nothing is sent; lower and upper case w do the same thing.
    EXPECT_TRUE(toolControl.calls().empty()) << "no target: nothing is sent";
    toolControl.setTarget("Sheet");
    counter->key('W');
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"text 1,234", "key 0,208,0"}));
    toolControl.clear();
    // This call stops the run, and w sends nothing while stopped.
    counter->go();
    counter->key('w');
    EXPECT_TRUE(toolControl.calls().empty()) << "only while a run is active";
}

TEST_F(CounterTest, PShowsTheIndicatorWhichSendsAtEveryReportWithANewCount) {
    dialogs.answerInput("3");
    make();
    counter->reportIntervalMenu();
    toolControl.setTarget("Sheet");
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    // The first tick finds zero seconds left and reloads the interval of 3; two more ticks leave
    // 1.
    second();  // seconds left 0 → the interval: 3
    ASSERT_EQ(counter->secondsLeft(), 3);
    second();
    second();
    ASSERT_EQ(counter->secondsLeft(), 1);
    counter->key('p');
    // 'p' is ignored while one second is left.
    EXPECT_FALSE(counter->view().sendIndicator) << "one second left: nothing";
    second();
    counter->key('P');
    EXPECT_TRUE(counter->view().sendIndicator);
    acquisition.deliver(edges(2));
    // These three seconds reach a report tick, and the new count of 2 is sent once: its text, then
    // the key.
    second();
    second();
    second();
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"text 2", "key 0,208,0"}));
    // Stopping the run also turns the indicator off.
    counter->go();
    EXPECT_FALSE(counter->view().sendIndicator);
}

/// Each count is typed once: with the indicator on and no log open, a report
/// tick sends only a count that changed since the last send, and a failed
/// send is shown and tried again at the next tick.
TEST_F(CounterTest, EachCountIsSentOnceLogOrNotAndAFailedOneAgain) {
    dialogs.answerInput("2");
    make();
    counter->reportIntervalMenu();
    toolControl.setTarget("Sheet");
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    const auto report = [&] {
        second();
        second();
    };
    second();
    counter->key('p');
    ASSERT_TRUE(counter->view().sendIndicator);
    acquisition.deliver(edges(4));
    report();
    // Count 4 was already sent at the previous report, so this tick and the next send nothing.
    report();  // no new count
    report();
    acquisition.deliver(edges(1));
    report();
    report();
    EXPECT_EQ(toolControl.calls(),
              (std::vector<std::string>{"text 4", "key 0,208,0", "text 5", "key 0,208,0"}));

    // A send that fails says why, keeps the count and goes at the next report.
    toolControl.clear();
    acquisition.deliver(edges(1));
    // The next send fails with NoFocus; the fake records it as "failed 6". The status shows the
    // reason, and the count is kept for the next report.
    toolControl.failNext(toolctl::Outcome::NoFocus);
    report();
    EXPECT_TRUE(counter->view().sendFailed);
    EXPECT_EQ(counter->view().sendStatus, toolctl::outcomeText(toolctl::Outcome::NoFocus));
    // The retry succeeds, which clears the failure flag and the status; the report after that has
    // nothing new.
    report();
    EXPECT_FALSE(counter->view().sendFailed);
    EXPECT_EQ(counter->view().sendStatus, "");
    report();
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"failed 6", "text 6", "key 0,208,0"}));

    // "W" sends what is shown; the report after it has nothing new to send.
    toolControl.clear();
    acquisition.deliver(edges(1));
    // Sending with W marks count 7 as already sent, so the following report does not type it a
    // second time.
    counter->key('W');
    report();
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"text 7", "key 0,208,0"}));
}

/// "W" typed with Shift held is refused by the tool control; it goes as soon
/// as the modifier is released, and a "W" without a receiver says so.
TEST_F(CounterTest, AShiftedWGoesWhenShiftIsReleasedAndNoReceiverIsSaid) {
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(edges(3));
    counter->key('W');
    EXPECT_TRUE(toolControl.calls().empty());
    // With no receiver nothing is sent, and the status shows the NoTarget text.
    EXPECT_EQ(counter->view().sendStatus, toolctl::outcomeText(toolctl::Outcome::NoTarget));

    toolControl.setTarget("Sheet");
    toolControl.failNext(toolctl::Outcome::ModifierHeld);
    counter->key('W');
    EXPECT_EQ(counter->view().sendStatus, toolctl::outcomeText(toolctl::Outcome::ModifierHeld));
    // Releasing the modifier retries the refused count 3 once; a later release finds nothing
    // waiting.
    counter->modifiersReleased();
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"failed 3", "text 3", "key 0,208,0"}));
    EXPECT_FALSE(counter->view().sendFailed);
    counter->modifiersReleased();  // nothing waits any more
    EXPECT_EQ(toolControl.calls().size(), 3u);
}

/// "Log Now" changes nothing unless the log opens: a cancelled prompt, a
/// short name or an existing file leave the run and its count as they were.
TEST_F(CounterTest, LogNowThatOpensNoLogLeavesTheRunAlone) {
    logFiles.put(std::string(kDataDir) + "/old.csv", "precious\r\n");
    make();
    counter->setDebounceText("0");
    ASSERT_TRUE(counter->go());
    acquisition.deliver(edges(5));
    // An empty answer here means a cancelled prompt. A cancelled prompt, a three-character name
    // and an existing file each leave the run going with its count of 5.
    for (const char* answer : {"", "a.c", "old.csv"}) {
        if (*answer == '\0') {
            dialogs.cancelInput();
        } else {
            dialogs.answerInput(answer);
        }
        counter->logNow();
        EXPECT_TRUE(counter->running()) << answer;
        EXPECT_EQ(counter->view().countText, "5") << answer;
        EXPECT_FALSE(counter->logging());
    }
    acquisition.deliver(edges(1));
    // The run's count and edge state are intact: one more edge makes 6.
    EXPECT_EQ(counter->count(), 6);
}

/// An analog level outside the trigger channel's range is refused with the
/// range, when it is typed and when a stored one meets Go.
TEST_F(CounterTest, ALevelOutsideTheChannelsRangeIsRefused) {
    acq::ScriptedAcquisition::Channel scaled;
    scaled.scale = acq::Scale{0.001, 0.0};  // -8.192 to 8.192 V
    acquisition.setChannels({{}, {}, scaled});
    // Stores an analog source on channel 2 with a level of 9.5, which is outside that channel's
    // range, so the first go() must refuse.
    ASSERT_TRUE(settings::Profile("counter.ini").put("Counter", "fTrigger", "9.5"));
    ASSERT_TRUE(settings::Profile("counter.ini").put("Counter", "UseEventFlag", "0"));
    ASSERT_TRUE(settings::Profile("counter.ini").put("Counter", "TriggerChannel", "2"));
    make();
    EXPECT_FALSE(counter->go());
    EXPECT_FALSE(counter->running());
    EXPECT_FALSE(acquisition.attached());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              std::string(text::kLevelOutOfRange) + "2: -8.192 to 8.192 V");

    dialogs.clearMessages();
    dialogs.answerInput("2");
    dialogs.answerInput("-9");
    counter->analogChannelMenu();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              std::string(text::kLevelOutOfRange) + "2: -8.192 to 8.192 V");
    // A typed level that is out of range is refused with the same message, and the stored 9.5
    // stays in place.
    EXPECT_EQ(counter->level(), 9.5) << "the refused level is not taken";

    dialogs.answerInput("2");
    dialogs.answerInput("-8");
    counter->analogChannelMenu();
    EXPECT_EQ(counter->level(), -8);
    EXPECT_TRUE(counter->go());
}

// --- Menus -------------------------------------------------------------------------------

TEST_F(CounterTest, MenuAnswers) {
    make();
    dialogs.answerInput("3");
    // The menu asks for a number of samples and stores one less, so an answer of 3 shows as 2. Its
    // default is the stored value plus one.
    counter->debouncingMenu();
    EXPECT_EQ(counter->view().debounceText, "2");
    EXPECT_EQ(dialogs.inputsAsked().back().defaultText, "2");  // 1 + 1

    dialogs.answerInput("0.4");
    counter->reportIntervalMenu();
    EXPECT_EQ(counter->reportInterval(), 1);
    // Intervals below one second are refused with a message, and the interval stays at 1.
    EXPECT_EQ(dialogs.messages().back().text, text::kIntervalTooShort);

    dialogs.answerInput("7.9");
    counter->reportIntervalMenu();
    // Unlike the debounce box, the interval is truncated, not rounded: 7.9 becomes 7.
    EXPECT_EQ(counter->reportInterval(), 7);

    dialogs.answerInput("9");
    dialogs.answerInput("1");
    // With four channels the prompt offers 3 as the highest channel. Channel 9 is refused, so the
    // channel stays 0 and the answer "1" is taken as the level prompt's answer.
    counter->analogChannelMenu();
    EXPECT_EQ(dialogs.inputsAsked()[dialogs.inputsAsked().size() - 2].prompt,
              std::string(text::kChannelPrompt) + "3");
    EXPECT_EQ(counter->triggerChannel(), 0);
    EXPECT_EQ(dialogs.messages().back().text, text::kChannelTooHigh);

    dialogs.answerInput("-1");
    dialogs.answerInput("1");
    counter->analogChannelMenu();
    EXPECT_EQ(dialogs.messages().back().text, text::kChannelTooLow);

    // A level that is not a number, or a cancelled one, leaves the source.
    counter->eventFlagMenu();
    dialogs.answerInput("2");
    dialogs.answerInput("high");
    // The channel is taken (2) even though the level is not a number; the source stays the event
    // flag.
    counter->analogChannelMenu();
    EXPECT_EQ(counter->triggerChannel(), 2);
    EXPECT_EQ(counter->source(), Source::EventFlag);
    EXPECT_EQ(dialogs.messages().back().text, text::kLevelNotNumber);
    dialogs.answerInput("3");
    dialogs.cancelInput();
    counter->analogChannelMenu();
    EXPECT_EQ(counter->source(), Source::EventFlag);
    EXPECT_TRUE(counter->view().eventFlagMarked);
    EXPECT_FALSE(counter->view().analogMarked);

    dialogs.answerInput("many");
    // A non-numeric sample count is refused and the debounce stays at 2.
    counter->debouncingMenu();
    EXPECT_EQ(dialogs.messages().back().text, text::kSamplesNotNumber);
    EXPECT_EQ(counter->view().debounceText, "2");
}

TEST_F(CounterTest, SetupEntriesAreRefusedDuringARun) {
    make();
    ASSERT_TRUE(counter->go());
    // During a run, the condition and every setup menu are refused without asking anything, so the
    // condition stays Rising.
    counter->setCondition(Condition::Falling);
    counter->debouncingMenu();
    counter->mathMenu();
    counter->analogChannelMenu();
    EXPECT_EQ(counter->view().condition, Condition::Rising);
    EXPECT_TRUE(dialogs.inputsAsked().empty());
}

// --- Settings ------------------------------------------------------------------------------

TEST_F(CounterTest, SettingsReadWithTheirLimitsAndWrittenBack) {
    // Stored values outside their limits are replaced on load: channel 12 on a six-channel device
    // becomes 0, an interval of -5 becomes 1, and "0x" for the event flag gives the analog source.
    settings.write("counter.ini",
                   "[Bench 2]\r\nTriggerChannel=12\r\nReportInterval=-5\r\nDebouncing= 4\r\n"
                   "UseEventFlag=0x\r\nfTrigger=1.25\r\nHide Setup=True\r\nAlways On Top=-2\r\n"
                   "Math=#COUNT/2\r\nUnit= m\r\n");
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(6));
    make("Bench 2");
    EXPECT_EQ(counter->triggerChannel(), 0);
    EXPECT_EQ(counter->reportInterval(), 1);
    EXPECT_EQ(counter->view().debounceText, "4");
    EXPECT_EQ(counter->source(), Source::Analog);
    EXPECT_DOUBLE_EQ(counter->level(), 1.25);
    EXPECT_TRUE(counter->mathActive());
    EXPECT_FALSE(counter->view().setupMenuVisible);
    EXPECT_FALSE(counter->view().alwaysOnTop);
    counter->doubleClickBackground();
    EXPECT_TRUE(counter->view().setupMenuVisible);
    // Loading attaches to the acquisition once and detaches again; it does not start a run.
    EXPECT_EQ(acquisition.calls(), (std::vector<std::string>{"attach", "detach"}));

    counter->exit();
    const settings::Profile profile("counter.ini");
    const auto get = [&](const char* key) { return profile.get("Bench 2", key, "<none>"); };
    EXPECT_EQ(get("TriggerChannel"), "0");
    EXPECT_EQ(get("UseEventFlag"), "0");
    EXPECT_EQ(get("fTrigger"), "1.25");
    // The profile reader trims the value, but the file keeps the stored text " 4" unchanged, as
    // the search below checks.
    EXPECT_EQ(get("Debouncing"), "4");  // stored as " 4"
    EXPECT_EQ(get("Always On Top"), "-2");
    EXPECT_EQ(get("Hide Setup"), "True");
    EXPECT_EQ(get("Background Color"), "-2147483633");
    EXPECT_EQ(get("Window Width"), "5000");
    const std::string file = settings.read("counter.ini").value_or("");
    EXPECT_NE(file.find("Debouncing= 4"), std::string::npos) << file;
}

TEST_F(CounterTest, DefaultsOnAFreshMachine) {
    make();
    EXPECT_EQ(counter->view().title, "Counter");
    EXPECT_EQ(counter->view().countText, "0");
    EXPECT_EQ(counter->view().debounceText, "1");
    EXPECT_EQ(counter->view().logCaption, "Open");
    EXPECT_EQ(counter->reportInterval(), 1);
    EXPECT_EQ(counter->source(), Source::EventFlag);
    EXPECT_TRUE(counter->view().alwaysOnTop);
    // The background default is kept as an unsigned value here; the test above reads the stored
    // setting as a signed number.
    EXPECT_EQ(counter->view().background, 0x8000000Fu);
    EXPECT_FALSE(counter->mathActive());
    counter->exit();
    const settings::Profile profile("counter.ini");
    EXPECT_EQ(profile.get("Counter", "ReportInterval", ""), "1");
    // On exit, even the defaults are written: the interval is 1 and the math expression is plain
    // #COUNT.
    EXPECT_EQ(profile.get("Counter", "Math", ""), "#COUNT");
}

}  // namespace
}  // namespace counter
