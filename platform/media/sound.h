// Playing a sound file without waiting (the alarm sounds). The real player uses Qt Multimedia; without an audio
// device the sound is simply not heard. Tests install a fake that records the files.
#pragma once

#include <QString>

namespace tarvo::platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts playing a .wav file and returns at once; a sound still playing is replaced. False when the file
    // does not exist.
    virtual bool play(const QString& wavFile) = 0;
};

// The process-wide player: the real one unless a test installed another (nullptr restores the real one).
SoundPlayer& Sound();
void SetSound(SoundPlayer* player);

} // namespace tarvo::platform
