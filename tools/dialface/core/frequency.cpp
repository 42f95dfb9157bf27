/*
 * Estimates a channel's signal frequency over a block of scans by counting whole periods between
 * threshold crossings with hysteresis. A first pass finds the window's minimum, maximum and mean.
 * A second pass runs a state machine that fixes the starting edge and sums the scans of each whole
 * period. The result is the sample rate divided by the mean period in scans.
 */
#include "tools/dialface/core/frequency.h"

namespace dialface {

double frequency(const acq::ValueBlock& window, int channel, double sampleRate) {
    const int n = window.scans();
    // An empty block or a channel outside the block gives 0 without reading any scan.
    if (n < 1 || channel < 0 || channel >= window.channels()) {
        return 0.0;
    }
    double max = window.at(channel, 0);
    double min = max;
    double sum = 0.0;
    for (int s = 0; s < n; ++s) {
        const double x = window.at(channel, s);
        if (x > max) {
            max = x;
        }
        if (x < min) {
            min = x;
        }
        sum += x;
    }
    const double mean = sum / n;
    // The band is one hundredth of the peak-to-peak range on each side of the mean. For a constant
    // signal it is zero wide, no scan lies outside it, the machine stays in state 0 and the result
    // is 0.
    const double band = (max - min) / 100.0;
    const double upper = mean + band;
    const double lower = mean - band;

    int state = 0;
    long long k = 0;
    long long periods = 0;
    long long length = 0;
    // k counts the scans since the last counted crossing. Example: scans H L H L H go 0→20 at L,
    // 21 at H, 22 at L (k = 1), and count a period of k = 2 at the last H.
    for (int s = 1; s < n; ++s) {
        const double x = window.at(channel, s);
        switch (state) {
            case 0:
                if (x > upper) {
                    state = 10;
                } else if (x < lower) {
                    state = 20;
                }
                k = 0;
                break;
            case 10:
                if (x < lower) {
                    state = 11;
                }
                k = 0;
                break;
            case 11:
                ++k;
                if (x > upper) {
                    state = 12;
                }
                break;
            case 12:
                ++k;
                if (x < lower) {
                    ++periods;
                    length += k;
                    k = 0;
                    state = 11;
                }
                break;
            case 20:
                if (x > upper) {
                    state = 21;
                }
                k = 0;
                break;
            case 21:
                ++k;
                if (x < lower) {
                    state = 22;
                }
                break;
            case 22:
                ++k;
                if (x > upper) {
                    ++periods;
                    length += k;
                    k = 0;
                    state = 21;
                }
                break;
            default:
                break;
        }
    }
    if (periods <= 0 || length <= 0) {
        return 0.0;
    }
    // Example: 3 periods totalling 30 scans at 1000 scans per second give 1000 × 3 / 30 = 100.
    return sampleRate * static_cast<double>(periods) / static_cast<double>(length);
}

}  // namespace dialface
