#include "platform/acquisition/source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "platform/acquisition/simulation.h"
#include "platform/lbx/reader.h"

namespace acqserver {
namespace {

class SimulationSource final : public Source, private acqsim::Consumer {
  public:
    SimulationSource(const acqsim::Config& config, std::string name, const clk::Clock& clock)
        : name_(std::move(name)), simulation_(acqsim::Simulation::create(config, clock)) {
        const acqsim::Config& c = simulation_->config();
        spec_.sampleRate = c.sampleRate;
        spec_.blockScans = simulation_->blockScans();
        spec_.ringScans = simulation_->ringScans();
        spec_.modelNumber = c.modelNumber;
        spec_.deviceString = c.deviceString;
        for (const auto& ch : c.channels) {
            spec_.channels.push_back({ch.physical, ch.unit, ch.scale});
        }
        simulation_->connect(this);
    }
    ~SimulationSource() override { simulation_->disconnect(this); }

    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override { return "simulation " + name_; }
    void produce(const std::function<void(const acq::CountBlock&)>& block) override {
        sink_ = &block;
        simulation_->tick();
        sink_ = nullptr;
    }
    void writeOutputs(std::int16_t value) override { simulation_->writeOutputs(value); }
    void stop() override { simulation_->stop(); }
    void restart() override { simulation_->restart(); }

  private:
    void blockProduced(std::uint64_t produced) override {
        if (sink_ != nullptr) {
            const int n = simulation_->blockScans();
            (*sink_)(simulation_->copy(static_cast<std::int64_t>(produced) - n, n));
        }
    }
    void acquisitionStopped() override {}
    void acquisitionRunning() override {}
    void serverClosed() override {}

    std::string name_;
    std::shared_ptr<acqsim::Simulation> simulation_;
    acqlink::RingSpec spec_;
    const std::function<void(const acq::CountBlock&)>* sink_ = nullptr;
};

class ReplaySource final : public Source {
  public:
    ReplaySource(lbx::Recording recording, std::string name, bool loop,
                 const acqsim::Config& config, const clk::Clock& clock)
        : recording_(std::move(recording)), name_(std::move(name)), loop_(loop), clock_(clock) {
        const lbx::FileHeader& h = recording_.result.header;
        channels_ = h.channelCount;
        total_ = recording_.result.scans;
        spec_.deviceString = config.deviceString;
        spec_.modelNumber = config.modelNumber;
        spec_.sampleRate = h.sampleRate;
        // The ring within the sample budget, two blocks at least.
        const int maxRing = static_cast<int>(std::min<std::int64_t>(
            acqlink::kMaxRingScans, acqlink::kMaxRingSamples / std::max(channels_, 1)));
        spec_.ringScans = std::clamp(config.ringScans, 2, maxRing);
        spec_.blockScans =
            static_cast<int>(std::clamp(std::round(h.sampleRate * config.blockPeriodMs / 1000.0),
                                        1.0, static_cast<double>(spec_.ringScans / 2)));
        for (int c = 0; c < channels_; ++c) {
            const lbx::ChannelInfo& info = h.channels[static_cast<std::size_t>(c)];
            // The file holds no physical channel numbers: the file order.
            spec_.channels.push_back(
                {static_cast<std::int16_t>(c),
                 info.unit,
                 {(info.maximum - info.minimum) / 16384.0, (info.maximum + info.minimum) / 2.0}});
        }
        start_ = clock_.now();
    }

    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override {
        return "replay " + name_ + (loop_ ? " (looping)" : " (once)");
    }
    std::string note() const override {
        std::string out;
        switch (recording_.result.ending) {
            case lbx::Ending::Complete:
                break;
            case lbx::Ending::Recording:
                out = "the file is still being recorded; replaying what it held at start";
                break;
            default:
                out = "the file was cut short (" + recording_.result.problem +
                      "); replaying up to its last whole block";
                break;
        }
        // The newest comment replayed.
        const std::uint64_t at = total_ == 0 ? 0 : position_ % total_;
        const lbx::Comment* latest = nullptr;
        for (const auto& c : recording_.comments) {
            if (c.scan <= at) {
                latest = &c;
            }
        }
        if (latest == nullptr && position_ >= total_ && !recording_.comments.empty()) {
            latest = &recording_.comments.back();  // passed in an earlier round
        }
        if (latest != nullptr) {
            out += (out.empty() ? "" : "; ") + std::string("comment: ") + latest->text;
        }
        return out;
    }

    void produce(const std::function<void(const acq::CountBlock&)>& block) override {
        if (!running_ || finished()) {
            return;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - start_).count();
        const auto b = static_cast<std::uint64_t>(spec_.blockScans);
        const long double due =
            static_cast<long double>(std::max<long long>(elapsed, 0)) * spec_.sampleRate / 1e9L +
            1e-9L;
        std::uint64_t dueScans =
            startPosition_ + static_cast<std::uint64_t>(std::floor(due / b)) * b;
        // After a long pause only the newest ring's worth is produced.
        const auto ring = static_cast<std::uint64_t>(spec_.ringScans);
        if (dueScans > position_ + ring + b) {
            position_ = (dueScans - ring) / b * b;
        }
        const std::uint64_t limit = loop_ ? dueScans : std::min(dueScans, total_);
        while (position_ < limit) {
            const std::uint64_t n = std::min<std::uint64_t>(b, limit - position_);
            acq::CountBlock out(channels_, static_cast<int>(n));
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t scan = (position_ + i) % total_;
                std::copy_n(
                    recording_.counts.begin() +
                        static_cast<std::ptrdiff_t>(scan * static_cast<std::uint64_t>(channels_)),
                    channels_, out.scan(static_cast<int>(i)).begin());
            }
            position_ += n;
            block(out);
        }
    }
    bool finished() const override { return !loop_ && position_ >= total_; }

    void writeOutputs(std::int16_t) override {}
    void stop() override { running_ = false; }
    void restart() override {
        if (finished()) {
            position_ = 0;
        }
        running_ = true;
        start_ = clock_.now();
        startPosition_ = position_;
    }

  private:
    lbx::Recording recording_;
    std::string name_;
    bool loop_;
    const clk::Clock& clock_;
    int channels_ = 0;
    std::uint64_t total_ = 0;
    acqlink::RingSpec spec_;
    clk::Clock::TimePoint start_;
    std::uint64_t startPosition_ = 0;
    std::uint64_t position_ = 0;
    bool running_ = true;
};

}  // namespace

std::unique_ptr<Source> simulationSource(const acqsim::Config& config, std::string name,
                                         const clk::Clock& clock) {
    return std::make_unique<SimulationSource>(config, std::move(name), clock);
}

std::unique_ptr<Source> replaySource(const std::string& path, bool loop,
                                     const acqsim::Config& config, const clk::Clock& clock,
                                     std::string& error) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::directory) {
        error = path + " is a folder, not a recording";
        return nullptr;
    }
    if (type != std::filesystem::file_type::regular) {
        error = path + " cannot be read: " +
                (type == std::filesystem::file_type::not_found ? "no such file" : "not a file");
        return nullptr;
    }
    lbx::Recording recording = lbx::load(path);
    const lbx::ReadResult& r = recording.result;
    if (r.ending == lbx::Ending::Unreadable) {
        error = path + " is not a recording (" + r.problem + ")";
        return nullptr;
    }
    if (r.scans == 0) {
        error = path + " holds no scans to replay";
        return nullptr;
    }
    if (r.header.channelCount < 1 || r.header.channelCount > acqlink::kMaxChannels) {
        error = path + " has " + std::to_string(r.header.channelCount) +
                " channels; a replay serves 1 to " + std::to_string(acqlink::kMaxChannels);
        return nullptr;
    }
    if (!(r.header.sampleRate > 0.0) || !std::isfinite(r.header.sampleRate)) {
        error = path + " has a sample rate that cannot be replayed";
        return nullptr;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    return std::make_unique<ReplaySource>(std::move(recording), name, loop, config, clock);
}

}  // namespace acqserver
