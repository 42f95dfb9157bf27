// Writes the short alarm sound the suite ships for the system's alarm sound:
// a bell-like "ding", 16-bit mono PCM at 22050 Hz, about 0.4 s.
// Usage: make_alarm_sound <output.wav>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

void put16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::vector<char>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_alarm_sound <output.wav>\n");
        return 2;
    }
    constexpr std::uint32_t kRate = 22050;
    constexpr std::uint32_t kSamples = kRate * 2 / 5;
    std::vector<char> pcm;
    pcm.reserve(kSamples * 2);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A struck bell: a fundamental and an inharmonic partial, fading out,
        // with a 2 ms fade-in so the start does not click.
        const double attack = std::min(1.0, t / 0.002);
        const double v =
            attack * (0.55 * std::exp(-7.0 * t) * std::sin(2 * std::numbers::pi * 1320 * t) +
                      0.25 * std::exp(-11.0 * t) * std::sin(2 * std::numbers::pi * 3170 * t));
        put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32000))));
    }
    std::vector<char> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    put32(wav, static_cast<std::uint32_t>(36 + pcm.size()));
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(wav, 16);
    put16(wav, 1);  // PCM
    put16(wav, 1);  // mono
    put32(wav, kRate);
    put32(wav, kRate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    put32(wav, static_cast<std::uint32_t>(pcm.size()));
    wav.insert(wav.end(), pcm.begin(), pcm.end());

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    if (!out) {
        std::fprintf(stderr, "make_alarm_sound: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
