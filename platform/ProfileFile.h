// A profile (INI) file read and written key by key, the way the program's
// settings were designed to be kept.
//
// Encoding: a file that begins with the byte-order mark FF FE is UTF-16LE;
// any other file is 8-bit text read as UTF-8 (UTF-8 byte-order marks are
// skipped, however many). A write keeps the file's encoding, or always writes
// UTF-16LE in WriteMode::Utf16; a file that does not exist yet is created as
// UTF-16LE with the byte-order mark.
//
// Every call reads the file afresh, and every write replaces it whole and
// atomically (a temporary file in the same folder, fsync, rename), so a crash
// never leaves half a file. The temporary has no name while it is written
// where the file system allows it (O_TMPFILE), and otherwise, and for the
// moment between its link and the rename, a name no person would choose:
// "." + the file's name + ".unfinished-save-" + six letters or digits. A
// path that is a symbolic link (or a chain of them) is written through: the
// link's final target is replaced in its own folder and the link stays; a
// dangling link's target is created when its folder exists. Files over
// 8 MiB are not read (reads give the defaults) and not replaced (writes
// fail).
//
// A damaged file is read line by line: a line that holds a control
// character or bytes that are not text, and the odd last byte of a UTF-16
// file, are left out and the rest is read as usual. In a damaged file only
// sections, entries and comments inside a section are taken.
//
// A ProfileFile made without a path keeps its content in memory only; it
// behaves the same otherwise.
#pragma once
#include "platform/ProfileDocument.h"
#include "platform/Text.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace platform {

class ProfileFile {
public:
    enum class WriteMode { KeepEncoding, Utf16 };
    // What is found at the path before anything is read from it.
    enum class State {
        Missing,   // no file
        Empty,     // nothing but blanks and byte-order marks
        Readable,  // profile text
        Damaged,   // unreadable, too large, a line that is not text, no section, or cut short
    };

    // In memory only.
    ProfileFile() = default;
    // Backed by a file; the path is UTF-8.
    explicit ProfileFile(std::string path, WriteMode mode = WriteMode::KeepEncoding)
        : m_path(std::move(path)), m_writeMode(mode)
    {
    }

    // The section every write of the program ends the file with. A file
    // without it was cut short (a full disk, a copy broken off, an editor
    // killed): it counts as damaged, and its last line, when no line break
    // ends it, is where the cut fell and is left out. A file that holds the
    // section is whole, and its last line counts with or without a break.
    void SetClosingSection(std::u16string_view section) { m_closingSection = WString(section); }
    // The section and key of the entry left out as the cut last line.
    std::optional<std::pair<WString, WString>> CutEntry() const;
    bool HasSection(std::u16string_view section) const;

    bool InMemory() const { return m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // In memory: Readable, or Missing before the first write.
    State Inspect() const;
    // Keeps the file's present bytes under the first free name of
    // path + ".damaged", path + ".damaged2", ... (beside the path, also when
    // the path is a link) and returns that name; empty when no copy could be
    // made. The file itself stays in place, for Rewrite to replace.
    std::string KeepCopy() const;
    // Replaces the file with what can be read of it: the sections with their
    // entries and comments that a damaged file still holds; nothing when it
    // cannot be read at all.
    bool Rewrite();
    // Replaces the file with an empty one.
    bool Clear();
    // Removes what writes killed before their rename left behind: the
    // temporaries carrying the mark above, beside the file (beside a link's
    // target, where writes put them). Never the file itself, nothing
    // unmarked (a copy such as "zr5config.ini.backup" is the user's, and so
    // is a name an older writer's temporary had, which cannot be told from
    // one), nothing that is not a regular file, nor a temporary a write in
    // progress holds locked. Returns how many went. For the start of the
    // one process that writes the file.
    int RemoveLeftoverTemporaries() const;

    // The trimmed value, or the default when the key is absent.
    WString GetString(std::u16string_view section, std::u16string_view key, std::u16string_view def = u"") const;
    // Decimal (or 0x hex) with optional sign, read up to the first other
    // character and saturated to the int range; the default when the key is
    // absent or empty; 0 when the value holds no digits.
    int GetInt(std::u16string_view section, std::u16string_view key, int def) const;
    // A struct written by WriteStruct; false (out untouched) when the key is
    // absent or its value has the wrong length, a non-hex character or a bad
    // checksum.
    bool GetStruct(std::u16string_view section, std::u16string_view key, void* out, size_t size) const;
    std::vector<WString> Keys(std::u16string_view section) const;

    bool WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    // Writes the decimal text of value.
    bool WriteInt(std::u16string_view section, std::u16string_view key, int value);
    bool WriteStruct(std::u16string_view section, std::u16string_view key, const void* data, size_t size);
    bool DeleteKey(std::u16string_view section, std::u16string_view key);
    // Succeeds when the section is gone afterwards (also when it never was).
    bool DeleteSection(std::u16string_view section);
    // Moves the section with its lines to the end of the file (nothing when
    // absent).
    bool MoveSectionToEnd(std::u16string_view section);

    // Struct text: each byte as two upper-case hex digits, then the low 8 bits
    // of the byte sum as two more.
    static WString EncodeStruct(const void* data, size_t size);
    static bool DecodeStruct(std::u16string_view text, void* out, size_t size);

    static constexpr size_t kMaxFileBytes = 8u << 20;

    // Groups reads and writes: while a Batch lives, the file is read once and
    // every call works on that copy; Commit replaces the file once with the
    // result. A batch destroyed without Commit drops its writes (a read-only
    // snapshot). Batches do not nest.
    class Batch {
    public:
        explicit Batch(ProfileFile& file);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        bool Commit();

    private:
        ProfileFile& m_file;
        bool m_open = false;
    };

private:
    enum class Encoding { Utf16, Utf8 };
    struct Loaded {
        ProfileDocument doc;
        Encoding encoding = Encoding::Utf16;
        bool ok = true;  // false: present but unreadable or too large
        bool exists = false;
        bool damaged = false;  // lines were left out (not text), or the file was cut short
        std::optional<std::pair<WString, WString>> cutEntry;
    };
    Loaded Load() const;
    // The batch copy when one is open, else a fresh read into scratch.
    const Loaded& Current(Loaded& scratch) const;
    bool Store(const ProfileDocument& doc, Encoding encoding);
    template <typename Edit>
    bool Modify(Edit edit);

    std::string m_path;
    WriteMode m_writeMode = WriteMode::KeepEncoding;
    WString m_closingSection;
    ProfileDocument m_memory;
    std::optional<Loaded> m_batch;
};

}  // namespace platform
