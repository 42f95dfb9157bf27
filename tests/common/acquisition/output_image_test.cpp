#include "common/acquisition/output_image.h"

#include <gtest/gtest.h>

namespace {

using acq::OutputLayout;

TEST(OutputImage, LayoutFollowsTheThirdCharacterOfTheDeviceString) {
    EXPECT_EQ(acq::outputLayout("KV7x"), OutputLayout::Word);
    EXPECT_EQ(acq::outputLayout("ab7"), OutputLayout::Word);
    EXPECT_EQ(acq::outputLayout("ab6"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout("7ab"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout("a7"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout(""), OutputLayout::Byte);
}

TEST(OutputImage, EachOutputSetsItsBitInBothLayouts) {
    for (int i = 0; i < 8; ++i) {
        acq::OutputImage image;
        image.set(i, true);
        EXPECT_EQ(static_cast<std::uint16_t>(image.byteImage()), 1u << i) << "D" << i;
        EXPECT_EQ(static_cast<std::uint16_t>(image.wordImage()), 1u << (i + 8)) << "D" << i;
        EXPECT_TRUE(image.isOn(i));
        image.set(i, false);
        EXPECT_EQ(image, acq::OutputImage{});
    }
}

TEST(OutputImage, WordLayoutPutsD7InTheSignBit) {
    acq::OutputImage image;
    image.set(7, true);
    EXPECT_EQ(image.value(OutputLayout::Word), -32768);
    EXPECT_EQ(image.value(OutputLayout::Byte), 128);
    image.set(3, true);
    EXPECT_EQ(image.value(OutputLayout::Byte), 136);
    EXPECT_EQ(image.value(OutputLayout::Word), -32768 + 0x0800);
    image.set(7, false);
    EXPECT_EQ(image.value(OutputLayout::Word), 0x0800);
    EXPECT_FALSE(image.isOn(7));
    EXPECT_TRUE(image.isOn(3));
}

TEST(OutputImage, OutputsOutsideD0ToD7AreIgnored) {
    acq::OutputImage image;
    image.set(2, true);
    const acq::OutputImage before = image;
    for (int i : {-1, 8, 15, 100}) {
        image.set(i, true);
        EXPECT_FALSE(image.isOn(i));
    }
    EXPECT_EQ(image, before);
}

}  // namespace
