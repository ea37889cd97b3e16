/*
 * Adapts the decoder contract onto the PcmFrameReader. Decoding goes straight to the reader once
 * the stream is open. Seek and reverse refusals become codes of the shared error table, and each
 * of SeekSample and SetReverse returns 1 on success or 0 through Fail.
 */
#include "audio/decoders/PcmStreamDecoder.h"

StreamFormat* PcmStreamDecoder::GetFormat()
{
    return &m_format;
}

int PcmStreamDecoder::DecodeChunk(DecodeRequest* request)
{
    m_error.Clear();
    if (!request)
        return DECODER_FAILED;
    if (!m_open) {
        request->nFrames = 0;
        return DECODER_FAILED;
    }
    return m_reader.Decode(*request);
}

int PcmStreamDecoder::SeekSample(std::uint32_t sample)
{
    m_error.Clear();
    if (!m_open)
        return Fail(kSeekRange);
    switch (m_reader.Seek(sample)) {
    case PcmFrameReader::Refusal::DynamicStream:
        return Fail(kSeekDynamic);
    case PcmFrameReader::Refusal::OutOfBounds:
        return Fail(kSeekRange);
    default:
        return 1;
    }
}

void PcmStreamDecoder::Destroy()
{
    delete this;
}

std::uint32_t PcmStreamDecoder::GetBitrate(int)
{
    return m_format.nAvgBitrate;
}

int PcmStreamDecoder::SetReverse(int reverse)
{
    m_error.Clear();
    // Every refusal, whatever its kind, is reported with the one reverse code.
    if (m_reader.SetReverse(reverse != 0) != PcmFrameReader::Refusal::None)
        return Fail(kReverseDynamic);
    return 1;
}

const char16_t* PcmStreamDecoder::GetErrorText()
{
    return m_error.Text();
}
