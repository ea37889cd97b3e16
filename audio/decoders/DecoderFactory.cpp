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

// One creation function per format id. A decoder that is not part of this
// build answers NULL, which the player reports as an unavailable decoder.
WAudioDecoder* CreateDecoder(std::uint32_t formatId)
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
