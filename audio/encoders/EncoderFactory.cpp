/*
 * Checks encoder ids and creates the encoder for one: ids 1 to 6 and 8 are known, so 0, 7 and ids
 * above 8 are rejected.
 */
#include "audio/encoders/WAudioEncoder.h"

bool IsEncoderId(std::uint32_t id)
{
    return (id >= encMp3 && id <= encOggFlac) || id == encAacAdts;
}

WAudioEncoder* CreateEncoder(std::uint32_t id)
{
    switch (id) {
    case encMp3:
        return CreateMp3Encoder();
    case encVorbis:
        return CreateVorbisEncoder();
    case encWave:
        return CreateWaveEncoder();
    case encPcm:
        return CreatePcmEncoder();
    case encFlac:
        return CreateFlacEncoder();
    case encOggFlac:
        return CreateOggFlacEncoder();
    case encAacAdts:
        return CreateAacEncoder();
    // An unknown id gives NULL without creating anything.
    default:
        return nullptr;
    }
}
