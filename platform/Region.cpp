#include "platform/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace platform {

Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.Empty())
        return Rect{};
    return r;
}

Region Region::FromPolygon(const Point* points, int count, PolyFillMode mode)
{
    Region region;
    if (!points || count < 3)
        return region;
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (int i = 0; i < count; ++i) {
        top = std::min(top, points[i].y);
        bottom = std::max(bottom, points[i].y);
    }
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<Crossing> crossings;
    for (int y = top; y < bottom; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % count];
            if (a.y == b.y)
                continue;
            const bool down = a.y < b.y;
            const double y0 = down ? a.y : b.y;
            const double y1 = down ? b.y : a.y;
            if (cy < y0 || cy >= y1)
                continue;
            const double t = (cy - a.y) / static_cast<double>(b.y - a.y);
            crossings.push_back({a.x + t * (b.x - a.x), down ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].direction;
            const bool inside = mode == PolyFillMode::Alternate ? (i % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // pixels whose centre x + 0.5 lies in [x0, x1)
            const int left = static_cast<int>(std::ceil(crossings[i].x - 0.5));
            const int right = static_cast<int>(std::ceil(crossings[i + 1].x - 0.5));
            if (right <= left)
                continue;
            if (!region.m_spans.empty()) {
                Span& last = region.m_spans.back();
                if (last.y == y && left <= last.right) {
                    last.right = std::max(last.right, right);
                    continue;
                }
            }
            region.m_spans.push_back({y, left, right});
        }
    }
    return region;
}

bool Region::Contains(int x, int y) const
{
    for (const Span& s : m_spans) {
        if (s.y == y && x >= s.left && x < s.right)
            return true;
    }
    return false;
}

}  // namespace platform
