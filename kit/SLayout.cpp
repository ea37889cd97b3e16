/*
 * Parses the "pos" and "size" attributes and places a window's children. For absolute layouts,
 * Arrange places each child from its pos fields and passes each result to the next sibling as its
 * "previous" rectangle. Parents with hbox or vbox go to ArrangeLinear, which measures all visible
 * children first and then deals out the free space by weight. Measure computes the size a
 * content-sized parent needs under the same rules. Coordinates are computed in 64 bits and clamped
 * back to int range with ClampCoord.
 */
#include "kit/SLayout.h"

#include "kit/SWindow.h"

namespace SOUI {

bool SLayoutParam::ParsePos(const WString& text)
{
    auto fields = std::vector<WString>();
    // Keep empty fields out but the count matters: "0,[0" is two fields.
    for (const auto& f : SplitString(text, u','))
        fields.push_back(Trim(f));
    // Only x,y or x1,y1,x2,y2 are accepted; any other count leaves pos unchanged.
    if (fields.size() != 2 && fields.size() != 4)
        return false;
    std::vector<PosItem> items;
    for (size_t i = 0; i < fields.size(); ++i) {
        WString f = fields[i];
        PosItem item;
        if (f.empty())
            return false;
        char16_t c = f[0];
        // A leading "[", "{" or "@" selects the kind and is cut off before the number is parsed.
        if (c == u'[' || c == u'{' || c == u'@') {
            item.kind = c == u'[' ? PosItem::PrevFar : c == u'{' ? PosItem::PrevNear : PosItem::Size;
            f = f.substr(1);
            // So "@5" as x1 or y1 means the same as "5".
            if (item.kind == PosItem::Size && i < 2)
                item.kind = PosItem::Near;  // a size only makes sense for x2/y2
        } else if (f.back() == u'%') {
            item.kind = PosItem::Percent;
            f.pop_back();
        } else if (c == u'-') {
            item.kind = PosItem::Far;
            f = f.substr(1);
        }
        int v = 0;
        if (!ParseInt(f, v))
            return false;
        item.value = ClampCoord(v);
        items.push_back(item);
    }
    // pos is replaced only after every field has parsed, so one bad field leaves the old value.
    pos = std::move(items);
    return true;
}

bool SLayoutParam::ParseSize(const WString& text)
{
    auto f = ParseCoordList(text);
    if (f.size() != 2)
        return false;
    width = f[0];
    height = f[1];
    return true;
}

Gravity ParseGravity(const WString& text)
{
    WString t = ToLower(text);
    if (t == u"center")
        return Gravity::Center;
    if (t == u"left" || t == u"top")
        return Gravity::Start;
    if (t == u"right" || t == u"bottom")
        return Gravity::End;
    return Gravity::Default;
}

namespace {

// Turns one pos field into a coordinate on one axis. nearEdge and farEdge are the parent's edges,
// and prevNear and prevFar are the previous sibling's edges; when these are nullptr, the parent's
// near edge stands in. start is the coordinate already found for x1 or y1.
int Resolve(const PosItem& p, int nearEdge, int farEdge, const int* prevNear, const int* prevFar, int start)
{
    switch (p.kind) {
    case PosItem::Near:
        return ClampCoord(static_cast<long long>(nearEdge) + p.value);
    case PosItem::Far:
        return ClampCoord(static_cast<long long>(farEdge) - p.value);
    case PosItem::PrevFar:
        return ClampCoord(static_cast<long long>(prevFar ? *prevFar : nearEdge) + p.value);
    case PosItem::PrevNear:
        return ClampCoord(static_cast<long long>(prevNear ? *prevNear : nearEdge) + p.value);
    case PosItem::Percent:
        // With edges 0 and 200, "50%" gives 0 + 200 × 50 / 100 = 100.
        return ClampCoord(nearEdge + (static_cast<long long>(farEdge) - nearEdge) * p.value / 100);
    case PosItem::Size:
        // "@20" after x1 = 10 gives x2 = 30.
        return ClampCoord(static_cast<long long>(start) + p.value);
    }
    return nearEdge;
}

}  // namespace

// Fixed sizes (0 or more) are used as given, -2 takes the parent's extent, and -1 or unset asks
// the child for its content size. The width hint passed on is the width the child will get, or -1
// when that is not known.
CSize SLayout::ChildSize(SWindow* child, const CRect& parent)
{
    const SLayoutParam& lp = child->GetLayoutParam();
    CSize desired;
    bool needDesired = lp.width < 0 || lp.height < 0;
    if (needDesired)
        desired = child->GetDesiredSize(lp.width == SIZE_MATCH_PARENT ? parent.Width() : lp.width >= 0 ? lp.width : -1);
    CSize s;
    s.cx = lp.width >= 0 ? lp.width : lp.width == SIZE_MATCH_PARENT ? parent.Width() : desired.cx;
    s.cy = lp.height >= 0 ? lp.height : lp.height == SIZE_MATCH_PARENT ? parent.Height() : desired.cy;
    return s;
}

CRect SLayout::PlaceAbsolute(SWindow* child, const CRect& parent, const CRect* prev)
{
    const SLayoutParam& lp = child->GetLayoutParam();
    const int* pl = prev ? &prev->left : nullptr;
    const int* pr = prev ? &prev->right : nullptr;
    const int* pt = prev ? &prev->top : nullptr;
    const int* pb = prev ? &prev->bottom : nullptr;
    // Four fields give all four edges. x2 and y2 are resolved after x1 and y1 so that "@" sizes
    // can build on them, and an inverted result collapses to zero width or height.
    if (lp.pos.size() == 4) {
        CRect rc;
        rc.left = Resolve(lp.pos[0], parent.left, parent.right, pl, pr, 0);
        rc.top = Resolve(lp.pos[1], parent.top, parent.bottom, pt, pb, 0);
        rc.right = Resolve(lp.pos[2], parent.left, parent.right, pl, pr, rc.left);
        rc.bottom = Resolve(lp.pos[3], parent.top, parent.bottom, pt, pb, rc.top);
        if (rc.right < rc.left)
            rc.right = rc.left;
        if (rc.bottom < rc.top)
            rc.bottom = rc.top;
        return rc;
    }
    // With two fields, only the position comes from pos; with none, the child sits at the parent's
    // top-left corner. In both cases ChildSize supplies the size.
    CSize s = ChildSize(child, parent);
    CPoint p{parent.left, parent.top};
    if (lp.pos.size() == 2) {
        p.x = Resolve(lp.pos[0], parent.left, parent.right, pl, pr, 0);
        p.y = Resolve(lp.pos[1], parent.top, parent.bottom, pt, pb, 0);
    }
    return {p.x, p.y, ClampCoord(static_cast<long long>(p.x) + s.cx), ClampCoord(static_cast<long long>(p.y) + s.cy)};
}

void SLayout::Arrange(SWindow* parent, const CRect& rc)
{
    const SLayoutParam& lp = parent->GetLayoutParam();
    if (lp.type != LayoutType::Absolute) {
        ArrangeLinear(parent, rc, lp.type == LayoutType::HBox);
        return;
    }
    const CRect* prev = nullptr;
    CRect prevRect;
    // Every child, visible or not, becomes the previous sibling of the next; prevRect holds a copy
    // because r goes out of scope on each pass.
    for (SWindow* child : parent->GetChildren()) {
        CRect r = PlaceAbsolute(child, rc, prev);
        child->OnRelayout(r);
        prevRect = r;
        prev = &prevRect;
    }
}

void SLayout::ArrangeLinear(SWindow* parent, const CRect& rc, bool horizontal)
{
    const SLayoutParam& plp = parent->GetLayoutParam();
    std::vector<SWindow*> kids;
    // Hidden children get an empty rectangle and take neither space nor an interval.
    for (SWindow* c : parent->GetChildren())
        if (c->IsVisible())
            kids.push_back(c);
        else
            c->OnRelayout({});
    std::vector<CSize> sizes;
    long long used = 0, totalWeight = 0;
    for (SWindow* c : kids) {
        const SLayoutParam& lp = c->GetLayoutParam();
        CSize s = ChildSize(c, rc);
        int mainFixed = horizontal ? lp.width : lp.height;
        // A match-parent main size counts as weight (at least 1) and starts from zero, as does a
        // weighted child sized to its content. A weighted child with a fixed size keeps that size
        // and gets its share on top.
        if (mainFixed == SIZE_MATCH_PARENT)
            (horizontal ? s.cx : s.cy) = 0, totalWeight += std::max(1, lp.weight);
        else if (lp.weight > 0) {
            totalWeight += lp.weight;
            if (mainFixed < 0)
                (horizontal ? s.cx : s.cy) = 0;
        }
        used += horizontal ? static_cast<long long>(s.cx) + lp.extend.left + lp.extend.right
                           : static_cast<long long>(s.cy) + lp.extend.top + lp.extend.bottom;
        sizes.push_back(s);
    }
    if (!kids.empty())
        used += static_cast<long long>(plp.interval) * static_cast<long long>(kids.size() - 1);
    // Negative when the children do not fit; spaceLeft is then 0 and no child shrinks.
    const long long remaining = (horizontal ? rc.Width() : rc.Height()) - used;
    // Wide, so that many children or huge extents cannot overflow; every
    // rectangle handed out is clamped back.
    long long cursor = horizontal ? rc.left : rc.top;
    long long weightLeft = totalWeight, spaceLeft = std::max(0LL, remaining);
    for (size_t i = 0; i < kids.size(); ++i) {
        SWindow* c = kids[i];
        const SLayoutParam& lp = c->GetLayoutParam();
        CSize s = sizes[i];
        int mainFixed = horizontal ? lp.width : lp.height;
        int w = mainFixed == SIZE_MATCH_PARENT ? std::max(1, lp.weight) : lp.weight;
        if (w > 0 && weightLeft > 0) {
            // The last weighted child takes whatever rounding left over: 100 pixels over weights
            // 1, 1, 1 give 33, then 67 × 1 / 2 = 33, then 34.
            const long long share = spaceLeft * w / weightLeft;
            weightLeft -= w;
            spaceLeft -= share;
            (horizontal ? s.cx : s.cy) = ClampCoord((horizontal ? s.cx : s.cy) + share);
        }
        // A child's own layoutGravity wins over the parent's gravity; Default and Start both place
        // the child at the near cross edge after its margin.
        Gravity g = lp.layoutGravity != Gravity::Default ? lp.layoutGravity : plp.gravity;
        CRect r;
        if (horizontal) {
            int crossAvail = rc.Height() - lp.extend.top - lp.extend.bottom;
            // Match-parent on the cross axis fills the space inside the margins.
            if (lp.height == SIZE_MATCH_PARENT)
                s.cy = crossAvail;
            int top = rc.top + lp.extend.top;
            if (g == Gravity::Center)
                top = rc.top + lp.extend.top + (crossAvail - s.cy) / 2;
            else if (g == Gravity::End)
                top = rc.bottom - lp.extend.bottom - s.cy;
            cursor += lp.extend.left;
            r = {ClampCoord(cursor), ClampCoord(top), ClampCoord(cursor + s.cx),
                 ClampCoord(static_cast<long long>(top) + s.cy)};
            // Moves past this child, its trailing margin and the gap before the next child.
            cursor += static_cast<long long>(s.cx) + lp.extend.right + plp.interval;
        } else {
            int crossAvail = rc.Width() - lp.extend.left - lp.extend.right;
            if (lp.width == SIZE_MATCH_PARENT)
                s.cx = crossAvail;
            int left = rc.left + lp.extend.left;
            if (g == Gravity::Center)
                left = rc.left + lp.extend.left + (crossAvail - s.cx) / 2;
            else if (g == Gravity::End)
                left = rc.right - lp.extend.right - s.cx;
            cursor += lp.extend.top;
            r = {ClampCoord(left), ClampCoord(cursor), ClampCoord(static_cast<long long>(left) + s.cx),
                 ClampCoord(cursor + s.cy)};
            cursor += static_cast<long long>(s.cy) + lp.extend.bottom + plp.interval;
        }
        c->OnRelayout(r);
    }
}

CSize SLayout::Measure(SWindow* parent)
{
    const SLayoutParam& plp = parent->GetLayoutParam();
    CSize total;
    CRect none;
    // For linear parents, content sizes plus margins are summed along the axis and maxed across
    // it. Fixed sizes override content sizes but match-parent does not, and n - 1 intervals are
    // added for n visible children.
    if (plp.type != LayoutType::Absolute) {
        bool horizontal = plp.type == LayoutType::HBox;
        int n = 0;
        for (SWindow* c : parent->GetChildren()) {
            if (!c->IsVisible())
                continue;
            const SLayoutParam& lp = c->GetLayoutParam();
            CSize s = c->GetDesiredSize(-1);
            if (lp.width >= 0)
                s.cx = lp.width;
            if (lp.height >= 0)
                s.cy = lp.height;
            const int w = ClampCoord(static_cast<long long>(s.cx) + lp.extend.left + lp.extend.right);
            const int h = ClampCoord(static_cast<long long>(s.cy) + lp.extend.top + lp.extend.bottom);
            if (horizontal)
                total.cx = ClampCoord(static_cast<long long>(total.cx) + w), total.cy = std::max(total.cy, h);
            else
                total.cy = ClampCoord(static_cast<long long>(total.cy) + h), total.cx = std::max(total.cx, w);
            ++n;
        }
        if (n > 1) {
            int& along = horizontal ? total.cx : total.cy;
            along = ClampCoord(along + static_cast<long long>(plp.interval) * (n - 1));
        }
        return total;
    }
    // Absolute children: the bounding box of those placed from the near edges.
    const CRect* prev = nullptr;
    CRect prevRect;
    for (SWindow* c : parent->GetChildren()) {
        // Placed against an empty parent rectangle, so only offsets from near edges and from
        // siblings count.
        CRect r = PlaceAbsolute(c, none, prev);
        bool fromFar = false;
        // Far-edge and percentage fields depend on the very parent size being sought, so such
        // children are left out, as are hidden ones. Both kinds still serve as the previous
        // sibling.
        for (const auto& p : c->GetLayoutParam().pos)
            fromFar |= p.kind == PosItem::Far || p.kind == PosItem::Percent;
        if (!fromFar && c->IsVisible()) {
            total.cx = std::max(total.cx, r.right);
            total.cy = std::max(total.cy, r.bottom);
        }
        prevRect = r;
        prev = &prevRect;
    }
    return total;
}

}  // namespace SOUI
