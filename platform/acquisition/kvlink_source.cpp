#include "platform/acquisition/kvlink_source.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kvlink/include/kvlink.h"
#include "platform/acquisition/config_file.h"
#include "platform/acquisition/section_reader.h"

namespace acqserver {

namespace {

constexpr std::string_view kDevice = "Device";
constexpr std::uint32_t kOverrun = 0xFFFF;
// Most samples one status read may ask for: its count is a signed 16-bit number.
constexpr std::uint32_t kMostPerRead = 32767;

bool plainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

KvlinkConfig KvlinkConfig::defaults() {
    KvlinkConfig c;
    for (int i = 0; i < 16; ++i) {
        KvlinkChannel ch;
        ch.channelWord = static_cast<std::uint16_t>(i);
        ch.physical = static_cast<std::int16_t>(i);
        c.channels.push_back(ch);
    }
    return c;
}

KvlinkConfig loadKvlinkConfig(std::string_view fileName) {
    const KvlinkConfig d = KvlinkConfig::defaults();
    settings::Profile profile(fileName);
    settings::Batch missing;
    KvlinkConfig c;
    acqsim::SectionReader main(profile, missing, std::string(kDevice));
    c.library = main.text("Library", d.library);
    if (!plainFileName(c.library)) {
        c.library = d.library;
    }
    c.deviceNumber = static_cast<int>(main.integer("DeviceNumber", d.deviceNumber, 0, 99));
    c.deviceString = main.text("DeviceString", d.deviceString);
    c.modelNumber =
        static_cast<std::int32_t>(main.integer("ModelNumber", d.modelNumber, INT32_MIN, INT32_MAX));
    c.sampleRate = main.number("SampleRate", d.sampleRate);
    if (!(c.sampleRate > 0.0) || !std::isfinite(c.sampleRate)) {
        c.sampleRate = d.sampleRate;
    }
    c.blockPeriodMs = main.number("BlockPeriod", d.blockPeriodMs);
    if (!(c.blockPeriodMs > 0.0) || !std::isfinite(c.blockPeriodMs)) {
        c.blockPeriodMs = d.blockPeriodMs;
    }
    c.ringScans = static_cast<int>(main.integer(
        "RingScans", d.ringScans, acqsim::Config::kMinRingScans, acqlink::kMaxRingScans));
    c.bufferSamples =
        static_cast<std::uint32_t>(main.integer("BufferSamples", d.bufferSamples, 4096, 65536));
    const auto count = static_cast<int>(
        main.integer("Channels", static_cast<long long>(d.channels.size()), 1, 256));
    for (int i = 0; i < count; ++i) {
        KvlinkChannel def;
        def.channelWord = static_cast<std::uint16_t>(i & 0xF);
        def.physical = static_cast<std::int16_t>(i);
        acqsim::SectionReader r(profile, missing, "Channel" + acqsim::integerText(i));
        KvlinkChannel ch;
        ch.channelWord = static_cast<std::uint16_t>(r.integer("Channel", def.channelWord, 0, 255));
        ch.range = static_cast<std::uint16_t>(r.integer("Range", def.range, 0, 3));
        ch.physical = static_cast<std::int16_t>(r.integer("Physical", def.physical, -32768, 32767));
        ch.unit = r.text("Unit", def.unit);
        ch.scale.slope = r.number("Slope", def.scale.slope);
        ch.scale.intercept = r.number("Intercept", def.scale.intercept);
        c.channels.push_back(std::move(ch));
    }
    (void)profile.put(missing);
    return c;
}

std::string programDirectory() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    const std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

namespace {

// The exports the source calls, looked up by name in the loaded library.
struct Calls {
    decltype(&KvOpenNT) open = nullptr;
    decltype(&KvClose) close = nullptr;
    decltype(&KvStrErr) strErr = nullptr;
    decltype(&kv_info) info = nullptr;
    decltype(&KvListLength) listLength = nullptr;
    decltype(&KvInList) inList = nullptr;
    decltype(&KvMode) mode = nullptr;
    decltype(&kv_maximum_rate) maximumRate = nullptr;
    decltype(&kv_sample_rate) sampleRate = nullptr;
    decltype(&KvBufferAlloc) bufferAlloc = nullptr;
    decltype(&KvBufferFree) bufferFree = nullptr;
    decltype(&KvStartScan) startScan = nullptr;
    decltype(&KvStopScan) stopScan = nullptr;
    decltype(&KvStatusRead) statusRead = nullptr;
    decltype(&kv_status_reset) statusReset = nullptr;
    decltype(&set_acq_header) setHeader = nullptr;
    decltype(&KvDigOut) digOut = nullptr;

    // False, with the missing name, when the library lacks one.
    bool find(void* lib, std::string& missing) {
        bool ok = true;
        auto get = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(::dlsym(lib, name));
            if (f == nullptr && ok) {
                ok = false;
                missing = name;
            }
        };
        get(open, "KvOpenNT");
        get(close, "KvClose");
        get(strErr, "KvStrErr");
        get(info, "kv_info");
        get(listLength, "KvListLength");
        get(inList, "KvInList");
        get(mode, "KvMode");
        get(maximumRate, "kv_maximum_rate");
        get(sampleRate, "kv_sample_rate");
        get(bufferAlloc, "KvBufferAlloc");
        get(bufferFree, "KvBufferFree");
        get(startScan, "KvStartScan");
        get(stopScan, "KvStopScan");
        get(statusRead, "KvStatusRead");
        get(statusReset, "kv_status_reset");
        get(setHeader, "set_acq_header");
        get(digOut, "KvDigOut");
        return ok;
    }
};

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof value);  // the platform is little-endian
}

class KvlinkSource final : public Source {
  public:
    ~KvlinkSource() override { shutDown(); }

    static std::unique_ptr<Source> open(const KvlinkConfig& config, std::string name,
                                        std::string& error) {
        std::unique_ptr<KvlinkSource> s(new KvlinkSource);
        s->name_ = std::move(name);
        if (!s->start(config, error)) {
            return nullptr;
        }
        return s;
    }

    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override {
        return "device " + acqsim::integerText(deviceNumber_) + " through " + library_ + " (" +
               board_ + ", " + name_ + ")";
    }
    std::string note() const override {
        if (overruns_ == 0) {
            return {};
        }
        return acqsim::integerText(static_cast<long long>(overruns_)) +
               " time(s) the server fell a whole device ring behind; scans were lost";
    }

    void produce(const std::function<void(const acq::CountBlock&)>& block) override {
        if (!scanning_) {
            return;
        }
        const auto channels = static_cast<std::uint32_t>(spec_.channels.size());
        const std::uint32_t most = std::min(kMostPerRead / channels, (ringSamples_ - 1) / channels);
        for (;;) {
            // Only what is there already: a status read never waits then.
            const std::uint32_t waiting = calls_.statusRead(nullptr, 0);
            if (waiting == kOverrun) {
                overrun();
                return;
            }
            const std::uint32_t scans = std::min(waiting / channels, most);
            if (scans == 0) {
                return;
            }
            const std::size_t at = pending_.size();
            pending_.resize(at + scans * channels);
            const std::uint32_t r = calls_.statusRead(pending_.data() + at,
                                                      static_cast<std::int32_t>(scans * channels));
            if (r == kOverrun) {
                pending_.resize(at);
                overrun();
                return;
            }
            emit(block);
            if (scans < most) {
                return;
            }
        }
    }

    void writeOutputs(std::int16_t value) override { calls_.digOut(value); }

    void stop() override {
        if (scanning_) {
            calls_.stopScan();
            scanning_ = false;
        }
    }
    void restart() override {
        if (!scanning_ && lib_ != nullptr) {
            pending_.clear();
            scanning_ = calls_.startScan() == 0;
        }
    }

  private:
    KvlinkSource() = default;

    std::string message(std::int32_t code) const {
        const char* text = calls_.strErr(code);
        return std::string(text != nullptr ? text : "?") + " (" + acqsim::integerText(code) + ")";
    }

    bool start(const KvlinkConfig& config, std::string& error) {
        library_ = config.library;
        deviceNumber_ = config.deviceNumber;
        if (!plainFileName(config.library)) {
            error = "the library must be a plain file name in the program directory";
            return false;
        }
        const std::string path = programDirectory() + "/" + config.library;
        lib_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib_ == nullptr) {
            const char* why = ::dlerror();
            error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
            return false;
        }
        std::string missing;
        if (!calls_.find(lib_, missing)) {
            error = path + " has no export " + missing;
            return false;
        }
        // Open, information.
        if (const std::int32_t r = calls_.open(config.deviceNumber); r != 0) {
            error = "device " + acqsim::integerText(config.deviceNumber) +
                    " cannot be opened: " + message(r);
            return false;
        }
        open_ = true;
        std::uint8_t record[104] = {};
        if (const std::int32_t r = calls_.info(record); r != 0) {
            error = "the device's information cannot be read: " + message(r);
            return false;
        }
        board_.assign(reinterpret_cast<const char*>(record + 90),
                      strnlen(reinterpret_cast<const char*>(record + 90), 10));
        // List lengths and the input list: one entry per channel, all sharing
        // one second list word.
        const auto n = static_cast<std::int32_t>(config.channels.size());
        if (const std::int32_t r = calls_.listLength(n, 0); r != 0) {
            error = "the list lengths are refused: " + message(r);
            return false;
        }
        std::vector<std::int16_t> words[8];
        for (auto& w : words) {
            w.assign(config.channels.size(), 0);
        }
        for (std::size_t i = 0; i < config.channels.size(); ++i) {
            words[0][i] = static_cast<std::int16_t>(config.channels[i].channelWord);
            words[2][i] = static_cast<std::int16_t>(config.channels[i].range);
        }
        if (const std::int32_t r =
                calls_.inList(words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                              words[4].data(), words[5].data(), words[6].data(), words[7].data());
            r != 0) {
            error = "the input list is refused: " + message(r);
            return false;
        }
        // Mode: free running, no trigger.
        if (const std::int32_t r = calls_.mode(0, 0, 0, 0, 0, 0, 0); r != 0) {
            error = "the mode is refused: " + message(r);
            return false;
        }
        // Rate: the aggregate for all channels first, then the scan rate; the
        // rate the library achieved is the one the tools are told.
        calls_.maximumRate(config.sampleRate * static_cast<double>(n));
        std::uint32_t interval = 0;
        std::uint32_t divisor = 0;
        const double achieved = calls_.sampleRate(config.sampleRate, &interval, &divisor);
        if (!(achieved > 0.0) || !std::isfinite(achieved)) {
            error = "the library gave no sample rate for " + acqsim::numberText(config.sampleRate);
            return false;
        }
        // The input ring, whole scans of every channel.
        if (const std::int32_t r = calls_.bufferAlloc(0, config.bufferSamples); r != 0) {
            error = "the input ring cannot be allocated: " + message(r);
            return false;
        }
        allocated_ = true;
        ringSamples_ = std::min<std::uint32_t>(config.bufferSamples, 65535);
        if (ringSamples_ / static_cast<std::uint32_t>(n) < 2) {
            error = "the input ring holds less than two scans of the list";
            return false;
        }

        spec_.sampleRate = achieved;
        spec_.modelNumber = config.modelNumber;
        std::string model = board_.size() > 5 ? board_.substr(5) : std::string();
        spec_.deviceString = config.deviceString.empty() ? "KV" + model : config.deviceString;
        spec_.ringScans = std::clamp(config.ringScans, acqsim::Config::kMinRingScans,
                                     static_cast<int>(std::min<std::int64_t>(
                                         acqlink::kMaxRingScans, acqlink::kMaxRingSamples / n)));
        spec_.blockScans =
            static_cast<int>(std::clamp(std::round(achieved * config.blockPeriodMs / 1000.0), 1.0,
                                        static_cast<double>(spec_.ringScans / 2)));
        for (const KvlinkChannel& c : config.channels) {
            spec_.channels.push_back({c.physical, c.unit, c.scale});
        }
        publishHeader(config);
        if (const std::int32_t r = calls_.startScan(); r != 0) {
            error = "scanning does not start: " + message(r);
            return false;
        }
        scanning_ = true;
        return true;
    }

    void publishHeader(const KvlinkConfig& config) {
        using namespace header;
        const std::size_t entries =
            std::min(config.channels.size(), (kMaxBytes - kChannels) / kEntryBytes);
        std::vector<std::uint8_t> h(kChannels + entries * kEntryBytes, 0);
        put(h, kChannelCount, static_cast<std::uint16_t>(config.channels.size()));
        std::memcpy(h.data() + kDeviceString, spec_.deviceString.data(),
                    std::min<std::size_t>(spec_.deviceString.size(), 23));
        put(h, kSecondsPerScan, 1.0 / spec_.sampleRate);
        put(h, kBlockScans, static_cast<std::int32_t>(spec_.blockScans));
        put(h, kModelNumber, spec_.modelNumber);
        for (std::size_t i = 0; i < entries; ++i) {
            const KvlinkChannel& c = config.channels[i];
            const std::size_t at = kChannels + i * kEntryBytes;
            put(h, at, c.physical);
            put(h, at + 2, c.channelWord);
            put(h, at + 8, c.scale.slope);
            put(h, at + 16, c.scale.intercept);
            std::memcpy(h.data() + at + 24, c.unit.data(),
                        std::min<std::size_t>(c.unit.size(), 23));
        }
        published_ = calls_.setHeader(h.data(), static_cast<std::uint32_t>(h.size())) == 0;
    }

    void overrun() {
        ++overruns_;
        calls_.statusReset();
        pending_.clear();  // a part scan from before the gap must not meet the next one
    }

    // Hands out the whole blocks gathered so far.
    void emit(const std::function<void(const acq::CountBlock&)>& block) {
        const auto channels = spec_.channels.size();
        const std::size_t blockSamples = channels * static_cast<std::size_t>(spec_.blockScans);
        std::size_t done = 0;
        while (pending_.size() - done >= blockSamples) {
            acq::CountBlock b(static_cast<int>(channels), spec_.blockScans);
            std::transform(pending_.begin() + static_cast<std::ptrdiff_t>(done),
                           pending_.begin() + static_cast<std::ptrdiff_t>(done + blockSamples),
                           b.data().begin(),
                           [](std::uint16_t v) { return static_cast<std::int16_t>(v); });
            done += blockSamples;
            block(b);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    }

    void shutDown() {
        if (lib_ == nullptr) {
            return;
        }
        stop();
        if (published_) {
            calls_.setHeader(nullptr, 0);  // withdrawn: LumbexExit
            published_ = false;
        }
        if (allocated_) {
            calls_.bufferFree(0);
            allocated_ = false;
        }
        if (open_) {
            calls_.close();
            open_ = false;
        }
        ::dlclose(lib_);
        lib_ = nullptr;
    }

    std::string name_;
    std::string library_;
    int deviceNumber_ = 0;
    std::string board_;
    void* lib_ = nullptr;
    Calls calls_;
    bool open_ = false;
    bool allocated_ = false;
    bool published_ = false;
    bool scanning_ = false;
    std::uint32_t ringSamples_ = 0;
    std::uint64_t overruns_ = 0;
    std::vector<std::uint16_t> pending_;
    acqlink::RingSpec spec_;
};

}  // namespace

std::unique_ptr<Source> kvlinkSource(const KvlinkConfig& config, std::string name,
                                     std::string& error) {
    if (config.channels.empty()) {
        error = "the device source has no channels";
        return nullptr;
    }
    return KvlinkSource::open(config, std::move(name), error);
}

}  // namespace acqserver
