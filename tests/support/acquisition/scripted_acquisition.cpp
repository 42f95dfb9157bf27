/*
 * Stands in for an acquisition that a test scripts by hand. It holds a list of channels, each with
 * a scale, a history kept as both counts and values, and a pending block that only fills while
 * attached. It can also fail chosen members with a chosen error. deliver and setHistory keep the
 * two forms consistent by converting through the channel scales. deliver always extends the
 * history, extends the pending block only while attached, and fires onNewData only in delivery
 * mode 1. newestBlock* drain the pending block, while newestScans* read from the history; every
 * one of these reads empties pending. Several members record themselves in calls_ before any
 * scripted failure is applied.
 */
#include "tests/support/acquisition/scripted_acquisition.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace acq {
namespace {

// A long long needs at most 20 characters, so the 32-byte buffer always fits. This turns the
// values in log entries such as "mode 1" and "write -3" into text.
std::string integerText(long long value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

}  // namespace

// Every channel starts with the same scale, and its physical number is its index, for example 0,
// 1, 2 for three channels.
ScriptedAcquisition::ScriptedAcquisition(int channels, Scale scale) {
    for (int c = 0; c < channels; ++c) {
        Channel ch;
        ch.scale = scale;
        ch.physical = static_cast<std::int16_t>(c);
        channels_.push_back(ch);
    }
}

// Returns one scale per channel, in channel order. It drives every conversion between counts and
// values.
std::vector<Scale> ScriptedAcquisition::scales() const {
    std::vector<Scale> s;
    for (const auto& c : channels_) {
        s.push_back(c.scale);
    }
    return s;
}

// Replaces the whole history in both forms, converting with the current scales. The pending block
// is left as it is.
void ScriptedAcquisition::setHistory(const CountBlock& counts) {
    historyCounts_ = counts;
    historyValues_ = toValues(counts, scales());
}

void ScriptedAcquisition::setHistory(const ValueBlock& values) {
    historyValues_ = values;
    historyCounts_ = toCounts(values, scales());
}

// Scan s, channel c takes scans[s][c]. A scan with fewer entries than channels leaves the rest as
// the block was built. For example, valueScans(2, {{1,2},{3}}) leaves channel 1 of scan 1
// untouched.
ValueBlock ScriptedAcquisition::valueScans(int channels,
                                           const std::vector<std::vector<double>>& scans) {
    ValueBlock block(channels, static_cast<int>(scans.size()));
    for (std::size_t s = 0; s < scans.size(); ++s) {
        for (std::size_t c = 0; c < scans[s].size(); ++c) {
            block.at(static_cast<int>(c), static_cast<int>(s)) = scans[s][c];
        }
    }
    return block;
}

template <typename T>
static void appendTo(Block<T>& to, const Block<T>& from) {
    // If the target is empty or has a different channel count, it is replaced by from, and any
    // earlier scans are lost. Otherwise the data is joined end to end: 3 scans plus 1 scan on 2
    // channels gives 4 scans.
    if (to.channels() != from.channels() || to.scans() == 0) {
        to = from;
        return;
    }
    Block<T> joined(to.channels(), to.scans() + from.scans());
    std::copy(to.data().begin(), to.data().end(), joined.data().begin());
    std::copy(from.data().begin(), from.data().end(),
              joined.data().begin() + static_cast<std::ptrdiff_t>(to.data().size()));
    to = std::move(joined);
}

void ScriptedAcquisition::appendScans(CountBlock& to, const CountBlock& from) {
    appendTo(to, from);
}
void ScriptedAcquisition::appendScans(ValueBlock& to, const ValueBlock& from) {
    appendTo(to, from);
}

// History always grows. Pending grows only while attached, and the event fires only in mode 1. The
// result is true exactly when fireNewData was called, whether or not a listener is set.
bool ScriptedAcquisition::append(const CountBlock& counts, const ValueBlock& values) {
    appendScans(historyCounts_, counts);
    appendScans(historyValues_, values);
    if (!attached_) {
        return false;
    }
    appendScans(pendingCounts_, counts);
    appendScans(pendingValues_, values);
    if (mode_ != 1) {
        return false;
    }
    fireNewData();
    return true;
}

bool ScriptedAcquisition::deliver(const CountBlock& block) {
    // Derives the value form from the counts using the current scales, so both histories stay in
    // step.
    return append(block, toValues(block, scales()));
}

bool ScriptedAcquisition::deliver(const ValueBlock& block) {
    return append(toCounts(block, scales()), block);
}

// Like the other fire* members, this is a no-op without a listener. Otherwise it calls the
// listener at once, on the caller's thread.
void ScriptedAcquisition::fireNewData() {
    if (listener_ != nullptr) {
        listener_->onNewData();
    }
}
void ScriptedAcquisition::fireOverrun() {
    if (listener_ != nullptr) {
        listener_->onDataOverrun();
    }
}
void ScriptedAcquisition::fireStopped() {
    if (listener_ != nullptr) {
        listener_->onAcquisitionStopped();
    }
}
void ScriptedAcquisition::fireRunning() {
    if (listener_ != nullptr) {
        listener_->onAcquisitionRunning();
    }
}
void ScriptedAcquisition::fireServerClosed() {
    if (listener_ != nullptr) {
        listener_->onServerClosed();
    }
}

void ScriptedAcquisition::failAlways(Member member, Error error) {
    // A remaining count of -1 is never decremented, so the failure lasts until another failAlways
    // or failNext call replaces it for this member.
    failures_[member] = Failure{error, -1};
}

void ScriptedAcquisition::failNext(Member member, int times, Error error) {
    // This replaces any earlier failure for the member. A count of 0 or less is never decremented,
    // so it acts like failAlways.
    failures_[member] = Failure{error, times};
}

// For example, after failNext(Attach, 2, e), the first call takes the count from 2 to 1 and
// returns e. The second takes it to 0, erases the entry and returns e. The third returns nothing.
std::optional<Error> ScriptedAcquisition::failing(Member member) {
    const auto it = failures_.find(member);
    if (it == failures_.end()) {
        return std::nullopt;
    }
    const Error error = it->second.error;
    if (it->second.remaining > 0 && --it->second.remaining == 0) {
        failures_.erase(it);
    }
    return error;
}

Result<const ScriptedAcquisition::Channel*> ScriptedAcquisition::lookup(Member member, int index) {
    // A scripted failure takes precedence over the index check, so it is reported even for an
    // out-of-range channel.
    if (auto e = failing(member)) {
        return *e;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= channels_.size()) {
        return Error::NoSuchChannel;
    }
    // The pointer is into channels_ and stays valid only while that vector does not reallocate.
    return &channels_[static_cast<std::size_t>(index)];
}

Status ScriptedAcquisition::setDeviceSelection(std::string_view selection) {
    // The call is recorded before the failure check, so failing calls appear in calls_ as well.
    // The selection is stored only on success.
    calls_.push_back("select " + std::string(selection));
    if (auto e = failing(Member::DeviceSelection)) {
        return *e;
    }
    selection_ = std::string(selection);
    return {};
}

Result<std::string> ScriptedAcquisition::deviceString() {
    if (auto e = failing(Member::DeviceString)) {
        return *e;
    }
    return deviceString_;
}

Result<int> ScriptedAcquisition::channelCount() {
    if (auto e = failing(Member::ChannelCount)) {
        return *e;
    }
    return static_cast<int>(channels_.size());
}

Result<double> ScriptedAcquisition::sampleRate() {
    if (auto e = failing(Member::SampleRate)) {
        return *e;
    }
    return sampleRate_;
}

Result<std::int32_t> ScriptedAcquisition::blockScans() {
    if (auto e = failing(Member::BlockScans)) {
        return *e;
    }
    return blockScans_;
}

Status ScriptedAcquisition::setDeliveryMode(int mode) {
    calls_.push_back("mode " + integerText(mode));
    if (auto e = failing(Member::DeliveryMode)) {
        return *e;
    }
    // Only modes 0 and 1 are accepted. A rejected mode leaves the previous one in place. Mode 1
    // makes append fire onNewData.
    if (mode != 0 && mode != 1) {
        return Error::InvalidArgument;
    }
    mode_ = mode;
    return {};
}

Result<std::int32_t> ScriptedAcquisition::modelNumber() {
    if (auto e = failing(Member::ModelNumber)) {
        return *e;
    }
    return modelNumber_;
}

Result<double> ScriptedAcquisition::rangeHigh(int index) {
    auto c = lookup(Member::RangeHigh, index);
    if (!c) {
        return c.error();
    }
    // An explicit per-channel high takes precedence. Otherwise the value is derived from the
    // channel's scale.
    return (*c)->high.value_or(acq::rangeHigh((*c)->scale));
}

Result<double> ScriptedAcquisition::rangeLow(int index) {
    auto c = lookup(Member::RangeLow, index);
    if (!c) {
        return c.error();
    }
    return (*c)->low.value_or(acq::rangeLow((*c)->scale));
}

Result<double> ScriptedAcquisition::currentValue(int index) {
    auto c = lookup(Member::CurrentValue, index);
    if (!c) {
        return c.error();
    }
    // A value set explicitly for the channel takes precedence. Next comes the channel's value in
    // the last scan of the value history, and last the channel's intercept.
    if (const auto it = currentValues_.find(index); it != currentValues_.end()) {
        return it->second;
    }
    // The channel check is needed because a history set with fewer channels than configured has no
    // column for the higher indexes.
    if (historyValues_.scans() > 0 && index < historyValues_.channels()) {
        return historyValues_.at(index, historyValues_.scans() - 1);
    }
    return (*c)->scale.intercept;
}

Result<double> ScriptedAcquisition::slope(int index) {
    auto c = lookup(Member::Slope, index);
    if (!c) {
        return c.error();
    }
    return (*c)->scale.slope;
}

Result<double> ScriptedAcquisition::intercept(int index) {
    auto c = lookup(Member::Intercept, index);
    if (!c) {
        return c.error();
    }
    return (*c)->scale.intercept;
}

Result<std::int16_t> ScriptedAcquisition::physicalChannel(int index) {
    auto c = lookup(Member::PhysicalChannel, index);
    if (!c) {
        return c.error();
    }
    return (*c)->physical;
}

Result<std::string> ScriptedAcquisition::unitName(int index) {
    auto c = lookup(Member::UnitName, index);
    if (!c) {
        return c.error();
    }
    return (*c)->unit;
}

Status ScriptedAcquisition::attach() {
    calls_.push_back("attach");
    if (auto e = failing(Member::Attach)) {
        return *e;
    }
    // Pending is cleared only when going from detached to attached. A repeated attach keeps
    // whatever is pending.
    if (!attached_) {
        attached_ = true;
        pendingCounts_ = CountBlock();
        pendingValues_ = ValueBlock();
    }
    return {};
}

Status ScriptedAcquisition::detach() {
    calls_.push_back("detach");
    if (auto e = failing(Member::Detach)) {
        return *e;
    }
    // Detaching leaves pending as it is. Appends stop adding to it, and the next attach clears it.
    attached_ = false;
    return {};
}

Status ScriptedAcquisition::writeDigitalOutputs(std::int16_t value) {
    calls_.push_back("write " + integerText(value));
    if (auto e = failing(Member::WriteOutputs)) {
        return *e;
    }
    // Each successful write is kept in writes_, in order, besides its entry in the call log.
    writes_.push_back(value);
    return {};
}

Result<CountBlock> ScriptedAcquisition::newestBlockCounts() {
    // Both newestBlock readers consume the same NewestBlock failure count.
    if (auto e = failing(Member::NewestBlock)) {
        return *e;
    }
    if (!attached_) {
        return Error::NotAttached;
    }
    // pending is reset explicitly after the move, because a moved-from block's contents are
    // unspecified. Both forms are cleared, so a following newestBlockValues finds nothing pending.
    CountBlock block = std::move(pendingCounts_);
    pendingCounts_ = CountBlock();
    pendingValues_ = ValueBlock();
    if (block.scans() == 0) {
        // When nothing was pending, the block is resized with the configured channel count rather
        // than returned default-constructed.
        block.resize(static_cast<int>(channels_.size()), 0);
    }
    return block;
}

Result<ValueBlock> ScriptedAcquisition::newestBlockValues() {
    if (auto e = failing(Member::NewestBlock)) {
        return *e;
    }
    if (!attached_) {
        return Error::NotAttached;
    }
    ValueBlock block = std::move(pendingValues_);
    pendingCounts_ = CountBlock();
    pendingValues_ = ValueBlock();
    if (block.scans() == 0) {
        block.resize(static_cast<int>(channels_.size()), 0);
    }
    return block;
}

namespace {

// Puts the newest scans of `history` at the end of `block`; scans of `block`
// before the history began keep what they hold.
template <typename T>
void copyNewestScans(const Block<T>& history, Block<T>& block) {
    // For a block of 5 scans and a history of 3, history scans 0 to 2 land in block scans 2 to 4,
    // and block scans 0 and 1 are not touched.
    const int have = std::min(block.scans(), history.scans());
    for (int i = 0; i < have; ++i) {
        const auto from = history.scan(history.scans() - have + i);
        std::copy(from.begin(), from.end(), block.scan(block.scans() - have + i).begin());
    }
}

}  // namespace

Result<CountBlock> ScriptedAcquisition::newestScansCounts(int count) {
    if (auto e = failing(Member::NewestScans)) {
        return *e;
    }
    if (!attached_) {
        return Error::NotAttached;
    }
    if (count < 0) {
        return Error::InvalidArgument;
    }
    // The channel count comes from the history once it has scans, otherwise from the
    // configuration. A count of 0 gives a block with no scans. The history itself is never
    // consumed here.
    const int channels =
        historyCounts_.scans() > 0 ? historyCounts_.channels() : static_cast<int>(channels_.size());
    CountBlock block(channels, count);  // scans before the history read as 0
    copyNewestScans(historyCounts_, block);
    // Even though the history is read, pending is cleared, just as newestBlock* do.
    pendingCounts_ = CountBlock();
    pendingValues_ = ValueBlock();
    return block;
}

Result<ValueBlock> ScriptedAcquisition::newestScansValues(int count) {
    if (auto e = failing(Member::NewestScans)) {
        return *e;
    }
    if (!attached_) {
        return Error::NotAttached;
    }
    if (count < 0) {
        return Error::InvalidArgument;
    }
    const int channels =
        historyValues_.scans() > 0 ? historyValues_.channels() : static_cast<int>(channels_.size());
    // Scans before the history read as count 0, the intercept.
    const std::vector<Scale> s = scales();
    // Converting a block of zero counts fills any scans before the history began with values that
    // follow the channel scales.
    ValueBlock block = toValues(CountBlock(channels, count), s);
    copyNewestScans(historyValues_, block);
    pendingCounts_ = CountBlock();
    pendingValues_ = ValueBlock();
    return block;
}

Result<std::int32_t> ScriptedAcquisition::unreadScans() {
    if (auto e = failing(Member::UnreadScans)) {
        return *e;
    }
    if (!attached_) {
        return Error::NotAttached;
    }
    if (live_) {
        // When live_ is set, at least blockScans_ is reported even if less is pending. For
        // example, 3 pending scans and a blockScans_ of 100 report 100; without live_ they report
        // 3.
        return std::max(pendingCounts_.scans(), blockScans_);
    }
    return pendingCounts_.scans();
}

}  // namespace acq
