// Prepares a custom effect for the card: holds the MP3 decoder of the send
// window, and turns the decoded WAVE file into the card's image, a RIFF/WAVE
// of PCM mono 48000 Hz 16-bit with the canonical 44-byte header, at most the
// key's length limit of the source and at most kMaxEffectBytes in all. When
// the cap cuts the sound, the header's sizes say so: the image is exactly
// what the transfer sends.
//
// UI thread.
#pragma once
#include "app/card/CLibmadDecoder.h"
#include "HidDevice/EffectFrames.h"
#include "platform/PcmConversion.h"
#include "platform/Text.h"

#include <vector>

// Seconds of sound allowed per device key index 0..3 (the pad uses 1..3).
inline constexpr int KeySecondsLimit[4] = {10, 15, 15, 15};

inline constexpr unsigned kDeviceSampleRate = 48000;
inline constexpr DWORD kWaveHeaderBytes = 44;
// Sound bytes of the largest image: an even count, whole 16-bit samples.
inline constexpr DWORD kMaxImageDataBytes = (kMaxEffectBytes - kWaveHeaderBytes) & ~DWORD{1};

class EffectConverter {
public:
    CLibmadDecoder& Decoder() { return m_decoder; }
    void SetKeyIndex(int keyIndex) { m_keyIndex = keyIndex; }
    int KeyIndex() const { return m_keyIndex; }
    // The seconds limit of the key index; 0 for an index outside 0..3.
    static int SecondsLimitOf(int keyIndex);

    // The image of a decoded WAVE file (16-bit, 8-bit or 32-bit PCM, one or
    // two channels), kept here; null when the file cannot be opened, holds
    // no sound, or cannot be converted.
    const BYTE* ConvertForDevice(const WString& path, DWORD* outLength);
    // Puts the canonical header for `format` in front of the samples; keeps
    // and returns the image.
    const BYTE* BuildWaveImage(DWORD dataLength, const BYTE* samples, const platform::PcmFormat& format,
                               DWORD* outLength);
    const std::vector<BYTE>& Image() const { return m_image; }

private:
    CLibmadDecoder m_decoder;
    std::vector<BYTE> m_image;
    int m_keyIndex = 1;
    platform::PcmConversionStream m_stream;
    std::vector<BYTE> m_converted;
};
