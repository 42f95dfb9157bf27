#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/quorvexiii/core/recorder.h"

namespace quorvexiii::testing_support {

inline constexpr const char* kDataDir = "/home/user/DATA/";

/// A recorder on the scripted acquisition (value = count unless a test
/// changes a channel's scale), the real evaluator, a recording chart, a
/// memory writer, scripted dialogs and a private settings directory.
class RecorderFixture : public ::testing::Test {
  public:
    explicit RecorderFixture(int channels = 8) : acquisition(channels) {}

    void make(std::string station = "Quorvexiii") {
        recorder = std::make_unique<Recorder>(Ports{acquisition, evaluator, chart, writer, dialogs},
                                              std::move(station), dataDir);
        recorder->load();
    }

    /// Types a slot's fields into the editor (selecting the slot first).
    void configure(int k, const std::string& expression, const std::string& max = "32768",
                   const std::string& min = "-32768") {
        recorder->selectEntry(k);
        recorder->setBox(Box::Expression, expression);
        recorder->setBox(Box::Max, max);
        recorder->setBox(Box::Min, min);
    }

    void clearSlot(int k) { configure(k, "", "10", "-10"); }

    void include(std::initializer_list<int> channels) {
        std::array<bool, 256> flags{};
        for (int c : channels) {
            flags[static_cast<std::size_t>(c)] = true;
        }
        recorder->setIncluded(flags);
    }

    /// A block of `scans` scans over every channel, all 0, with the given
    /// counts for some channels.
    acq::CountBlock block(int scans,
                          std::initializer_list<std::pair<int, std::vector<std::int16_t>>> rows) {
        acq::CountBlock b(static_cast<int>(acquisition.channelCount().valueOr(0)), scans);
        for (const auto& [c, counts] : rows) {
            for (int s = 0; s < scans && s < static_cast<int>(counts.size()); ++s) {
                b.at(c, s) = counts[static_cast<std::size_t>(s)];
            }
        }
        return b;
    }

    /// Output channel j of the latest block the chart got.
    std::vector<std::int16_t> charted(int j, int fromEnd = 0) const {
        const auto& blocks = chart.blocks();
        EXPECT_GT(blocks.size(), static_cast<std::size_t>(fromEnd));
        if (blocks.size() <= static_cast<std::size_t>(fromEnd)) {
            return {};
        }
        const acq::CountBlock& b = blocks[blocks.size() - 1 - static_cast<std::size_t>(fromEnd)];
        std::vector<std::int16_t> out;
        for (int s = 0; s < b.scans(); ++s) {
            out.push_back(b.at(j, s));
        }
        return out;
    }

    /// Messages shown so far, as text.
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    support::TempSettingsDir settingsDir;
    /// The default data directory the recorder is made with.
    std::string dataDir = kDataDir;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Recorder> recorder;
};

}  // namespace quorvexiii::testing_support
