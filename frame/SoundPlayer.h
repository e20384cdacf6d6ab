#pragma once
// Plays sound files: the main window's alarm and notices, the chat window's
// chat and event sounds. GUI thread only.

#include <QString>

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // loops: how many times the file plays.
    virtual void Play(const QString& path, int loops) = 0;
    // Stops what Play of this player started.
    virtual void Stop() = 0;
};

// Over QSoundEffect; a new Play replaces what the player played before.
// With DV_TEST_SOUND_LOG naming a file it records its calls there instead.
// Without a sound server the program logs that once and plays nothing.
class SoundEffectPlayer final : public SoundPlayer
{
public:
    // Whether a PulseAudio server (PipeWire's included) can be reached, the
    // one QSoundEffect plays through: PULSE_SERVER set, or the socket in
    // XDG_RUNTIME_DIR or the system one.
    static bool SoundServerReachable();

    SoundEffectPlayer();
    ~SoundEffectPlayer() override;
    SoundEffectPlayer(const SoundEffectPlayer&) = delete;
    SoundEffectPlayer& operator=(const SoundEffectPlayer&) = delete;
    void Play(const QString& path, int loops) override;
    void Stop() override;

private:
    class Effect;
    Effect* m_effect;
};
