/*
 * Reads a profile file into a ProfileDocument and writes it back whole, serving the key-by-key
 * getters and setters. Load turns the bytes into text: UTF-16LE after FF FE, otherwise UTF-8 line
 * by line. It drops lines that are not text and marks the result damaged when lines were dropped
 * or the closing section is missing, then trims the document to section content. Reads go through
 * Current, which uses the open batch copy or a fresh Load. Writes go through Modify, which edits
 * that copy, or else loads, edits and calls Store. Store encodes the text and replaces the file
 * through its link target, or, for a file kept in memory, just keeps the document.
 */
#include "platform/ProfileFile.h"

#include "platform/SettingsFiles.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Profile text holds no control characters but tab and line breaks; a NUL
// or the like means binary data, or UTF-16 read without its byte-order mark.
bool HasControlCharacters(std::u16string_view text)
{
    for (char16_t c : text)
        if ((c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7F)
            return true;
    return false;
}

// Strict UTF-8: no stray continuation bytes, overlong forms, surrogates or
// values past U+10FFFF.
bool IsValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        unsigned value = 0;
        // ASCII bytes stand alone. The lead-byte ranges below refuse C0, C1 and F5 and up, which
        // already rules out two-byte overlong forms and most values past U+10FFFF.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, value = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it. For example, E2 82 at the very
        // end leaves size - i = 2, not more than extra = 2, so the sequence counts as cut short.
        if (bytes.size() - i <= static_cast<size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            value = value << 6 | (d & 0x3F);
        }
        // Three-byte values below U+0800 are overlong and D800 to DFFF are surrogates. Four-byte
        // values below U+10000 are overlong, and F4 90 and up exceed U+10FFFF.
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// The lines of a text as ProfileDocument splits them (CR, LF or CR LF);
// terminated tells whether the last one ends with a line break.
template <typename Char>
std::vector<std::basic_string_view<Char>> SplitLines(std::basic_string_view<Char> text, bool& terminated)
{
    static constexpr Char kBreaks[] = {Char('\r'), Char('\n'), Char(0)};
    std::vector<std::basic_string_view<Char>> lines;
    // Empty text gives no lines and counts as terminated; only a final piece with no break after
    // it clears the flag.
    terminated = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(kBreaks, start);
        if (end == std::basic_string_view<Char>::npos) {
            lines.push_back(text.substr(start));
            terminated = false;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is one break, while a lone CR or LF is a break of its own, so "a\r\r\nb" gives
        // "a", "", "b".
        if (text[end] == Char('\r') && end + 1 < text.size() && text[end + 1] == Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

}  // namespace

ProfileFile::Loaded ProfileFile::Load() const
{
    Loaded loaded;
    // In memory there are no bytes to check, so the stored document comes back as it is, with
    // exists false and the default encoding.
    if (InMemory()) {
        loaded.doc = m_memory;
        return loaded;
    }
    std::string bytes;
    bool exists = false;
    // A failed read gives ok false with an empty document; getters then return their defaults and
    // Modify refuses to write.
    if (!ReadWholeFile(m_path, kMaxFileBytes, bytes, exists)) {
        loaded.ok = false;
        return loaded;
    }
    // A missing file is no error: ok stays true and the encoding stays UTF-16, so the first write
    // creates a UTF-16LE file.
    if (!exists)
        return loaded;
    loaded.exists = true;

    // Line by line: a line that is not text is left out, the rest is read.
    std::vector<WString> lines;
    bool terminated = true;
    bool lastLineKept = true;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        loaded.encoding = Encoding::Utf16;
        // An odd byte count leaves a trailing byte that the loop below never reaches, and that
        // alone marks the file damaged.
        loaded.damaged = bytes.size() % 2 != 0;
        WString text;
        text.reserve((bytes.size() - 2) / 2);
        // Each pair is low byte first; for example, 41 00 gives U+0041.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        for (std::u16string_view line : SplitLines<char16_t>(text, terminated))
            lines.emplace_back(line);
    } else {
        loaded.encoding = Encoding::Utf8;
        for (std::string_view line : SplitLines<char>(bytes, terminated)) {
            // Each UTF-8 line is checked and converted on its own, so one bad line is dropped
            // while its neighbours survive. After the loop, lastLineKept tells whether the final
            // line was converted.
            std::optional<WString> text = IsValidUtf8(line) ? MultiByteToWide(CP_UTF8, line) : std::nullopt;
            lastLineKept = text.has_value();
            if (!text) {
                loaded.damaged = true;
                continue;
            }
            lines.push_back(std::move(*text));
        }
    }
    // Surviving lines are rejoined with CR LF so Parse never sees the dropped ones. keptLast and
    // lastLineInKept let the closing-section check below cut the final line back out.
    WString kept;
    size_t keptLast = 0;  // where the last kept line starts in kept
    bool lastLineInKept = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line holding a control character, such as a NUL from UTF-16 read as bytes, is dropped
        // whole.
        if (HasControlCharacters(lines[i])) {
            loaded.damaged = true;
            continue;
        }
        keptLast = kept.size();
        lastLineInKept = i + 1 == lines.size() && lastLineKept;
        kept += lines[i];
        kept += u"\r\n";
    }
    loaded.doc = ProfileDocument::Parse(kept);
    // Only a file that holds something yet lacks the closing section counts as cut short; a blank
    // or missing file is simply new.
    if (!m_closingSection.empty() && !loaded.doc.IsBlank() && !loaded.doc.HasSection(m_closingSection)) {
        loaded.damaged = true;
        // Only an unterminated, kept, non-blank last line is taken as the cut; it is removed from
        // kept and the rest is reparsed. For example, "[A]\r\nname=Ha" with closing section End
        // drops "name=Ha" and reports (A, name).
        if (!terminated && lastLineInKept && !TrimBlanks(lines.back()).empty()) {
            const std::u16string_view cut = TrimBlanks(lines.back());
            kept.resize(keptLast);
            loaded.doc = ProfileDocument::Parse(kept);
            // An entry cut off: its key and the section it stood in.
            const size_t eq = cut.find(u'=');
            std::optional<WString> section = loaded.doc.LastSectionName();
            // The cut line names an entry only when a section precedes it, it is neither a header
            // nor a comment, and it has a non-blank key before '='.
            if (section && cut.front() != u'[' && cut.front() != u';' && eq != std::u16string_view::npos &&
                !TrimBlanks(cut.substr(0, eq)).empty())
                loaded.cutEntry = std::pair{*section, WString(TrimBlanks(cut.substr(0, eq)))};
        }
    }
    // Any damage also drops the lines outside sections and the unparseable leftovers.
    if (loaded.damaged)
        loaded.doc.KeepOnlySectionContent();
    return loaded;
}

ProfileFile::State ProfileFile::Inspect() const
{
    const Loaded loaded = Load();
    // In memory only emptiness matters. Otherwise the checks run in this order, so an unreadable
    // or damaged file is reported before a missing or blank one.
    if (InMemory())
        return loaded.doc.Empty() ? State::Missing : State::Readable;
    if (!loaded.ok || loaded.damaged)
        return State::Damaged;
    if (!loaded.exists)
        return State::Missing;
    if (loaded.doc.IsBlank())
        return State::Empty;
    // Text with no section at all is not taken as a profile, so it counts as damaged.
    return loaded.doc.HasAnySection() ? State::Readable : State::Damaged;
}

std::string ProfileFile::KeepCopy() const
{
    // A file kept in memory has no bytes to copy, hence the empty name.
    return InMemory() ? std::string() : KeepCopyUnderFreeName(m_path, ".damaged");
}

bool ProfileFile::Rewrite()
{
    Loaded loaded = Load();
    // An unreadable file is replaced by an empty document, in the encoding Load fell back to.
    if (!loaded.ok)
        loaded.doc = ProfileDocument();
    // Trimmed even when Load found no damage, so the lines before the first section go as well.
    loaded.doc.KeepOnlySectionContent();
    return Store(loaded.doc, loaded.encoding);
}

int ProfileFile::RemoveLeftoverTemporaries() const
{
    if (InMemory())
        return 0;
    const std::string target = WriteTarget(m_path);
    // When WriteTarget yields no path, nothing is removed.
    return target.empty() ? 0 : RemoveUnfinishedSaves(target);
}

bool ProfileFile::Clear()
{
    // Load runs only to learn the encoding, so the cleared file keeps UTF-16 or UTF-8 as it had.
    return Store(ProfileDocument(), Load().encoding);
}

bool ProfileFile::Store(const ProfileDocument& doc, Encoding encoding)
{
    if (InMemory()) {
        m_memory = doc;
        return true;
    }
    // WriteMode::Utf16 overrides whatever encoding the file was read in.
    if (m_writeMode == WriteMode::Utf16)
        encoding = Encoding::Utf16;
    const WString text = doc.Serialize();
    std::string bytes;
    // UTF-16LE output is the FF FE mark, then each unit low byte first.
    if (encoding == Encoding::Utf16) {
        bytes.reserve(2 + text.size() * 2);
        bytes.push_back(static_cast<char>(0xFF));
        bytes.push_back(static_cast<char>(0xFE));
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    } else {
        bytes = Utf16ToUtf8(text);
    }
    // The limit applies to the encoded bytes, so the same document may fit as UTF-8 yet not as
    // UTF-16.
    if (bytes.size() > kMaxFileBytes)
        return false;

    // Through a link: the temporary file goes beside the link's target, so
    // the rename replaces the target and the link stays a link.
    const std::string target = WriteTarget(m_path);
    return !target.empty() && ReplaceFile(target, bytes);
}

std::optional<std::pair<WString, WString>> ProfileFile::CutEntry() const
{
    Loaded scratch;
    return Current(scratch).cutEntry;
}

bool ProfileFile::HasSection(std::u16string_view section) const
{
    Loaded scratch;
    return Current(scratch).doc.HasSection(section);
}

const ProfileFile::Loaded& ProfileFile::Current(Loaded& scratch) const
{
    // While a batch is open, its copy is returned and scratch is left untouched. Callers keep
    // scratch alive for as long as they use the reference.
    if (m_batch)
        return *m_batch;
    scratch = Load();
    return scratch;
}

template <typename Edit>
bool ProfileFile::Modify(Edit edit)
{
    // Inside a batch, the edit only changes the copy, and nothing reaches the file until Commit. A
    // batch whose load failed refuses every edit.
    if (m_batch)
        return m_batch->ok && edit(m_batch->doc);
    Loaded loaded = Load();
    if (!loaded.ok)
        return false;
    // An edit that reports no change returns false, and then the file is not rewritten.
    if (!edit(loaded.doc))
        return false;
    return Store(loaded.doc, loaded.encoding);
}

ProfileFile::Batch::Batch(ProfileFile& file) : m_file(file)
{
    // A second Batch on the same file finds the first one open and leaves m_open false, so neither
    // its Commit nor its destructor touches the shared copy.
    if (!m_file.m_batch) {
        m_file.m_batch = m_file.Load();
        m_open = true;
    }
}

ProfileFile::Batch::~Batch()
{
    // Only the batch that opened the copy discards it; after Commit, m_open is false and there is
    // nothing left to drop.
    if (m_open)
        m_file.m_batch.reset();
}

bool ProfileFile::Batch::Commit()
{
    if (!m_open)
        return false;
    // The copy is taken out and the batch closed before the write, so the file leaves batch mode
    // even when Store fails.
    Loaded loaded = std::move(*m_file.m_batch);
    m_file.m_batch.reset();
    m_open = false;
    return loaded.ok && m_file.Store(loaded.doc, loaded.encoding);
}

WString ProfileFile::GetString(std::u16string_view section, std::u16string_view key, std::u16string_view def) const
{
    Loaded scratch;
    const Loaded& loaded = Current(scratch);
    if (auto value = loaded.doc.Get(section, key))
        return *value;
    // The default is trimmed like stored values are, so " x " and "x" come back alike.
    return WString(TrimBlanks(def));
}

int ProfileFile::GetInt(std::u16string_view section, std::u16string_view key, int def) const
{
    Loaded scratch;
    std::optional<WString> value = Current(scratch).doc.Get(section, key);
    // An empty value counts as absent, but a value such as "-" or "abc" still passes and gives 0.
    if (!value || value->empty())
        return def;
    std::u16string_view t = *value;
    bool negative = false;
    if (!t.empty() && (t[0] == u'-' || t[0] == u'+')) {
        negative = t[0] == u'-';
        t.remove_prefix(1);
    }
    int base = 10;
    // The 0x prefix switches to hex only when a hex digit follows it, so "0x" alone reads the 0
    // and stops at 'x'.
    if (t.size() > 2 && t[0] == u'0' && (t[1] == u'x' || t[1] == u'X') && HexDigitValue(t[2]) >= 0) {
        base = 16;
        t.remove_prefix(2);
    }
    long long magnitude = 0;
    // A digit outside the base stops the scan: "12ab" gives 12, and "0x1Fz" gives 31.
    for (char16_t c : t) {
        int d = HexDigitValue(c);
        if (d < 0 || d >= base)
            break;
        magnitude = magnitude * base + d;
        // Clamping at INT_MAX + 1 on each step keeps the long long from overflowing and still lets
        // "-2147483648" reach INT_MIN.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    long long v = negative ? -magnitude : magnitude;
    // Only the positive side needs a cap: "99999999999" gives INT_MAX, while "-99999999999" gives
    // INT_MIN through the clamp above.
    if (v > INT_MAX)
        v = INT_MAX;
    return static_cast<int>(v);
}

bool ProfileFile::GetStruct(std::u16string_view section, std::u16string_view key, void* out, size_t size) const
{
    Loaded scratch;
    std::optional<WString> value = Current(scratch).doc.Get(section, key);
    return value && DecodeStruct(*value, out, size);
}

std::vector<WString> ProfileFile::Keys(std::u16string_view section) const
{
    Loaded scratch;
    return Current(scratch).doc.Keys(section);
}

bool ProfileFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    return Modify([&](ProfileDocument& doc) { return doc.Set(section, key, value); });
}

bool ProfileFile::WriteInt(std::u16string_view section, std::u16string_view key, int value)
{
    return WriteString(section, key, Utf8ToUtf16(std::to_string(value)));
}

bool ProfileFile::WriteStruct(std::u16string_view section, std::u16string_view key, const void* data, size_t size)
{
    return WriteString(section, key, EncodeStruct(data, size));
}

bool ProfileFile::DeleteKey(std::u16string_view section, std::u16string_view key)
{
    return Modify([&](ProfileDocument& doc) { return doc.Remove(section, key); });
}

bool ProfileFile::DeleteSection(std::u16string_view section)
{
    bool absent = false;
    // The flag tells a section that was never there (success, nothing stored) apart from a failed
    // load or write.
    bool ok = Modify([&](ProfileDocument& doc) {
        absent = !doc.RemoveSection(section);
        return !absent;
    });
    return ok || absent;
}

bool ProfileFile::MoveSectionToEnd(std::u16string_view section)
{
    return Modify([&](ProfileDocument& doc) { return doc.MoveSectionToEnd(section); });
}

WString ProfileFile::EncodeStruct(const void* data, size_t size)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    WString text;
    text.reserve(size * 2 + 2);
    // Only the low 8 bits of sum are written. For example, bytes 01 FF give "01FF", then sum 0x100
    // adds "00".
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
        sum += bytes[i];
    }
    text.push_back(digits[(sum >> 4) & 15]);
    text.push_back(digits[sum & 15]);
    return text;
}

bool ProfileFile::DecodeStruct(std::u16string_view text, void* out, size_t size)
{
    // The text needs two digits per byte plus two for the checksum, so size 0 accepts exactly
    // "00".
    if (text.size() != size * 2 + 2)
        return false;
    // Decoding goes into a scratch buffer that also holds the checksum byte, so out is written
    // only after every check passes.
    std::vector<unsigned char> bytes(size + 1);
    unsigned sum = 0;
    for (size_t i = 0; i <= size; ++i) {
        int hi = HexDigitValue(text[2 * i]);
        int lo = HexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
        if (i < size)
            sum += bytes[i];
    }
    if ((sum & 0xFF) != bytes[size])
        return false;
    // Skipping memcpy for size 0 lets out be null in that case.
    if (size > 0)
        std::memcpy(out, bytes.data(), size);
    return true;
}

}  // namespace platform
