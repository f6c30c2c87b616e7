/*
 * Checks a playback speed held as a whole percentage on a grid of 5 between 50 and 150. Steps,
 * percentages and factors all end on that grid, and a signal reports the new percentage when it
 * changes. Each test builds its own object, so none depends on another.
 */
#include "ui/playback_speed.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using hollisk::ui::CaptionWithSpeed;
using hollisk::ui::PlaybackSpeed;

TEST(PlaybackSpeed, StepsByAHundredthsCountThatNeverDrifts)
{
    PlaybackSpeed speed;
    EXPECT_EQ(speed.Percent(), 100);
    EXPECT_TRUE(speed.IsNormal());
    std::vector<int> down;
    // Ten steps go from 100 to 50; the last two must leave it there.
    for (int i = 0; i < 12; ++i) {
        speed.Slower();
        down.push_back(speed.Percent());
    }
    EXPECT_EQ(down, (std::vector<int>{95, 90, 85, 80, 75, 70, 65, 60, 55, 50, 50, 50})) << "stops at 0.5";
    for (int i = 0; i < 30; ++i)
        speed.Faster();
    EXPECT_EQ(speed.Percent(), 150) << "stops at 1.5";
    // Exact comparison works here because 1.5 has an exact binary form.
    EXPECT_EQ(speed.Value(), 1.5);
    speed.Reset();
    EXPECT_TRUE(speed.IsNormal());
}

TEST(PlaybackSpeed, SettingsRoundToTheNearestStepWithinTheRange)
{
    struct Case {
        double value;
        int percent;
    };
    const Case cases[] = {
        {0.75, 75}, {0.77, 75},      {0.78, 80},   {0.5, 50},
        {0.1, 50},  {-3.0, 50},      {1.5, 150},   {1.52, 150},
        {9.0, 150}, {1.0 / 3.0, 50}, {0.999, 100}, {std::numeric_limits<double>::infinity(), 150},
    };
    for (const Case& c : cases) {
        // A fresh object starts at 100, so a setting that was ignored can't pass on the previous
        // case's result.
        PlaybackSpeed speed;
        speed.SetValue(c.value);
        EXPECT_EQ(speed.Percent(), c.percent) << "for " << c.value;
        EXPECT_EQ(PlaybackSpeed::NearestPercent(c.value), c.percent) << "for " << c.value;
    }
    PlaybackSpeed speed;
    // The midpoint between steps is 72.5, so 73 goes up to 75 and 72 down to 70.
    speed.SetPercent(73);
    EXPECT_EQ(speed.Percent(), 75);
    speed.SetPercent(72);
    EXPECT_EQ(speed.Percent(), 70);
    speed.SetPercent(400);
    EXPECT_EQ(speed.Percent(), 150);
    // Relies on the 150 left by the call above, which also tells an ignored value from a reset to
    // 100.
    speed.SetValue(std::nan(""));
    EXPECT_EQ(speed.Percent(), 150) << "not a number changes nothing";
}

TEST(PlaybackSpeed, TellsEveryChangeOnceAndNothingElse)
{
    PlaybackSpeed speed;
    // The spy records only what is emitted after it is connected, so it must precede the first
    // setting.
    QSignalSpy changes(&speed, &PlaybackSpeed::Changed);
    speed.SetValue(0.75);
    speed.SetValue(0.76); // the same step
    speed.Reset();
    speed.Reset();
    speed.SetPercent(150);
    speed.Faster(); // already at the top
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 75);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 100);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 150);
}

TEST(PlaybackSpeed, TextAndCaptionShowTheSpeedWithTheMultiplicationSign)
{
    const QString base = QStringLiteral("Hollisk Transcription Tool");
    struct Case {
        int percent;
        const char16_t* text;
    };
    // At least one decimal is kept and a trailing second zero is dropped: 100 reads 1.0 and 50
    // reads 0.5, but 55 reads 0.55.
    for (const Case c : {Case{75, u"0.75\u00D7"}, Case{50, u"0.5\u00D7"}, Case{55, u"0.55\u00D7"},
                         Case{100, u"1.0\u00D7"}, Case{125, u"1.25\u00D7"}, Case{150, u"1.5\u00D7"}}) {
        EXPECT_EQ(PlaybackSpeed::Text(c.percent), QString::fromUtf16(c.text));
    }
    EXPECT_EQ(PlaybackSpeed::Text(75, QLatin1Char(',')), QString::fromUtf16(u"0,75\u00D7"));
    EXPECT_EQ(CaptionWithSpeed(base, 75), QString::fromUtf16(u"Hollisk Transcription Tool (0.75\u00D7)"));
    // Normal speed adds no suffix to the caption.
    EXPECT_EQ(CaptionWithSpeed(base, 100), base);
}
