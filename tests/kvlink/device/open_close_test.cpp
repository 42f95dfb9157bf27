// Opening and closing the device in processes started with exec: what open
// reads and starts, the shared open flag seen by a second process, the
// device numbers and the open forwarders, the processor pinning, a scan
// companion that cannot start, and the hand-shake and analog input of close.

#include <sched.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kvlink/src/processor.h"
#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;

std::string path(const kv::SharedState& s) {
    return std::string(s.devicePath, strnlen(s.devicePath, sizeof s.devicePath));
}

std::string objectName(const kv::SharedState& s, int slot) {
    return std::string(s.objectNames[slot], strnlen(s.objectNames[slot], kv::kObjectNameChars));
}

TEST(DeviceOpen, OpenReadsTheIdentityAndStartsTheScanCompanionCloseEndsIt) {
    Rig rig("o01", 11, {"--model", "0x0123", "--mux", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,0xF0"});
    auto p = rig.start();
    ASSERT_EQ(p->run("call kv_open 11"), "0");
    kv::SharedState& s = rig.block();

    EXPECT_NE(kv::load(s.device.openFlag), 0u);
    EXPECT_EQ(path(s), "\\\\.\\WRTdev11");
    EXPECT_EQ(std::string(s.device.modelString), "0123");
    const char* names[] = {"kvInpBufo01",  "kvOutBufo01",  "kvDskBufo01",
                           "KVDevSem1o01", "KVDevSem2o01", "CirchdMutexo01"};
    for (int i = 0; i < kv::kObjectNameSlots; ++i) {
        EXPECT_EQ(objectName(s, i), names[i]);
    }
    EXPECT_EQ(p->run("mux kv_copy_mux"), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 240");
    EXPECT_EQ(p->run("mux KvCopyMux"), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 240");
    // Open asks the device for its info block and mux table, nothing else.
    EXPECT_EQ(rig.log(), (std::vector<std::string>{"CMD 109 -", "CMD 31 -"}));

    // The scan companion was started with the library's file name and
    // waits for the go signal.
    const std::string record = rig.scanCompanionRecord();
    ASSERT_TRUE(kvtest::waitForRecord(record, "waiting")) << record;
    EXPECT_EQ(kvtest::recordValue(record, "args"), "kvo01.so");
    EXPECT_EQ(std::to_string(kv::load(s.processTable[kv::kScanCompanion])),
              kvtest::recordValue(record, "pid"));

    ASSERT_EQ(p->run("call kv_close"), "0");
    EXPECT_TRUE(kvtest::waitForRecord(record, "done"));
    EXPECT_EQ(kvtest::recordValue(record, "result"), "wait=0 release=1");
    EXPECT_EQ(kv::load(s.device.openFlag), 0u);
    EXPECT_EQ(kv::load(s.infoBlock.valid), 0u);
    EXPECT_EQ(kv::load(s.muxTable.valid), 0u);
    // This process's device handle and its handles of the device semaphores
    // and the channel mutex are gone.
    EXPECT_EQ(p->run("call GetWinRTHandle"), "4294967295");
    EXPECT_EQ(p->run("call ReleaseKVDevSem1"), "0");
    EXPECT_EQ(p->run("call WaitForCirchdMutex"), "6");
    EXPECT_EQ(p->run("call kv_close"), "19");
    EXPECT_EQ(p->run("mux kv_copy_mux"),
              "19 61166 61166 61166 61166 61166 61166 61166 61166 "
              "61166 61166 61166 61166 61166 61166 61166 61166");
    EXPECT_EQ(rig.log().size(), 2u) << "close sends nothing for this model";

    // Open again: the cached blocks were cleared, so the device is asked again.
    ASSERT_EQ(p->run("call kv_open 11"), "0");
    EXPECT_EQ(rig.log().size(), 4u);
    EXPECT_EQ(p->run("call KvClose"), "0");
    p->exit();
}

TEST(DeviceOpen, CloseWaitsForTheScanCompanionToAcknowledge) {
    Rig rig("o02", 12);
    auto p = rig.startOpen();
    const std::string record = rig.scanCompanionRecord();
    ASSERT_TRUE(kvtest::waitForRecord(record, "waiting"));
    const auto companion = static_cast<pid_t>(std::stol(kvtest::recordValue(record, "pid")));

    ASSERT_EQ(::kill(companion, SIGSTOP), 0);
    p->send("call kv_close");
    // A held-up companion holds close up: no answer while it cannot run.
    EXPECT_EQ(p->reply(500), "");
    ASSERT_EQ(::kill(companion, SIGCONT), 0);
    EXPECT_EQ(p->reply(), "0");
    EXPECT_TRUE(kvtest::waitForRecord(record, "done"));
    p->exit();
}

TEST(DeviceOpen, TheOpenFlagIsSharedSoASecondProcessGets21) {
    Rig rig("o03", 13);
    auto first = rig.startOpen();
    auto second = rig.start();
    EXPECT_EQ(second->run("call kv_open 13"), "21");
    EXPECT_EQ(second->run("call KvOpen"), "21");
    // The second process has no device handle to close: close error, and the
    // device stays open for the first.
    EXPECT_EQ(second->run("call kv_close"), "4");
    EXPECT_NE(kv::load(rig.block().device.openFlag), 0u);
    EXPECT_EQ(first->run("call kv_digin"), "0");

    EXPECT_EQ(first->run("call kv_close"), "0");
    EXPECT_EQ(second->run("call kv_open 13"), "0");
    EXPECT_EQ(first->run("call kv_open 13"), "21");
    EXPECT_EQ(second->run("call kv_close"), "0");
    first->exit();
    second->exit();
}

TEST(DeviceOpen, DeviceNumbersAndTheOpenForwarders) {
    Rig rig("o04", 14);
    auto p = rig.start();
    kv::SharedState& s = rig.block();
    // Refused for its number, an open has still completed the object names
    // but left the device path as it was.
    EXPECT_EQ(objectName(s, kv::kDeviceSem1Name), "KVDevSem1000");
    EXPECT_EQ(p->run("call kv_open 100"), "1");
    EXPECT_EQ(objectName(s, kv::kDeviceSem1Name), "KVDevSem1o04");
    EXPECT_EQ(objectName(s, kv::kChannelMutexName), "CirchdMutexo04");
    EXPECT_EQ(path(s), "\\\\.\\WRTdev0");

    struct Case {
        const char* call;
        const char* result;
        const char* pathAfter;
        bool openAfter;
    };
    const Case cases[] = {
        {"kv_open 42", "1", "\\\\.\\WRTdev42", false},      // no such device
        {"kv_open 100", "1", "\\\\.\\WRTdev42", false},     // refused before the path is touched
        {"KvOpenIP 65550", "1", "\\\\.\\WRTdev42", false},  // passed unchanged: 65550
        {"KvOpenNT 65535", "1", "\\\\.\\WRTdev42", false},  // low 16 bits, sign-extended: -1
        {"KvOpenNT 65550", "0", "\\\\.\\WRTdev14", true},   // low 16 bits: 14
        {"kv_close", "0", "\\\\.\\WRTdev14", false},
        {"KvOpen", "1", "\\\\.\\WRTdev0", false},  // device 0 is not served
        {"KvOpenIP 14", "0", "\\\\.\\WRTdev14", true},
        {"KvClose", "0", "\\\\.\\WRTdev14", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(p->run(std::string("call ") + c.call), c.result);
        EXPECT_EQ(path(s), c.pathAfter);
        EXPECT_EQ(kv::load(s.device.openFlag) != 0, c.openAfter);
    }
    p->exit();
}

TEST(DeviceOpen, AScanCompanionThatCannotStartClosesTheDeviceAgain) {
    kvtest::SandboxOptions noCompanions;
    noCompanions.companions = false;
    Rig rig("o05", 15, {}, noCompanions);
    auto p = rig.start();
    EXPECT_EQ(p->run("call kv_open 15"), "1");
    kv::SharedState& s = rig.block();
    EXPECT_EQ(kv::load(s.device.openFlag), 0u);
    EXPECT_EQ(p->run("call GetWinRTHandle"), "4294967295");
    EXPECT_EQ(p->run("call kv_open 15"), "1") << "closed, so not 21";
    EXPECT_EQ(p->run("call kv_close"), "19");
    EXPECT_TRUE(rig.log().empty());
    p->exit();
}

TEST(DeviceOpen, OpenPinsEveryThreadToTheProcessorOfTheTag) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::uint32_t mine = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mine |= 1u << cpu;
        }
    }
    unsigned device = 16;
    for (const char* tag : {"012", "013"}) {
        SCOPED_TRACE(tag);
        Rig rig(tag, device);
        auto p = rig.start();
        ASSERT_EQ(p->run("thread"), "started");
        ASSERT_EQ(p->run("call kv_open " + std::to_string(device)), "0");
        const std::uint32_t chosen = kv::chooseProcessor(tag, mine);
        EXPECT_EQ(kv::load(rig.block().affinityMask), chosen);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", chosen);
        const auto masks = kvtest::words(p->run("affinity"));
        EXPECT_GE(masks.size(), 2u);
        for (const std::string& m : masks) {
            EXPECT_EQ(m, hex);
        }
        EXPECT_EQ(p->run("call kv_close"), "0");
        p->exit();
        ++device;
    }
}

TEST(DeviceClose, AnalogInputAtCloseOnlyForTheModelsThatNameIt) {
    struct Case {
        const char* tag;
        const char* model;
        const char* revisionWord;  // bits 4-7 become bits 9-12 of information word 14
        bool analogInput;
    };
    const Case cases[] = {
        {"o06", "0x0030", "0x10", true},
        {"o07", "0x0030", "0x0F", false},  // bits 9-12 clear
        {"o08", "0x0300", "0x10", false},  // third model digit not 3
    };
    unsigned device = 18;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Rig rig(c.tag, device, {"--model", c.model, "--rev-word", c.revisionWord});
        auto p = rig.startOpen();
        ASSERT_EQ(p->run("call kv_close"), "0");
        std::vector<std::string> expected = {"CMD 109 -", "CMD 31 -"};
        if (c.analogInput) {
            expected.push_back("CMD 6 0010");  // channel 0 with bit 12: the cooperative wait
        }
        EXPECT_EQ(rig.log(), expected);
        p->exit();
        ++device;
    }
}

}  // namespace
