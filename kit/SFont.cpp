/*
 * Parses a comma-separated font description over a copy of this font. Each field splits at its
 * first ':' or '=', and its key is trimmed and lower-cased; fields without a separator and unknown
 * keys are skipped. The result's size is clamped to 1..500.
 */
#include "kit/SFont.h"

namespace SOUI {

FontInfo FontInfo::Derive(const WString& desc) const
{
    FontInfo f = *this;
    for (const auto& field : SplitString(desc, u',')) {
        // "key:value", or "key=value" as some descriptions write it.
        auto colon = field.find_first_of(u":=");
        if (colon == WString::npos)
            continue;
        WString key = ToLower(Trim(field.substr(0, colon)));
        WString value = Trim(field.substr(colon + 1));
        if (key == u"face")
            f.face = value;
        else if (key == u"size")
            f.size = ToInt(value, f.size);
        else if (key == u"adding")
            f.size = size + ToInt(value, 0);
        else if (key == u"bold")
            f.bold = ToInt(value) != 0;
        else if (key == u"italic")
            f.italic = ToInt(value) != 0;
        else if (key == u"underline")
            f.underline = ToInt(value) != 0;
    }
    if (f.size < 1)
        f.size = 1;
    if (f.size > 500)
        f.size = 500;
    return f;
}

}  // namespace SOUI
