#include "platform/media/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>
#include <unistd.h>

namespace tarvo::platform {
namespace {

// espeak-ng opens its audio output lazily and reports success even on a machine without sound, where every
// utterance then stalls the caller on the failing open. So the device is looked for first: a sound server
// socket of the session, or a sound card of the kernel.
bool AudioDevicePresent()
{
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QStringLiteral("/run/user/%1").arg(::getuid());
    if (QFileInfo::exists(runtime + "/pulse/native") || QFileInfo::exists(runtime + "/pipewire-0"))
        return true;
    QFile cards(QStringLiteral("/proc/asound/cards"));
    if (!cards.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = cards.readAll().trimmed();
    return !text.isEmpty() && !text.contains("no soundcards");
}

class EspeakSpeech final : public SpeechOutput {
public:
    ~EspeakSpeech() override { close(); }

    int voiceDeviceCount() override { return start() ? 1 : 0; }

    void speak(const QString& text, int volumePercent) override
    {
        if (text.isEmpty() || !start())
            return;
        const bool chinese = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
        const char* voice = chinese ? "cmn" : "en";
        if (voice_ != voice && espeak_ng_SetVoiceByName(voice) == ENS_OK)
            voice_ = voice;
        // espeak-ng's volume runs 0..200 with 100 as normal.
        espeak_ng_SetParameter(espeakVOLUME, std::clamp(volumePercent, 0, 100), 0);
        const QByteArray utf8 = text.toUtf8();
        espeak_ng_Cancel();
        espeak_ng_Synthesize(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_UTF8, nullptr, nullptr);
    }

    void close() override
    {
        if (state_ == State::Running)
            espeak_ng_Terminate();
        state_ = State::Unknown;
        voice_ = nullptr;
    }

private:
    enum class State { Unknown, Running, Failed };

    bool start()
    {
        if (state_ == State::Unknown) {
            state_ = State::Failed;
            if (!AudioDevicePresent())
                return false;
            espeak_ng_InitializePath(nullptr);
            if (espeak_ng_Initialize(nullptr) != ENS_OK)
                return false;
            // Opening the audio device fails when the machine has none: speech is then unavailable.
            if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr) != ENS_OK) {
                espeak_ng_Terminate();
                return false;
            }
            state_ = State::Running;
        }
        return state_ == State::Running;
    }

    State state_ = State::Unknown;
    const char* voice_ = nullptr;
};

SpeechOutput* installed = nullptr;

} // namespace

SpeechOutput& Speech()
{
    static EspeakSpeech real;
    return installed ? *installed : real;
}

void SetSpeech(SpeechOutput* speech) { installed = speech; }

} // namespace tarvo::platform
