#include "audio/WAudioDecoder.h"

// One creation function per format id. A decoder that is not part of this
// build answers NULL, which the player reports as an unavailable decoder.
WAudioDecoder* CreateDecoder(std::uint32_t formatId)
{
    switch (formatId) {
    default:
        return nullptr;
    }
}
