/*
 * Drives an acquisition board through a vendor library loaded at run time and offers it to the
 * server as a Source. loadKvlinkConfig reads the [Device] section and one [Channel<i>] section per
 * channel, writing absent keys back to the file. kvlinkSource loads the library and opens and
 * starts the device on the caller's thread, then wraps the device in a KvlinkSource whose own
 * thread runs KvlinkDevice::run. From then on only that thread calls the library: it follows
 * wanted_, writes pending outputs, cuts the samples it reads into whole blocks for produce(), and
 * reopens the device when fault() reports a stall. The server side touches only atomics and the
 * mutex-guarded queue and reason.
 */
#include "platform/acquisition/kvlink_source.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvlink/include/kvlink.h"
#include "platform/acquisition/config_file.h"
#include "platform/acquisition/section_reader.h"

namespace acqserver {

namespace {

constexpr std::string_view kDevice = "Device";
// A status read that returns this value sends readWaiting to overrun() instead of reading.
constexpr std::uint32_t kOverrun = 0xFFFF;
// Most samples one status read may ask for: its count is a signed 16-bit number.
constexpr std::uint32_t kMostPerRead = 32767;

// Only "/" is refused here, so the library named in the file can only resolve inside
// programDirectory().
bool plainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

// Sixteen channels whose channel word and physical number both equal their index; every other
// field keeps the KvlinkChannel defaults.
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

// Each SectionReader read adds any absent key to `missing`, and put writes them all at the end;
// its result is ignored, so a read-only file still yields a configuration.
KvlinkConfig loadKvlinkConfig(std::string_view fileName) {
    const KvlinkConfig d = KvlinkConfig::defaults();
    settings::Profile profile(fileName);
    settings::Batch missing;
    KvlinkConfig c;
    acqsim::SectionReader main(profile, missing, std::string(kDevice));
    c.library = main.text("Library", d.library);
    // A library value that is not a plain file name falls back to the default here rather than
    // failing later in load().
    if (!plainFileName(c.library)) {
        c.library = d.library;
    }
    c.deviceNumber = static_cast<int>(main.integer("DeviceNumber", d.deviceNumber, 0, 99));
    c.deviceString = main.text("DeviceString", d.deviceString);
    c.modelNumber =
        static_cast<std::int32_t>(main.integer("ModelNumber", d.modelNumber, INT32_MIN, INT32_MAX));
    c.sampleRate = main.number("SampleRate", d.sampleRate);
    // `!(x > 0.0)` also rejects NaN, and isfinite rejects infinity; SampleRate=0 or -5 gives the
    // default.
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
    // Per-channel defaults wrap the channel word to i & 0xF, so channel 17 defaults to word 1 and
    // physical 17.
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

// Resolves the running executable through /proc/self/exe. readlink adds no terminator, so only its
// n bytes are used; failure or a path without "/" gives ".".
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
        // Every name is still looked up after a miss, but `missing` keeps only the first one
        // absent.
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

// Copies the raw bytes of `value` at byte offset `at`; the caller must have sized `out` to hold at
// + sizeof value.
template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof value);  // the platform is little-endian
}

// The library is called only from the source's own device thread: a call
// may wait for a stalled device or for the channel mutex a stalled companion
// holds, and the server's loop must go on answering meanwhile. The thread
// hands the blocks it read to produce() through a queue; a device that has
// given no scans for longer than the stall limit is a fault (the server tells
// the tools "acquisition stopped"), and the thread brings it back by closing
// and opening the device again until scans come.
class KvlinkDevice {
  public:
    // shutDown still calls into the library, so it has to run before dlclose.
    ~KvlinkDevice() {
        shutDown();
        if (lib_ != nullptr) {
            ::dlclose(lib_);
        }
    }

    // The constructor is private, so a device is only made here, and always as a shared_ptr the
    // device thread can co-own. The stall limit is the larger of 1000 ms and two scan periods: at
    // 0.5 scans/s the period is 2000 ms, giving 4000 ms. Both clocks start now, so a fresh device
    // is not a fault.
    static std::shared_ptr<KvlinkDevice> open(const KvlinkConfig& config, std::string name,
                                              std::string& error) {
        std::shared_ptr<KvlinkDevice> s(new KvlinkDevice);
        s->name_ = std::move(name);
        s->config_ = config;
        if (!s->load(error) || !s->start(error)) {
            return nullptr;
        }
        const double periodMs = 1000.0 / s->spec_.sampleRate;
        s->stallLimit_ = std::chrono::milliseconds(
            static_cast<long long>(std::max(kStallLimitMs, 2.0 * periodMs)));
        s->lastData_ = Clock::now().time_since_epoch().count();
        s->heartbeat_ = s->lastData_.load();
        return s;
    }

    const acqlink::RingSpec& spec() const { return spec_; }
    std::string description() const {
        return "device " + acqsim::integerText(deviceNumber_) + " through " + library_ + " (" +
               board_ + ", " + name_ + ")";
    }
    std::string note() const {
        const std::uint64_t overruns = overruns_.load();
        if (overruns == 0) {
            return {};
        }
        return acqsim::integerText(static_cast<long long>(overruns)) +
               " time(s) the server fell a whole device ring behind; scans were lost";
    }
    // Empty while scanning is not wanted or data came within the limit. A stale heartbeat as well
    // means the device thread itself is stuck inside a library call; otherwise it reports
    // recover()'s last error, or a generic text.
    std::string fault() const {
        if (!wanted_.load()) {
            return {};
        }
        const auto now = Clock::now().time_since_epoch().count();
        const auto limit = std::chrono::duration_cast<Clock::duration>(stallLimit_).count();
        if (now - lastData_.load() <= limit) {
            return {};
        }
        if (now - heartbeat_.load() > limit) {
            return "the device or its scan companion does not answer";
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        return reason_.empty() ? "the device sends no scans" : reason_;
    }

    // The queue is swapped out under the lock and the callback runs after it is released, so a
    // slow callback never holds up the device thread's emit().
    void produce(const std::function<void(const acq::CountBlock&)>& block) {
        std::deque<acq::CountBlock> ready;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ready.swap(ready_);
        }
        for (const auto& b : ready) {
            block(b);
        }
    }

    // The value fills the low 16 bits and bit 16 marks a request, so writing 0 still counts; a
    // second write before the thread gets to it replaces the first.
    void writeOutputs(std::int16_t value) {
        outputs_.store(static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) |
                       kOutputsPending);
    }

    // fault() turns empty once wanted_ is false, so the fault is recorded first.
    void stop() {
        faultAtStop_ = !fault().empty();
        wanted_ = false;
    }
    void restart() {
        // A device that was working counts as working again from now on; one
        // that had failed stays a fault until it gives scans.
        if (!faultAtStop_) {
            lastData_ = Clock::now().time_since_epoch().count();
        }
        wanted_ = true;
    }
    void quit() { quit_ = true; }
    bool threadDone() const { return threadDone_.load(); }

    // One pass beats the heartbeat, brings scanning in line with wanted_, writes outputs, reads
    // samples and recovers, then sleeps 2 ms; pending_ is emptied before a restart so that no part
    // scan from before the stop is kept.
    void run() {
        while (!quit_.load()) {
            beat();
            if (wanted_.load() != scanning_) {
                if (wanted_.load()) {
                    pending_.clear();
                    scanning_ = open_ && calls_.startScan() == 0;
                } else if (scanning_) {
                    calls_.stopScan();
                    scanning_ = false;
                }
            }
            // exchange takes and clears the request in one step; with the device closed, the
            // request is dropped.
            if (const std::uint32_t o = outputs_.exchange(0); (o & kOutputsPending) != 0 && open_) {
                calls_.digOut(static_cast<std::int16_t>(o & 0xFFFF));
            }
            if (scanning_) {
                readWaiting();
            }
            // recover() blocks this loop until the device scans again or the server stops or
            // quits.
            if (wanted_.load() && !fault().empty()) {
                recover();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        shutDown();
        threadDone_ = true;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr double kStallLimitMs = 1000.0;
    static constexpr std::uint32_t kOutputsPending = 1u << 16;

    KvlinkDevice() = default;

    // strErr may give null, shown as "?"; the numeric code is always appended.
    std::string message(std::int32_t code) const {
        const char* text = calls_.strErr(code);
        return std::string(text != nullptr ? text : "?") + " (" + acqsim::integerText(code) + ")";
    }

    void beat() { heartbeat_ = Clock::now().time_since_epoch().count(); }

    void setReason(std::string why) {
        const std::lock_guard<std::mutex> lock(mutex_);
        reason_ = std::move(why);
    }

    // Closes the device and opens it again until it scans, or the server
    // stops or quits.
    void recover() {
        // Each failed start sets reason_ and waits 50 × 10 ms, about half a second, beating the
        // heartbeat meanwhile so that fault() reports the reason rather than a hang.
        shutDown();
        while (!quit_.load() && wanted_.load()) {
            beat();
            std::string error;
            if (start(error)) {
                setReason({});
                return;
            }
            setReason(error);
            shutDown();
            for (int i = 0; i < 50 && !quit_.load(); ++i) {
                beat();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    void readWaiting() {
        const auto channels = static_cast<std::uint32_t>(spec_.channels.size());
        // Reads whole scans only, capped by the 16-bit count and by the ring less one sample: 16
        // channels and a 65535-sample ring give min(2047, 4095) = 2047 scans per read.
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
            // Read samples are appended behind any leftover part block from earlier passes.
            const std::size_t at = pending_.size();
            pending_.resize(at + scans * channels);
            const std::uint32_t r = calls_.statusRead(pending_.data() + at,
                                                      static_cast<std::int32_t>(scans * channels));
            if (r == kOverrun) {
                pending_.resize(at);
                overrun();
                return;
            }
            // Only a successful read advances lastData_, the time that fault() measures.
            lastData_ = Clock::now().time_since_epoch().count();
            emit();
            // A short read means the backlog is drained; a full one loops for more.
            if (scans < most) {
                return;
            }
        }
    }

    bool load(std::string& error) {
        // Copied before validation so that description() names them even when loading fails.
        library_ = config_.library;
        deviceNumber_ = config_.deviceNumber;
        if (!plainFileName(config_.library)) {
            error = "the library must be a plain file name in the program directory";
            return false;
        }
        const std::string path = programDirectory() + "/" + config_.library;
        // RTLD_NOW resolves the library's own references at load, so an unresolvable library fails
        // here rather than on a later call.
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
        return true;
    }

    // Opens the device and starts scanning. The first start fixes what the
    // tools are told; a later one (after a fault) keeps it.
    bool start(std::string& error) {
        const KvlinkConfig& config = config_;
        // spec_ gains its channels only at the end of the first successful start, so a restart
        // after a fault keeps what the tools were told.
        const bool first = spec_.channels.empty();
        // Open, information.
        if (const std::int32_t r = calls_.open(config.deviceNumber); r != 0) {
            error = "device " + acqsim::integerText(config.deviceNumber) +
                    " cannot be opened: " + message(r);
            return false;
        }
        // Each resource flag is set as soon as it is acquired, so a failure later in start leaves
        // shutDown able to release what was taken.
        open_ = true;
        std::uint8_t record[104] = {};
        if (const std::int32_t r = calls_.info(record); r != 0) {
            error = "the device's information cannot be read: " + message(r);
            return false;
        }
        if (first) {
            // Up to 10 bytes at that offset of the information record, stopping at a NUL, become
            // the board text.
            board_.assign(reinterpret_cast<const char*>(record + 90),
                          strnlen(reinterpret_cast<const char*>(record + 90), 10));
        }
        // List lengths and the input list: one entry per channel, all sharing
        // one second list word.
        const auto n = static_cast<std::int32_t>(config.channels.size());
        if (const std::int32_t r = calls_.listLength(n, 0); r != 0) {
            error = "the list lengths are refused: " + message(r);
            return false;
        }
        // Eight parallel list words per channel: word 0 carries the channel word, word 2 the
        // range, and all the others stay zero.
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
        // The ring is counted as at most 65535 samples and must hold two scans: 4096 samples over
        // 256 channels holds 16.
        ringSamples_ = std::min<std::uint32_t>(config.bufferSamples, 65535);
        if (ringSamples_ / static_cast<std::uint32_t>(n) < 2) {
            error = "the input ring holds less than two scans of the list";
            return false;
        }
        if (first) {
            spec_.sampleRate = achieved;
            spec_.modelNumber = config.modelNumber;
            // The device string defaults to "KV" plus the board text after its fifth character, or
            // just "KV" when the board text has five characters or fewer.
            std::string model = board_.size() > 5 ? board_.substr(5) : std::string();
            spec_.deviceString = config.deviceString.empty() ? "KV" + model : config.deviceString;
            // Clamped to at least kMinRingScans and at most the smaller of kMaxRingScans and
            // kMaxRingSamples divided by the channel count.
            spec_.ringScans =
                std::clamp(config.ringScans, acqsim::Config::kMinRingScans,
                           static_cast<int>(std::min<std::int64_t>(acqlink::kMaxRingScans,
                                                                   acqlink::kMaxRingSamples / n)));
            // Rounded scans per block period, kept between 1 and half the ring: 1000 scans/s with
            // a 100 ms period gives 100.
            spec_.blockScans =
                static_cast<int>(std::clamp(std::round(achieved * config.blockPeriodMs / 1000.0),
                                            1.0, static_cast<double>(spec_.ringScans / 2)));
            for (const KvlinkChannel& c : config.channels) {
                spec_.channels.push_back({c.physical, c.unit, c.scale});
            }
        }
        publishHeader(config);
        pending_.clear();
        if (const std::int32_t r = calls_.startScan(); r != 0) {
            error = "scanning does not start: " + message(r);
            return false;
        }
        scanning_ = true;
        return true;
    }

    void publishHeader(const KvlinkConfig& config) {
        using namespace header;
        // Entries are limited so that the header never exceeds kMaxBytes, while the count field
        // still carries the full channel count.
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
            // Each entry holds the physical number at offset 0, the channel word at 2, slope at 8,
            // intercept at 16 and unit text at 24; the texts are cut to 23 bytes of a zero-filled
            // buffer.
            const std::size_t at = kChannels + i * kEntryBytes;
            put(h, at, c.physical);
            put(h, at + 2, c.channelWord);
            put(h, at + 8, c.scale.slope);
            put(h, at + 16, c.scale.intercept);
            std::memcpy(h.data() + at + 24, c.unit.data(),
                        std::min<std::size_t>(c.unit.size(), 23));
        }
        // published_ is set only when the library accepts the header, so shutDown withdraws only a
        // header that is in place.
        published_ = calls_.setHeader(h.data(), static_cast<std::uint32_t>(h.size())) == 0;
    }

    void overrun() {
        // Counted for note(); the status is reset so that reading can resume on the next pass.
        ++overruns_;
        calls_.statusReset();
        pending_.clear();  // a part scan from before the gap must not meet the next one
    }

    // Queues the whole blocks gathered so far for produce().
    void emit() {
        // Cuts pending_ into blocks of channels × blockScans samples: 16 channels and 100 scans
        // make 1600, so 3500 pending samples give two blocks and 300 stay for the next read.
        // Samples keep their bit pattern as int16, and the lock is taken once for all the blocks.
        const auto channels = spec_.channels.size();
        const std::size_t blockSamples = channels * static_cast<std::size_t>(spec_.blockScans);
        std::size_t done = 0;
        std::vector<acq::CountBlock> blocks;
        while (pending_.size() - done >= blockSamples) {
            acq::CountBlock b(static_cast<int>(channels), spec_.blockScans);
            std::transform(pending_.begin() + static_cast<std::ptrdiff_t>(done),
                           pending_.begin() + static_cast<std::ptrdiff_t>(done + blockSamples),
                           b.data().begin(),
                           [](std::uint16_t v) { return static_cast<std::int16_t>(v); });
            done += blockSamples;
            blocks.push_back(std::move(b));
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
        if (!blocks.empty()) {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto& b : blocks) {
                ready_.push_back(std::move(b));
            }
        }
    }

    // Stops scanning, withdraws the header, frees the ring and closes the
    // device; the library stays loaded.
    void shutDown() {
        // Each flag makes its step run at most once, so calling shutDown again, from recover or
        // from the destructor, is harmless.
        if (lib_ == nullptr) {
            return;
        }
        if (scanning_) {
            calls_.stopScan();
            scanning_ = false;
        }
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
    }

    std::string name_;
    KvlinkConfig config_;
    // Copies kept for description(), set by load even when it fails.
    std::string library_;
    int deviceNumber_ = 0;
    std::string board_;
    void* lib_ = nullptr;
    Calls calls_;
    // The device thread's alone once it runs.
    bool open_ = false;
    bool allocated_ = false;
    bool published_ = false;
    bool scanning_ = false;
    std::uint32_t ringSamples_ = 0;
    // Samples read but not yet part of a whole block.
    std::vector<std::uint16_t> pending_;
    acqlink::RingSpec spec_;
    std::chrono::milliseconds stallLimit_{1000};
    // Shared between the device thread and the server's loop.
    mutable std::mutex mutex_;
    std::deque<acq::CountBlock> ready_;  // under mutex_
    std::string reason_;                 // under mutex_
    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<std::uint32_t> outputs_{0};
    std::atomic<bool> wanted_{true};
    std::atomic<bool> quit_{false};
    std::atomic<bool> threadDone_{false};
    // Steady-clock ticks stored as raw counts so that they fit in an atomic; run, recover and
    // readWaiting write them, and fault() reads them from either thread.
    std::atomic<Clock::rep> lastData_{0};
    std::atomic<Clock::rep> heartbeat_{0};
    // Written by stop() and read by restart(), both from the server's side.
    bool faultAtStop_ = false;
};

// The source the server holds: the device and the thread that drives it. The
// thread holds the device too, so a thread held inside the library by a
// stalled process can be left behind when the server quits.
class KvlinkSource final : public Source {
  public:
    explicit KvlinkSource(std::shared_ptr<KvlinkDevice> device) : device_(std::move(device)) {
        // The lambda holds its own copy of the shared_ptr, so the device outlives this source
        // while the thread runs.
        thread_ = std::thread([d = device_] { d->run(); });
    }
    ~KvlinkSource() override {
        device_->quit();
        // Waits up to 2 s, polling every 5 ms; a thread still stuck in the library is detached,
        // and its shared_ptr keeps the device, library included, alive until it returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!device_->threadDone() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (device_->threadDone()) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }
    KvlinkSource(const KvlinkSource&) = delete;
    KvlinkSource& operator=(const KvlinkSource&) = delete;

    const acqlink::RingSpec& spec() const override { return device_->spec(); }
    std::string description() const override { return device_->description(); }
    std::string note() const override { return device_->note(); }
    std::string fault() const override { return device_->fault(); }
    void produce(const std::function<void(const acq::CountBlock&)>& block) override {
        device_->produce(block);
    }
    void writeOutputs(std::int16_t value) override { device_->writeOutputs(value); }
    void stop() override { device_->stop(); }
    void restart() override { device_->restart(); }

  private:
    std::shared_ptr<KvlinkDevice> device_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Source> kvlinkSource(const KvlinkConfig& config, std::string name,
                                     std::string& error) {
    // An empty channel list is refused here, before start and readWaiting divide by the channel
    // count.
    if (config.channels.empty()) {
        error = "the device source has no channels";
        return nullptr;
    }
    auto device = KvlinkDevice::open(config, std::move(name), error);
    if (!device) {
        return nullptr;
    }
    return std::make_unique<KvlinkSource>(std::move(device));
}

}  // namespace acqserver
