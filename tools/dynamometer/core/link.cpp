/*
 * Drives the serial conversation with the dynamometer controller. open() resets the reading state,
 * opens the port with the baud plus framing text, expands escapes in the read command and init
 * lines, and either sends the init lines at once with 200 ms gaps or, for a negative interval,
 * leaves them for onTick to send one character per tick ahead of the read command. startPolling
 * must follow a successful open, as it uses the period open computed. collect() runs once per
 * block, feeds received characters to the ReplyParser and sets the error status when good readings
 * stop for too long.
 */
#include "tools/dynamometer/core/link.h"

#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {

namespace {
constexpr std::chrono::milliseconds kInitSpacing{200};
// Added to five polling periods in collect(); with a 40 ms period the status appears after more
// than 5200 ms without a good reading.
constexpr std::chrono::milliseconds kErrorGrace{5000};
}  // namespace

Link::Link(LinkPorts ports, std::string title) : ports_(ports), title_(std::move(title)) {}

Link::~Link() {
    ports_.timer.stop();
}

bool Link::open(const LinkSettings& settings) {
    ports_.timer.stop();
    readPos_ = 0;
    // Counting from the open gives a fresh link the full grace before the error status shows.
    lastGood_ = ports_.clock.now();
    parser_.clearRemainder();
    writeFailureShown_ = false;

    // Reopening an open port closes it first.
    if (ports_.port.isOpen()) {
        ports_.port.close();
    }
    std::string portSettings = settings.baud;
    portSettings += text::kFraming;
    if (!ports_.port.open(portNumber(settings.com), portSettings)) {
        return false;
    }
    read_ = applyEscapes(settings.read);
    initLines_ = splitLines(settings.init);
    for (std::string& line : initLines_) {
        line = applyEscapes(line);
    }
    const long long interval = intervalSetting(settings.interval);
    characterMode_ = interval < 0;
    period_ = pollingPeriod(interval);
    nextLine_ = 0;
    linePos_ = 0;
    linesLeft_ = -1;
    if (characterMode_) {
        // linesLeft_ holds lines still to send minus one: 3 lines give 2, reaching -1 after the
        // last line, when onTick moves on to the read command; no lines give -1 at once.
        linesLeft_ = static_cast<long long>(initLines_.size()) - 1;
        return true;
    }
    for (const std::string& line : initLines_) {
        // An empty line sends nothing but still gets the flush and the 200 ms pause.
        if (!line.empty() && !ports_.port.write(line)) {
            ports_.port.close();
            return false;
        }
        ports_.port.flush();
        ports_.wait(kInitSpacing);
    }
    return true;
}

void Link::startPolling() {
    ports_.timer.start(period_, [this] { onTick(); });
}

void Link::stop() {
    ports_.timer.stop();
    ports_.port.close();
}

bool Link::write(std::string_view bytes) {
    if (ports_.port.write(bytes)) {
        writeFailureShown_ = false;
        return true;
    }
    // A failing port fails every tick; one box per stretch of failures, set
    // before the box is shown since ticks go on while it is open.
    if (!writeFailureShown_) {
        writeFailureShown_ = true;
        ports_.dialogs.message(text::kTimerError, title_, ui::Icon::None);
    }
    return false;
}

void Link::onTick() {
    if (ports_.port.isOpen() && ports_.port.unsent() > 0) {
        return;
    }
    if (!characterMode_) {
        if (!read_.empty()) {
            write(read_);
        }
        return;
    }
    if (linesLeft_ >= 0 && nextLine_ < initLines_.size()) {
        const std::string& line = initLines_[nextLine_];
        // An empty init line uses up one tick without sending.
        if (line.empty()) {
            ++nextLine_;
            --linesLeft_;
            return;
        }
        // A failed write leaves linePos_ unchanged, so the same character is tried again on the
        // next tick.
        if (!write(std::string_view(line).substr(linePos_, 1))) {
            return;
        }
        if (++linePos_ >= line.size()) {
            linePos_ = 0;
            ++nextLine_;
            --linesLeft_;
        }
        return;
    }
    if (read_.empty()) {
        return;
    }
    if (!write(std::string_view(read_).substr(readPos_, 1))) {
        return;
    }
    // The read command goes out cyclically, one character per tick; a 3-character command takes
    // three ticks per full command.
    if (++readPos_ >= read_.size()) {
        readPos_ = 0;
    }
}

const Collection& Link::collect() {
    received_.clear();
    // When takeReceived brings nothing, the parser's carried-over result stands in for this block.
    const Collection& c = ports_.port.takeReceived(received_)
                              ? parser_.collect(received_, leftPositive_)
                              : parser_.carryLast();
    const auto now = ports_.clock.now();
    // Any fresh reading clears the status at once; a stale one inside the grace leaves it as it
    // was.
    if (!c.stale) {
        lastGood_ = now;
        status_.clear();
    } else if (now - lastGood_ > 5 * period_ + kErrorGrace) {
        status_ = text::kDynoError;
    }
    return c;
}

}  // namespace dynamometer
