// The whole export table: every function under its plain and its decorated
// name, every data export, the description texts word for word, and the
// exported symbols matching the list the build generated them from.
#include <dlfcn.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/sandbox.h"

namespace {

// One row of the export list: the name before the first '|' and the field after it.
struct Row {
    std::string name;
    std::string bytes;  // a number, "text" or "data"
};

// Returns the empty string when s holds only spaces and tabs; otherwise the inclusive span from
// the first to the last other character.
std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Skips blank and '#' lines and splits each remaining line at its first two '|' characters; with
// only one '|', the second field runs to the end of the line.
std::vector<Row> listedRows() {
    std::ifstream in(KVLINK_EXPORT_LIST);
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') {
            continue;
        }
        auto first = t.find('|');
        auto second = t.find('|', first + 1);
        rows.push_back({trim(t.substr(0, first)), trim(t.substr(first + 1, second - first - 1))});
    }
    return rows;
}

// The description texts that the acquisition server shows, exactly.
const std::map<std::string, std::string> kDescriptions = {
    {"KvAnIn_desc", "Immediate function that inputs data from an analog input channel"},
    {"KvAnOut_desc", "Immediate function that outputs data to an analog output channel"},
    {"KvBufferAlloc_desc",
     "Allocate a memory block of at least size samples for input channel (chn=0) or output channel "
     "(chn=1)"},
    {"KvBufferFree_desc", "Deallocates a memory block"},
    {"KvBufferSize_desc", "Return the size of the input buffer"},
    {"KvBufferStatus_desc", "Get the position of the next entry into the buffer"},
    {"KvBurstRate_desc", "Set the burst rate"},
    {"KvClose_desc",
     "Stop scanning, restore the device to its initial state, and frees all opened buffer, and "
     "closes the device for communications"},
    {"KvCopyArray_desc", "Copy the contents of an array into the output buffer"},
    {"KvCopyBuffer_desc", "Copy the input buffer into an array"},
    {"KvCopyHeader_desc", "Copy VORAS header information to an array"},
    {"KvCopyMux_desc", "Copy the MUX info to an array"},
    {"KvDigIn_desc", "Read a word from the digital input port"},
    {"KvDigOut_desc", "Write a word to digital output port"},
    {"KvInList_desc", "Initialize the input list"},
    {"KvInfoBoardId_desc", "Read the PCB model name"},
    {"KvInfoBufInChn_desc", "Read the device input channel"},
    {"KvInfoBufInSize_desc", "Read the input buffer size (in words)"},
    {"KvInfoBufOutChn_desc", "Read the device output channel"},
    {"KvInfoBufOutSize_desc", "Read the output buffer size (in words)"},
    {"KvInfoDspVersion_desc", "Read the DSP program version"},
    {"KvInfoHdrLvl_desc", "Read the hardware interrupt level"},
    {"KvInfoHrdwrRev_desc", "Read the Rev letter"},
    {"KvInfoLastCal_desc", "Read the last calibration time in seconds since 1/1/1970"},
    {"KvInfoPal0Rev_desc", "Read the Rev of PAL0"},
    {"KvInfoPal1Rev_desc", "Read the Rev of PAL1"},
    {"KvInfoPghPgl_desc", "Read the type of PGA"},
    {"KvInfoPort_desc", "Read the device port address"},
    {"KvInfoSdkVersion_desc", "Read the SDK library version"},
    {"KvInfoSerialNo_desc", "Read the serial number"},
    {"KvInfoSftLvl_desc", "Read the software interrupt level"},
    {"KvInfoTsrVersion_desc", "Read the TSR version"},
    {"KvListLength_desc", "Sets input and output list length"},
    {"KvMode_desc", "Initialize the hardware for triggering"},
    {"KvOpenIP_desc", "Open the device for communication using TCP/IP protocol"},
    {"KvOpenNT_desc", "Open the device for communication using 32-bit driver"},
    {"KvOpen_desc", "Open the device for communication"},
    {"KvOutList_desc", "Initialize the output list"},
    {"KvStartScan_desc", "Start scanning"},
    {"KvStatusRead_desc", "Read the status of the input buffer"},
    {"KvStopScan_desc", "Stop scanning"},
    {"KvStrErr_desc", "Map error code to an error-message string"},
    {"KvTriggerStatus_desc", "Returns the trigger status"},
};

// Only the first two columns of each row are used; the row's byte field decides whether a
// decorated name must exist.
TEST(KvExportTable, EveryPlainAndDecoratedNameResolvesToTheExportedAddress) {
    auto rows = listedRows();
    kvtest::Sandbox box("x01", {.companions = false});
    void* lib = box.load();
    auto lookup = box.fn<decltype(&kv_lookup)>(lib, "kv_lookup");
    ASSERT_NE(lookup, nullptr);

    int functions = 0;
    int texts = 0;
    for (const Row& r : rows) {
        void* plain = ::dlsym(lib, r.name.c_str());
        ASSERT_NE(plain, nullptr) << r.name;
        // kv_lookup must hand back the very address the dynamic linker gives for the plain name.
        EXPECT_EQ(lookup(r.name.c_str()), plain) << r.name;
        // Text and data rows are both skipped for decorated names, but only text rows add to the
        // count checked against 43 below.
        if (r.bytes == "text" || r.bytes == "data") {
            texts += r.bytes == "text" ? 1 : 0;
            // Data has no decorated name.
            EXPECT_EQ(lookup((r.name + "@0").c_str()), nullptr) << r.name;
            continue;
        }
        ++functions;
        // The byte count is parsed so that a wrong count can be built: for a row with 4, "@8" must
        // not resolve while "@4" must.
        const int bytes = std::stoi(r.bytes);
        EXPECT_EQ(lookup((r.name + "@" + r.bytes).c_str()), plain) << r.name << "@" << r.bytes;
        // Another count, a missing count or a padded one names nothing.
        for (const std::string& wrong : {r.name + "@" + std::to_string(bytes + 4), r.name + "@",
                                         r.name + "@0" + r.bytes, r.name + "@" + r.bytes + " "}) {
            // For a count of 4 this tries "@8", "@", "@04" and "@4 ", so the lookup must match the
            // digits exactly, with no number parsing or trimming.
            EXPECT_EQ(lookup(wrong.c_str()), nullptr) << wrong;
        }
    }
    // The 160 functions of the table, and three of this library's own: the
    // lookup and the two notification calls.
    EXPECT_EQ(functions, 163);
    // Forty-three text rows, the same number of entries kDescriptions holds.
    EXPECT_EQ(texts, 43);
    EXPECT_EQ(lookup("KvOpenNT@4"), ::dlsym(lib, "KvOpenNT"));
    // Lookups match whole names only: a prefix or a longer name with a valid count finds nothing,
    // and an empty or null name gives null.
    EXPECT_EQ(lookup("KvOpenN"), nullptr);
    EXPECT_EQ(lookup("KvOpenNTX@4"), nullptr);
    EXPECT_EQ(lookup(""), nullptr);
    EXPECT_EQ(lookup(nullptr), nullptr);
}

// For text exports, lookup returns the address of the string itself, so it can be read as a C
// string.
TEST(KvExportTable, DescriptionTextsAreExactAndOnlyTheListedOnesExist) {
    kvtest::Sandbox box("x02", {.companions = false});
    void* lib = box.load();
    auto lookup = box.fn<decltype(&kv_lookup)>(lib, "kv_lookup");
    ASSERT_NE(lookup, nullptr);
    for (const auto& [name, text] : kDescriptions) {
        const auto* exported = static_cast<const char*>(lookup(name.c_str()));
        ASSERT_NE(exported, nullptr) << name;
        EXPECT_EQ(std::string(exported), text) << name;
    }
    // The dynamic linker must give the same text as kv_lookup for a description export.
    EXPECT_STREQ(static_cast<const char*>(::dlsym(lib, "KvOpen_desc")),
                 "Open the device for communication");
    // KvLbxSampleRate is a function export with no description, so neither lookup path may find a
    // _desc name for it.
    EXPECT_EQ(::dlsym(lib, "KvLbxSampleRate_desc"), nullptr);
    EXPECT_EQ(lookup("KvLbxSampleRate_desc"), nullptr);
    // Every listed text row is one of these.
    for (const Row& r : listedRows()) {
        if (r.bytes == "text") {
            EXPECT_EQ(kDescriptions.count(r.name), 1u) << r.name;
        }
    }
}

}  // namespace
