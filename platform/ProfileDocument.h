// The text of a profile (INI) file held as lines, with the lookup and edit
// rules of the profile functions the program was designed with: section and
// key names match without regard to ASCII case, names and values are trimmed
// of blanks, a new key goes after the last entry of its section and a new
// section at the end. Lines that are neither sections nor entries (comments,
// blank lines) are kept as they are.
#pragma once
#include "platform/Text.h"

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

class ProfileDocument {
public:
    // Splits text at CR, LF or CR LF; byte-order marks (U+FEFF) at the start
    // are dropped, however many there are.
    static ProfileDocument Parse(std::u16string_view text);
    // Lines joined with CR LF, one after each line.
    WString Serialize() const;

    // The trimmed value of a key, nullopt when the section or key is absent.
    std::optional<WString> Get(std::u16string_view section, std::u16string_view key) const;
    // The keys of a section in file order (a key present twice is listed once,
    // lookups see its first occurrence).
    std::vector<WString> Keys(std::u16string_view section) const;
    bool HasSection(std::u16string_view section) const;
    // The name of the last section, nullopt when there is none.
    std::optional<WString> LastSectionName() const;

    // Sets a key, adding the section and key where needed. false (nothing
    // changed) when a name or the value would break the line structure:
    // a line break in any of them, '=' in the key, ']' in the section, or an
    // empty key.
    bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Removes the first occurrence of a key; false when absent.
    bool Remove(std::u16string_view section, std::u16string_view key);
    // Removes every section of that name with its lines; false when absent.
    bool RemoveSection(std::u16string_view section);
    // Moves every section of that name, with its lines, to the end, in
    // their order; false when absent.
    bool MoveSectionToEnd(std::u16string_view section);

    // Drops what no lookup reaches and no writer makes: the lines before the
    // first section, and lines that are neither a section, an entry, a
    // comment nor blank (what is left of a damaged file).
    void KeepOnlySectionContent();

    bool Empty() const { return m_lines.empty(); }
    // No line holds more than blanks.
    bool IsBlank() const;
    bool HasAnySection() const;

private:
    struct Line {
        WString text;
        WString name;  // section name or key, trimmed; empty for other lines
        bool isSection = false;
    };
    static Line MakeLine(WString text);
    // Index of the first header line of a section, or npos.
    size_t FindSection(std::u16string_view section) const;
    // [first, last) lines of the section whose header is at index.
    size_t SectionEnd(size_t header) const;
    size_t FindKey(size_t header, std::u16string_view key) const;

    std::vector<Line> m_lines;
};

// Blanks (space, tab) trimmed from both ends.
std::u16string_view TrimBlanks(std::u16string_view text);
// Equality without regard to ASCII letter case.
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b);

}  // namespace platform
