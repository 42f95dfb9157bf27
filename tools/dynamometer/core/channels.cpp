/*
 * Maps dynamometer readings onto the 16-bit counts of the output block. scalingFor derives offset
 * and gain from a channel's range, toCount applies them with clamping, and spreadReadings
 * distributes one block's readings over its scans; assembleBlock first copies the chosen acquired
 * channels into the leading rows and then calls spreadReadings for the rows after them.
 */
#include "tools/dynamometer/core/channels.h"

#include <cmath>

namespace dynamometer {

std::string_view channelLabel(int j, bool leftPositive) {
    if (j == kSpeed) {
        return kSpeedLabel;
    }
    return leftPositive ? kTorqueLeftPositive : kTorqueLeftNegative;
}

Scaling scalingFor(double max, double min) {
    // Example: Max 100, Min -100 gives offset 0 and gain 65536 / 200 = 327.68, so a torque of 50
    // maps to 16384. Max equal to Min gives an infinite gain.
    return {(max + min) / 2, 65536 / (max - min)};
}

std::int16_t toCount(double value, const Scaling& scaling) {
    const double x = (value - scaling.offset) * scaling.gain;
    // NaN fails both tests and lands on the bottom count.
    if (!(x >= -32768.0)) {
        return -32768;
    }
    // Example: speed range 8000 to 0 gives offset 4000 and gain 8.192, so 8000 RPM gives 32768 and
    // is held at 32764.
    if (x > 32764.0) {
        return 32764;
    }
    // Rounds toward minus infinity, so -0.5 gives -1, not 0.
    return static_cast<std::int16_t>(std::floor(x));
}

void spreadReadings(std::span<const Reading> readings, std::array<bool, kDynoChannels> enabled,
                    const std::array<Scaling, kDynoChannels>& scalings, int firstRow,
                    acq::CountBlock& out, Reading& last) {
    const auto n = static_cast<long long>(readings.size());
    const long long scans = out.scans();
    // With no readings the dynamometer rows of `out` and `last` are left as they were.
    if (n == 0) {
        return;
    }
    for (long long s = 0; s < scans; ++s) {
        // The integer form of s / (S / n): no rounding puts a scan under the
        // wrong reading.
        const long long index = s * n / scans;
        // Example: 3 readings over 8 scans give indices 0, 0, 0, 1, 1, 1, 2, 2.
        const Reading& r = readings[static_cast<std::size_t>(index < n ? index : n - 1)];
        // Rows are packed: with torque disabled, speed takes firstRow.
        int row = firstRow;
        if (enabled[kTorque]) {
            last.torque = r.torque;
            out.at(row++, static_cast<int>(s)) = toCount(r.torque, scalings[kTorque]);
        }
        if (enabled[kSpeed]) {
            last.speed = r.speed;
            out.at(row++, static_cast<int>(s)) = toCount(r.speed, scalings[kSpeed]);
        }
    }
}

void assembleBlock(const acq::CountBlock& acquired, std::span<const int> included,
                   std::span<const Reading> readings, std::array<bool, kDynoChannels> enabled,
                   const std::array<Scaling, kDynoChannels>& scalings, acq::CountBlock& out,
                   Reading& last) {
    const int na = static_cast<int>(included.size());
    const int rows = na + (enabled[kTorque] ? 1 : 0) + (enabled[kSpeed] ? 1 : 0);
    // Resizes only when the shape changes, so blocks of the same size reuse the buffer.
    if (out.channels() != rows || out.scans() != acquired.scans()) {
        out.resize(rows, acquired.scans());
    }
    for (int s = 0; s < acquired.scans(); ++s) {
        const auto in = acquired.scan(s);
        const auto to = out.scan(s);
        for (int j = 0; j < na; ++j) {
            // `included` holds acquired channel indices, which must lie within the acquired scan's
            // width.
            to[static_cast<std::size_t>(j)] = in[static_cast<std::size_t>(included[j])];
        }
    }
    spreadReadings(readings, enabled, scalings, na, out, last);
}

}  // namespace dynamometer
