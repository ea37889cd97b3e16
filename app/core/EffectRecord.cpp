/*
 * Writes into the record's fixed UTF-16 arrays within their bounds, and reads them as views that
 * stop at the first terminator.
 */
#include "app/core/EffectRecord.h"

#include "platform/Text.h"

#include <algorithm>

std::u16string_view EffectRecord::View(const char16_t* text, size_t units)
{
    // The view ends at the first zero unit, or at the array's end when there is none.
    return std::u16string_view(text, std::find(text, text + units, u'\0') - text);
}

void EffectRecord::SetName(std::u16string_view text)
{
    const size_t n = platform::PairSafeLength(text, kNameUnits - 1);
    // Zeroing the whole array first keeps the tail of a longer earlier name from showing.
    std::fill(std::begin(name), std::end(name), u'\0');
    std::copy_n(text.begin(), n, name);
}

bool EffectRecord::SetSource(std::u16string_view text)
{
    // An embedded zero would cut the view short, so it is refused just like an overlong text.
    if (text.size() > kSourceUnits - 1 || text.find(u'\0') != std::u16string_view::npos)
        return false;
    std::fill(std::begin(source), std::end(source), u'\0');
    std::copy(text.begin(), text.end(), source);
    return true;
}
