/*
 * Maps a player error code to its text by indexing a table laid out in the order of the
 * PlayerError values, so entry n is the text of code n.
 */
#include "audio/player/PlayerErrorTable.h"

namespace {

const char16_t* const kTexts[] = {
    u"No error.",
    u"Memory allocation fail.",
    u"No decoder selected.",
    u"File open error.",
    u"Stream is closed.",
    u"Thread creation fail.",
    u"Invalid function parameters.",
    u"Wave output error.",
    u"This function is not supported on managed stream.",
    u"This function is supported only on managed stream.",
    u"No wave out device present.",
    u"Decoder creation fail.",
    u"Event creation fail.",
    u"Unknown file format.",
    u"Stream is not seekable.",
    u"Fail to detect beat value.",
    u"Fail to initialize decoder.",
    u"Sample rate is not matching.",
    u"Decoder initialization fail.",
    u"Unsupported format in PF (patent free) version.",
    u"Unsupported image format",
    u"Unsupported on sfWaveIn format",
    u"Unsupported encoder format.",
    u"Can't open save file.",
    u"Encoder creation fail.",
    u"Unsupported encoder.",
    u"Can't find ID3 tag",
    u"Unknown error.",
};

}  // namespace

const char16_t* PlayerErrorText(unsigned code)
{
    // The table holds 28 texts, so last is 27; code 30 gives entry 27, and codes 0 to 27 index
    // directly.
    constexpr unsigned last = sizeof kTexts / sizeof kTexts[0] - 1;
    return kTexts[code > last ? last : code];
}
