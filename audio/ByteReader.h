// A bounds-checked cursor over a span of bytes. Every parser of file data
// reads through it, so a length taken from the data can never move a read
// outside the span: each read either succeeds whole or fails and leaves the
// cursor where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0)
    {
    }

    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_pos; }
    std::size_t Remaining() const { return m_size - m_pos; }
    const std::uint8_t* Current() const { return m_data + m_pos; }

    bool Has(std::uint64_t n) const { return n <= Remaining(); }
    bool Seek(std::uint64_t pos)
    {
        if (pos > m_size)
            return false;
        m_pos = static_cast<std::size_t>(pos);
        return true;
    }
    bool Skip(std::uint64_t n)
    {
        if (!Has(n))
            return false;
        m_pos += static_cast<std::size_t>(n);
        return true;
    }

    // A reader over the next n bytes; the cursor moves past them.
    bool Sub(std::uint64_t n, ByteReader& out)
    {
        if (!Has(n))
            return false;
        out = ByteReader(Current(), static_cast<std::size_t>(n));
        m_pos += static_cast<std::size_t>(n);
        return true;
    }
    // A reader over [pos, pos + n) of this span; the cursor does not move.
    bool SubAt(std::uint64_t pos, std::uint64_t n, ByteReader& out) const
    {
        if (pos > m_size || n > m_size - pos)
            return false;
        out = ByteReader(m_data + pos, static_cast<std::size_t>(n));
        return true;
    }

    bool Bytes(void* out, std::size_t n)
    {
        if (!Has(n))
            return false;
        if (n)
            std::memcpy(out, Current(), n);
        m_pos += n;
        return true;
    }
    // Whether the next bytes equal `id` (length `n`); moves past them if so.
    bool Match(const char* id, std::size_t n)
    {
        if (!Has(n) || std::memcmp(Current(), id, n) != 0)
            return false;
        m_pos += n;
        return true;
    }
    bool PeekMatch(const char* id, std::size_t n) const { return Has(n) && std::memcmp(Current(), id, n) == 0; }
    bool Peek8(std::uint8_t& v) const
    {
        if (!Has(1))
            return false;
        v = *Current();
        return true;
    }

    bool U8(std::uint8_t& v) { return Unsigned(1, false, v); }
    bool U16LE(std::uint16_t& v) { return Unsigned(2, false, v); }
    bool U32LE(std::uint32_t& v) { return Unsigned(4, false, v); }
    bool U16BE(std::uint16_t& v) { return Unsigned(2, true, v); }
    bool U24BE(std::uint32_t& v) { return Unsigned(3, true, v); }
    bool U32BE(std::uint32_t& v) { return Unsigned(4, true, v); }
    // Four 7-bit bytes, most significant first; fails when a byte has bit 7 set.
    bool SynchSafe32(std::uint32_t& v)
    {
        if (!Has(4))
            return false;
        const std::uint8_t* p = Current();
        if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
            return false;
        v = (std::uint32_t(p[0]) << 21) | (std::uint32_t(p[1]) << 14) | (std::uint32_t(p[2]) << 7) | p[3];
        m_pos += 4;
        return true;
    }

private:
    template <typename T>
    bool Unsigned(std::size_t n, bool bigEndian, T& v)
    {
        if (!Has(n))
            return false;
        const std::uint8_t* p = Current();
        std::uint64_t r = 0;
        for (std::size_t i = 0; i < n; ++i)
            r |= std::uint64_t(p[bigEndian ? n - 1 - i : i]) << (8 * i);
        v = static_cast<T>(r);
        m_pos += n;
        return true;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
};
