#include "common/acquisition/device_model.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(DeviceModel, TableHasEachCodeOnceAndLooksUpBothWays) {
    std::set<int> codes;
    std::set<std::int32_t> numbers;
    for (const auto& m : acq::deviceModels()) {
        EXPECT_TRUE(codes.insert(m.code).second) << "code M" << m.code << " twice";
        EXPECT_TRUE(numbers.insert(m.number).second) << "number " << m.number << " twice";
        EXPECT_EQ(acq::modelCode(m.number), m.code);
    }
    EXPECT_EQ(codes,
              (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

TEST(DeviceModel, NumbersOutsideTheTableHaveNoCode) {
    for (std::int32_t n : {0, -2, 100, 409, 999999, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(acq::modelCode(n), std::nullopt) << n;
    }
}

TEST(DeviceModel, OutputHelpersSplitTheCodes) {
    struct Case {
        std::optional<int> code;
        bool noPort, d0d1Inputs, four, none;
    };
    const Case cases[] = {
        {std::nullopt, false, false, false, false},
        {1, true, false, false, false},
        {5, true, false, false, false},
        {6, false, true, false, false},
        {10, false, true, false, false},
        {16, false, true, false, false},
        {17, false, false, true, false},
        {18, false, false, false, true},
        {19, false, false, false, true},
        {0, false, false, false, false},
        {20, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? *c.code : -1);
        EXPECT_EQ(acq::hasNoDigitalOutputPort(c.code), c.noPort);
        EXPECT_EQ(acq::hasD0D1FixedAsInputs(c.code), c.d0d1Inputs);
        EXPECT_EQ(acq::hasFourDigitalOutputs(c.code), c.four);
        EXPECT_EQ(acq::hasNoDigitalOutputs(c.code), c.none);
    }
}

}  // namespace
