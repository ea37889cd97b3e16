// The five built-in tabs of effects: their first ids, pages, titles and the
// (display name, English text, "WAVE" resource name) of each effect. The
// tables are constant; a built-in effect id maps to (tab, row) by its block
// of 200 ids.
#pragma once
#include "app/core/EffectRecord.h"

#include <span>
#include <string_view>

struct BuiltInEffect {
    std::u16string_view name;      // display name, the translator's source text
    std::u16string_view english;   // its text in the English translator document
    std::u16string_view resource;  // "WAVE" resource name, lower case
};

struct BuiltInTab {
    int firstId;
    std::u16string_view page;
    std::u16string_view title;
    std::u16string_view englishTitle;
    std::span<const BuiltInEffect> effects;
};

inline constexpr int kBuiltInTabCount = 5;
inline constexpr int kEffectIdBlock = 200;

// BuiltInEffectTable: the five tabs in pad order.
std::span<const BuiltInTab> BuiltInEffectTable();

// The built-in effect of an id, nullptr for an id past its block's count or
// outside the five blocks.
const BuiltInEffect* FindBuiltInEffect(int effectId);
