/*
 * Counts events found in the acquisition's data blocks, and shows, logs and sends the count. A run
 * begins in go(): startRun() checks the debounce box, attaches the acquisition, fills rule_ and
 * resets events_. After that, onNewData() feeds each newest block to events_.countBlock(), and
 * updateDisplay() turns the count into view_.countText, either raw with thousands commas or
 * through the math expression, which is compiled once where that gives the same result. tick() is
 * called from outside and counts down secondsLeft_; every reportInterval_ ticks it writes a
 * count-and-delta line to the open log and, when sending is on, types the count into the target.
 * Settings are read in load(), with the acquisition attached only meanwhile, and written in
 * exit().
 */
#include "tools/counter/core/counter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <variant>
#include <vector>

#include "common/expr/number_text.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace counter {

namespace {

// Every log line ends with CR LF, which writeLog adds.
constexpr std::string_view kLineEnd = "\r\n";

// Only space and tab count as blank; other whitespace is kept.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// ASCII-only upper-casing, used to compare the math text with kCountToken in any letter case.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return u;
}

// A setting read leniently into an int, limited to [lo, hi].
int toInt(std::string_view text, int lo, int hi) {
    // The fraction is cut off before clamping: "7.9" gives 7, and "0" with lo = 1 gives 1. Text
    // that toNumber makes NaN gives 0, with no clamping.
    const double v = std::trunc(settings::toNumber(text));
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "héllo" is 6 bytes but 5
// characters.
std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Reads "path (reason)", or the bare path when no reason is given.
std::string describe(const logfile::Error& e) {
    std::string text = e.path;
    if (!e.reason.empty()) {
        text += " (";
        text += e.reason;
        text += ")";
    }
    return text;
}

}  // namespace

std::string groupedCount(std::int32_t count) {
    // The magnitude is taken in 64 bits, so -2147483648 does not overflow when it is negated.
    const std::string digits = std::to_string(count < 0 ? -static_cast<std::int64_t>(count)
                                                        : static_cast<std::int64_t>(count));
    std::string out = count < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: for 1234567
        // that is before i = 1 and i = 4, giving "1,234,567".
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::optional<double> parseNumber(std::string_view text) {
    text = trimmed(text);
    // from_chars takes no leading '+', so one is dropped here: " +12.5 " reads as 12.5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole trimmed text must be a number, so "12abc" is refused; so are the infinities and
    // NaN that from_chars accepts.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<std::int16_t> levelToCounts(double level, double slope, double intercept) {
    if (slope == 0.0) {
        return std::nullopt;
    }
    // The scaled level is rounded down and multiplied by 4: level 2.5, intercept 0 and slope 0.01
    // give 4 × 250 = 1000. Results beyond 16 bits are clamped.
    const double counts = 4.0 * std::floor((level - intercept) / slope);
    if (std::isnan(counts)) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(std::clamp(counts, -32768.0, 32767.0));
}

Counter::Counter(Ports ports, std::string station) : ports_(ports), station_(std::move(station)) {
    view_.title = station_;
    // The counter is the acquisition's listener for its whole life; the destructor clears it
    // again.
    ports_.acquisition.setListener(this);
}

Counter::~Counter() {
    ports_.acquisition.setListener(nullptr);
}

void Counter::message(std::string_view text, std::string_view title, ui::Icon icon) {
    ports_.dialogs.message(text, title, icon);
}

int Counter::channelCount() {
    // An unknown or negative channel count is treated as 0.
    return std::max(ports_.acquisition.channelCount().valueOr(0), 0);
}

std::string Counter::now() const {
    return ports_.dateText.dateTime(ports_.clock.wallTime());
}

// --- Start-up and close ------------------------------------------------------

void Counter::load() {
    view_.logCaption = std::string(text::kOpen);
    const auto device = ports_.acquisition.deviceString();
    // True when the device string's third character is '6'; a missing or shorter string gives
    // false.
    sixSeries_ = device && device->size() >= 3 && (*device)[2] == '6';
    rule_.sixSeries = sixSeries_;
    (void)ports_.acquisition.attach();
    readSettings();
    (void)ports_.acquisition.detach();
}

void Counter::exit() {
    // The log is closed and any run is stopped before the settings are written.
    closeLog();
    if (running_) {
        stopRun();
    }
    writeSettings();
}

void Counter::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    // The "0" fallback is raised to 1, the shortest interval allowed.
    reportInterval_ = toInt(get(text::kReportInterval, "0"), 1, std::numeric_limits<int>::max());
    debounce_ = toInt(get(text::kDebouncing, "1"), -32768, 32767);
    view_.debounceText = std::to_string(debounce_);
    math_ = get(text::kMath, text::kCountToken);
    // Math is off when the text is the count token alone, in any letter case.
    mathActive_ = upper(math_) != text::kCountToken;
    unit_ = get(text::kUnit, "");
    compileMath();
    // Any nonzero number selects the event flag; "0" selects the analog channel.
    source_ =
        settings::toNumber(get(text::kUseEventFlag, "1")) != 0 ? Source::EventFlag : Source::Analog;
    view_.eventFlagMarked = source_ == Source::EventFlag;
    view_.analogMarked = source_ == Source::Analog;
    level_ = settings::toNumber(get(text::kTrigger, "0.0"));
    if (!std::isfinite(level_)) {
        level_ = 0.0;
    }
    // 1 << 24 = 16777216 twips bounds each stored window value.
    constexpr int kTwipsLimit = 1 << 24;
    view_.height = toInt(get(text::kWindowHeight, "2600"), -kTwipsLimit, kTwipsLimit);
    view_.width = toInt(get(text::kWindowWidth, "5000"), -kTwipsLimit, kTwipsLimit);
    view_.top = toInt(get(text::kWindowTop, "1000"), -kTwipsLimit, kTwipsLimit);
    view_.left = toInt(get(text::kWindowLeft, "1000"), -kTwipsLimit, kTwipsLimit);
    const auto colour = [&](std::string_view key, std::string_view fallback) {
        // Colours may be stored as decimal or hex. Numbers from -2^31 to 2^32 − 1 are kept, with
        // negatives passed through int32; anything else, NaN included, gives colour 0.
        const double v = std::trunc(settings::toNumberOrHex(get(key, fallback)));
        if (!(v >= -2147483648.0 && v <= 4294967295.0)) {
            return static_cast<ui::Colour>(0);
        }
        return v < 0 ? static_cast<ui::Colour>(static_cast<std::int32_t>(v))
                     : static_cast<ui::Colour>(v);
    };
    view_.foreground = colour(text::kForeground, "0");
    view_.background = colour(text::kBackground, "&H8000000F&");
    view_.hideSetupMarked = settings::toBool(get(text::kHideSetup, "0"));
    const int n = channelCount();
    triggerChannel_ = toInt(get(text::kTriggerChannel, "0"), -32768, 32767);
    // A channel past the last one, or any channel when there are none, falls back to 0.
    if (triggerChannel_ < 0 || triggerChannel_ > n - 1) {
        triggerChannel_ = 0;
    }
    // Only a stored -1 means always on top; writeSettings writes -1 or -2.
    view_.alwaysOnTop = toInt(get(text::kAlwaysOnTop, "-1"), -32768, 32767) == -1;
    view_.setupMenuVisible = !view_.hideSetupMarked;
    // The count condition is not stored, so each start-up begins with Rising.
    view_.condition = Condition::Rising;
}

void Counter::writeSettings() {
    settings::Batch batch;
    const auto put = [&](std::string_view key, std::string_view value) {
        // Pairs that ini::writable refuses are left out; the rest go to the profile in one batch.
        if (settings::ini::writable(station_, key, value)) {
            batch.put(station_, key, value);
        }
    };
    const auto box = parseNumber(view_.debounceText);
    // The debounce box wins when it holds a number of magnitude under 32768, rounded: "12.6"
    // writes 13. Otherwise the last accepted debounce_ is written.
    const long long debounce =
        box && std::abs(*box) < 32768.0 ? std::llround(*box) : static_cast<long long>(debounce_);
    put(text::kTriggerChannel, settings::integerText(triggerChannel_));
    put(text::kUseEventFlag, source_ == Source::EventFlag ? "1" : "0");
    put(text::kMath, math_);
    put(text::kTrigger, expr::generalText(level_));
    put(text::kUnit, unit_);
    put(text::kWindowHeight, settings::integerText(view_.height));
    put(text::kWindowWidth, settings::integerText(view_.width));
    put(text::kWindowTop, settings::integerText(view_.top));
    put(text::kWindowLeft, settings::integerText(view_.left));
    put(text::kAlwaysOnTop, view_.alwaysOnTop ? "-1" : "-2");
    put(text::kHideSetup, settings::boolText(view_.hideSetupMarked));
    put(text::kForeground, settings::integerText(static_cast<std::int32_t>(view_.foreground)));
    put(text::kBackground, settings::integerText(static_cast<std::int32_t>(view_.background)));
    put(text::kDebouncing, settings::integerText(debounce, true));
    put(text::kReportInterval, settings::integerText(reportInterval_));
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

// --- Run -----------------------------------------------------------------------

bool Counter::go() {
    // go() toggles: a running run is stopped and false is returned, and true means a run started.
    if (running_) {
        stopRun();
        return false;
    }
    return startRun();
}

bool Counter::startRun() {
    // 1. The debounce count from the box: a box that holds no whole number
    // from 0 to 32767 starts nothing (a negative count would never count).
    const auto typed = parseNumber(view_.debounceText);
    // nearbyint rounds halves to even under the default mode: "2.5" gives 2, and "-0.4" gives -0,
    // which passes as 0.
    if (!typed || std::nearbyint(*typed) < 0 || std::nearbyint(*typed) > 32767) {
        message(text::kDebounceNotNumber, station_);
        return false;
    }
    debounce_ = static_cast<int>(std::nearbyint(*typed));

    // 2. Delivery and attach.
    auto& acquisition = ports_.acquisition;
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();

    // 7. (checked before anything changes) The level in counts. A slope of 0
    // would make it not a number; the run does not start then.
    rule_.source = source_;
    // rule_ takes the source, channel and series from the current settings at every start.
    rule_.channel = triggerChannel_;
    rule_.sixSeries = sixSeries_;
    std::optional<std::int16_t> counts;
    if (source_ == Source::Analog) {
        // A level outside the channel's range (a stored one too) would never
        // be crossed: the run does not start.
        counts = levelInRange(level_, true);
        // When the level is refused, the acquisition is detached again and view_ stays as it was.
        if (!counts) {
            (void)acquisition.detach();
            return false;
        }
    }
    // The event-flag source carries a level of 0.
    rule_.levelCounts = counts.value_or(0);

    view_.conditionFrameEnabled = false;
    // 3., 4. Preset, count 0, running.
    events_.start(view_.condition, debounce_);
    // Clearing shown_ makes the next updateDisplay() evaluate the math even if the count equals
    // the last one shown.
    shown_.reset();
    // Recompiled so that the run uses the current math_.
    compileMath();
    view_.goCaption = std::string(text::kStop);
    running_ = true;
    // 5.
    if (log_) {
        // The reset line carries the same time as both its start and its end.
        const std::string stamp = now();
        // A log that cannot be written is closed and the user told; the run goes on.
        (void)writeLog("Counter Reset, ," + stamp + "," + stamp);
    }
    // 6.
    lastReported_ = 0;
    // Both start from the 0 count that events_.start() left, so the first report's delta is the
    // whole count.
    lastSent_ = 0;
    sendOnRelease_ = false;
    view_.setupEntriesEnabled = false;
    // 8.
    view_.reportTimer = true;
    return true;
}

void Counter::stopRun() {
    (void)ports_.acquisition.detach();
    // stopRun leaves the count, the log and lastSent_ as they are.
    view_.conditionFrameEnabled = true;
    running_ = false;
    view_.goCaption = std::string(text::kGo);
    view_.sendIndicator = false;
    view_.setupEntriesEnabled = true;
    view_.reportTimer = false;
}

void Counter::fail(std::string_view text) {
    // The run ends first, so that blocks arriving while the box is open find
    // it stopped and no second box is stacked on this one.
    if (running_) {
        stopRun();
    }
    message(text, {});
}

void Counter::onNewData() {
    if (!running_) {
        return;
    }
    // Only the newest block is read on each call.
    auto read = ports_.acquisition.newestBlockCounts();
    if (!read) {
        return;  // a block that cannot be read is skipped
    }
    // The overflow is acted on only after the display shows the final count.
    const bool full = events_.countBlock(*read, rule_);
    updateDisplay();
    if (!running_) {
        return;  // the math failed and ended the run
    }
    if (full) {
        fail(text::kOverflow);
    }
}

void Counter::onDataOverrun() {
    // Acting as the Go button only ever stops: a run that has already ended
    // (an earlier message, the overflow) is not started again.
    if (running_) {
        fail(text::kOverrun);
    }
}

void Counter::onAcquisitionStopped() {
    if (running_) {
        stopRun();
    }
}

void Counter::onServerClosed() {
    if (running_) {
        stopRun();
    }
    // quit is set even when no run was going.
    view_.quit = true;
}

// --- Display and math ------------------------------------------------------------

// Each "#COUNT" becomes one value place of a compiled program. Where the
// text path would glue the count's digits to a neighbouring character (a
// digit, letter, point, "#" or another place: "2#COUNT", "#COUNT.5") the
// text may read as another token than a value alone, and bin() and hex()
// take their digits as written: such expressions stay on the text path, so
// the result is always the text path's, bit for bit.
void Counter::compileMath() {
    mathProgram_.reset();
    // No program is made when math is off, or when math_ already holds the place mark, which would
    // be taken for another place.
    if (!mathActive_ || math_.find(expr::kPlaceMark) != std::string::npos) {
        return;
    }
    const std::string lower = [&] {
        std::string l = math_;
        for (char& c : l) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return l;
    }();
    // bin or hex anywhere, in any case, keeps the whole expression on the text path.
    if (lower.find("bin") != std::string::npos || lower.find("hex") != std::string::npos) {
        return;
    }
    const auto glues = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '#' || c == '_';
    };
    std::string text;
    std::vector<int> places;
    std::size_t from = 0;
    const std::size_t n = text::kCountToken.size();
    for (;;) {
        const std::size_t at = math_.find(text::kCountToken, from);
        if (at == std::string::npos) {
            text.append(math_, from, std::string::npos);
            break;
        }
        // "2#COUNT" and "#COUNT.5" end here with no program; "(#COUNT)*2" passes.
        if ((at > 0 && glues(math_[at - 1])) || (at + n < math_.size() && glues(math_[at + n]))) {
            return;
        }
        text.append(math_, from, at - from);
        text += expr::kPlaceMark;
        // Every place reads value 0, the one count that mathValue passes.
        places.push_back(0);
        from = at + n;
    }
    // For example, "#COUNT*2+#COUNT" compiles as mark*2+mark with places {0, 0}.
    mathProgram_ = ports_.evaluator.compile(text, places);
}

std::optional<double> Counter::mathValue(std::int32_t count) const {
    if (mathProgram_) {
        const double value = static_cast<double>(count);
        // The compiled program gets a one-value span that holds the count.
        return mathProgram_->run(std::span<const double>(&value, 1));
    }
    // Without a program the expression is evaluated as text.
    return mathText(count);
}

std::optional<double> Counter::mathText(std::int32_t count) const {
    std::string expression = math_;
    const std::string value = std::to_string(count);
    std::size_t at = 0;
    // The search is case-sensitive, and at moves past the inserted digits so they are not searched
    // again: "#COUNT/4" with count 10 gives "10/4".
    while ((at = expression.find(text::kCountToken, at)) != std::string::npos) {
        expression.replace(at, text::kCountToken.size(), value);
        at += value.size();
    }
    return ports_.evaluator.evaluate(expression);
}

std::string Counter::plainText(std::int32_t count) const {
    return groupedCount(count);
}

void Counter::updateDisplay() {
    const std::int32_t count = events_.count();
    if (!mathActive_) {
        view_.countText = plainText(count);
        return;
    }
    // An unchanged count keeps its last math result, so nothing is evaluated again.
    if (shown_ == count) {
        return;
    }
    const auto value = mathOf(count);
    if (!value) {
        // A failed evaluation shows the raw count, stops the run and reports once; clearing shown_
        // makes the next call try again.
        view_.countText = plainText(count);
        shown_.reset();
        if (running_) {
            stopRun();
        }
        message(text::kEvaluationFailed, station_, ui::Icon::Error);
        return;
    }
    shown_ = count;
    // The unit follows the number directly, with nothing between them.
    view_.countText = expr::generalText(*value) + unit_;
}

void Counter::send() {
    // The text and its Down go as one delivery, or not at all: a failure is
    // shown and the count stays to be sent.
    const std::int32_t count = events_.count();
    const toolctl::Outcome outcome =
        ports_.toolControl.target().empty()
            ? toolctl::Outcome::NoTarget
            : ports_.toolControl.send(view_.countText, toolctl::Key{0, toolctl::kScanDown, 0});
    view_.sendFailed = outcome != toolctl::Outcome::Sent;
    view_.sendStatus = std::string(toolctl::outcomeText(outcome));
    if (outcome == toolctl::Outcome::Sent) {
        // lastSent_ moves only on a delivered send, so tick() sends the same count again later.
        lastSent_ = count;
    }
}

void Counter::key(char c) {
    // Keys do nothing between runs.
    if (!running_) {
        return;
    }
    // W sends at once. sendOnRelease_ stays true only when that send failed with ModifierHeld, so
    // that modifiersReleased() can retry it.
    if (c == 'W' || c == 'w') {
        // Also without a receiver: the status line says why nothing went.
        send();
        // "W" typed with Shift (or Caps Lock and Shift) goes once Shift is up.
        sendOnRelease_ = view_.sendFailed &&
                         view_.sendStatus == toolctl::outcomeText(toolctl::Outcome::ModifierHeld);
    } else if ((c == 'P' || c == 'p') && secondsLeft_ >= 2 &&
               !ports_.toolControl.target().empty()) {
        // P toggles sending on each report, but only with a target and at least two ticks before
        // the next report.
        view_.sendIndicator = !view_.sendIndicator;
    }
}

void Counter::modifiersReleased() {
    if (!sendOnRelease_ || !running_) {
        return;
    }
    // The retry repeats for as long as the failure is still ModifierHeld.
    send();
    sendOnRelease_ = view_.sendFailed &&
                     view_.sendStatus == toolctl::outcomeText(toolctl::Outcome::ModifierHeld);
}

std::optional<std::int16_t> Counter::levelInRange(double level, bool needScale) {
    auto& acquisition = ports_.acquisition;
    const auto slope = acquisition.slope(triggerChannel_);
    const auto intercept = acquisition.intercept(triggerChannel_);
    if (!slope || !intercept || *slope == 0.0) {
        // Without a scale there is no range to hold the level against.
        if (needScale) {
            // Without a scale, a start refuses the level; a menu call (needScale false) accepts it
            // as 0 counts.
            message(text::kNoSlope, station_, ui::Icon::Error);
            return std::nullopt;
        }
        return std::int16_t{0};
    }
    // The counts before they are limited: a level whose counts do not fit
    // 16 bits lies outside the range, and the channel never crosses it.
    const double counts = 4.0 * std::floor((level - *intercept) / *slope);
    // The negated test also catches NaN. Slope 0.01, intercept 0 and level 100 give 40000, which
    // is outside the range.
    if (!(counts >= -32768.0 && counts <= 32767.0)) {
        // The message gives the channel's range from low to high, whatever order the acquisition
        // reports them in, with the unit when there is one.
        const double low = acquisition.rangeLow(triggerChannel_).valueOr(0.0);
        const double high = acquisition.rangeHigh(triggerChannel_).valueOr(0.0);
        const std::string unit = acquisition.unitName(triggerChannel_).valueOr(std::string());
        std::string text = std::string(text::kLevelOutOfRange) + std::to_string(triggerChannel_) +
                           ": " + expr::generalText(std::min(low, high)) + " to " +
                           expr::generalText(std::max(low, high));
        if (!unit.empty()) {
            text += " " + unit;
        }
        message(text, station_, ui::Icon::Error);
        return std::nullopt;
    }
    // Unlike levelToCounts, nothing is clamped here, because the value was just checked to fit.
    return static_cast<std::int16_t>(counts);
}

// --- Report timer and the event log ----------------------------------------------

void Counter::tick() {
    if (!running_) {
        return;
    }
    // secondsLeft_ counts down to 1, so with an interval of 5 a report comes on every fifth tick.
    if (secondsLeft_ > 1) {
        --secondsLeft_;
        return;
    }
    secondsLeft_ = reportInterval_;
    const std::int32_t count = events_.count();
    if (count == lastReported_) {
        // With no change, no line is written and the interval start moves on, so the next line's
        // Start is the last unchanged tick.
        intervalStart_ = now();
    } else if (log_) {
        std::string line;
        if (mathActive_) {
            const auto value = mathOf(count);
            const auto before = mathOf(lastReported_);
            if (!value || !before) {
                if (running_) {
                    stopRun();
                }
                view_.countText = plainText(count);
                message(text::kEvaluationFailed, station_, ui::Icon::Error);
                return;
            }
            // The delta is the difference of the two math values, not the math of the count
            // difference.
            line = expr::generalText(*value) + "," + expr::generalText(*value - *before);
        } else {
            // The delta is taken in 64 bits, so subtracting two int32 counts cannot overflow.
            line = std::to_string(count) + "," +
                   std::to_string(static_cast<std::int64_t>(count) - lastReported_);
        }
        const std::string end = now();
        line += "," + intervalStart_ + "," + end;
        // A failed write has already closed the log: the report is dropped, lastReported_ stays,
        // and this tick sends nothing.
        if (!writeLog(line)) {
            return;
        }
        intervalStart_ = end;
        lastReported_ = count;
    }
    // Each count is typed once, log or not; one that failed goes again.
    if (view_.sendIndicator && count != lastSent_) {
        send();
    }
}

bool Counter::writeLog(const std::string& line) {
    logfile::Error error;
    // A missing log counts as a failed write.
    if (log_ && log_->append(line + std::string(kLineEnd), error)) {
        return true;
    }
    // Nothing more can go into this file; closing it keeps what it holds.
    closeLog();
    message(std::string(text::kLogWriteFailed) + describe(error), station_, ui::Icon::Error);
    return false;
}

void Counter::closeLog() {
    log_.reset();
    // The log caption goes back to Open.
    view_.logCaption = std::string(text::kOpen);
}

void Counter::logNow() {
    if (log_) {
        closeLog();
        return;
    }
    // A cancelled prompt or a refused name changes nothing: the run and its
    // count go on. Only a log that opens resets them.
    const auto name = ports_.dialogs.input(station_, text::kLogNamePrompt, "");
    // Names of three characters or fewer are ignored without a message: "abc" is refused and
    // "a.log" accepted.
    if (!name || characters(*name) <= 3) {
        return;
    }
    auto created = ports_.logFiles.create(*name);
    if (auto* error = std::get_if<logfile::Error>(&created)) {
        // Exists gets its own message; any other failure names the path and the reason.
        if (error->failure == logfile::Failure::Exists) {
            message(text::kFileExists, station_);
        } else {
            message(std::string(text::kLogCreateFailed) + describe(*error), station_,
                    ui::Icon::Error);
        }
        return;
    }
    view_.countText = "0";
    // Opening a log stops a running run, and the count is reset below.
    if (running_) {
        stopRun();
    }
    log_ = std::move(std::get<std::unique_ptr<logfile::LogFile>>(created));
    std::string header;
    if (mathActive_) {
        // With math on, the header names unit_ in both value columns; either header ends with the
        // report interval number.
        header = "Count (in " + unit_ + "), Delta (in " + unit_ + "), Start, End, Log Interval =";
    } else {
        header = "Count, Delta, Start, End, Log Interval =";
    }
    header += std::to_string(reportInterval_);
    // Two header lines follow, the station ID and then the column names; if either write fails,
    // writeLog has closed the log.
    if (!writeLog("Lumbex ID: " + station_) || !writeLog(header)) {
        return;
    }
    view_.logCaption = std::string(text::kClose);
    secondsLeft_ = reportInterval_;
    // The count restarts with the log, using the current condition and debounce.
    events_.start(view_.condition, debounce_);
    shown_.reset();
    lastReported_ = 0;
    lastSent_ = 0;
    intervalStart_ = now();
}

void Counter::logFileName() {
    const auto name = ports_.dialogs.input(station_, text::kLogNamePrompt, "");
    if (!name || characters(*name) <= 3) {
        return;
    }
    // Only reserves the name through logFiles; no log is opened and the run is untouched.
    if (const auto error = ports_.logFiles.reserve(*name)) {
        if (error->failure == logfile::Failure::Exists) {
            message(text::kFileExists, station_);
        } else {
            message(std::string(text::kLogCreateFailed) + describe(*error), station_,
                    ui::Icon::Error);
        }
    }
}

// --- Menus ---------------------------------------------------------------------------

void Counter::reportIntervalMenu() {
    const auto answer = ports_.dialogs.input(
        text::kReportIntervalTitle, text::kReportIntervalPrompt, std::to_string(reportInterval_));
    if (!answer) {
        return;
    }
    const auto v = parseNumber(*answer);
    if (!v) {
        message(text::kIntervalNotNumber, station_);
        return;
    }
    // Whole seconds only: "2.9" gives 2, and "0.5" gives 0, which is refused with the interval set
    // to 1.
    const double seconds = std::trunc(*v);
    if (seconds < 1) {
        message(text::kIntervalTooShort, station_);
        reportInterval_ = 1;
        return;
    }
    // Capped at the int32 maximum.
    reportInterval_ = static_cast<std::int32_t>(
        std::min(seconds, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

void Counter::setCondition(Condition condition) {
    // The condition cannot change during a run.
    if (running_) {
        return;
    }
    view_.condition = condition;
}

void Counter::setDebounceText(std::string text) {
    view_.debounceText = std::move(text);
}

void Counter::setGeometry(int top, int left, int height, int width) {
    view_.top = top;
    view_.left = left;
    view_.height = height;
    view_.width = width;
}

void Counter::eventFlagMenu() {
    if (running_) {
        return;
    }
    source_ = Source::EventFlag;
    view_.eventFlagMarked = true;
    view_.analogMarked = false;
}

void Counter::analogChannelMenu() {
    if (running_) {
        return;
    }
    const int n = channelCount();
    // The prompt names the highest channel, n − 1, and offers the current one.
    const auto channel = ports_.dialogs.input(
        text::kAnalogTitle, std::string(text::kChannelPrompt) + std::to_string(n - 1),
        std::to_string(triggerChannel_));
    if (channel) {
        const auto v = parseNumber(*channel);
        if (!v) {
            // A channel that is no number ends the menu before the level prompt, leaving the marks
            // as they were.
            message(text::kChannelNotNumber, station_);
            return;
        }
        const double c = std::nearbyint(*v);
        // A channel out of range is reported and replaced by 0; the level prompt still follows.
        if (c < 0) {
            message(text::kChannelTooLow, station_);
            triggerChannel_ = 0;
        } else if (c > n - 1) {
            message(text::kChannelTooHigh, station_);
            triggerChannel_ = 0;
        } else {
            triggerChannel_ = static_cast<int>(c);
        }
    }
    const auto level =
        ports_.dialogs.input(text::kAnalogTitle, text::kLevelPrompt, expr::generalText(level_));
    if (level) {
        const auto v = parseNumber(*level);
        if (!v) {
            message(text::kLevelNotNumber, station_);
            return;
        }
        // The level is checked against the channel just chosen, and is accepted when that channel
        // has no scale.
        if (!levelInRange(*v, false)) {
            return;  // said; the level and the source stay
        }
        // Only an accepted level switches the source to analog.
        level_ = *v;
        source_ = Source::Analog;
    }
    // The marks show the source that counts: a cancelled level leaves it as it was.
    view_.eventFlagMarked = source_ == Source::EventFlag;
    view_.analogMarked = source_ == Source::Analog;
}

void Counter::debouncingMenu() {
    if (running_) {
        return;
    }
    const auto box = parseNumber(view_.debounceText);
    const long long current =
        box && std::abs(*box) < 32768.0 ? std::llround(*box) : static_cast<long long>(debounce_);
    // The prompt asks for samples, one more than the debounce count: debounce 2 shows 3, and an
    // answer of 5 stores 4.
    const auto answer = ports_.dialogs.input(text::kDebouncingTitle, text::kDebouncingPrompt,
                                             std::to_string(current + 1));
    if (!answer) {
        return;
    }
    const auto v = parseNumber(*answer);
    // More than 32768 samples is refused with a message; fewer than 1 is ignored silently.
    if (!v || std::nearbyint(*v) > 32768) {
        message(text::kSamplesNotNumber, station_);
        return;
    }
    const double samples = std::nearbyint(*v);
    if (samples >= 1) {
        debounce_ = static_cast<int>(samples) - 1;
        view_.debounceText = std::to_string(debounce_);
    }
}

void Counter::mathMenu() {
    if (running_) {
        return;
    }
    const auto answer = ports_.dialogs.input(text::kMathTitle, text::kMathPrompt, math_);
    if (!answer) {
        return;
    }
    math_ = *answer;
    shown_.reset();
    // The token alone, in any case, turns math off and leaves unit_ as it was.
    if (upper(math_) != text::kCountToken) {
        mathActive_ = true;
        // A cancelled unit prompt leaves the unit empty.
        unit_ = ports_.dialogs.input(text::kUnitTitle, text::kUnitPrompt, unit_).value_or("");
    } else {
        mathActive_ = false;
    }
    compileMath();
}

void Counter::foregroundMenu() {
    if (running_) {
        return;
    }
    // A cancelled colour dialog keeps the colour.
    if (const auto c = ports_.dialogs.chooseColour(view_.foreground)) {
        view_.foreground = *c;
    }
}

void Counter::backgroundMenu() {
    if (running_) {
        return;
    }
    if (const auto c = ports_.dialogs.chooseColour(view_.background)) {
        view_.background = *c;
    }
}

void Counter::toggleHideSetup() {
    view_.hideSetupMarked = !view_.hideSetupMarked;
}

void Counter::toggleAlwaysOnTop() {
    view_.alwaysOnTop = !view_.alwaysOnTop;
}

void Counter::doubleClickBackground() {
    view_.setupMenuVisible = !view_.setupMenuVisible;
}

void Counter::doubleClickLabel() {
    view_.menusVisible = !view_.menusVisible;
}

}  // namespace counter
