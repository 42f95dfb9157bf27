/*
 * Implements the chart interface as a recorder. Each setter first logs its call as text through
 * log, then stores the value so the matching getter reads it back. append and command build their
 * own call lines; append also keeps the block along with the source channel in force, and command
 * acts on a few texts. Trace properties live in fixed arrays of kTraces entries: out-of-range
 * traces are ignored on set and read as zero.
 */
#include "tests/support/recording_chart.h"

#include <cmath>

#include <charconv>

namespace support {

namespace {

// Writes the value with std::to_chars in fixed notation and shortest form, so 2.0 gives "2" and
// 0.5 gives "0.5". A value needing more than 64 characters is dropped, leaving nothing between its
// commas.
void appendNumber(std::string& out, double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec == std::errc{}) {
        out.append(buffer, end);
    }
}

}  // namespace

// Tops and bottoms start at full scale, while colours and baselines start at zero from their
// initializers.
RecordingChart::RecordingChart() {
    tops_.fill(chart::kFullTop);
    bottoms_.fill(chart::kFullBottom);
}

// Builds "name(a,b)" with commas and no spaces, so setTraceTop with trace 3 and 16384 counts gives
// "setTraceTop(3,16384)".
void RecordingChart::log(std::string_view name, std::initializer_list<double> args) {
    std::string line(name);
    line += '(';
    bool first = true;
    for (double arg : args) {
        if (!first) {
            line += ',';
        }
        first = false;
        appendNumber(line, arg);
    }
    line += ')';
    calls_.push_back(std::move(line));
}

void RecordingChart::setActiveTrace(std::int16_t trace) {
    log("setActiveTrace", {double(trace)});
    active_ = trace;
}

void RecordingChart::setMarkActiveTrace(bool on) {
    // Every argument passes through double, so a bool logs as 0 or 1.
    log("setMarkActiveTrace", {double(on)});
    markActive_ = on;
}

void RecordingChart::setChannelMask(std::int32_t mask) {
    log("setChannelMask", {double(mask)});
    mask_ = mask;
}

void RecordingChart::setSourceChannel(std::int32_t channel) {
    log("setSourceChannel", {double(channel)});
    source_ = channel;
}

chart::Colour RecordingChart::traceColour(std::int16_t trace) const {
    return valid(trace) ? colours_[trace] : 0;
}

// The call is logged even for an invalid trace, whose value is then dropped.
void RecordingChart::setTraceColour(std::int16_t trace, chart::Colour colour) {
    log("setTraceColour", {double(trace), double(colour)});
    if (valid(trace)) {
        colours_[trace] = colour;
    }
}

std::int32_t RecordingChart::traceTop(std::int16_t trace) const {
    return valid(trace) ? tops_[trace] : 0;
}

void RecordingChart::setTraceTop(std::int16_t trace, std::int32_t counts) {
    log("setTraceTop", {double(trace), double(counts)});
    if (valid(trace)) {
        tops_[trace] = counts;
    }
}

std::int32_t RecordingChart::traceBottom(std::int16_t trace) const {
    return valid(trace) ? bottoms_[trace] : 0;
}

void RecordingChart::setTraceBottom(std::int16_t trace, std::int32_t counts) {
    log("setTraceBottom", {double(trace), double(counts)});
    if (valid(trace)) {
        bottoms_[trace] = counts;
    }
}

void RecordingChart::setTraceBaseline(std::int16_t trace, std::int32_t counts) {
    log("setTraceBaseline", {double(trace), double(counts)});
    if (valid(trace)) {
        baselines_[trace] = counts;
    }
}

std::int32_t RecordingChart::traceBaseline(std::int16_t trace) const {
    return valid(trace) ? baselines_[trace] : 0;
}

void RecordingChart::setScrollMode(bool scroll) {
    log("setScrollMode", {double(scroll)});
    scroll_ = scroll;
}

void RecordingChart::setEraseBar(bool on) {
    log("setEraseBar", {double(on)});
    eraseBar_ = on;
}

// The log keeps the step asked for, while step() returns the clamped one: setStep(0.5) logs
// "setStep(0.5)" and reads back 1.
void RecordingChart::setStep(double step) {
    log("setStep", {step});
    // As the scope widget: a step below 1 (or not a number) plots every point.
    step_ = (std::isnan(step) || step < 1) ? 1 : step;
}

void RecordingChart::setGrid(bool on) {
    log("setGrid", {double(on)});
    grid_ = on;
}

void RecordingChart::setMarkers(std::int32_t first, std::int32_t second) {
    log("setMarkers", {double(first), double(second)});
    markers_ = {first, second};
}

void RecordingChart::setBitMask(std::int32_t mask) {
    log("setBitMask", {double(mask)});
    bitMask_ = mask;
}

void RecordingChart::setBitBandHeight(std::int32_t height) {
    log("setBitBandHeight", {double(height)});
    bandHeight_ = height;
}

// blockSources_ gets one entry per block, which keeps it index-aligned with blocks_.
void RecordingChart::append(const acq::CountBlock& block) {
    std::string line = "append(";
    appendNumber(line, block.channels());
    line += 'x';
    appendNumber(line, block.scans());
    line += ')';
    calls_.push_back(std::move(line));
    blocks_.push_back(block);
    blockSources_.push_back(source_);
}

// Every text is logged. "t" switches the bit plot on for good, "s" puts the current sweep position
// into commandResult as text (250 gives "250"), and any text starting with 'A' is kept whole as
// auxLines. Other texts are only logged.
void RecordingChart::command(std::string_view text) {
    calls_.push_back("command(" + std::string(text) + ")");
    if (text == "t") {
        bitPlot_ = true;
    } else if (text == "s") {
        // Only "s" replaces result_, so commandResult keeps the last sweep position read until the
        // next "s".
        result_.clear();
        appendNumber(result_, sweep_);
    } else if (!text.empty() && text.front() == 'A') {
        auxLines_ = std::string(text);
    }
}

void RecordingChart::copyToClipboard() {
    calls_.push_back("copyToClipboard()");
    ++copies_;
}

// Matches by plain prefix, so "setTrace" would also catch setTraceTop, setTraceBottom and the
// other trace setters.
std::vector<std::string> RecordingChart::callsStartingWith(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& call : calls_) {
        if (call.starts_with(prefix)) {
            out.push_back(call);
        }
    }
    return out;
}

// Only the logs are cleared; property values, bitPlot, auxLines, the copy count and the command
// result stay.
void RecordingChart::clearCalls() {
    calls_.clear();
    blocks_.clear();
    blockSources_.clear();
}

}  // namespace support
