/*
 * Tests how a selection text is parsed into a kind, device number, file and canonical target. Also
 * tests the device string a tool reports, which must be a single token that parses back to the
 * same target. acq::outputLayout then picks the digital output layout from the name part of that
 * string.
 */
#include "platform/acquisition/device_selection.h"

#include <gtest/gtest.h>

#include "common/acquisition/output_image.h"

namespace {

using acqsim::DeviceSelection;
using Kind = DeviceSelection::Kind;

// The cases show the rules. A bare number from 0 to 999 selects that device, with leading zeros
// dropped ("007" gives 7). Anything else that is not a "sim" form falls back to device 1: out of
// range, negative, trailing characters, or a bare name. "sim:acqsim.ini" is canonicalised to
// "sim". A refused file sets invalidFile and leaves the default file in place.
TEST(DeviceSelection, TargetsAndTheirCanonicalForm) {
    struct Case {
        const char* text;
        Kind kind;
        int device;
        const char* file;
        bool invalid;
        const char* target;
    };
    const Case cases[] = {
        {"", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"1", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"007", Kind::Device, 7, "acqsim.ini", false, "7"},
        {"0", Kind::Device, 0, "acqsim.ini", false, "0"},
        {"999", Kind::Device, 999, "acqsim.ini", false, "999"},
        {"1000", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"-3", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"2x", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"SIM16", Kind::Device, 1, "acqsim.ini", false, "1"},
        {"sim", Kind::Simulation, 1, "acqsim.ini", false, "sim"},
        {"sim:acqsim.ini", Kind::Simulation, 1, "acqsim.ini", false, "sim"},
        {"sim:oven.ini", Kind::Simulation, 1, "oven.ini", false, "sim:oven.ini"},
        {"sim:a@b.ini", Kind::Simulation, 1, "a@b.ini", false, "sim:a@b.ini"},
        {"sim:../x.ini", Kind::Simulation, 1, "acqsim.ini", true, "sim"},
        {"sim:", Kind::Simulation, 1, "acqsim.ini", true, "sim"},
        // A device string read back: the name before the first "@" is ignored.
        {"SIM16@3", Kind::Device, 3, "acqsim.ini", false, "3"},
        {"PC7@sim:oven.ini", Kind::Simulation, 1, "oven.ini", false, "sim:oven.ini"},
        {"@2", Kind::Device, 2, "acqsim.ini", false, "2"},
    };
    for (const auto& c : cases) {
        const DeviceSelection s = acqsim::parseDeviceSelection(c.text);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.device, c.device) << c.text;
        EXPECT_EQ(s.file, c.file) << c.text;
        EXPECT_EQ(s.invalidFile, c.invalid) << c.text;
        // target() is the canonical text, and it is what a composed device string carries after
        // its "@".
        EXPECT_EQ(s.target(), c.target) << c.text;
    }
}

// The device string a tool reads back: one command-line token whose third
// character is the name's, and which selects the same target again.
TEST(DeviceSelection, DeviceStringsKeepTheThirdCharacterAndRoundTrip) {
    struct Case {
        const char* name;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"SIM16", "1", "SIM16@1"},
        {"PC7-bench", "2", "PC7-bench@2"},
        {"XY6 rig", "sim:oven.ini", "XY6_rig@sim:oven.ini"},
        {"A@7", "sim", "A_7@sim"},
        {"sim:x", "sim:a@b.ini", "sim_x@sim:a@b.ini"},
        {"tab\there", "3", "tab_here@3"},
    };
    for (const auto& c : cases) {
        const std::string s = acqsim::composeDeviceString(c.name, c.target);
        EXPECT_EQ(s, c.expected);
        EXPECT_EQ(s.find_first_of(" \t"), std::string::npos) << s;
        // Parsing the composed string must give back the target it was built from.
        EXPECT_EQ(acqsim::parseDeviceSelection(s).target(), c.target) << s;
    }
    // Only the name decides the layout: "PC7-bench" gives Word, and "SIM16" with the same target
    // gives Byte.
    EXPECT_EQ(acq::outputLayout(acqsim::composeDeviceString("PC7-bench", "2")),
              acq::OutputLayout::Word);
    EXPECT_EQ(acq::outputLayout(acqsim::composeDeviceString("SIM16", "2")),
              acq::OutputLayout::Byte);
}

}  // namespace
