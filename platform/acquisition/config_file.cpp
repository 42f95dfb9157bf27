/*
 * Keeps the simulation's configuration in an ini settings file. loadConfig first makes sure the
 * file exists: createConfigFile writes Config::defaults to a new one in a single link step. It
 * then reads each key through SectionReader with the matching default as fallback, stores the keys
 * found missing in one batch, and normalises the result. configFileFor turns a device selection
 * into its file name, and callers also use it to vet a name.
 */
#include "platform/acquisition/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/section_reader.h"

namespace acqsim {
namespace {

namespace fs = std::filesystem;

// The channel prefix followed by the index in decimal, so index 3 ends in "3".
std::string channelSection(int index) {
    return std::string(keys::kChannelPrefix) + integerText(index);
}

}  // namespace

Config loadConfig(std::string_view fileName) {
    const Config fallback = Config::defaults();
    // The result is ignored: false also means the file was already there, which is the usual case.
    createConfigFile(fileName, fallback);
    settings::Profile profile(fileName);
    // Collects what the readers report missing, to be stored in one put after all sections are
    // read.
    settings::Batch missing;
    Config config;

    SectionReader main(profile, missing, std::string(keys::kAcquisition));
    config.deviceString = main.text(keys::kDeviceString, fallback.deviceString);
    config.modelNumber = static_cast<std::int32_t>(
        main.integer(keys::kModelNumber, fallback.modelNumber, INT32_MIN, INT32_MAX));
    config.sampleRate = main.number(keys::kSampleRate, fallback.sampleRate);
    config.blockPeriodMs = main.number(keys::kBlockPeriod, fallback.blockPeriodMs);
    config.seed = main.seed(keys::kSeed, fallback.seed);
    config.ringScans = static_cast<int>(
        main.integer(keys::kRingScans, fallback.ringScans, 0, Config::kMaxRingScans));
    // Between 1 and 256 channels, sixteen by default. An out-of-range count is not used as given.
    const auto count = static_cast<int>(
        main.integer(keys::kChannels, static_cast<long long>(fallback.channels.size()), 1,
                     Config::kMaxChannels));

    for (int i = 0; i < count; ++i) {
        // Each index falls back to its own default entry, so channels past the sixteenth fill in
        // as quiet sines.
        const ChannelConfig d = defaultChannel(i);
        SectionReader r(profile, missing, channelSection(i));
        ChannelConfig c;
        c.physical =
            static_cast<std::int16_t>(r.integer(keys::kPhysical, d.physical, -32768, 32767));
        c.unit = r.text(keys::kUnit, d.unit);
        c.scale.slope = r.number(keys::kSlope, d.scale.slope);
        c.scale.intercept = r.number(keys::kIntercept, d.scale.intercept);
        // An unknown signal name in the file falls back to this index's default shape.
        c.signal = parseSignal(r.text(keys::kSignal, std::string(signalName(d.signal))))
                       .value_or(d.signal);
        c.amplitude = r.number(keys::kAmplitude, d.amplitude);
        c.offset = r.number(keys::kOffset, d.offset);
        c.frequency = r.number(keys::kFrequency, d.frequency);
        c.phase = r.number(keys::kPhase, d.phase);
        config.channels.push_back(std::move(c));
    }
    (void)profile.put(missing);
    // Runs after the missing keys are stored, so the file keeps the values as read, not the
    // clamped ones.
    config.normalise();
    return config;
}

namespace {

// The whole file in the store's own text form, built in memory so that a new
// file costs one write instead of one per key.
std::string configText(const Config& config) {
    std::string text;
    // A key the ini layer will not write is skipped without error and so stays absent from the new
    // file.
    const auto put = [&](std::string_view section, std::string_view key, const std::string& v) {
        if (settings::ini::writable(section, key, v)) {
            text = settings::ini::withValue(text, section, key, v);
        }
    };
    const auto main = keys::kAcquisition;
    put(main, keys::kDeviceString, config.deviceString);
    put(main, keys::kModelNumber, integerText(config.modelNumber));
    put(main, keys::kSampleRate, numberText(config.sampleRate));
    put(main, keys::kBlockPeriod, numberText(config.blockPeriodMs));
    put(main, keys::kSeed, unsignedText(config.seed));
    put(main, keys::kRingScans, integerText(config.ringScans));
    put(main, keys::kChannels, integerText(static_cast<long long>(config.channels.size())));
    for (std::size_t i = 0; i < config.channels.size(); ++i) {
        const ChannelConfig& c = config.channels[i];
        const std::string section = channelSection(static_cast<int>(i));
        put(section, keys::kPhysical, integerText(c.physical));
        put(section, keys::kUnit, c.unit);
        put(section, keys::kSlope, numberText(c.scale.slope));
        put(section, keys::kIntercept, numberText(c.scale.intercept));
        put(section, keys::kSignal, std::string(signalName(c.signal)));
        put(section, keys::kAmplitude, numberText(c.amplitude));
        put(section, keys::kOffset, numberText(c.offset));
        put(section, keys::kFrequency, numberText(c.frequency));
        put(section, keys::kPhase, numberText(c.phase));
    }
    return text;
}

}  // namespace

// Returns true only when this call created the file. It returns false when the file already exists
// or any step fails.
bool createConfigFile(std::string_view fileName, const Config& config) {
    const settings::Profile profile(fileName);
    const fs::path& target = profile.path();
    std::error_code ec;
    // The error is not checked. A directory that still does not exist makes the open below fail.
    fs::create_directories(target.parent_path(), ec);
    if (fs::exists(target, ec)) {
        return false;
    }
    // Written beside the target, then linked into place: link() never
    // replaces a file, so a process that created it first keeps its file.
    static std::atomic<unsigned> serial{0};
    fs::path temp = target;
    // The process id and a per-process counter keep concurrent creators, in different processes or
    // threads, from colliding on O_EXCL.
    temp += ".new-" + integerText(::getpid()) + "-" + integerText(serial++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string text = configText(config);
    bool ok = true;
    // Writes until all text is out and retries on EINTR. An error or a zero-byte write stops the
    // loop with ok false.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // fsync runs before link, so the file that appears under the target name already has its
    // content on disk. Each call stands before "&& ok", so fsync and close run even after a failed
    // write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // link fails when another creator placed the target first, and that creator's file is kept.
    // The temporary name is removed in every case once the open has succeeded.
    ok = ok && ::link(temp.c_str(), target.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

// A selection naming an invalid file gives InvalidArgument; otherwise the selection's file name is
// returned.
acq::Result<std::string> configFileFor(std::string_view selection) {
    const DeviceSelection parsed = parseDeviceSelection(selection);
    if (parsed.invalidFile) {
        return acq::Error::InvalidArgument;
    }
    return parsed.file;
}

}  // namespace acqsim
