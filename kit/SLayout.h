// Layout of a window's children.
//
// "pos" gives 2 or 4 fields (x1,y1[,x2,y2]). A field is a number from the
// parent's near edge ("5"), from its far edge when negative ("-5", "-0"),
// relative to the previous sibling's far edge ("[5") or near edge ("{5"),
// a percentage of the parent ("50%"), or, for x2/y2, a size ("@20"). With two
// fields the size comes from "size" ("w,h"; -1 the content, -2 the parent) or
// the content. Parents with layout "hbox"/"vbox" place their children in a
// row or column instead, sharing free space by "weight".
#pragma once
#include "kit/KitTypes.h"
#include "kit/StringUtil.h"

#include <vector>

namespace SOUI {

class SWindow;

enum : int { SIZE_WRAP_CONTENT = -1, SIZE_MATCH_PARENT = -2, SIZE_UNSET = -3 };
enum class LayoutType { Absolute, HBox, VBox };
enum class Gravity { Default, Start, Center, End };

struct PosItem {
    enum Kind { Near, Far, PrevFar, PrevNear, Size, Percent };
    Kind kind = Near;
    int value = 0;
};

struct SLayoutParam {
    std::vector<PosItem> pos;  // 0, 2 or 4 items
    int width = SIZE_UNSET;
    int height = SIZE_UNSET;
    int weight = 0;
    CRect extend;                              // margins outside the window in linear layouts
    LayoutType type = LayoutType::Absolute;    // of the children
    Gravity gravity = Gravity::Default;        // children's cross-axis alignment
    Gravity layoutGravity = Gravity::Default;  // this window's own alignment
    int interval = 0;

    // false when the text is not a valid pos (the old value stays).
    bool ParsePos(const WString& text);
    bool ParseSize(const WString& text);
};

Gravity ParseGravity(const WString& text);

class SLayout {
public:
    // Lays out the children of parent inside rc.
    static void Arrange(SWindow* parent, const CRect& rc);
    // Size the children need (for parents sized to their content).
    static CSize Measure(SWindow* parent);
    // The rectangle of a window with absolute positioning; prev is the
    // rectangle of the previous sibling (nullptr for the first).
    static CRect PlaceAbsolute(SWindow* child, const CRect& parent, const CRect* prev);

private:
    static void ArrangeLinear(SWindow* parent, const CRect& rc, bool horizontal);
    static CSize ChildSize(SWindow* child, const CRect& parent);
};

}  // namespace SOUI
