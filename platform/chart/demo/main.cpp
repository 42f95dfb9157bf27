// Shows the scope widget with eight different signals at 10,000 scans per
// second. With --png FILE it renders one frame offscreen to FILE and exits;
// --sweep draws in sweep mode with the erase bar; --bits draws the low eight
// bits of a counting word (a ninth channel) as a bit plot with a marker.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "platform/chart/scope_widget.h"

namespace {

constexpr int kTraces = 8;
constexpr double kRate = 10000;
constexpr int kScansPerBlock = 100;

class Signals {
  public:
    acq::CountBlock next() {
        acq::CountBlock block(kTraces + 1, kScansPerBlock);
        for (int s = 0; s < kScansPerBlock; ++s, ++n_) {
            const double t = n_ / kRate;
            const double pi2 = 2 * std::numbers::pi;
            const double v[kTraces] = {
                std::sin(pi2 * 5 * t),                                 // sine
                std::fmod(t * 4, 1.0) < 0.5 ? 0.8 : -0.8,              // square
                4 * std::abs(std::fmod(t * 3, 1.0) - 0.5) - 1,         // triangle
                2 * std::fmod(t * 2.5, 1.0) - 1,                       // sawtooth
                0.6 * std::sin(pi2 * 2 * t) + 0.25 * noise_(random_),  // noisy sine
                std::sin(pi2 * 60 * t) * std::sin(pi2 * 1 * t),        // 60 Hz, swelling
                std::sin(pi2 * (1 + 12 * std::fmod(t, 1.0)) * t),      // chirp
                std::fmod(t * 8, 1.0) < 0.002 ? 0.9
                                              : -0.2 + 0.05 * noise_(random_),  // 0.25 ms pulses
            };
            for (int c = 0; c < kTraces; ++c) {
                const double clipped = std::clamp(v[c], -1.0, 1.0);
                block.at(c, s) = static_cast<std::int16_t>(std::lround(clipped * 30000));
            }
            block.at(kTraces, s) = static_cast<std::int16_t>(n_ / 40);  // a counting word
        }
        return block;
    }

  private:
    long long n_ = 0;
    std::mt19937 random_{7};
    std::normal_distribution<double> noise_{0, 1};
};

// Each trace's full range fills its own horizontal band, trace 0 at the top.
void spread(scopewidget::ScopeWidget& chart) {
    const double band = 65536.0 / kTraces;
    for (int i = 0; i < kTraces; ++i) {
        const double lo = i * band - 32768;
        const double hi = lo + band;
        const double r = (lo + hi) / 2;
        const auto trace = static_cast<std::int16_t>(kTraces - 1 - i);
        chart.setTraceTop(trace,
                          static_cast<std::int32_t>(std::lround((32768 - r) / (hi - r) * 32768)));
        chart.setTraceBottom(
            trace, static_cast<std::int32_t>(std::lround((r + 32768) / (hi - r) * -32768)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string png;
    bool sweep = false;
    bool bits = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--sweep") {
            sweep = true;
        } else if (arg == "--bits") {
            bits = true;
        } else {
            std::fprintf(stderr, "usage: scopedemo [--png FILE] [--sweep] [--bits]\n");
            return 2;
        }
    }
    if (!png.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    scopewidget::ScopeWidget chart;
    chart.setWindowTitle("scopedemo");
    chart.resize(800, 480);
    spread(chart);
    chart.setScrollMode(!sweep);
    chart.setEraseBar(true);
    chart.setActiveTrace(2);
    chart.setMarkActiveTrace(true);
    chart.setStep(10);  // 1 ms a point: 0.8 s across
    chart.setChannelMask((1 << kTraces) - 1);
    if (bits) {
        chart.command("t");
        chart.setGrid(false);
        chart.setTraceColour(1, 0xFFC0C0);
        chart.setSourceChannel(kTraces);
        chart.setBitMask(0x00FF);
        chart.setMarkers(400, -1);
    }
    Signals feedSource;

    if (!png.empty()) {
        // A screen and a half of data, so a sweep shows its erase bar mid-way.
        for (int i = 0; i < 120; ++i) {
            chart.append(feedSource.next());
        }
        if (!chart.grab().toImage().save(QString::fromStdString(png))) {
            std::fprintf(stderr, "scopedemo: cannot write %s\n", png.c_str());
            return 1;
        }
        return 0;
    }
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] { chart.append(feedSource.next()); });
    feed.start(static_cast<int>(1000 * kScansPerBlock / kRate));
    chart.show();
    return app.exec();
}
