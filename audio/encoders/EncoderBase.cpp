/*
 * Sends encoder output through the owner's write callback in pieces that fit its 32-bit size, and
 * makes Ogg serial numbers from the steady clock.
 */
#include "audio/encoders/EncoderBase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

bool EncoderBase::WriteAll(const void* data, std::size_t bytes, unsigned failText)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (bytes) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 1u << 30));
        // A missing write callback counts as zero bytes written, so it fails like a short write.
        const std::uint32_t done = m_io.write ? m_io.write(p, piece, m_io.user) : 0;
        if (done != piece) {
            SetError(failText);
            return false;
        }
        p += piece;
        bytes -= piece;
    }
    return true;
}

int NewOggSerialNumber()
{
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    // Masking to 31 bits keeps the int non-negative.
    return static_cast<int>(tick & 0x7FFFFFFF);
}
