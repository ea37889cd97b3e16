// Asked of a decoder whose stream has ended without delivering a frame:
// did the stream hold audio, even audio the decoder could not use (frames
// skipped as damaged or as not matching the stream's format)? A stream
// that did is a failure, whatever length it reported; one that held none
// (headers only, or frames that decode to nothing by design) is an empty
// stream played to its end. Decoders that cannot tell do without it, and
// only their reported length speaks for them.
#pragma once

class HeldAudio {
public:
    // Since the stream was opened.
    virtual bool HeldAudioSinceOpen() const = 0;

protected:
    ~HeldAudio() = default;
};
