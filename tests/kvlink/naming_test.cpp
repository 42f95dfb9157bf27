// The names a library copy derives from its file name.
#include "kvlink/src/naming.h"

#include <gtest/gtest.h>

namespace {

TEST(KvNaming, Tag401NamesEveryObjectAndCompanion) {
    // The tag is taken from the file name kv401.so.
    std::string tag = kv::tagOf("kv401.so");
    EXPECT_EQ(tag, "401");
    struct Case {
        const char* templ;
        const char* expected;
    };
    for (const Case& c :
         {Case{"kvInpBuf000", "kvInpBuf401"}, Case{"kvOutBuf000", "kvOutBuf401"},
          Case{"kvDskBuf000", "kvDskBuf401"}, Case{"KVDevSem1000", "KVDevSem1401"},
          Case{"KVDevSem2000", "KVDevSem2401"}, Case{"CirchdMutex000", "CirchdMutex401"}}) {
        // The trailing 000 of each object template is replaced by the tag.
        EXPECT_EQ(kv::completeObjectName(c.templ, tag), c.expected) << c.templ;
    }
    for (const Case& c :
         {Case{"KVSCN500.EXE ", "KVSCN401.EXE "}, Case{"KVCMP100.EXE ", "KVCMP401.EXE "},
          Case{"LBXDK100.EXE ", "LBXDK401.EXE "}}) {
        // The three digits before .EXE are replaced, and the trailing space is kept.
        EXPECT_EQ(kv::companionName(c.templ, tag), c.expected) << c.templ;
    }
}

TEST(KvNaming, TagIsCharactersThreeToFiveOfTheFileName) {
    EXPECT_EQ(kv::tagOf("kv000.so"), "000");
    EXPECT_EQ(kv::tagOf("xyABCdef.so"), "ABC");
    // A name only five characters long still yields characters three to five: ".so".
    EXPECT_EQ(kv::tagOf("kv.so"), ".so");
    // "kv7" gives only "7", which is padded with '0' to "700".
    EXPECT_EQ(kv::tagOf("kv7"), "700");  // too short: padded
}

TEST(KvNaming, ArgumentsSplitAtSingleSpacesWithoutQuoting) {
    using V = std::vector<std::string>;
    EXPECT_EQ(kv::splitArguments("kv401.so"), V{"kv401.so"});
    EXPECT_EQ(kv::splitArguments(""), V{});
    EXPECT_EQ(kv::splitArguments("a  b "), (V{"a", "b"}));
    // Quotes and the semicolon get no special meaning; only spaces split the string.
    EXPECT_EQ(kv::splitArguments("\"a b\";rm"), (V{"\"a", "b\";rm"}));
}

}  // namespace
