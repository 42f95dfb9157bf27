#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/acquisition/block.h"
#include "common/acquisition/engineering.h"
#include "common/clock/clock.h"
#include "platform/acquisition/config.h"

namespace acqsim {

/// What the simulation tells each control connected to it. Internal to the
/// simulation and its controls.
class Consumer {
  public:
    virtual ~Consumer() = default;
    /// A block was appended to the ring; `produced` is the new scan total.
    virtual void blockProduced(std::uint64_t produced) = 0;
    virtual void acquisitionStopped() = 0;
    /// Scanning again after a stop.
    virtual void acquisitionRunning() = 0;
    virtual void serverClosed() = 0;
};

/// A simulated acquisition: scans the configured channels at the configured
/// rate into a ring of counts and hands out blocks of it.
///
/// Time comes from the Clock port only. Nothing happens between calls:
/// tick() produces every block that has fallen due since the last call, one
/// block per block period, and tells the connected controls after each
/// block, on the caller's thread. Production calls tick() from a timer of
/// the window (see qt_pump.h); tests advance a manual clock and call it.
///
/// The samples are a function of the scan index and the seed alone, so a run
/// is the same however the ticks fall. Scans before the first one read as
/// count 0. The acquisition runs from construction until stop() or close().
///
/// Always owned by a std::shared_ptr (create()): a listener may destroy the
/// last control while the simulation is delivering to it.
class Simulation : public std::enable_shared_from_this<Simulation> {
  public:
    static std::shared_ptr<Simulation> create(Config config, const clk::Clock& clock);
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    const Config& config() const { return config_; }
    int channelCount() const { return channels_; }
    int blockScans() const { return blockScans_; }
    int ringScans() const { return ringScans_; }
    const std::vector<acq::Scale>& scales() const { return scales_; }

    /// Scans produced since construction.
    std::uint64_t produced() const { return produced_; }
    /// The oldest scan index still held: the ring's oldest, or later when a
    /// gap made the simulation skip scans it never produced.
    std::uint64_t oldestAvailable() const;
    bool running() const { return running_; }
    bool closed() const { return closed_; }

    /// Produces the blocks that have fallen due. Does nothing while stopped,
    /// after close(), or when called again from inside one of its events.
    /// After a gap longer than the ring (a suspended process) only the
    /// newest ring's worth of scans is produced; the rest is lost.
    void tick();
    /// Stops scanning and raises "acquisition stopped" at every control.
    void stop();
    /// Scans again from now on; the scan index continues where it stopped.
    /// Raises "acquisition running" at every control.
    void restart();
    /// Ends the acquisition for good and raises "server closed" at every
    /// control; every later request through a control fails.
    void close();

    /// The digital-output port; the Echo signal reads it back.
    void writeOutputs(std::int16_t value) { outputs_ = value; }
    std::int16_t outputs() const { return outputs_; }

    /// Copies `count` scans starting at scan index `first` into a block.
    /// Scans that were never produced (before scan 0, or skipped after a gap)
    /// read as zeros. Needs produced() - ringScans() <= first and
    /// first + count <= produced().
    acq::CountBlock copy(std::int64_t first, int count) const;

    void connect(Consumer* consumer);
    void disconnect(Consumer* consumer);

  private:
    Simulation(Config config, const clk::Clock& clock);

    std::uint64_t dueScans() const;
    void produceBlock();
    std::int16_t sample(int channel, std::uint64_t scan) const;
    template <typename F>
    void forEachConsumer(F&& f);

    Config config_;
    const clk::Clock& clock_;
    int channels_ = 0;
    int blockScans_ = 1;
    int ringScans_ = Config::kMinRingScans;
    std::vector<acq::Scale> scales_;
    std::vector<std::int16_t> ring_;  // ringScans_ x channels_, scan-major

    std::uint64_t produced_ = 0;
    std::uint64_t lostBefore_ = 0;  // scans below this were skipped, never produced
    clk::Clock::TimePoint startTime_;
    std::uint64_t producedAtStart_ = 0;
    bool running_ = true;
    bool closed_ = false;
    bool ticking_ = false;
    std::uint64_t epoch_ = 0;  // changes at every stop and restart
    std::int16_t outputs_ = 0;

    std::vector<Consumer*> consumers_;
    int notifying_ = 0;
};

}  // namespace acqsim
