// "dialface.ini": the meter's section, its defaults, reading rules for text
// edited by hand, and the write order and formats.

#include "tests/tools/dialface/meter_fixture.h"

namespace dialface {
namespace {

// close writes every key in a fixed order. Colours, limits and AverageLength/AverageMode carry a
// blank before non-negative numbers, while sizes, Transparency and BorderWidth do not. An unplaced
// position is written as X, and on-top as -1. Close also detaches from the acquisition.
TEST_F(MeterTest, DefaultsAreWrittenInOrderAndFormat) {
    load();
    meter->close();
    EXPECT_FALSE(acquisition.attached());
    EXPECT_EQ(fileText(),
              "[Dialface1]\n"
              "Math=#0\n"
              "MathUnit=Unit\n"
              "Caption=Channel 0\n"
              "Foreground Color= 0\n"
              "Background Color= 16777215\n"
              "High Limit Color= 255\n"
              "Low Limit Color= 16711680\n"
              "High Limit Value= 1000\n"
              "Low Limit Value=-1000\n"
              "Alarm Enabled=False\n"
              "Window Height=1000\n"
              "Window Width=3000\n"
              "Window Top=X\n"
              "Window Left=X\n"
              "Always On Top=-1\n"
              "ShowUnit=False\n"
              "ShowCaption=True\n"
              "AverageLength= 3\n"
              "AverageMode= 0\n"
              "Transparency=100\n"
              "BorderWidth=0\n"
              "BorderStyle=5\n");
    // Closing twice writes once.
    meter->close();
}

// -nOven_A -i2 gives the section Oven A3. The title joins the station name and Caption, and
// &H80FF& is read as hexadecimal.
TEST_F(MeterTest, SettingsRoundTrip) {
    file("Oven A3",
         "Caption=Inlet\nForeground Color=&H80FF&\nHigh Limit Value=12.25\n"
         "Low Limit Value=-0.5\nAlarm Enabled=TRUE\nAverageLength=250\nAverageMode=9\n"
         "ShowUnit=-1\nShowCaption=false\nWindow Height=1500\nWindow Width=4500\n"
         "Window Top=300\nWindow Left=-600\nAlways On Top=-2\nTransparency=180\n"
         "BorderWidth=7\nMath=#rms2*2\nMathUnit=mV\nBorderStyle=0\n");
    load("-d1 -nOven_A -i2");
    const MeterSettings& s = meter->settings();
    EXPECT_EQ(view().title, "Oven A Inlet");
    EXPECT_EQ(s.foreground, 0x80FFu);
    EXPECT_EQ(s.highLimit, 12.25F);
    EXPECT_EQ(s.lowLimit, -0.5F);
    EXPECT_TRUE(s.alarm);
    EXPECT_EQ(s.window, 250);
    EXPECT_EQ(s.method, Method::Math);  // "AverageMode" 9 reads as 6
    EXPECT_TRUE(s.showUnit);
    EXPECT_FALSE(s.showCaption);
    EXPECT_EQ(view().height, 1500);
    EXPECT_EQ(view().width, 4500);
    EXPECT_EQ(view().top, 300);
    EXPECT_EQ(view().left, -600);
    EXPECT_FALSE(view().onTop);
    EXPECT_FALSE(view().framed);
    EXPECT_EQ(view().transparency, 180);
    EXPECT_EQ(s.borderWidth, 7);
    EXPECT_TRUE(meter->running());  // #rms2 validates with 8 channels

    // A double click makes it framed; closing stores "5".
    meter->toggleFrame();
    EXPECT_TRUE(view().framed);
    // windowMoved takes top, then left, as the written Window Top=450 and Window Left=900 show.
    meter->windowMoved(450, 900);
    meter->close();
    const std::string text = fileText();
    // Values come back in the writer's format: 33023 is &H80FF& in decimal, TRUE becomes True,
    // AverageMode 9 is stored as 6, and Always On Top keeps the -2 it read.
    for (const char* line :
         {"Foreground Color= 33023\n", "High Limit Value= 12.25\n", "Low Limit Value=-0.5\n",
          "Alarm Enabled=True\n", "AverageLength= 250\n", "AverageMode= 6\n", "Always On Top=-2\n",
          "Window Top=450\n", "Window Left=900\n", "BorderStyle=5\n", "Math=#rms2*2\n",
          "MathUnit=mV\n", "Caption=Inlet\n", "ShowCaption=False\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    load("-d1 -nOven_A -i2");
    EXPECT_TRUE(view().framed);
    EXPECT_EQ(view().top, 450);
}

// Each key holds text that is out of range or not of its type; the asserts show the value each one
// falls back to or is clamped to.
TEST_F(MeterTest, HandEditedTextGivesSaneValues) {
    file("Dialface1",
         "Foreground Color=99999999999\nBackground Color=&HFF\nHigh Limit Color=-5\n"
         "Low Limit Color=&H8000000F&\nHigh Limit Value=1e60\nLow Limit Value=abc\n"
         "Alarm Enabled=maybe\nAverageMode=-3\nShowUnit=yes\nWindow Height=-50\n"
         "Window Width=99999999\nWindow Top=-99999999999\nWindow Left= x \n"
         "Always On Top=7\nTransparency=0\nBorderWidth=300\nBorderStyle=banana\n");
    load();
    const MeterSettings& s = meter->settings();
    EXPECT_EQ(s.foreground, 0u);          // out of range: the default
    EXPECT_EQ(s.background, 0xFFu);       // "&H" without its closing "&"
    EXPECT_EQ(s.highColour, 0xFFu);       // negative: the default
    EXPECT_EQ(s.lowColour, 0x8000000Fu);  // a system colour stays
    // 1e60 overflows a float and is held at the largest float, and abc reads as 0.
    EXPECT_EQ(s.highLimit, std::numeric_limits<float>::max());
    EXPECT_EQ(s.lowLimit, 0.0F);
    EXPECT_FALSE(s.alarm);  // not a boolean: the default
    EXPECT_EQ(s.method, Method::None);
    EXPECT_FALSE(s.showUnit);
    // Sizes are held between kMinWindowTwips and kMaxWindowTwips, and the position at
    // ±kMaxPositionTwips. Always On Top=7 does not count as on top, Transparency 0 is raised to 1,
    // and BorderWidth 300 is cut to 64.
    EXPECT_EQ(view().height, kMinWindowTwips);
    EXPECT_EQ(view().width, kMaxWindowTwips);
    EXPECT_EQ(view().top, -kMaxPositionTwips);
    EXPECT_EQ(view().left, std::nullopt);  // "x": the platform places it
    EXPECT_FALSE(view().onTop);
    EXPECT_EQ(view().transparency, 1);
    EXPECT_EQ(s.borderWidth, 64);
    EXPECT_FALSE(view().framed);
    EXPECT_TRUE(meter->running());

    // file() replaces the whole section, so only these two keys now differ from the defaults.
    file("Dialface1", "Transparency=300\nHigh Limit Value=-1e60\n");
    load();
    EXPECT_EQ(view().transparency, 255);
    EXPECT_EQ(meter->settings().highLimit, -std::numeric_limits<float>::max());
    meter->close();
    // Written back as a number that reads back the same.
    load();
    EXPECT_EQ(meter->settings().highLimit, -std::numeric_limits<float>::max());
}

// windowResized takes height, then width. The server-closed event writes the settings, stops the
// timer and asks the view to quit.
TEST_F(MeterTest, ServerClosedWritesTheSettingsAndEnds) {
    load();
    meter->windowResized(1200, 3300);
    acquisition.fireServerClosed();
    EXPECT_TRUE(view().quit);
    EXPECT_FALSE(cycle.active());
    EXPECT_NE(fileText().find("Window Height=1200\n"), std::string::npos);
    // Frameless, a new size is not remembered.
    meter->toggleFrame();
    meter->windowResized(600, 600);
    EXPECT_EQ(meter->settings().height, 1200);
}

// limitText gives the shortest text for the float, with a blank before non-negative values.
// Negative zero shows as 0, and 1e10 is written in full without an exponent.
TEST(LimitText, ShortestSingleWithABlank) {
    EXPECT_EQ(limitText(1000.0F), " 1000");
    EXPECT_EQ(limitText(1000.5F), " 1000.5");
    EXPECT_EQ(limitText(-1000.0F), "-1000");
    EXPECT_EQ(limitText(0.1F), " 0.1");
    EXPECT_EQ(limitText(-0.0F), " 0");
    EXPECT_EQ(limitText(1e10F), " 10000000000");
}

}  // namespace
}  // namespace dialface
