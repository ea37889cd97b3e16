// The pad's player over the audio engine's QEAudio player: one call each.
#pragma once
#include "app/core/IEffectPlayer.h"

// A new engine player behind the pad's interface; nullptr when the engine
// cannot make one.
std::unique_ptr<IEffectPlayer> CreateQEAudioEffectPlayer();

namespace libQEAudio {
class QEAudio;
}
// The pad's interface over a given engine player, which it then owns
// (released when the interface is destroyed); nullptr for a null player.
std::unique_ptr<IEffectPlayer> WrapQEAudioEffectPlayer(libQEAudio::QEAudio* player);
