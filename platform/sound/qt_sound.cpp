#include "platform/sound/qt_sound.h"

#include <QCoreApplication>
#include <QUrl>

namespace qtsound {

QString shippedAlarm() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/sounds/alarm.wav");
}

QtSound::QtSound(QString shippedAlarm, QObject* parent)
    : QObject(parent), shipped_(std::move(shippedAlarm)) {}

QtSound::~QtSound() = default;

QString QtSound::fileFor(std::string_view path) const {
    if (sound::isSystemAlarm(path)) {
        return shipped_;
    }
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

void QtSound::play(std::string_view path) {
    const QString file = fileFor(path);
    if (!effect_ || file != file_) {
        // A new file gets a new effect; the one playing is left to finish.
        if (effect_) {
            effect_.release()->deleteLater();
        }
        effect_ = std::make_unique<QSoundEffect>();
        file_ = file;
        effect_->setSource(QUrl::fromLocalFile(file));
    }
    effect_->play();
}

}  // namespace qtsound
