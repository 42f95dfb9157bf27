#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"
#include "common/clock/clock.h"
#include "common/clock/date_text.h"
#include "common/expr/evaluator.h"
#include "common/logfile/log_files.h"
#include "common/toolcontrol/tool_control.h"
#include "common/ui/dialogs.h"
#include "tools/counter/core/event_counter.h"
#include "tools/counter/core/texts.h"

namespace counter {

/// The outside pieces the counter works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    ui::Dialogs& dialogs;
    logfile::LogFiles& logFiles;
    const clk::Clock& clock;
    const clk::DateText& dateText;
    toolctl::ToolControl& toolControl;
};

/// Everything the counter's window shows, as plain data.
struct View {
    std::string title{text::kDefaultStation};
    std::string countText = "0";
    std::string goCaption{text::kGo};
    /// The "Trigger Condition" frame and its options.
    bool conditionFrameEnabled = true;
    Condition condition = Condition::Rising;
    std::string debounceText = "1";
    bool sendIndicator = false;
    /// The last send failed: the indicator shows it and `sendStatus` says
    /// why; the count waits to be sent again.
    bool sendFailed = false;
    std::string sendStatus;
    /// Caption of "Log Now".
    std::string logCaption{text::kOpen};
    /// Report Interval, Trigger Source, Debouncing, Math Module and Color.
    bool setupEntriesEnabled = true;
    bool eventFlagMarked = true;
    bool analogMarked = false;
    bool hideSetupMarked = false;
    bool alwaysOnTop = true;
    bool setupMenuVisible = true;
    /// File, Setup and View (a double-click on the count label hides them).
    bool menusVisible = true;
    ui::Colour foreground = 0;
    ui::Colour background = 0x8000000F;
    /// The 1000 ms report timer runs.
    bool reportTimer = false;
    /// Window position and size in twips.
    int top = 1000;
    int left = 1000;
    int height = 2600;
    int width = 5000;
    /// The acquisition server has gone: the window ends.
    bool quit = false;
};

/// The event-counting tool without its window: the run, the per-block
/// counting, the report timer, the event log, the menus' actions and the
/// settings file. Every member is a handler on the window's thread.
class Counter : public acq::AcquisitionListener {
  public:
    Counter(Ports ports, std::string station);
    ~Counter() override;
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    /// Start-up: "Log Now" captioned "Open", the device string, the settings.
    void load();
    /// The window closes: the log is closed, the run ends, the settings are written.
    void exit();

    /// The Go button: starts or stops a run. Returns whether a run is active.
    bool go();
    /// The frame's options and the Setup menu's conditions.
    void setCondition(Condition condition);
    /// The user typed into the Debouncing box.
    void setDebounceText(std::string text);
    /// The window moved or was resized (twips).
    void setGeometry(int top, int left, int height, int width);

    /// The 1000 ms report timer.
    void tick();

    // Menus.
    void logNow();
    void logFileName();
    void reportIntervalMenu();
    void eventFlagMenu();
    void analogChannelMenu();
    void debouncingMenu();
    void mathMenu();
    void foregroundMenu();
    void backgroundMenu();
    void toggleHideSetup();
    void toggleAlwaysOnTop();
    void doubleClickBackground();
    void doubleClickLabel();
    /// A key typed in the window ("W" sends, "P" shows or hides the indicator).
    void key(char c);
    /// Shift, Ctrl or Alt was released: a "W" refused because one was held
    /// is sent now.
    void modifiersReleased();

    // Acquisition events.
    void onNewData() override;
    void onDataOverrun() override;
    void onAcquisitionStopped() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    bool logging() const { return log_ != nullptr; }
    std::int32_t count() const { return events_.count(); }
    Source source() const { return source_; }
    int triggerChannel() const { return triggerChannel_; }
    double level() const { return level_; }
    std::int16_t levelCounts() const { return rule_.levelCounts; }
    int debounce() const { return debounce_; }
    std::int32_t reportInterval() const { return reportInterval_; }
    std::int32_t secondsLeft() const { return secondsLeft_; }
    bool sixSeries() const { return sixSeries_; }
    const std::string& mathExpression() const { return math_; }
    bool mathActive() const { return mathActive_; }
    const std::string& unit() const { return unit_; }
    /// The math result of a count: the compiled form when the expression
    /// has one, else the text with the count put in; empty on failure.
    std::optional<double> mathValue(std::int32_t count) const;
    /// Whether the math expression runs compiled.
    bool mathCompiled() const { return mathProgram_ != nullptr; }
    /// The run's counter, for tests that start a run near the limit.
    EventCounter& events() { return events_; }

  private:
    bool startRun();
    void stopRun();
    void updateDisplay();
    std::optional<double> mathOf(std::int32_t count) const { return mathValue(count); }
    std::optional<double> mathText(std::int32_t count) const;
    void compileMath();
    std::string plainText(std::int32_t count) const;
    void send();
    /// The level in counts for the trigger channel, or a message (said here)
    /// and nothing when the level lies outside the channel's range; a
    /// channel without a scale is refused only when `needScale`.
    std::optional<std::int16_t> levelInRange(double level, bool needScale);
    void closeLog();
    bool writeLog(const std::string& line);
    std::string now() const;
    void message(std::string_view text, std::string_view title, ui::Icon icon = ui::Icon::None);
    void fail(std::string_view text);
    int channelCount();
    void readSettings();
    void writeSettings();

    Ports ports_;
    std::string station_;
    View view_;

    bool running_ = false;
    EventCounter events_;
    InputRule rule_;
    Source source_ = Source::EventFlag;
    int triggerChannel_ = 0;
    double level_ = 0.0;
    int debounce_ = 1;
    bool sixSeries_ = false;
    std::string math_{text::kCountToken};
    bool mathActive_ = false;
    std::string unit_;
    std::unique_ptr<expr::Program> mathProgram_;
    /// The count last shown, so that math runs only when it changed.
    std::optional<std::int32_t> shown_;

    std::unique_ptr<logfile::LogFile> log_;
    std::int32_t reportInterval_ = 1;
    std::int32_t secondsLeft_ = 0;
    std::int32_t lastReported_ = 0;
    /// The count of the last delivered send: a report tick sends only a new one.
    std::int32_t lastSent_ = 0;
    /// A "W" waits for the modifier keys to be released.
    bool sendOnRelease_ = false;
    std::string intervalStart_;
};

/// The count as the label shows it: "##,##0", thousands grouped with ",".
std::string groupedCount(std::int32_t count);

/// A number as a user typed it: blanks around it allowed, nothing else; a
/// plain decimal or exponent form with "." as its mark. Nothing for other text.
std::optional<double> parseNumber(std::string_view text);

/// The level in counts: 4 * floor((level - intercept) / slope), limited to
/// the 16-bit range; nothing for a slope of 0 or a result that is not a number.
std::optional<std::int16_t> levelToCounts(double level, double slope, double intercept);

}  // namespace counter
