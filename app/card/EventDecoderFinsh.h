// The event that carries the end of a custom effect's decoding to the UI
// thread through the notify centre: the decoded WAVE file, success, and
// whether the sound was cut at the key's length limit. decoder and run say
// which decoding it reports, so a window acts only on its own.
#pragma once
#include "kit/SEvents.h"

inline constexpr int kEventDecoderFinshId = 10030000;

class CLibmadDecoder;

class EventDecoderFinsh : public SOUI::EventArgs {
public:
    SOUI_EVENT(EventDecoderFinsh, kEventDecoderFinshId, u"on_event_decoder_staus")
    EventDecoderFinsh(const CLibmadDecoder* from, unsigned runId, std::string path, BOOL ok, BOOL wasCut)
        : EventArgs(nullptr, EventID, EventName()),
          decoder(from),
          run(runId),
          wavePath(std::move(path)),
          success(ok),
          cut(wasCut)
    {
    }

    const CLibmadDecoder* decoder;
    unsigned run;
    std::string wavePath;  // UTF-8; empty on failure
    BOOL success;
    BOOL cut;
};
