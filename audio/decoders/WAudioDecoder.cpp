/*
 * Helpers for the tag record, each entry being a malloc'd buffer: create all 20 entries as empty
 * texts, replace one entry with a terminated copy, or free them all.
 */
#include "audio/decoders/WAudioDecoder.h"

#include <cstdlib>
#include <cstring>

void FreeTagRecord(TagRecord& record)
{
    for (auto& e : record.entry) {
        std::free(e);
        // Nulling each entry makes a second free, or a free before any allocation, harmless.
        e = nullptr;
    }
}

bool AllocateTagRecord(TagRecord& record)
{
    FreeTagRecord(record);
    for (auto& e : record.entry) {
        // One zeroed char16_t is an empty text.
        e = static_cast<char16_t*>(std::calloc(1, sizeof(char16_t)));
        if (!e) {
            FreeTagRecord(record);
            return false;
        }
    }
    return true;
}

bool SetTagBytes(TagRecord& record, int index, const void* data, std::uint32_t size)
{
    if (index < 0 || index >= TAG_COUNT)
        return false;
    // room for a terminator so the entry is safe to read as text as well
    auto* copy = static_cast<char16_t*>(std::malloc(static_cast<size_t>(size) + sizeof(char16_t)));
    if (!copy)
        return false;
    if (size)
        std::memcpy(copy, data, size);
    std::memset(reinterpret_cast<char*>(copy) + size, 0, sizeof(char16_t));
    // The old entry is freed only once the copy exists, so an allocation failure leaves the entry
    // as it was.
    std::free(record.entry[index]);
    record.entry[index] = copy;
    return true;
}

bool SetTagText(TagRecord& record, int index, const char16_t* text, std::uint32_t length)
{
    if (index < 0 || index >= TAG_COUNT)
        return false;
    auto* copy = static_cast<char16_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
    if (!copy)
        return false;
    if (length)
        std::memcpy(copy, text, static_cast<size_t>(length) * sizeof(char16_t));
    // length + 1 units were allocated, so the terminator always fits.
    copy[length] = 0;
    std::free(record.entry[index]);
    record.entry[index] = copy;
    return true;
}
