// Font descriptions as layouts write them: "face:宋体,size:12,bold:1",
// "adding:+2" (size relative to the base font); a field may also be written
// "bold=1". Unknown keys are ignored.
#pragma once
#include "kit/StringUtil.h"

namespace SOUI {

struct FontInfo {
    WString face = u"宋体";
    int size = 12;  // pixel height
    bool bold = false;
    bool italic = false;
    bool underline = false;

    // Applies a description over this font (the base) and returns the result.
    FontInfo Derive(const WString& desc) const;
    bool operator==(const FontInfo&) const = default;
};

}  // namespace SOUI
