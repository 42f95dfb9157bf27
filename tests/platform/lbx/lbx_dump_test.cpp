// lbxdump's output: what a user takes into a spreadsheet or a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lbx/dump.h"
#include "platform/lbx/writer.h"
#include "tests/platform/lbx/lbx_test_support.h"

namespace {

// status stays -1 unless dumpMain returns.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// Puts the program name first, as main would get it; the argv pointers point into args, which is
// not changed after the loop.
Run lbxdump(std::vector<std::string> args) {
    args.insert(args.begin(), "lbxdump");
    std::vector<const char*> argv;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    Run r;
    // dumpMain writes through the two callbacks, so the test collects stdout and stderr as
    // strings.
    r.status = lbx::dumpMain(
        static_cast<int>(argv.size()), argv.data(), [&](std::string_view s) { r.out += s; },
        [&](std::string_view s) { r.err += s; });
    return r;
}

// Writes two channels at 4 scans/s in two blocks of two scans, with a two-line comment and a gap
// mark between the blocks; channel 1's annotation holds a comma and quotes to exercise CSV
// quoting.
std::string recording(const lbxtest::TempDir& dir, bool finish) {
    const auto path = dir.file("run.lbx");
    lbx::Writer w;
    w.setChannelCount(2);
    w.setPath(path);
    w.setSampleRate(4.0);
    w.setRange(10.0, -10.0, 0);
    w.setUnit("V", 0);
    w.setAnnotation(0, "Lbx Physical Chn=3");
    w.setRange(100.0, 0.0, 1);
    w.setUnit("kPa", 1);
    w.setAnnotation(1, "tank, \"north\"");
    w.open();
    // at takes the channel first, then the scan: scan 0 is (-32768, 0) and scan 1 is (16384,
    // -16384).
    acq::CountBlock b(2, 2);
    b.at(0, 0) = -32768;
    b.at(1, 0) = 0;
    b.at(0, 1) = 16384;
    b.at(1, 1) = -16384;
    w.append(b);
    // The comment and gap come after two scans, so the description places both at scan 2.
    w.comment("pump on\nsecond line");
    w.gapMark(1);
    // Only channel 0 of the first scan changes, so scan 2 is (1, 0) and scan 3 repeats scan 1.
    b.at(0, 0) = 1;
    w.append(b);
    if (finish) {
        w.close();
    } else {
        // A copy of the file as it stands, as if the recorder had been killed.
        const auto bytes = lbxtest::readAll(path);
        lbxtest::writeAll(dir.file("cut.lbx"), bytes);
        w.close();
        return dir.file("cut.lbx");
    }
    return path;
}

// Counts map linearly from low at -32768 to high at +32768: for channel 0, 16384 is -10 +
// 49152/65536 * 20 = 5 and 1 is 0.00030517578125; for channel 1, -16384 is 25. Four scans at 4
// scans/s last 1 s, and each time is scan / 4.
TEST(LbxDump, PrintsDescriptionThenCsvInEngineeringUnitsOrCounts) {
    lbxtest::TempDir dir;
    const auto path = recording(dir, true);

    const auto full = lbxdump({path});
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err, "");
    const std::string description =
        "# file: " + path +
        "\n"
        "# format version: 1\n"
        "# channels: 2\n"
        "# sample rate: 4 scans/s\n"
        "# scans: 4\n"
        "# duration: 1 s\n"
        "# state: complete\n"
        "# channel 0: annotation \"Lbx Physical Chn=3\", unit \"V\", -10 at count -32768, 10 at "
        "count +32768\n"
        "# channel 1: annotation \"tank, \"north\"\", unit \"kPa\", 0 at count -32768, 100 at "
        "count +32768\n"
        "# comment at scan 2: pump on\\nsecond line\n"
        "# gap at scan 2, mark 1\n";
    const std::string csvHeader =
        "scan,time,Lbx Physical Chn=3 [V],\"tank, \"\"north\"\" [kPa]\"\n";
    // The description prints the annotation between quotes as it stands and the comment's newline
    // as \n, while the CSV header doubles the inner quotes and quotes the field.
    EXPECT_EQ(full.out, description + csvHeader +
                            "0,0,-10,50\n"
                            "1,0.25,5,25\n"
                            "2,0.5,0.00030517578125,50\n"
                            "3,0.75,5,25\n");

    // --samples drops the description, and --counts prints raw counts under headers without units.
    const auto counts = lbxdump({"--samples", "--counts", path});
    EXPECT_EQ(counts.status, 0);
    EXPECT_EQ(counts.out,
              "scan,time,Lbx Physical Chn=3,\"tank, \"\"north\"\"\"\n"
              "0,0,-32768,0\n"
              "1,0.25,16384,-16384\n"
              "2,0.5,1,0\n"
              "3,0.75,16384,-16384\n");

    // --info prints the description alone.
    const auto info = lbxdump({"--info", path});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, description);
}

TEST(LbxDump, CutOffFileIsDumpedUpToItsLastBlockAndSaysSo) {
    lbxtest::TempDir dir;
    const auto path = recording(dir, false);
    const auto r = lbxdump({"--samples", path});
    // Status 2 marks a truncated file, yet all four scans are still printed.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("read 4 scans"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("\n3,0.75,5,25\n"), std::string::npos) << r.out;

    const auto withInfo = lbxdump({path});
    EXPECT_EQ(withInfo.status, 2);
    EXPECT_NE(withInfo.out.find("# state: truncated ("), std::string::npos) << withInfo.out;
}

TEST(LbxDump, BadInputFailsWithAMessage) {
    lbxtest::TempDir dir;
    const auto text = dir.file("notes.txt");
    lbxtest::writeAll(text, {'h', 'i', '\n'});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{dir.file("absent.lbx")}, "cannot open the file"},
        {{text}, "not an .LBX file"},
        {{"--samples", text}, "not an .LBX file"},
        {{"--bogus", text}, "unknown option --bogus"},
        {{}, "usage:"},
        {{"--info", "--samples", text}, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto r = lbxdump(c.args);
        // Each bad input exits with 1, prints nothing to out and gives its message on err; no
        // arguments, or both --info and --samples, print the usage.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
