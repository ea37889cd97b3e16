// Named ids, strings and colours: what layouts refer to by name.
#pragma once
#include "kit/KitTypes.h"
#include "kit/StringUtil.h"

#include <map>
#include <vector>

namespace SOUI {

struct SNamedIdEntry {
    WString name;
    int id;
};

class SNamedID {
public:
    void Init(const std::vector<SNamedIdEntry>& table);
    // The id of a name, or 0 when unknown.
    int NameToId(const WString& name) const;
    WString IdToName(int id) const;

private:
    std::map<WString, int> m_byName;
};

class SNamedString {
public:
    void Set(const WString& name, const WString& value) { m_values[name] = value; }
    // "@string/name" gives the named value (the reference itself when the
    // name is unknown); any other text is returned unchanged.
    WString Get(const WString& text) const;

private:
    std::map<WString, WString> m_values;
};

class SNamedColor {
public:
    void Set(const WString& name, COLORREF value) { m_values[name] = value; }
    // "@color/name", "#rrggbb", "#rrggbbaa", "rgb(r,g,b)", "rgba(r,g,b,a)".
    // CR_INVALID when the text is none of them.
    COLORREF Get(const WString& text) const;

private:
    std::map<WString, COLORREF> m_values;
};

// A colour without named values.
COLORREF ParseColorLiteral(const WString& text);

}  // namespace SOUI
