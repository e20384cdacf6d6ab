#pragma once
// A SoundPlayer that plays nothing and records each call, for the windows
// that play sounds (the main window's alarm and notices, the chat window's
// events). Several players may write into one SoundCalls, so a test sees
// their calls in order. GUI thread only.
//
//   SoundCalls calls;
//   window->SetSoundPlayers(std::make_unique<RecordingSounds>(calls),
//                           std::make_unique<RecordingSounds>(calls));

#include <utility>
#include <vector>

#include <QString>

#include "SoundPlayer.h"

struct SoundCalls
{
    std::vector<std::pair<QString, int>> played;  // path, loops
    int stops = 0;
};

class RecordingSounds final : public SoundPlayer
{
public:
    // Keeps a reference: the calls outlive the player.
    explicit RecordingSounds(SoundCalls& calls) : m_calls(calls) {}
    void Play(const QString& path, int loops) override { m_calls.played.emplace_back(path, loops); }
    void Stop() override { ++m_calls.stops; }

private:
    SoundCalls& m_calls;
};
