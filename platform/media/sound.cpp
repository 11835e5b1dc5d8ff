#include "platform/media/sound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace tarvo::platform {
namespace {

class EffectPlayer final : public SoundPlayer {
public:
    bool play(const QString& wavFile) override
    {
        // The effect reads its file on a thread of its own: a FIFO or a device under the name would hold it.
        if (!QFileInfo(wavFile).isFile())
            return false;
        // One effect at a time, like the original single-sound call: a new file replaces the one playing.
        // The effect belongs to the application, so it never outlives it at exit.
        if (effect_)
            effect_->deleteLater();
        effect_ = new QSoundEffect(QCoreApplication::instance());
        effect_->setSource(QUrl::fromLocalFile(QFileInfo(wavFile).absoluteFilePath()));
        effect_->play();
        return true;
    }

private:
    QPointer<QSoundEffect> effect_;
};

SoundPlayer* installed = nullptr;

} // namespace

SoundPlayer& Sound()
{
    static EffectPlayer real;
    return installed ? *installed : real;
}

void SetSound(SoundPlayer* player) { installed = player; }

} // namespace tarvo::platform
