#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/liveness.h"
#include "common/clock/clock.h"

namespace alarms {

/// The start of the line shown when the acquisition ran again but the Start
/// that would have resumed watching was refused; the refusal follows.
inline constexpr std::string_view kResumeRefused =
    "Not watching: the acquisition runs again, but Start was refused: ";

/// Whether a running output or alarm tool still watches its acquisition, and
/// when it goes on by itself.
///
/// A tool halts (it stops as by its Stop button, without a box) when the
/// acquisition stopped, a read failed, scans were lost or no new scan came
/// within the silence limit (acq::Liveness); line() then says why and the
/// indicators show "not evaluated". A halted tool resumes by itself, as a
/// Start does, on the acquisition's running notice, or on new scans after a
/// halt that was not a stop. A user's Stop, or a Start that the user clicked,
/// ends what was pending.
///
/// The tool calls: begin() when a Start passed; end() on a user's Stop and at
/// exit; check() at every tick that runs; halt() on the events and failed
/// reads; running() on the running notice and freshWhileHalted() at every
/// tick while halted (both true: resume now); refused() when the resume's
/// Start failed.
class Watch {
  public:
    explicit Watch(const clk::Clock& clock) : clock_(clock) {}

    /// A Start passed: watching begins, with the silence limit of the
    /// acquisition's rate and block.
    void begin(acq::AcquisitionControl& acquisition);
    /// Nothing is watched or pending any more (a Stop, a refused Start, exit).
    void end();

    /// A running tick, before its read: notes whether new scans came. False
    /// when the tool must halt now (the silence limit passed).
    bool check(acq::AcquisitionControl& acquisition);
    /// The acquisition stopped, a read failed or scans were lost. True when
    /// the tool was watching and must halt now.
    bool halt(acq::Halt why);
    /// The acquisition's running notice. True when a halted tool resumes now.
    bool running();
    /// A tick while halted: true when new scans lift a halt that was not a
    /// stop, so the tool resumes now.
    bool freshWhileHalted(acq::AcquisitionControl& acquisition);
    /// The resume's Start failed with `reason`: the tool stays stopped and
    /// the line says why.
    void refused(std::string_view reason);

    /// Halted and waiting to resume.
    bool halted() const { return liveness_.started() && !liveness_.watching(); }
    /// The line a tool shows about watching: empty while it watches or was
    /// stopped by hand.
    std::string line() const;
    const acq::Liveness& liveness() const { return liveness_; }

  private:
    /// Whether scans came since the last read; empty when the acquisition
    /// cannot say.
    static std::optional<bool> newScans(acq::AcquisitionControl& acquisition);

    const clk::Clock& clock_;
    acq::Liveness liveness_;
    std::string refused_;
};

/// The part every output and alarm tool shares around its Watch: the
/// acquisition's stop, overrun and running events, and the start of each
/// tick. The tool says how it pauses (as by Stop, its cycle going on),
/// how it resumes (a Start without boxes) and where the watch line goes.
class WatchedTool : public acq::AcquisitionListener {
  public:
    void onAcquisitionStopped() override { halt(acq::Halt::Stopped); }
    void onDataOverrun() override { halt(acq::Halt::Overrun); }
    void onAcquisitionRunning() override {
        if (watch_.running()) {
            resumeByWatch();
        }
        showWatchLine(watch_.line());
    }

    /// Halted by the acquisition and waiting to resume.
    bool halted() const { return watch_.halted(); }

  protected:
    explicit WatchedTool(const clk::Clock& clock) : watch_(clock) {}

    /// Stops as by Stop, but what is pending stays and the cycle goes on.
    virtual void pauseForHalt() = 0;
    /// Starts again as a Start does; a refusal goes to watch_.refused().
    virtual void resumeByWatch() = 0;
    virtual void showWatchLine(const std::string& line) = 0;

    /// The acquisition stopped, a read failed or scans were lost.
    void halt(acq::Halt why) {
        if (watch_.halt(why)) {
            pauseForHalt();
        }
        showWatchLine(watch_.line());
    }
    /// The start of a tick: true when the tick evaluates. A halted tool
    /// looks for new scans and resumes on them; a running one halts when the
    /// silence limit passed.
    bool tickGoesOn(bool running, acq::AcquisitionControl& acquisition) {
        if (!running) {
            if (watch_.freshWhileHalted(acquisition)) {
                resumeByWatch();
                showWatchLine(watch_.line());
            }
            return false;
        }
        if (!watch_.check(acquisition)) {
            pauseForHalt();  // the halt has begun
            showWatchLine(watch_.line());
            return false;
        }
        return true;
    }

    Watch watch_;
};

/// The read-only label of the word last written to the device's outputs,
/// with the same four hex digits as the acquisition server's status line.
std::string outputWordText(std::optional<std::int16_t> word);

}  // namespace alarms
