// A region made from a polygon, kept as horizontal pixel spans. A pixel
// belongs to the region when its centre lies inside the polygon, so a
// rectangle's right and bottom edges stay outside, as in the system's own
// regions.
#pragma once
#include <vector>

namespace platform {

struct Point {
    int x = 0;
    int y = 0;
};

// Right and bottom are exclusive.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
};

Rect Intersect(const Rect& a, const Rect& b);

enum class PolyFillMode {
    Alternate,  // even-odd
    Winding,    // non-zero
};

class Region {
public:
    struct Span {
        int y;
        int left;   // inclusive
        int right;  // exclusive
    };

    Region() = default;
    // The polygon closes itself (last point back to the first); fewer than
    // three points give an empty region.
    static Region FromPolygon(const Point* points, int count, PolyFillMode mode);

    const std::vector<Span>& Spans() const { return m_spans; }
    bool Empty() const { return m_spans.empty(); }
    bool Contains(int x, int y) const;

private:
    std::vector<Span> m_spans;  // by row, then by left edge
};

}  // namespace platform
