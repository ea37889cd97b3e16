/*
 * Forwards every call to the wrapped decoder and watches the results. An open that succeeds
 * forward arms a wait for the first frame, and a chunk with frames ends the wait. An end of stream
 * reached while still waiting becomes DECODER_FAILED when the format states a length or the
 * decoder's HeldAudio says it met audio. Its own failure text shows through GetErrorText until the
 * next operation clears it. Seeks and reverse changes re-arm or end the wait.
 */
#include "audio/decoders/DeliveryCheckedDecoder.h"

#include "audio/decoders/HeldAudio.h"

// m_held stays null for a decoder that does not derive from HeldAudio; only the stated length is
// checked then.
DeliveryCheckedDecoder::DeliveryCheckedDecoder(WAudioDecoder* inner, const char16_t* nothingDeliveredText)
    : m_inner(inner), m_held(dynamic_cast<const HeldAudio*>(inner)), m_nothingDelivered(nothingDeliveredText)
{
}

DeliveryCheckedDecoder::~DeliveryCheckedDecoder()
{
    m_inner->Destroy();
}

int DeliveryCheckedDecoder::Initialize(std::uintptr_t p1, std::uintptr_t p2, std::uintptr_t p3, std::uintptr_t p4)
{
    m_failText = nullptr;
    return m_inner->Initialize(p1, p2, p3, p4);
}

int DeliveryCheckedDecoder::Uninitialize()
{
    m_failText = nullptr;
    return m_inner->Uninitialize();
}

int DeliveryCheckedDecoder::OpenStream(WBlockQueue* queue, int dynamic, int param3, int param4)
{
    m_failText = nullptr;
    const int result = m_inner->OpenStream(queue, dynamic, param3, param4);
    // Only a result of 1 arms the wait, and not while reverse play is set, so a stream opened to
    // play backwards is never checked.
    m_awaitingFirst = result == 1 && !m_reverse;
    m_deliveredSinceOpen = false;
    return result;
}

int DeliveryCheckedDecoder::Close()
{
    m_failText = nullptr;
    m_awaitingFirst = false;
    return m_inner->Close();
}

StreamFormat* DeliveryCheckedDecoder::GetFormat()
{
    return m_inner->GetFormat();
}

TagRecord* DeliveryCheckedDecoder::ReadTags(int kind, int param2, int param3, int param4, int param5)
{
    m_failText = nullptr;
    return m_inner->ReadTags(kind, param2, param3, param4, param5);
}

int DeliveryCheckedDecoder::DecodeChunk(DecodeRequest* request)
{
    m_failText = nullptr;
    const int result = m_inner->DecodeChunk(request);
    // A DECODER_OK chunk with no frames, or a null request, leaves the wait armed.
    if (result == DECODER_OK && request && request->nFrames) {
        m_awaitingFirst = false;
        m_deliveredSinceOpen = true;
    }
    if (result == DECODER_END_OF_STREAM && m_awaitingFirst) {
        // Cleared before the check, so a second end of stream after a failure passes through
        // unchanged.
        m_awaitingFirst = false;
        const StreamFormat* format = m_inner->GetFormat();
        // A stream with length 0 and no held audio ends as the decoder reports it, so an empty
        // stream still ends normally.
        if ((format && format->nLength) || (m_held && m_held->HeldAudioSinceOpen())) {
            m_failText = m_nothingDelivered;
            return DECODER_FAILED;
        }
    }
    return result;
}

int DeliveryCheckedDecoder::SeekSample(std::uint32_t sample)
{
    m_failText = nullptr;
    const int result = m_inner->SeekSample(sample);
    // Back at the start, the stream owes its frames again; from anywhere
    // else an end with nothing may be the end.
    if (result == 1)
        m_awaitingFirst = sample == 0 && !m_reverse;
    // A stream of length 0 refuses a seek to its start, where it already
    // is when it never delivered a frame: a replay owes its frames again.
    else if (sample == 0 && !m_deliveredSinceOpen && !m_reverse)
        m_awaitingFirst = true;
    return result;
}

void DeliveryCheckedDecoder::Destroy()
{
    // Deleting runs the destructor, which releases the inner decoder through its own Destroy.
    delete this;
}

std::uint32_t DeliveryCheckedDecoder::GetBitrate(int average)
{
    return m_inner->GetBitrate(average);
}

int DeliveryCheckedDecoder::SetReverse(int reverse)
{
    m_failText = nullptr;
    const int result = m_inner->SetReverse(reverse);
    if (result == 1) {
        // A refused SetReverse leaves the direction as it was. Turning reverse off does not re-arm
        // the wait until a seek to 0 or a new open.
        m_reverse = reverse != 0;
        if (m_reverse)
            m_awaitingFirst = false;
    }
    return result;
}

const char16_t* DeliveryCheckedDecoder::GetErrorText()
{
    return m_failText ? m_failText : m_inner->GetErrorText();
}
