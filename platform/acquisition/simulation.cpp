/*
 * Generates scans from the clock and writes them into a scan-major ring of counts that controls
 * copy from. tick() works out how many whole blocks are due since the last restart and produces
 * them one at a time, announcing each block to the connected consumers. If a long gap means more
 * is due than the ring can hold, older scans are skipped. stop() and restart() change an epoch so
 * that a tick in progress ends. The consumer list is built so that consumers can disconnect or be
 * destroyed while an event is being delivered.
 */
#include "platform/acquisition/simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

namespace acqsim {
namespace {

// A counter-based generator: the noise of (seed, channel, scan) is the same
// whatever was asked before it.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The channel and the scan are mixed in separately, so neighbouring channels and scans give
// unrelated values.
double uniformNoise(std::uint64_t seed, int channel, std::uint64_t scan) {
    const std::uint64_t h =
        mix(mix(seed ^ (0x9E3779B97F4A7C15ULL * (static_cast<std::uint64_t>(channel) + 1))) ^
            (scan * 0xD1B54A32D192ED03ULL));
    // The top 53 bits give a value in [0, 2) after scaling by 2^-52; subtracting 1 moves it to
    // [-1, 1).
    return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;  // [-1, 1)
}

// Wraps modulo 65536 into the int16 bit pattern: -1 gives 65535 and then -1; 70000 gives 4464; NaN
// and infinities give 0.
std::int16_t wrapCount(double n) {
    if (!std::isfinite(n)) {
        return 0;
    }
    double m = std::fmod(n, 65536.0);
    if (m < 0) {
        m += 65536.0;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(m));
}

}  // namespace

std::shared_ptr<Simulation> Simulation::create(Config config, const clk::Clock& clock) {
    return std::shared_ptr<Simulation>(new Simulation(std::move(config), clock));
}

Simulation::Simulation(Config config, const clk::Clock& clock)
    : config_(std::move(config)), clock_(clock) {
    config_.normalise();
    channels_ = static_cast<int>(config_.channels.size());
    blockScans_ = config_.blockScans();
    ringScans_ = config_.ringScans;
    for (const auto& c : config_.channels) {
        scales_.push_back(c.scale);
    }
    ring_.assign(static_cast<std::size_t>(ringScans_) * static_cast<std::size_t>(channels_), 0);
    startTime_ = clock_.now();
}

// Counts whole blocks only. Example: rate 1000, 100-scan blocks, 0.25 s elapsed: 2.5 blocks,
// floored to 2, so 200 scans past producedAtStart_.
std::uint64_t Simulation::dueScans() const {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - startTime_).count();
    if (elapsed <= 0) {
        return producedAtStart_;
    }
    // The tiny addend keeps a tick that lands exactly on a block boundary
    // from being lost to rounding.
    const long double blocks = static_cast<long double>(elapsed) * config_.sampleRate /
                                   (static_cast<long double>(blockScans_) * 1e9L) +
                               1e-9L;
    return producedAtStart_ +
           static_cast<std::uint64_t>(std::floor(blocks)) * static_cast<std::uint64_t>(blockScans_);
}

// Count and Echo return raw counts without applying the scale; every other signal is an
// engineering value converted by countOf.
std::int16_t Simulation::sample(int channel, std::uint64_t scan) const {
    const ChannelConfig& ch = config_.channels[static_cast<std::size_t>(channel)];
    // frequency * scan first: for a whole number of periods per scan this is
    // exact, so a Count at the sample rate gives exactly the scan index.
    const double cycles = ch.frequency * static_cast<double>(scan) / config_.sampleRate;
    double value = ch.offset;
    switch (ch.signal) {
        case Signal::Count:
            return wrapCount(std::floor(ch.offset + cycles));
        case Signal::Echo:
            return outputs_;
        case Signal::Constant:
            break;
        case Signal::Noise:
            value = ch.offset + ch.amplitude * uniformNoise(config_.seed, channel, scan);
            break;
        case Signal::Sine:
        case Signal::Square:
        case Signal::Triangle:
        case Signal::Ramp: {
            double x = cycles + ch.phase / 360.0;
            x -= std::floor(x);  // position within the period, [0, 1)
            double shape = 0.0;
            if (ch.signal == Signal::Sine) {
                shape = std::sin(2.0 * std::numbers::pi * x);
            } else if (ch.signal == Signal::Square) {
                shape = x < 0.5 ? 1.0 : -1.0;
            } else if (ch.signal == Signal::Triangle) {
                // At x = 0 this gives -1, and at x = 0.5 it gives +1, making a triangle with its
                // peak in mid-period.
                shape = 1.0 - 4.0 * std::abs(x - 0.5);
            } else {
                shape = 2.0 * x - 1.0;
            }
            value = ch.offset + ch.amplitude * shape;
            break;
        }
    }
    return acq::countOf(value, ch.scale);
}

void Simulation::produceBlock() {
    const auto ring = static_cast<std::uint64_t>(ringScans_);
    for (int i = 0; i < blockScans_; ++i) {
        const std::uint64_t scan = produced_ + static_cast<std::uint64_t>(i);
        // The ring size need not be a multiple of the block size, so one block can wrap around the
        // ring's end.
        std::int16_t* out = ring_.data() + (scan % ring) * static_cast<std::uint64_t>(channels_);
        for (int c = 0; c < channels_; ++c) {
            out[c] = sample(c, scan);
        }
    }
    produced_ += static_cast<std::uint64_t>(blockScans_);
}

template <typename F>
void Simulation::forEachConsumer(F&& f) {
    // A consumer may disconnect (or be destroyed) or connect others while we
    // tell it; those connected meanwhile hear from the next event on.
    const auto keepAlive = shared_from_this();
    ++notifying_;
    // The count is taken before the loop, so consumers connected during it are not told.
    const std::size_t n = consumers_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (Consumer* c = consumers_[i]) {
            f(c);
        }
    }
    // Null slots are erased only when the outermost delivery ends, so indices stay valid in every
    // nested loop.
    if (--notifying_ == 0) {
        std::erase(consumers_, nullptr);
    }
}

void Simulation::tick() {
    if (ticking_ || !running_ || closed_) {
        return;
    }
    const auto keepAlive = shared_from_this();
    ticking_ = true;
    const auto block = static_cast<std::uint64_t>(blockScans_);
    // Keeps the ring rounded up to whole blocks: ring 1000 with 300-scan blocks keeps 1200.
    const std::uint64_t keep = (static_cast<std::uint64_t>(ringScans_) + block - 1) / block * block;
    const std::uint64_t due = dueScans();
    // After a long gap, production jumps forward so that only the last keep scans are produced;
    // lostBefore_ marks the skipped ones so copy() returns them as zeros.
    if (due > produced_ + keep) {
        produced_ = due - keep;
        lostBefore_ = produced_;
    }
    // Only what was due when the tick began: a simulation slower than real
    // time must still hand the thread back. A stop or restart from inside an
    // event ends the tick.
    const std::uint64_t epoch = epoch_;
    while (epoch == epoch_ && !closed_ && produced_ < due) {
        produceBlock();
        const std::uint64_t produced = produced_;
        forEachConsumer([produced](Consumer* c) { c->blockProduced(produced); });
    }
    ticking_ = false;
}

void Simulation::stop() {
    if (!running_ || closed_) {
        return;
    }
    running_ = false;
    ++epoch_;
    forEachConsumer([](Consumer* c) { c->acquisitionStopped(); });
}

// Resetting the start time and the base count means the time spent stopped never counts as due
// scans.
void Simulation::restart() {
    if (running_ || closed_) {
        return;
    }
    running_ = true;
    ++epoch_;
    startTime_ = clock_.now();
    producedAtStart_ = produced_;
    forEachConsumer([](Consumer* c) { c->acquisitionRunning(); });
}

void Simulation::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    running_ = false;
    forEachConsumer([](Consumer* c) { c->serverClosed(); });
}

std::uint64_t Simulation::oldestAvailable() const {
    const auto ring = static_cast<std::uint64_t>(ringScans_);
    // The later of the skip mark and the ring's oldest slot; it is 0 until the ring has filled
    // once.
    return std::max(lostBefore_, produced_ > ring ? produced_ - ring : 0);
}

acq::CountBlock Simulation::copy(std::int64_t first, int count) const {
    acq::CountBlock block(channels_, count);
    const auto ring = static_cast<std::int64_t>(ringScans_);
    const auto bytes = static_cast<std::size_t>(channels_) * sizeof(std::int16_t);
    for (int i = 0; i < count; ++i) {
        const std::int64_t scan = first + i;
        // Negative indices also land here, so scans before 0 read as zeros as well.
        if (scan < static_cast<std::int64_t>(lostBefore_)) {
            continue;  // never produced: zeros
        }
        std::memcpy(block.scan(i).data(),
                    ring_.data() +
                        static_cast<std::size_t>(scan % ring) * static_cast<std::size_t>(channels_),
                    bytes);
    }
    return block;
}

void Simulation::connect(Consumer* consumer) {
    // A consumer already in the list is not added again.
    if (std::find(consumers_.begin(), consumers_.end(), consumer) == consumers_.end()) {
        consumers_.push_back(consumer);
    }
}

void Simulation::disconnect(Consumer* consumer) {
    const auto it = std::find(consumers_.begin(), consumers_.end(), consumer);
    if (it == consumers_.end()) {
        return;
    }
    // During delivery the slot is only cleared, because removing it would shift the indices of the
    // loop in progress.
    if (notifying_ > 0) {
        *it = nullptr;
    } else {
        consumers_.erase(it);
    }
}

}  // namespace acqsim
