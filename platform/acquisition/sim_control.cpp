/*
 * Puts one tool's acquisition control in front of a shared Simulation, and resolves which
 * simulation that is, either through a Resolver keyed by device selection or by binding one fixed
 * simulation. Each request first goes through open(), which resolves the default selection lazily
 * and refuses a closed simulation. The control registers itself as the simulation's Consumer, so
 * block and state events arrive through blockProduced and the other private overrides and are
 * passed on to the listener. A per-control read position, set by attach(), decides what each
 * newest-block read returns.
 */
#include "platform/acquisition/sim_control.h"

#include <cstdint>
#include <limits>
#include <map>

#include "platform/acquisition/config_file.h"
#include "platform/acquisition/device_selection.h"

namespace acqsim {

// The returned lambda holds the clock by reference, so the clock must outlive the resolver and
// every simulation it creates.
Resolver settingsResolver(const clk::Clock& clock) {
    // One simulation per configuration file for the life of the resolver.
    auto cache = std::make_shared<std::map<std::string, std::weak_ptr<Simulation>>>();
    // A failed file lookup is returned before the cache is touched, so failures add no map entry.
    return [&clock, cache](std::string_view selection) -> acq::Result<std::shared_ptr<Simulation>> {
        auto file = configFileFor(selection);
        if (!file) {
            return file.error();
        }
        // The cache holds weak pointers: once every control has released a simulation, the next
        // request for the same file loads the configuration again and creates a new one.
        auto& slot = (*cache)[*file];
        if (auto existing = slot.lock()) {
            return existing;
        }
        auto simulation = Simulation::create(loadConfig(*file), clock);
        slot = simulation;
        return simulation;
    };
}

SimControl::SimControl(Resolver resolver) : resolver_(std::move(resolver)) {}

SimControl::SimControl(std::shared_ptr<Simulation> simulation) {
    bind(std::move(simulation));
}

// The flag is cleared first so that a blockProduced call further up the stack, whose listener
// destroyed this control, stops before touching members.
SimControl::~SimControl() {
    *alive_ = false;
    if (simulation_) {
        simulation_->disconnect(this);
    }
}

// Rebinding to the simulation already held keeps attachment and read position; rebinding to
// another one clears attachment, because the old read position counts scans of the old simulation.
void SimControl::bind(std::shared_ptr<Simulation> simulation) {
    if (simulation_ == simulation) {
        return;
    }
    if (simulation_) {
        simulation_->disconnect(this);
    }
    attached_ = false;
    simulation_ = std::move(simulation);
    if (simulation_) {
        simulation_->connect(this);
    }
}

// A failed resolution leaves the control unbound and is tried again on the next call.
Simulation* SimControl::simulation() {
    if (!simulation_ && resolver_) {
        if (auto resolved = resolver_("")) {
            bind(std::move(resolved).value());
        }
    }
    return simulation_.get();
}

acq::Result<Simulation*> SimControl::open() {
    Simulation* s = simulation();
    if (s == nullptr) {
        return acq::Error::Failed;
    }
    if (s->closed()) {
        return acq::Error::ServerClosed;
    }
    return s;
}

// Fails with the error from open() first, then rejects indices outside 0 to channelCount() - 1.
acq::Result<const ChannelConfig*> SimControl::channel(int index) {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (index < 0 || index >= (*s)->channelCount()) {
        return acq::Error::NoSuchChannel;
    }
    return &(*s)->config().channels[static_cast<std::size_t>(index)];
}

// A failed resolution leaves both the bound simulation and the reported target unchanged.
acq::Status SimControl::setDeviceSelection(std::string_view selection) {
    if (!resolver_) {
        return {};  // bound to one simulation: every selection selects it
    }
    auto resolved = resolver_(selection);
    if (!resolved) {
        return resolved.error();
    }
    bind(std::move(resolved).value());
    target_ = parseDeviceSelection(selection).target();
    return {};
}

acq::Result<std::string> SimControl::deviceString() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    // A control bound to one simulation has no selection to report, so only the device name is
    // returned.
    if (!resolver_) {
        return deviceName((*s)->config().deviceString);
    }
    return composeDeviceString((*s)->config().deviceString, target_);
}

acq::Result<int> SimControl::channelCount() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    return (*s)->channelCount();
}

acq::Result<double> SimControl::sampleRate() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    return (*s)->config().sampleRate;
}

acq::Result<std::int32_t> SimControl::blockScans() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    return (*s)->blockScans();
}

// The mode is stored only; it takes effect in blockProduced, where only mode 1 raises events.
acq::Status SimControl::setDeliveryMode(int mode) {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (mode != 0 && mode != 1) {
        return acq::Error::InvalidArgument;
    }
    mode_ = mode;
    return {};
}

acq::Result<std::int32_t> SimControl::modelNumber() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    return (*s)->config().modelNumber;
}

acq::Result<double> SimControl::rangeHigh(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return acq::rangeHigh((*c)->scale);
}

acq::Result<double> SimControl::rangeLow(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return acq::rangeLow((*c)->scale);
}

// Reads the newest scan alone; before any block exists it asks for scan -1, which copy() returns
// as zeros, so the value is that of count 0.
acq::Result<double> SimControl::currentValue(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    const acq::CountBlock newest =
        simulation_->copy(static_cast<std::int64_t>(simulation_->produced()) - 1, 1);
    return acq::engineeringValue(newest.at(index, 0), (*c)->scale);
}

acq::Result<double> SimControl::slope(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->scale.slope;
}

acq::Result<double> SimControl::intercept(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->scale.intercept;
}

acq::Result<std::int16_t> SimControl::physicalChannel(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->physical;
}

acq::Result<std::string> SimControl::unitName(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->unit;
}

// A second attach keeps the existing read position, so unread scans are not discarded.
acq::Status SimControl::attach() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (!attached_) {
        attached_ = true;
        readPosition_ = (*s)->produced();
    }
    return {};
}

// Needs no simulation, so it succeeds even when the acquisition is closed or unresolved.
acq::Status SimControl::detach() {
    attached_ = false;
    return {};
}

acq::Status SimControl::writeDigitalOutputs(std::int16_t value) {
    auto s = open();
    if (!s) {
        return s.error();
    }
    (*s)->writeOutputs(value);
    return {};
}

acq::Result<acq::CountBlock> SimControl::newestBlockCounts() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    const std::uint64_t produced = (*s)->produced();
    // Scans that have left the ring are gone; the overrun event told about them.
    const std::uint64_t first = std::max(readPosition_, (*s)->oldestAvailable());
    readPosition_ = produced;
    return (*s)->copy(static_cast<std::int64_t>(first), static_cast<int>(produced - first));
}

acq::Result<acq::ValueBlock> SimControl::newestBlockValues() {
    auto counts = newestBlockCounts();
    if (!counts) {
        return counts.error();
    }
    return acq::toValues(*counts, simulation_->scales());
}

acq::Result<acq::CountBlock> SimControl::newestScansCounts(int count) {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    // Only up to a ring's worth can be asked for; when fewer scans exist than count, the leading
    // scans have negative indices and read as zeros.
    if (count < 0 || count > (*s)->ringScans()) {
        return acq::Error::InvalidArgument;
    }
    readPosition_ = (*s)->produced();
    return (*s)->copy(static_cast<std::int64_t>(readPosition_) - count, count);
}

acq::Result<acq::ValueBlock> SimControl::newestScansValues(int count) {
    auto counts = newestScansCounts(count);
    if (!counts) {
        return counts.error();
    }
    return acq::toValues(*counts, simulation_->scales());
}

acq::Result<std::int32_t> SimControl::unreadScans() {
    auto s = open();
    if (!s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    const std::uint64_t produced = (*s)->produced();
    const std::uint64_t first = std::max(readPosition_, (*s)->oldestAvailable());
    // When first is past produced, the result is 0 instead of a wrapped-around unsigned
    // difference; the result is also capped at the largest int32.
    const std::uint64_t unread = produced - std::min(first, produced);
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(unread, std::numeric_limits<std::int32_t>::max()));
}

void SimControl::blockProduced(std::uint64_t produced) {
    if (!attached_ || mode_ != 1) {
        return;
    }
    // On overrun the read position jumps to the start of the newest block, so the next
    // newest-block read returns only that block.
    if (readPosition_ < simulation_->oldestAvailable()) {
        readPosition_ = produced - static_cast<std::uint64_t>(simulation_->blockScans());
        if (listener_ != nullptr) {
            // The flag is copied so that it stays readable even if the handler destroys this
            // control.
            const auto alive = alive_;
            listener_->onDataOverrun();
            if (!*alive) {
                return;
            }
        }
        // The handler may have detached or switched the mode.
        if (!attached_ || mode_ != 1) {
            return;
        }
    }
    if (listener_ != nullptr) {
        listener_->onNewData();
    }
}

void SimControl::acquisitionStopped() {
    if (listener_ != nullptr) {
        listener_->onAcquisitionStopped();
    }
}

void SimControl::acquisitionRunning() {
    if (listener_ != nullptr) {
        listener_->onAcquisitionRunning();
    }
}

// Detaching means a later attach() sets a fresh read position; requests fail with ServerClosed
// before attachment is checked.
void SimControl::serverClosed() {
    attached_ = false;
    if (listener_ != nullptr) {
        listener_->onServerClosed();
    }
}

}  // namespace acqsim
