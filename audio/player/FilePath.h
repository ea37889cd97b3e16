// A file name as the player's file operations take it: the text the player
// reads (its extension, a "wavein://" source) and the bytes the file system
// is given.
//
// A wide name becomes UTF-8; one with an unpaired surrogate has no bytes
// that name it (writing a '?' instead could name another file), so it names
// no file at all. An 8-bit name (the A twins) is read with the ANSI code
// page; when that reading does not give back the same bytes (Latin-1 bytes
// under a UTF-8 code page), the bytes themselves are the name, as the file
// system holds it.
#pragma once
#include <optional>
#include <string>

class FilePath {
public:
    // A null name for NULL.
    static FilePath FromWide(const char16_t* text);
    // nullopt when the code page cannot read text; a null name for NULL.
    static std::optional<FilePath> FromAnsi(const char* text);

    bool IsNull() const { return m_null; }
    // The text; an empty text for a null name.
    const char16_t* Text() const { return m_text.c_str(); }
    // False when no bytes name the file (`Name` is then empty).
    bool HasName() const { return m_hasName; }
    const std::string& Name() const { return m_name; }

private:
    std::u16string m_text;
    std::string m_name;
    bool m_null = true;
    bool m_hasName = false;
};
