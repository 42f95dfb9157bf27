/*
 * Tests how the simulation's configuration files are read, written and chosen. Loading writes a
 * missing file with the defaults and fills in the keys a hand-edited file leaves out. A selection
 * text maps to a file name or is refused. SimControl objects that share one resolver share one
 * simulation per file. Config::normalise brings any values into a range the simulation can run.
 * The fixture points LUMBEX_CONFIG_DIR at a fresh temporary directory for each test, so files
 * written by loadConfig, createConfigFile and settings::Profile land there and are removed again
 * in TearDown.
 */
#include "platform/acquisition/config_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/settings/profile.h"
#include "platform/acquisition/sim_control.h"
#include "tests/support/clock/manual_clock.h"

namespace {

namespace fs = std::filesystem;
using acqsim::Config;

// Points the settings directory at a fresh temporary folder.
struct ConfigFileTest : ::testing::Test {
    // mkdtemp replaces the trailing XXXXXX of tmpl in place, so after the call tmpl holds the path
    // of the directory it created; a null result stops the test before any file is written.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "acqsim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ::setenv("LUMBEX_CONFIG_DIR", dir.c_str(), 1);
    }
    // Unsetting the variable first keeps the next test from writing into a directory that is about
    // to be removed.
    void TearDown() override {
        ::unsetenv("LUMBEX_CONFIG_DIR");
        fs::remove_all(dir);
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

// The directory starts empty, so this load finds no file, writes acqsim.ini from
// Config::defaults() and returns those same values.
TEST_F(ConfigFileTest, MissingFileIsWrittenWithTheDefaultsAndReadsBackTheSame) {
    const Config loaded = acqsim::loadConfig(acqsim::kConfigFileName);
    EXPECT_EQ(loaded, Config::defaults());
    ASSERT_TRUE(fs::exists(dir / "acqsim.ini"));
    const std::string text = read("acqsim.ini");
    EXPECT_NE(text.find("[Acquisition]"), std::string::npos);
    EXPECT_NE(text.find("SampleRate=1000"), std::string::npos);
    EXPECT_NE(text.find("[Channel15]"), std::string::npos);
    EXPECT_NE(text.find("Slope=0.001220703125"), std::string::npos);
    EXPECT_NE(text.find("Signal=noise"), std::string::npos);

    // Read again from the text alone: every number survives the round trip.
    EXPECT_EQ(acqsim::loadConfig(acqsim::kConfigFileName), loaded);
    // The second load finds every key present, so the file's bytes stay exactly as the first load
    // wrote them.
    EXPECT_EQ(read("acqsim.ini"), text) << "a complete file is not rewritten";
}

// The file is written through settings::Profile, the same format loadConfig reads. Leniency shown
// here: leading spaces and trailing words around a number are dropped (" 2500 scans" gives 2500),
// signal names ignore case ("SQUARE"), and the full 64-bit seed range is kept.
TEST_F(ConfigFileTest, HandEditedFileIsReadLenientlyAndCompleted) {
    settings::Profile p("bench.ini");
    ASSERT_TRUE(p.put("Acquisition", "SampleRate", " 2500 scans"));
    ASSERT_TRUE(p.put("Acquisition", "Channels", "2"));
    ASSERT_TRUE(p.put("Acquisition", "RingScans", "10"));
    ASSERT_TRUE(p.put("Acquisition", "DeviceString", "XY7-bench"));
    ASSERT_TRUE(p.put("Acquisition", "Seed", " 18446744073709551615"));
    ASSERT_TRUE(p.put("Channel1", "Signal", "SQUARE"));
    ASSERT_TRUE(p.put("Channel1", "Unit", "bar"));
    ASSERT_TRUE(p.put("Channel1", "Slope", "0,5"));  // a decimal comma is not a number here
    ASSERT_TRUE(p.put("Channel0", "Signal", "wobble"));

    const Config c = acqsim::loadConfig("bench.ini");
    EXPECT_EQ(c.sampleRate, 2500.0);
    EXPECT_EQ(c.deviceString, "XY7-bench");
    EXPECT_EQ(c.seed, 18446744073709551615ULL);
    // RingScans=10 is below the minimum, so it is raised to kMinRingScans rather than refused.
    EXPECT_EQ(c.ringScans, Config::kMinRingScans);
    ASSERT_EQ(c.channels.size(), 2u);
    EXPECT_EQ(c.channels[1].signal, acqsim::Signal::Square);
    EXPECT_EQ(c.channels[1].unit, "bar");
    // The unreadable slope becomes 0.0, not the default slope of entry 1, while the missing
    // Physical key does take that default.
    EXPECT_EQ(c.channels[1].scale.slope, 0.0);
    EXPECT_EQ(c.channels[1].physical, 1);  // missing: the default of entry 1
    // "wobble" names no signal, so channel 0 falls back to its default signal instead of failing
    // the load.
    EXPECT_EQ(c.channels[0].signal, acqsim::defaultChannel(0).signal);  // unknown name

    // Missing keys were written; edited ones kept as the user wrote them.
    EXPECT_EQ(p.get("Channel1", "Amplitude", "?"), "2");
    EXPECT_EQ(p.get("Acquisition", "BlockPeriod", "?"), "50");
    // The stored value is the user's text, not the number 2500 that was parsed from it.
    EXPECT_EQ(p.get("Acquisition", "SampleRate", "?"), "2500 scans");
    EXPECT_EQ(p.get("Channel2", "Signal", "none"), "none");
}

// The cases show the rules. Empty, "sim", a device number and a device string all use acqsim.ini.
// "sim:NAME" names a file in the settings directory, and only with that exact prefix ("simx:" is
// not one). Text before the first "@" is ignored. An empty name, a name containing "/", or "..",
// is refused with InvalidArgument.
TEST_F(ConfigFileTest, SelectionNamesTheConfigurationFile) {
    struct Case {
        const char* selection;
        const char* file;  // nullptr: refused
    };
    const Case cases[] = {
        {"", "acqsim.ini"},         {"sim", "acqsim.ini"},
        {"SIM16", "acqsim.ini"},    {"1", "acqsim.ini"},
        {"sim:rig.ini", "rig.ini"}, {"simx:rig.ini", "acqsim.ini"},
        {"sim:", nullptr},          {"sim:../rig.ini", nullptr},
        {"sim:a/rig.ini", nullptr}, {"sim:/etc/passwd", nullptr},
        {"sim:..", nullptr},        {"RIG7@sim:rig.ini", "rig.ini"},
        {"SIM16@1", "acqsim.ini"},  {"X@sim:../rig.ini", nullptr},
    };
    for (const auto& c : cases) {
        const auto file = acqsim::configFileFor(c.selection);
        if (c.file == nullptr) {
            EXPECT_EQ(file.error(), acq::Error::InvalidArgument) << c.selection;
        } else {
            ASSERT_TRUE(file) << c.selection;
            EXPECT_EQ(*file, c.file) << c.selection;
        }
    }
}

// createConfigFile only writes a file that does not exist yet. The three controls share one
// resolver, which is what lets them hand back the same simulation for the same file.
TEST_F(ConfigFileTest, ControlsSelectAndShareSimulationsByFile) {
    Config rig = Config::defaults();
    rig.deviceString = "RIG7";
    rig.channels.resize(3);
    ASSERT_TRUE(acqsim::createConfigFile("rig.ini", rig));
    EXPECT_FALSE(acqsim::createConfigFile("rig.ini", Config::defaults())) << "never replaced";

    clk::ManualClock clock;
    const acqsim::Resolver resolver = acqsim::settingsResolver(clock);
    acqsim::SimControl a(resolver), b(resolver), c(resolver);

    // No selection put: the first request uses "acqsim.ini" (device 1 with
    // no server), written now.
    EXPECT_EQ(*a.deviceString(), "SIM16@1");
    // The first request of control a, with no selection put, is what writes acqsim.ini.
    EXPECT_TRUE(fs::exists(dir / "acqsim.ini"));

    ASSERT_TRUE(b.setDeviceSelection("sim:rig.ini"));
    EXPECT_EQ(*b.deviceString(), "RIG7@sim:rig.ini");
    EXPECT_EQ(*b.channelCount(), 3);
    EXPECT_EQ(b.setDeviceSelection("sim:../rig.ini").error(), acq::Error::InvalidArgument);
    EXPECT_EQ(*b.deviceString(), "RIG7@sim:rig.ini") << "a refused selection changes nothing";

    // Passing the reported device string back selects the same acquisition,
    // and reports the same string again.
    ASSERT_TRUE(c.setDeviceSelection(*a.deviceString()));
    // simulation() is compared by identity. a and c resolve to acqsim.ini and get one shared
    // simulation, while b's rig.ini gets another.
    EXPECT_EQ(c.simulation(), a.simulation());
    EXPECT_NE(c.simulation(), b.simulation());
    ASSERT_TRUE(c.setDeviceSelection(*b.deviceString()));
    EXPECT_EQ(c.simulation(), b.simulation());
    EXPECT_EQ(*c.deviceString(), *b.deviceString());
}

}  // namespace

namespace {

// Whatever a hand-edited file holds, the simulation gets a rate and period it
// can run, a ring of at least 65536 scans holding two blocks, and a ring that
// fits the sample budget.
TEST(ConfigNormalise, KeepsEveryValueUsable) {
    // rate, periodMs, ring and channels are what the config holds before normalise; expectRate and
    // expectPeriod are what it must hold afterwards.
    struct Case {
        double rate, periodMs;
        int ring, channels;
        double expectRate, expectPeriod;
    };
    const double nan = std::nan("");
    // Case 1 and 2: a negative or NaN rate and a zero or NaN period fall back to 1000 scans/s and
    // 50 ms, and zero channels become at least one. Case 3: the rate is capped at 1e7 and the
    // period cut to 13 ms. Case 4: 100000 scans/s for 1000 ms keeps 100000-scan blocks, so the
    // ring must grow to at least 200000 scans. Case 5: 300 channels are cut to 256.
    const Case cases[] = {
        {-5, 0, 10, 0, 1000, 50},
        {nan, nan, -1, 16, 1000, 50},
        {1e12, 10'000, 1 << 30, 256, 1e7, 13},  // two 10 ms blocks would not fit 256 channels
        {100'000, 1000, 0, 16, 100'000, 1000},
        {0.5, 50, 65536, 300, 0.5, 50},
    };
    for (const auto& c : cases) {
        Config config;
        config.sampleRate = c.rate;
        config.blockPeriodMs = c.periodMs;
        config.ringScans = c.ring;
        for (int i = 0; i < c.channels; ++i) {
            config.channels.push_back(acqsim::defaultChannel(i));
        }
        config.channels.resize(static_cast<std::size_t>(c.channels));
        config.normalise();
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(config.sampleRate, c.expectRate);
        EXPECT_EQ(config.blockPeriodMs, c.expectPeriod);
        EXPECT_GE(config.channels.size(), 1u);
        EXPECT_LE(config.channels.size(), 256u);
        EXPECT_GE(config.blockScans(), 1);
        EXPECT_GE(config.ringScans, Config::kMinRingScans);
        EXPECT_GE(config.ringScans, 2 * config.blockScans());
        // The ring's sample count stays within kMaxRingSamples, unless 65536 scans per channel
        // already exceed that budget, in which case the minimum ring wins.
        EXPECT_LE(static_cast<long long>(config.ringScans) *
                      static_cast<long long>(config.channels.size()),
                  std::max<long long>(Config::kMaxRingSamples,
                                      65536LL * static_cast<long long>(config.channels.size())));
    }
}

}  // namespace
