/*
 * Holds an INI-style profile as a list of lines. MakeLine classifies each line as a section
 * header, a key line or anything else, and keeps its text verbatim, so Serialize rewrites
 * untouched lines exactly. Names are matched after trimming blanks and ignoring ASCII case. A
 * section runs from its header to the next header. Lookups use the first matching header and,
 * within it, the first matching key. Edits replace, insert or erase whole lines, and RemoveSection
 * and MoveSectionToEnd act on every header of a repeated section.
 */
#include "platform/ProfileDocument.h"

namespace platform {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

char16_t LowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool HasLineBreak(std::u16string_view text)
{
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

}  // namespace

std::u16string_view TrimBlanks(std::u16string_view text)
{
    size_t first = 0;
    while (first < text.size() && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    size_t last = text.size();
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.substr(first, last - first);
}

bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

ProfileDocument::Line ProfileDocument::MakeLine(WString text)
{
    Line line;
    std::u16string_view t = TrimBlanks(text);
    // A '[' line without ']' is neither a section nor a key. Text after the ']' is ignored, so
    // "[a] x" names section "a".
    if (!t.empty() && t.front() == u'[') {
        size_t close = t.find(u']');
        if (close != std::u16string_view::npos) {
            line.isSection = true;
            line.name = WString(TrimBlanks(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != u';') {
        size_t eq = t.find(u'=');
        // A line such as "=x" has an empty name, so lookups and Keys never treat it as a key.
        if (eq != std::u16string_view::npos)
            line.name = WString(TrimBlanks(t.substr(0, eq)));
    }
    line.text = std::move(text);
    return line;
}

ProfileDocument ProfileDocument::Parse(std::u16string_view text)
{
    ProfileDocument doc;
    // Any number of leading byte-order marks are dropped, not just one.
    while (!text.empty() && text.front() == u'\uFEFF')
        text.remove_prefix(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos)
            end = text.size();
        doc.m_lines.push_back(MakeLine(WString(text.substr(start, end - start))));
        // CRLF, a lone CR and a lone LF each end one line. For example, "a\r\n\nb" gives "a", ""
        // and "b", and a final line break adds no empty line.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return doc;
}

WString ProfileDocument::Serialize() const
{
    WString out;
    for (const Line& line : m_lines) {
        out += line.text;
        // Every line, including the last, is written with CRLF, whatever breaks the parsed text
        // had.
        out += u"\r\n";
    }
    return out;
}

size_t ProfileDocument::FindSection(std::u16string_view section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].isSection && EqualsNoCaseAscii(m_lines[i].name, TrimBlanks(section)))
            return i;
    return npos;
}

size_t ProfileDocument::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    // The end is one past the last line of the section: the next header's index or the line count.
    while (i < m_lines.size() && !m_lines[i].isSection)
        ++i;
    return i;
}

size_t ProfileDocument::FindKey(size_t header, std::u16string_view key) const
{
    const size_t end = SectionEnd(header);
    std::u16string_view k = TrimBlanks(key);
    for (size_t i = header + 1; i < end; ++i)
        if (!m_lines[i].name.empty() && EqualsNoCaseAscii(m_lines[i].name, k))
            return i;
    return npos;
}

std::optional<WString> ProfileDocument::Get(std::u16string_view section, std::u16string_view key) const
{
    size_t header = FindSection(section);
    if (header == npos)
        return std::nullopt;
    size_t at = FindKey(header, key);
    if (at == npos)
        return std::nullopt;
    std::u16string_view text = m_lines[at].text;
    // The value is everything after the first '=', trimmed, so "k = a=b" gives "a=b".
    return WString(TrimBlanks(text.substr(text.find(u'=') + 1)));
}

std::vector<WString> ProfileDocument::Keys(std::u16string_view section) const
{
    std::vector<WString> keys;
    size_t header = FindSection(section);
    if (header == npos)
        return keys;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (!m_lines[i].name.empty() && FindKey(header, m_lines[i].name) == i)
            keys.push_back(m_lines[i].name);
    return keys;
}

void ProfileDocument::KeepOnlySectionContent()
{
    std::vector<Line> kept;
    bool inSection = false;
    for (Line& line : m_lines) {
        // Lines before the first header are dropped. Inside sections, headers, key lines, blank
        // lines and ';' comments are kept; any other line, such as "junk" or "=x", is dropped.
        inSection = inSection || line.isSection;
        const std::u16string_view t = TrimBlanks(line.text);
        const bool wellFormed = line.isSection || !line.name.empty() || t.empty() || t.front() == u';';
        if (inSection && wellFormed)
            kept.push_back(std::move(line));
    }
    m_lines = std::move(kept);
}

bool ProfileDocument::IsBlank() const
{
    for (const Line& line : m_lines)
        if (!TrimBlanks(line.text).empty())
            return false;
    return true;
}

bool ProfileDocument::HasAnySection() const
{
    for (const Line& line : m_lines)
        if (line.isSection)
            return true;
    return false;
}

std::optional<WString> ProfileDocument::LastSectionName() const
{
    for (size_t i = m_lines.size(); i > 0; --i)
        if (m_lines[i - 1].isSection)
            return m_lines[i - 1].name;
    return std::nullopt;
}

bool ProfileDocument::HasSection(std::u16string_view section) const
{
    return FindSection(section) != npos;
}

bool ProfileDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    std::u16string_view s = TrimBlanks(section);
    std::u16string_view k = TrimBlanks(key);
    std::u16string_view v = TrimBlanks(value);
    if (k.empty() || HasLineBreak(s) || HasLineBreak(k) || HasLineBreak(v) ||
        k.find(u'=') != std::u16string_view::npos || k.front() == u'[' || k.front() == u';' ||
        s.find(u']') != std::u16string_view::npos)
        return false;

    WString text = WString(k) + u"=" + WString(v);
    size_t header = FindSection(s);
    if (header == npos) {
        // A section not yet present is appended at the end, header first and then the entry.
        m_lines.push_back(MakeLine(u"[" + WString(s) + u"]"));
        m_lines.push_back(MakeLine(std::move(text)));
        return true;
    }
    size_t at = FindKey(header, k);
    if (at != npos) {
        m_lines[at] = MakeLine(std::move(text));
        return true;
    }
    // After the last entry of the section, before any trailing blank lines.
    size_t insert = header + 1;
    const size_t end = SectionEnd(header);
    // For example, with a header followed by "a=1", "" and "", insert ends up just after "a=1". A
    // section holding only blank lines gets the entry right after its header.
    for (size_t i = header + 1; i < end; ++i)
        if (!TrimBlanks(m_lines[i].text).empty())
            insert = i + 1;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), MakeLine(std::move(text)));
    return true;
}

bool ProfileDocument::Remove(std::u16string_view section, std::u16string_view key)
{
    size_t header = FindSection(section);
    if (header == npos)
        return false;
    size_t at = FindKey(header, key);
    if (at == npos)
        return false;
    // Only the first matching key line goes; later duplicates in the section stay.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool ProfileDocument::RemoveSection(std::u16string_view section)
{
    bool removed = false;
    // The search restarts after each erase, because indices shift and a repeated section has more
    // headers to remove.
    for (size_t header = FindSection(section); header != npos; header = FindSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
        removed = true;
    }
    return removed;
}

bool ProfileDocument::MoveSectionToEnd(std::u16string_view section)
{
    std::vector<Line> moved;
    // Every copy of the section is gathered in document order and appended together. When none
    // exists nothing moves and false is returned.
    for (size_t header = FindSection(section); header != npos; header = FindSection(section)) {
        const size_t end = SectionEnd(header);
        moved.insert(moved.end(), std::make_move_iterator(m_lines.begin() + static_cast<std::ptrdiff_t>(header)),
                     std::make_move_iterator(m_lines.begin() + static_cast<std::ptrdiff_t>(end)));
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    }
    m_lines.insert(m_lines.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    return !moved.empty();
}

}  // namespace platform
