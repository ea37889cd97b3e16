// The pad's player over the audio engine's QEAudio player: one call each.
#pragma once
#include "app/IEffectPlayer.h"

// A new engine player behind the pad's interface; nullptr when the engine
// cannot make one.
std::unique_ptr<IEffectPlayer> CreateQEAudioEffectPlayer();
