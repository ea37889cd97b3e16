// A decoder's current error text, chosen from its own constant table by
// code. Every operation clears it (entry 0); a failure sets its code; a code
// beyond the table gives the table's last entry, its unknown-error text.
#pragma once
#include <cstddef>
#include <type_traits>

// Picks the table a DecoderError reads its texts from. Table and InvalidStreamText switch over
// every enumerator, and a value outside them falls back to the wave table.
enum class DecoderKind { Wave, Mp3, Aac, Ogg, Pcm, Flac, Ac3, WaveIn };

// Each kind's table, one list per kind: X(code, text) for every code in
// order, from kNone, "no error", to kUnknown, the unknown-error text, last.
// The kind's enum and its texts (DecoderError.cpp) are both made from it.
// clang-format off
#define ZR5_WAVE_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"WaveDecoder: File open error.") \
    X(kFileSeek, u"WaveDecoder: File sek position is out of bounds.") \
    X(kFileSize, u"WaveDecoder: File size is out of bounds.") \
    X(kInvalidStream, u"WaveDecoder: This is not valid WAVE stream.") \
    X(kCompressed, u"WaveDecoder: Compressed WAVE is not supported.") \
    X(kChannels, u"WaveDecoder: Unsupported channel number.") \
    X(kBits, u"WaveDecoder: Unsupported bits per sample.") \
    X(kMemory, u"WaveDecoder: Memory allocation fail.") \
    X(kNoTags, u"WaveDecoder: No ID3 data.") \
    X(kSeekDynamic, u"WaveDecoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"WaveDecoder: Seek position is out of bounds.") \
    X(kReverseDynamic, u"WaveDecoder: Reverse mod is not supported on managed stream.") \
    X(kNotSupported, u"WaveDecoder: Function not supported.") \
    X(kUnknown, u"WaveDecoder: Unknown error.")

// Twelve entries, kNone 0 to kUnknown 11, with kInvalidStream at 4. An entry added before kUnknown
// moves kUnknown's value and the table's size together, so the static_assert still holds, but it
// renumbers every code after it.
#define ZR5_MP3_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"Mp3Decoder: File open error.") \
    X(kFileSeek, u"Mp3Decoder: File sek position is out of bounds.") \
    X(kFileSize, u"Mp3Decoder: File size is out of bounds.") \
    X(kInvalidStream, u"Mp3Decoder: This is not valid mp3 stream.") \
    X(kMemory, u"Mp3Decoder: Memory allocation fail.") \
    X(kNoTags, u"Mp3Decoder: No ID3 data.") \
    X(kSeekDynamic, u"Mp3Decoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"Mp3Decoder: Seek position is out of bounds.") \
    X(kReverseDynamic, u"Mp3Decoder: Reverse mod is not supported on managed stream.") \
    X(kTagKind, u"Mp3Decoder: Invalid ID3 version parameter.") \
    X(kUnknown, u"Mp3Decoder: Unknown error.")

// AAC's twelve codes use the Live names for the managed-stream seek and reverse errors where Mp3
// uses Dynamic. kNotSupported takes 10, the place Mp3 gives kTagKind.
#define ZR5_AAC_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"AACDecoder: File open error.") \
    X(kFileSeek, u"AACDecoder: File sek position is out of bounds.") \
    X(kFileSize, u"AACDecoder: File size is out of bounds.") \
    X(kInvalidStream, u"AACDecoder: This is not valid AAC stream.") \
    X(kMemory, u"AACDecoder: Memory allocation fail.") \
    X(kNoTags, u"AACDecoder: No ID3 data.") \
    X(kSeekLive, u"AACDecoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"AACDecoder: Seek position is out of bounds.") \
    X(kReverseLive, u"AACDecoder: Reverse mod is not supported on managed stream.") \
    X(kNotSupported, u"AACDecoder: Function not supported in this decoder.") \
    X(kUnknown, u"AACDecoder: Unknown error.")

// Thirteen entries: kTagKind at 10 and kNotSupported at 11, so kUnknown is 12.
#define ZR5_OGG_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"OggDecoder: File open error.") \
    X(kFileSeek, u"OggDecoder: File sek position is out of bounds.") \
    X(kFileSize, u"OggDecoder: File size is out of bounds.") \
    X(kInvalidStream, u"OggDecoder: This is not valid ogg stream.") \
    X(kMemory, u"OggDecoder: Memory allocation fail.") \
    X(kNoTags, u"OggDecoder: No ID3 data.") \
    X(kSeekLive, u"OggDecoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"OggDecoder: Seek position is out of bounds.") \
    X(kReverseLive, u"OggDecoder: Reverse mod is not supported on managed stream.") \
    X(kTagKind, u"OggDecoder: Invalid ID3 version parameter.") \
    X(kNotSupported, u"OggDecoder: Functinon not supported.") \
    X(kUnknown, u"OggDecoder: Unknown error.")

// Fifteen entries. kRate, kChannels and kBits at 5 to 7 push kMemory to 8 and kUnknown to 14.
#define ZR5_PCM_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"PCMDecoder: File open error.") \
    X(kFileSeek, u"PCMDecoder: File sek position is out of bounds.") \
    X(kFileSize, u"PCMDecoder: File size is out of bounds.") \
    X(kInvalidStream, u"PCMDecoder: This is not valid PCM stream.") \
    X(kRate, u"PCMDecoder: Unsupported sample rate.") \
    X(kChannels, u"PCMDecoder: Unsupported channel number.") \
    X(kBits, u"PCMDecoder: Unsupported bits per sample.") \
    X(kMemory, u"PCMDecoder: Memory allocation fail.") \
    X(kNoTags, u"PCMDecoder: No ID3 data.") \
    X(kSeekDynamic, u"PCMDecoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"PCMDecoder: Seek position is out of bounds.") \
    X(kReverseDynamic, u"PCMDecoder: Reverse mod is not supported on managed stream.") \
    X(kNotSupported, u"PCMDecoder: Function not supported in this decoder.") \
    X(kUnknown, u"PCMDecoder: Unknown error.")

// Sixteen entries. The format codes carry a Bad prefix here, and kInitFailed sits at 13, just
// before kNotSupported.
#define ZR5_FLAC_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kFileOpen, u"FLACDecoder: File open error.") \
    X(kFileSeek, u"FLACDecoder: File sek position is out of bounds.") \
    X(kFileSize, u"FLACDecoder: File size is out of bounds.") \
    X(kInvalidStream, u"FLACDecoder: This is not valid FLAC stream.") \
    X(kBadRate, u"FLACDecoder: Unsupported sample rate.") \
    X(kBadChannels, u"FLACDecoder: Unsupported channel number.") \
    X(kBadBits, u"FLACDecoder: Unsupported bits per sample.") \
    X(kMemory, u"FLACDecoder: Memory allocation fail.") \
    X(kNoTags, u"FLACDecoder: No ID3 data.") \
    X(kSeekLive, u"FLACDecoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"FLACDecoder: Seek position is out of bounds.") \
    X(kReverseLive, u"FLACDecoder: Reverse mod is not supported on managed stream.") \
    X(kInitFailed, u"FLACDecoder: Decoder initialization fail.") \
    X(kNotSupported, u"FLACDecoder: Function not supported.") \
    X(kUnknown, u"FLACDecoder: Unknown error.")

// Seventeen entries in an order of their own. kInitFailed at 1 puts kInvalidStream at 2 and the
// file codes at 3 to 5, so AC3 code 4 is a seek error where Wave code 4 is an invalid stream.
#define ZR5_AC3_ERRORS(X) \
    X(kNone, u"No error.") \
    X(kInitFailed, u"AC3Decoder: Initialization fail") \
    X(kInvalidStream, u"AC3Decoder: This is not valid AC3 stream.") \
    X(kFileOpen, u"AC3Decoder: File open error.") \
    X(kFileSeek, u"AC3Decoder: File sek position is out of bounds.") \
    X(kFileSize, u"AC3Decoder: File size is out of bounds.") \
    X(kInvalidPcm, u"AC3Decoder: This is not valid PCM stream.") \
    X(kRate, u"AC3Decoder: Unsupported sample rate.") \
    X(kChannels, u"AC3Decoder: Unsupported channel number.") \
    X(kBits, u"AC3Decoder: Unsupported bits per sample.") \
    X(kMemory, u"AC3Decoder: Memory allocation fail.") \
    X(kNoTags, u"AC3Decoder: No ID3 data.") \
    X(kSeekLive, u"AC3Decoder: Seek is not supported on managed stream.") \
    X(kSeekRange, u"AC3Decoder: Seek position is out of bounds.") \
    X(kReverseLive, u"AC3Decoder: Reverse mod is not supported on managed stream.") \
    X(kNotSupported, u"AC3Decoder: Function not supported in this decoder.") \
    X(kUnknown, u"AC3Decoder: Unknown error.")

// Eighteen entries, the most of any kind. Its kNone text carries the WaveIn prefix, so Clear on a
// WaveIn error gives a different text from the other kinds'. The input codes at 1 to 3 put
// kInvalidStream at 7.
#define ZR5_WAVE_IN_ERRORS(X) \
    X(kNone, u"WaveIn: No error.") \
    X(kCannotOpen, u"WaveIn: Can't open wave input.") \
    X(kSelectSource, u"WaveIn: Can't select recording source.") \
    X(kBufferTooSmall, u"WaveIN: Wave buffer too small.") \
    X(kFileOpen, u"WaveIn: File open error.") \
    X(kFileSeek, u"WaveIn: File sek position is out of bounds.") \
    X(kFileSize, u"WaveIn: File size is out of bounds.") \
    X(kInvalidStream, u"WaveIn: This is not valid PCM stream.") \
    X(kRate, u"WaveIn: Unsupported sample rate.") \
    X(kChannels, u"WaveIn: Unsupported channel number.") \
    X(kBits, u"WaveIn: Unsupported bits per sample.") \
    X(kMemory, u"WaveIn: Memory allocation fail.") \
    X(kNoTags, u"WaveIn: No ID3 data.") \
    X(kSeekLive, u"WaveIn: Seek is not supported on managed stream.") \
    X(kSeekRange, u"WaveIn: Seek position is out of bounds.") \
    X(kReverse, u"WaveIn: Reverse mod is not supported on managed stream.") \
    X(kNotSupported, u"WaveIn: Function not supported in this decoder.") \
    X(kUnknown, u"WaveIn: Unknown error.")
// clang-format on

#define ZR5_ERROR_CODE(code, text) code,
// Each enumerator's value is its place in its list, from kNone = 0. The unsigned underlying type
// lets Set and TextOf pass any of them as a plain code.
enum class WaveError : unsigned { ZR5_WAVE_ERRORS(ZR5_ERROR_CODE) };
enum class Mp3Error : unsigned { ZR5_MP3_ERRORS(ZR5_ERROR_CODE) };
enum class AacError : unsigned { ZR5_AAC_ERRORS(ZR5_ERROR_CODE) };
enum class OggError : unsigned { ZR5_OGG_ERRORS(ZR5_ERROR_CODE) };
enum class PcmError : unsigned { ZR5_PCM_ERRORS(ZR5_ERROR_CODE) };
enum class FlacError : unsigned { ZR5_FLAC_ERRORS(ZR5_ERROR_CODE) };
enum class Ac3Error : unsigned { ZR5_AC3_ERRORS(ZR5_ERROR_CODE) };
enum class WaveInError : unsigned { ZR5_WAVE_IN_ERRORS(ZR5_ERROR_CODE) };
#undef ZR5_ERROR_CODE

// Holds only a kind and a pointer to a string literal with static storage, so copying it copies
// the pointer and Text stays valid for as long as the program runs.
class DecoderError {
public:
    // Starts on entry 0 of the kind's table, the no-error text.
    explicit DecoderError(DecoderKind kind);

    // Goes back to entry 0, the same text the constructor sets.
    void Clear();
    // Any number is accepted: one past the table, such as 12 for Mp3, gives the unknown-error text
    // rather than reading beyond it.
    void Set(unsigned code);
    // Takes a code from any enum and sets the entry with its number in this error's own kind. A
    // code from another kind's enum selects that number's entry here: Ac3Error::kInvalidStream, 2,
    // on a Wave error gives the file-seek text.
    template <class Code>
    requires std::is_enum_v<Code>
    void Set(Code code) { Set(static_cast<unsigned>(code)); }
    // The last text set. It is never null, since every kind's table has at least one entry.
    const char16_t* Text() const { return m_text; }

    // The text of a code in a kind's table (for tests and the player).
    static const char16_t* TextOf(DecoderKind kind, unsigned code);
    // Converts the enum to its number for the unsigned overload, with the same clamping past the
    // table's end.
    template <class Code>
    requires std::is_enum_v<Code>
    static const char16_t* TextOf(DecoderKind kind, Code code) { return TextOf(kind, static_cast<unsigned>(code)); }
    // A kind's "This is not valid ... stream." text.
    static const char16_t* InvalidStreamText(DecoderKind kind);

private:
    // Fixed at construction; every later text comes from this kind's table.
    DecoderKind m_kind;
    // Points into a static table, so it needs no freeing.
    const char16_t* m_text;
};
