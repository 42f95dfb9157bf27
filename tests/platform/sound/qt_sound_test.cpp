// The Qt Multimedia sound port. The test machines have no sound device, so
// what is checked is what the port loads: the shipped alarm sound for the
// system's alarm sound (the effect becomes ready), any other path as given
// (a file that is not there ends in the error status, silently).

#include "platform/sound/qt_sound.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

namespace qtsound {
namespace {

QCoreApplication& app() {
    static QCoreApplication* instance = [] {
        static int argc = 1;
        static char name[] = "qt_sound_test";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    return *instance;
}

const QString kShipped = QStringLiteral(ALARM_SOUND);

// Waits for the effect to finish loading; the ceiling is far above any
// loading time, so a slow machine only waits longer.
QSoundEffect::Status settledStatus(const QtSound& sound) {
    (void)QTest::qWaitFor(
        [&] {
            const auto s = sound.effect()->status();
            return s == QSoundEffect::Ready || s == QSoundEffect::Error;
        },
        20000);
    return sound.effect()->status();
}

TEST(QtSound, TheSystemAlarmPlaysTheShippedSound) {
    app();
    ASSERT_TRUE(QFile::exists(kShipped));
    QtSound sound(kShipped);
    EXPECT_EQ(sound.fileFor("c:\\windows\\media\\ding.wav"), kShipped);
    EXPECT_EQ(sound.fileFor("C:\\Windows\\Media\\DING.WAV"), kShipped);
    sound.play("c:\\windows\\media\\ding.wav");
    ASSERT_NE(sound.effect(), nullptr);
    EXPECT_EQ(sound.effect()->source(), QUrl::fromLocalFile(kShipped));
    EXPECT_EQ(settledStatus(sound), QSoundEffect::Ready);
}

TEST(QtSound, OtherPathsPlayAsGivenAndABadOneStaysSilent) {
    app();
    QtSound sound(kShipped);
    sound.play("/nonexistent/alarm.wav");
    EXPECT_EQ(sound.effect()->source(), QUrl::fromLocalFile("/nonexistent/alarm.wav"));
    EXPECT_EQ(settledStatus(sound), QSoundEffect::Error);
    // The shipped file named by its own path is just another path.
    sound.play(kShipped.toStdString());
    EXPECT_EQ(settledStatus(sound), QSoundEffect::Ready);
    // Playing it again reuses the loaded effect.
    const QSoundEffect* loaded = sound.effect();
    sound.play(kShipped.toStdString());
    EXPECT_EQ(sound.effect(), loaded);
}

}  // namespace
}  // namespace qtsound
