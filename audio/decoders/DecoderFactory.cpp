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

WAudioDecoder* CreateBare(std::uint32_t formatId)
{
    switch (formatId) {
    case sfMp3:
        return new (std::nothrow) WMp3Decoder();
    case sfWav:
        return new (std::nothrow) WWaveDecoder();
    case sfPCM:
        return new (std::nothrow) WPCMDecoder();
    case sfOgg:
        return new (std::nothrow) WOggDecoder();
    case sfFLAC:
        return new (std::nothrow) WFLACDecoder(false);
    case sfFLACOgg:
        return new (std::nothrow) WFLACDecoder(true);
    case sfAC3:
        return new (std::nothrow) WAC3Decoder();
    case sfAacADTS:
        return new (std::nothrow) WAACDecoder();
    case sfWaveIn:
        return new (std::nothrow) WWaveIn();
    default:
        return nullptr;
    }
}

DecoderKind KindOf(std::uint32_t formatId)
{
    switch (formatId) {
    case sfMp3: return DecoderKind::Mp3;
    case sfPCM: return DecoderKind::Pcm;
    case sfOgg: return DecoderKind::Ogg;
    case sfFLAC:
    case sfFLACOgg: return DecoderKind::Flac;
    case sfAC3: return DecoderKind::Ac3;
    case sfAacADTS: return DecoderKind::Aac;
    case sfWaveIn: return DecoderKind::WaveIn;
    default: return DecoderKind::Wave;
    }
}

}  // namespace

// One creation function per format id. A decoder that is not part of this
// build answers NULL, which the player reports as an unavailable decoder.
// Each comes wrapped in the check that a stream which delivers nothing of
// what it promised fails rather than ends.
WAudioDecoder* CreateDecoder(std::uint32_t formatId)
{
    WAudioDecoder* bare = CreateBare(formatId);
    if (!bare)
        return nullptr;
    auto* checked = new (std::nothrow)
        DeliveryCheckedDecoder(bare, DecoderError::InvalidStreamText(KindOf(formatId)));
    if (!checked)
        bare->Destroy();
    return checked;
}
