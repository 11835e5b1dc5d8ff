// Speech output over espeak-ng. Speech is offered only when an audio device could be opened; without one the
// voice device count is 0 and the runtime never speaks. Tests install a fake that records what would be said.
#pragma once

#include <QString>

namespace tarvo::platform {

class SpeechOutput {
public:
    virtual ~SpeechOutput() = default;
    // Number of voice devices: 0 when no audio output is available.
    virtual int voiceDeviceCount() = 0;
    // Speaks text asynchronously at volumePercent (0..100). Texts with Chinese characters take the Chinese voice.
    virtual void speak(const QString& text, int volumePercent) = 0;
    // Releases the engine; a later call starts it again.
    virtual void close() = 0;
};

// The process-wide speech output: espeak-ng unless a test installed another (nullptr restores the real one).
SpeechOutput& Speech();
void SetSpeech(SpeechOutput* speech);

} // namespace tarvo::platform
