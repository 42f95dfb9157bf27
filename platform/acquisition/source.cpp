/*
 * Adapts a Simulation to the Source interface. The constructor copies the simulation's normalised
 * configuration into a RingSpec and connects itself as a consumer. produce() runs a tick, and each
 * block announced by the simulation is copied out and handed to the caller's callback. The
 * simulation's other events are ignored.
 */
#include "platform/acquisition/source.h"

#include "platform/acquisition/simulation.h"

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
            // Channels keep the configuration's order, so spec index i describes count column i.
            spec_.channels.push_back({ch.physical, ch.unit, ch.scale});
        }
        simulation_->connect(this);
    }
    // Disconnecting stops the simulation from calling this object after it is gone.
    ~SimulationSource() override { simulation_->disconnect(this); }

    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override { return "simulation " + name_; }
    void produce(const std::function<void(const acq::CountBlock&)>& block) override {
        // The callback pointer is set only while the tick runs; any block produced at another time
        // finds it null and is not delivered.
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
            // The announced total marks the block's end, so the block starts n scans before it.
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

}  // namespace

std::unique_ptr<Source> simulationSource(const acqsim::Config& config, std::string name,
                                         const clk::Clock& clock) {
    return std::make_unique<SimulationSource>(config, std::move(name), clock);
}

}  // namespace acqserver
