// The part of the audio engine the pad plays effects through. The engine's
// player is adapted to it (one call each, same arguments and results: non-zero
// on success); destroying the object releases the player.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

class IEffectPlayer {
public:
    // Stream formats the pad asks for.
    static constexpr int kFormatWave = 3;
    static constexpr int kFormatDetect = 1000;

    virtual ~IEffectPlayer() = default;

    // Output volume 0..100 per channel.
    virtual int SetStreamVolume(int left, int right) = 0;
    // Opens a memory stream, closing any stream open before. copy non-zero:
    // the player keeps its own copy of the bytes.
    virtual int OpenMemory(int copy, int dynamic, const void* data, size_t size, int format) = 0;
    // Opens a file stream (UTF-16 path), closing any stream open before.
    virtual int OpenFile(const char16_t* path, int format) = 0;
    // Length of the open stream in milliseconds, from its stream details.
    virtual int GetStreamLengthMs() = 0;
    virtual int Play() = 0;
    virtual int Stop() = 0;
    virtual int CloseStream() = 0;
};

// Creates a player (the engine's CreateQEAudio); nullptr when it cannot.
using EffectPlayerFactory = std::function<std::unique_ptr<IEffectPlayer>()>;
