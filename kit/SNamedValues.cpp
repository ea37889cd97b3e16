/*
 * Resolves what layouts name: ids through a name map, "@string/" and "@color/" references through
 * value maps, and colour literals in hex, rgb() or rgba() form.
 */
#include "kit/SNamedValues.h"

namespace SOUI {

void SNamedID::Init(const std::vector<SNamedIdEntry>& table)
{
    m_byName.clear();
    // A name listed twice keeps the id of its last entry.
    for (const auto& e : table)
        m_byName[e.name] = e.id;
}

int SNamedID::NameToId(const WString& name) const
{
    auto it = m_byName.find(name);
    return it == m_byName.end() ? 0 : it->second;
}

WString SNamedID::IdToName(int id) const
{
    // Linear search in name order: with several names for one id, the alphabetically first is
    // returned; an unknown id gives an empty string.
    for (const auto& [n, v] : m_byName)
        if (v == id)
            return n;
    return {};
}

WString SNamedString::Get(const WString& text) const
{
    static const WString prefix = u"@string/";
    // rfind from position 0 tests the prefix; "@string/title" looks up "title".
    if (text.rfind(prefix, 0) != 0)
        return text;
    auto it = m_values.find(text.substr(prefix.size()));
    return it == m_values.end() ? text : it->second;
}

COLORREF ParseColorLiteral(const WString& raw)
{
    WString text = Trim(raw);
    if (!text.empty() && text[0] == u'#') {
        size_t n = text.size() - 1;
        if (n != 6 && n != 8)
            return CR_INVALID;
        int v[4] = {0, 0, 0, 255};
        // The n/2 hex pairs fill red, green, blue and, for 8 digits, alpha; otherwise alpha stays
        // 255. For example, "#ff000080" gives 255, 0, 0, 128.
        for (size_t i = 0; i < n / 2; ++i) {
            int hi = platform::HexDigitValue(text[1 + 2 * i]), lo = platform::HexDigitValue(text[2 + 2 * i]);
            if (hi < 0 || lo < 0)
                return CR_INVALID;
            v[i] = hi * 16 + lo;
        }
        return RGBA(v[0], v[1], v[2], v[3]);
    }
    WString lower = ToLower(text);
    bool hasAlpha = lower.rfind(u"rgba(", 0) == 0;
    if (hasAlpha || lower.rfind(u"rgb(", 0) == 0) {
        // Only the text between the first "(" and the first ")" is parsed.
        auto open = lower.find(u'('), close = lower.find(u')');
        if (close == WString::npos)
            return CR_INVALID;
        auto f = ParseIntList(lower.substr(open + 1, close - open - 1));
        if (f.size() != (hasAlpha ? 4u : 3u))
            return CR_INVALID;
        return RGBA(f[0], f[1], f[2], hasAlpha ? f[3] : 255);
    }
    return CR_INVALID;
}

COLORREF SNamedColor::Get(const WString& text) const
{
    static const WString prefix = u"@color/";
    if (text.rfind(prefix, 0) == 0) {
        auto it = m_values.find(text.substr(prefix.size()));
        // An unknown "@color/" name gives CR_INVALID; it is not parsed as a literal.
        return it == m_values.end() ? CR_INVALID : it->second;
    }
    return ParseColorLiteral(text);
}

}  // namespace SOUI
