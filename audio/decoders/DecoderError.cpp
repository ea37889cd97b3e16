/*
 * Builds each decoder kind's error texts from the same lists as its code enums, so a code's number
 * is its text's index, and checks at compile time that each table ends in its unknown-error text.
 * DecoderError keeps a pointer into the table of its kind: construction and Clear take entry 0,
 * Set takes the code's entry, and TextOf clamps any code past the end to the last entry.
 */
#include "audio/decoders/DecoderError.h"

#include <span>

namespace {

// Keeps only the text of each X(code, text), in list order, so entry n is the text of the
// enumerator whose value is n.
#define ZR5_ERROR_TEXT(code, text) text,
constexpr const char16_t* kWave[] = {ZR5_WAVE_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kMp3[] = {ZR5_MP3_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kAac[] = {ZR5_AAC_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kOgg[] = {ZR5_OGG_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kPcm[] = {ZR5_PCM_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kFlac[] = {ZR5_FLAC_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kAc3[] = {ZR5_AC3_ERRORS(ZR5_ERROR_TEXT)};
constexpr const char16_t* kWaveIn[] = {ZR5_WAVE_IN_ERRORS(ZR5_ERROR_TEXT)};
#undef ZR5_ERROR_TEXT

// Codes beyond a table give its last text, which must be the unknown error.
template <class Code, std::size_t N>
constexpr bool EndsInUnknown(const char16_t* const (&)[N])
{
    // Wave, for one, lists 15 entries with kUnknown at 14, and 14 + 1 = 15 holds.
    return N == static_cast<std::size_t>(Code::kUnknown) + 1;
}
static_assert(EndsInUnknown<WaveError>(kWave));
static_assert(EndsInUnknown<Mp3Error>(kMp3));
static_assert(EndsInUnknown<AacError>(kAac));
static_assert(EndsInUnknown<OggError>(kOgg));
static_assert(EndsInUnknown<PcmError>(kPcm));
static_assert(EndsInUnknown<FlacError>(kFlac));
static_assert(EndsInUnknown<Ac3Error>(kAc3));
static_assert(EndsInUnknown<WaveInError>(kWaveIn));

std::span<const char16_t* const> Table(DecoderKind kind)
{
    switch (kind) {
    case DecoderKind::Wave:
        return kWave;
    case DecoderKind::Mp3:
        return kMp3;
    case DecoderKind::Aac:
        return kAac;
    case DecoderKind::Ogg:
        return kOgg;
    case DecoderKind::Pcm:
        return kPcm;
    case DecoderKind::Flac:
        return kFlac;
    case DecoderKind::Ac3:
        return kAc3;
    case DecoderKind::WaveIn:
        return kWaveIn;
    }
    // Reached only by a value outside the enumerators, which gets the wave table.
    return kWave;
}

}  // namespace

DecoderError::DecoderError(DecoderKind kind) : m_kind(kind), m_text(TextOf(kind, 0)) {}

void DecoderError::Clear()
{
    m_text = TextOf(m_kind, 0);
}

void DecoderError::Set(unsigned code)
{
    m_text = TextOf(m_kind, code);
}

const char16_t* DecoderError::TextOf(DecoderKind kind, unsigned code)
{
    auto table = Table(kind);
    // With the 12-entry AAC table, code 11 and code 40 both give its unknown-error text.
    return code < table.size() ? table[code] : table.back();
}

const char16_t* DecoderError::InvalidStreamText(DecoderKind kind)
{
    // The invalid-stream code has a different number in each kind (4 for Wave, 2 for AC3, 7 for
    // WaveIn), so each kind's own enumerator is used.
    switch (kind) {
    case DecoderKind::Wave:
        return TextOf(kind, WaveError::kInvalidStream);
    case DecoderKind::Mp3:
        return TextOf(kind, Mp3Error::kInvalidStream);
    case DecoderKind::Aac:
        return TextOf(kind, AacError::kInvalidStream);
    case DecoderKind::Ogg:
        return TextOf(kind, OggError::kInvalidStream);
    case DecoderKind::Pcm:
        return TextOf(kind, PcmError::kInvalidStream);
    case DecoderKind::Flac:
        return TextOf(kind, FlacError::kInvalidStream);
    case DecoderKind::Ac3:
        return TextOf(kind, Ac3Error::kInvalidStream);
    case DecoderKind::WaveIn:
        return TextOf(kind, WaveInError::kInvalidStream);
    }
    return TextOf(kind, WaveError::kInvalidStream);
}
