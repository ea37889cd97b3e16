// Wraps every decoder the factory makes, and holds the one rule that no
// decoder can keep alone: a stream that holds audio and then, played forward
// from its start, ends without having delivered a single frame did not play.
// Decoders skip what they cannot use (FLAC blocks that disagree with
// STREAMINFO, damaged MPEG or AAC frames), so a stream of nothing but such
// frames would end as a success with no sound; that end is a failure
// (DECODER_FAILED) with the decoder's "This is not valid ... stream." text.
// A stream holds audio when it opened with a length, or when its decoder
// (through HeldAudio) says it met audio, whatever the length: one that
// states none (a FLAC total of 0, a live stream) fails alike.
// Everything else is passed through unchanged.
#pragma once
#include "audio/decoders/WAudioDecoder.h"

class HeldAudio;

class DeliveryCheckedDecoder final : public WAudioDecoder {
public:
    // Takes ownership of `inner` (released through its Destroy).
    DeliveryCheckedDecoder(WAudioDecoder* inner, const char16_t* nothingDeliveredText);
    ~DeliveryCheckedDecoder() override;

    int Initialize(std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3, std::uintptr_t p4) override;
    int Uninitialize() override;
    int OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4) override;
    int Close() override;
    StreamFormat* GetFormat() override;
    TagRecord* ReadTags(int kind, int param2, int param3, int param4, int param5) override;
    int DecodeChunk(DecodeRequest* request) override;
    int SeekSample(std::uint32_t sample) override;
    void Destroy() override;
    std::uint32_t GetBitrate(int average) override;
    int SetReverse(int reverse) override;
    const char16_t* GetErrorText() override;

private:
    WAudioDecoder* const m_inner;
    const HeldAudio* const m_held;  // the inner decoder's answer, when it has one
    const char16_t* const m_nothingDelivered;
    const char16_t* m_failText = nullptr;  // our own failure, until the next operation
    bool m_reverse = false;
    // Open, played forward from the start, and nothing delivered yet.
    bool m_awaitingFirst = false;
    bool m_deliveredSinceOpen = false;
};
