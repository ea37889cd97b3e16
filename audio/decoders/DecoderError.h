// A decoder's current error text, chosen from its own constant table by
// code. Every operation clears it (entry 0); a failure sets its code; a code
// beyond the table gives the table's last entry, its unknown-error text.
#pragma once
#include <cstddef>

enum class DecoderKind { Wave, Mp3, Aac, Ogg, Pcm, Flac, Ac3, WaveIn };

class DecoderError {
public:
    explicit DecoderError(DecoderKind kind);

    void Clear();
    void Set(unsigned code);
    const char16_t* Text() const { return m_text; }

    // The text of a code in a kind's table (for tests and the player).
    static const char16_t* TextOf(DecoderKind kind, unsigned code);
    // A kind's "This is not valid ... stream." text.
    static const char16_t* InvalidStreamText(DecoderKind kind);

private:
    DecoderKind m_kind;
    const char16_t* m_text;
};
