#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/acquisition/block.h"
#include "common/clock/clock.h"
#include "platform/acquisition/config.h"
#include "platform/acquisition/shared_ring.h"

namespace acqserver {

/// What the acquisition server serves: anything that produces blocks of
/// counts at its own pace. The simulation and a replayed recording are
/// sources (replay_source.h); a real device is another.
class Source {
  public:
    virtual ~Source() = default;

    /// The channels, rate and block size; fixed for the source's life.
    virtual const acqlink::RingSpec& spec() const = 0;
    /// What the status line names it by ("simulation acqsim.ini", ...).
    virtual std::string description() const = 0;
    /// Anything the user should know now (a comment of a replayed file,
    /// that a file was cut short); empty for nothing.
    virtual std::string note() const { return {}; }

    /// Hands every block that has fallen due to `block`, oldest first.
    virtual void produce(const std::function<void(const acq::CountBlock&)>& block) = 0;
    /// True once the source has nothing more to give (a replay played once).
    virtual bool finished() const { return false; }
    /// Why the source gives no scans although it should (a device that has
    /// stalled or gone); empty while it works. The server tells the tools
    /// "acquisition stopped" while there is a fault, and "running again"
    /// with the first scans after it.
    virtual std::string fault() const { return {}; }

    /// The digital-output word the tools wrote last.
    virtual void writeOutputs(std::int16_t value) = 0;

    virtual void stop() = 0;
    /// Produces again from now on (a finished replay starts over).
    virtual void restart() = 0;
};

/// The simulation of a configuration ("acqsim.ini" as the tools' built-in
/// one), paced by `clock`; `name` is the configuration file's name.
std::unique_ptr<Source> simulationSource(const acqsim::Config& config, std::string name,
                                         const clk::Clock& clock);

}  // namespace acqserver
