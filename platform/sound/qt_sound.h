#pragma once

#include <QObject>
#include <QSoundEffect>
#include <QString>
#include <memory>
#include <string>

#include "common/sound/sound.h"

namespace qtsound {

/// Where the programs find the alarm sound the suite ships: "sounds/alarm.wav"
/// beside the program.
QString shippedAlarm();

/// The sound port on Qt Multimedia. The system's alarm sound (the default
/// setting, see sound::isSystemAlarm) plays the shipped file; any other path
/// is played as given. Loading and playing are asynchronous; a file that
/// cannot be loaded ends in the effect's Error status and stays silent.
class QtSound final : public QObject, public sound::Sound {
    Q_OBJECT

  public:
    explicit QtSound(QString shippedAlarm, QObject* parent = nullptr);
    ~QtSound() override;

    void play(std::string_view path) override;

    /// The local file that `path` plays.
    QString fileFor(std::string_view path) const;
    /// The effect of the file played last; nullptr before the first play.
    const QSoundEffect* effect() const { return effect_.get(); }

  private:
    QString shipped_;
    QString file_;
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace qtsound
