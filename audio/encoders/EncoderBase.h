// What every encoder shares: its error table and current text, the ready
// flag, the callbacks and a checked write.
#pragma once
#include "audio/encoders/WAudioEncoder.h"

#include <cstddef>

// Indices every table has in the same place.
enum EncoderTextIndex : unsigned {
    kEncNoError = 0,
    kEncFileOpen = 1,
    kEncNotReady = 2,
};

// A serial number for a new Ogg stream: any value will do; a clock
// reading keeps streams chained into one file apart.
int NewOggSerialNumber();

class EncoderBase : public WAudioEncoder {
public:
    void Destroy() override { delete this; }
    const char16_t* GetErrorText() override { return m_text; }

protected:
    // `table` has `count` texts; an index beyond it gives the last one.
    EncoderBase(const char16_t* const* table, unsigned count) : m_table(table), m_count(count)
    {
        SetError(kEncNoError);
    }
    void SetError(unsigned index) { m_text = m_table[index < m_count ? index : m_count - 1]; }
    // 0 with the not-ready text when the encoder is not ready.
    bool RequireReady()
    {
        if (m_ready)
            return true;
        SetError(kEncNotReady);
        return false;
    }
    // Writes all bytes or sets `failText` and returns false.
    bool WriteAll(const void* data, std::size_t bytes, unsigned failText);

    EncoderIo m_io;
    bool m_ready = false;

private:
    const char16_t* const* m_table;
    unsigned m_count;
    const char16_t* m_text = nullptr;
};
