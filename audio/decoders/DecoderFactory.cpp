#include "audio/decoders/DeliveryCheckedDecoder.h"
#include "audio/decoders/WAC3Decoder.h"
#include "audio/decoders/WAACDecoder.h"
#include "audio/decoders/WAudioDecoder.h"
#include "audio/decoders/WFLACDecoder.h"
#include "audio/decoders/WMp3Decoder.h"
#include "audio/decoders/WOggDecoder.h"
#include "audio/decoders/WPCMDecoder.h"
#include "audio/decoders/WWaveDecoder.h"
#include "audio/wavein/WWaveIn.h"

#include <new>

namespace {

template <class Decoder, auto... arguments>
WAudioDecoder* Make()
{
    return new (std::nothrow) Decoder(arguments...);
}

// Each format id once: the decoder that plays it and the table its error
// texts come from.
struct FormatEntry {
    std::uint32_t formatId;
    WAudioDecoder* (*make)();
    DecoderKind kind;
};

constexpr FormatEntry kFormats[] = {
    {sfMp3, Make<WMp3Decoder>, DecoderKind::Mp3},           {sfWav, Make<WWaveDecoder>, DecoderKind::Wave},
    {sfPCM, Make<WPCMDecoder>, DecoderKind::Pcm},           {sfOgg, Make<WOggDecoder>, DecoderKind::Ogg},
    {sfFLAC, Make<WFLACDecoder, false>, DecoderKind::Flac}, {sfFLACOgg, Make<WFLACDecoder, true>, DecoderKind::Flac},
    {sfAC3, Make<WAC3Decoder>, DecoderKind::Ac3},           {sfAacADTS, Make<WAACDecoder>, DecoderKind::Aac},
    {sfWaveIn, Make<WWaveIn>, DecoderKind::WaveIn},
};

}  // namespace

// One creation function per format id. A decoder that is not part of this
// build answers NULL, which the player reports as an unavailable decoder.
// Each comes wrapped in the check that a stream which delivers nothing of
// what it promised fails rather than ends.
WAudioDecoder* CreateDecoder(std::uint32_t formatId)
{
    const FormatEntry* entry = nullptr;
    for (const FormatEntry& e : kFormats)
        if (e.formatId == formatId)
            entry = &e;
    WAudioDecoder* bare = entry ? entry->make() : nullptr;
    if (!bare)
        return nullptr;
    auto* checked = new (std::nothrow) DeliveryCheckedDecoder(bare, DecoderError::InvalidStreamText(entry->kind));
    if (!checked)
        bare->Destroy();
    return checked;
}
