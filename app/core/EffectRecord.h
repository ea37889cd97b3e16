// One effect, copied by value: a built-in sound resource or the user's own
// file. A zero record (kind 0, empty name, empty source) stands for no effect.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

enum : int {
    EFFECT_ID_HOST = 3600,
    EFFECT_ID_SHOUT = 3800,
    EFFECT_ID_FUNNY = 4000,
    EFFECT_ID_PEOPLE = 4200,
    EFFECT_ID_LIFE = 4400,
    EFFECT_ID_CUSTOM = 6000,
    EFFECT_ID_LAST = 6999,
    EFFECT_ID_ADD = 10000,
};

// Kinds of effect.
inline constexpr std::uint32_t EFFECT_KIND_RESOURCE = 0;
inline constexpr std::uint32_t EFFECT_KIND_FILE = 1;

// Room for custom effects: ids 6000..6999.
inline constexpr int kMaxCustomEffects = EFFECT_ID_LAST - EFFECT_ID_CUSTOM + 1;

struct EffectRecord {
    static constexpr size_t kNameUnits = 25;     // 24 characters and the terminator
    static constexpr size_t kSourceUnits = 260;  // 259 characters and the terminator

    std::uint32_t kind = EFFECT_KIND_RESOURCE;
    char16_t name[kNameUnits] = {};
    char16_t source[kSourceUnits] = {};

    std::u16string_view Name() const { return View(name, kNameUnits); }
    std::u16string_view Source() const { return View(source, kSourceUnits); }
    // Bounded copies that always leave a terminator; a longer text is cut
    // (names) or refused (sources: false, record unchanged).
    void SetName(std::u16string_view text);
    bool SetSource(std::u16string_view text);
    bool IsEmpty() const { return source[0] == 0; }

private:
    static std::u16string_view View(const char16_t* text, size_t units);
};

// The part a settings file stores per custom effect: kind and name.
inline constexpr size_t kStoredEffectBytes = 54;
static_assert(offsetof(EffectRecord, kind) == 0);
static_assert(offsetof(EffectRecord, name) == 4);
static_assert(offsetof(EffectRecord, source) == kStoredEffectBytes);
static_assert(sizeof(EffectRecord) == 576);  // 574 bytes of fields, padded to 4
