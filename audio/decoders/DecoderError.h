// A decoder's current error text, chosen from its own constant table by
// code. Every operation clears it (entry 0); a failure sets its code; a code
// beyond the table gives the table's last entry, its unknown-error text.
#pragma once
#include <cstddef>
#include <type_traits>

enum class DecoderKind { Wave, Mp3, Aac, Ogg, Pcm, Flac, Ac3, WaveIn };

// Each kind's codes, in the order of its table's texts (DecoderError.cpp
// checks that each table has as many): kNone is "no error", the last one
// the unknown-error text.
enum class WaveError : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kCompressed,
    kChannels,
    kBits,
    kMemory,
    kNoTags,
    kSeekDynamic,
    kSeekRange,
    kReverseDynamic,
    kNotSupported,
    kUnknown,
};
enum class Mp3Error : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kMemory,
    kNoTags,
    kSeekDynamic,
    kSeekRange,
    kReverseDynamic,
    kTagKind,
    kUnknown,
};
enum class AacError : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kMemory,
    kNoTags,
    kSeekLive,
    kSeekRange,
    kReverseLive,
    kNotSupported,
    kUnknown,
};
enum class OggError : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kMemory,
    kNoTags,
    kSeekLive,
    kSeekRange,
    kReverseLive,
    kTagKind,
    kNotSupported,
    kUnknown,
};
enum class PcmError : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kRate,
    kChannels,
    kBits,
    kMemory,
    kNoTags,
    kSeekDynamic,
    kSeekRange,
    kReverseDynamic,
    kNotSupported,
    kUnknown,
};
enum class FlacError : unsigned {
    kNone,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kBadRate,
    kBadChannels,
    kBadBits,
    kMemory,
    kNoTags,
    kSeekLive,
    kSeekRange,
    kReverseLive,
    kInitFailed,
    kNotSupported,
    kUnknown,
};
enum class Ac3Error : unsigned {
    kNone,
    kInitFailed,
    kInvalidStream,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidPcm,
    kRate,
    kChannels,
    kBits,
    kMemory,
    kNoTags,
    kSeekLive,
    kSeekRange,
    kReverseLive,
    kNotSupported,
    kUnknown,
};
enum class WaveInError : unsigned {
    kNone,
    kCannotOpen,
    kSelectSource,
    kBufferTooSmall,
    kFileOpen,
    kFileSeek,
    kFileSize,
    kInvalidStream,
    kRate,
    kChannels,
    kBits,
    kMemory,
    kNoTags,
    kSeekLive,
    kSeekRange,
    kReverse,
    kNotSupported,
    kUnknown,
};

class DecoderError {
public:
    explicit DecoderError(DecoderKind kind);

    void Clear();
    void Set(unsigned code);
    template <class Code>
    requires std::is_enum_v<Code>
    void Set(Code code) { Set(static_cast<unsigned>(code)); }
    const char16_t* Text() const { return m_text; }

    // The text of a code in a kind's table (for tests and the player).
    static const char16_t* TextOf(DecoderKind kind, unsigned code);
    template <class Code>
    requires std::is_enum_v<Code>
    static const char16_t* TextOf(DecoderKind kind, Code code) { return TextOf(kind, static_cast<unsigned>(code)); }
    // A kind's "This is not valid ... stream." text.
    static const char16_t* InvalidStreamText(DecoderKind kind);

private:
    DecoderKind m_kind;
    const char16_t* m_text;
};
