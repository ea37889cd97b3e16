/*
 * Turns a polygon into pixel-row spans by testing each row at its pixel centres, and answers point
 * tests against those spans. FromPolygon collects the non-horizontal edges and walks the rows from
 * the topmost edge down. For each row it keeps the edges that cross it, computes where each
 * crosses y + 0.5, sorts those crossings and fills between pairs according to the fill mode.
 */
#include "platform/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace platform {

Rect Intersect(const Rect& a, const Rect& b)
{
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // An empty overlap comes back as the all-zero Rect rather than an inverted one.
    if (r.Empty())
        return Rect{};
    return r;
}

Region Region::FromPolygon(const Point* points, int count, PolyFillMode mode)
{
    Region region;
    if (!points || count < 3)
        return region;
    // Non-horizontal edges by their first row; an edge from a to b covers
    // the rows whose centre y + 0.5 lies in [min(a.y, b.y), max(a.y, b.y)).
    struct Edge {
        Point a;
        Point b;
        int first;
        int last;  // exclusive
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        // A horizontal edge lies on no row centre and adds no crossing.
        if (a.y == b.y)
            continue;
        edges.push_back({a, b, std::min(a.y, b.y), std::max(a.y, b.y)});
    }
    if (edges.empty())
        return region;
    // Sorting by first row lets each new row pull in edges only from next onward.
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.first < r.first; });
    int bottom = INT_MIN;
    for (const Edge& e : edges)
        bottom = std::max(bottom, e.last);
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<Crossing> crossings;
    std::vector<const Edge*> active;
    std::size_t next = 0;
    for (int y = edges.front().first; y < bottom; ++y) {
        while (next < edges.size() && edges[next].first <= y)
            active.push_back(&edges[next++]);
        // An edge leaves once y reaches its exclusive last row. A shared vertex ends one edge and
        // starts the next at the same integer y, while row centres are never integers, so each row
        // meets that vertex once.
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->last <= y; }),
                     active.end());
        const double cy = y + 0.5;
        crossings.clear();
        for (const Edge* e : active) {
            const Point& a = e->a;
            const Point& b = e->b;
            // t is the fraction along the edge at the row centre; b.y - a.y is never zero because
            // horizontal edges were skipped. Downward edges add +1 to the winding count and upward
            // ones -1.
            const double t = (cy - a.y) / static_cast<double>(b.y - a.y);
            crossings.push_back({a.x + t * (b.x - a.x), a.y < b.y ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].direction;
            // Alternate fills between crossings 0-1, 2-3 and so on. Winding fills wherever the
            // running count after crossing i is non-zero.
            const bool inside = mode == PolyFillMode::Alternate ? (i % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // pixels whose centre x + 0.5 lies in [x0, x1)
            const int left = static_cast<int>(std::ceil(crossings[i].x - 0.5));
            const int right = static_cast<int>(std::ceil(crossings[i + 1].x - 0.5));
            if (right <= left)
                continue;
            // Crossings are sorted, so a touching or overlapping interval on the same row can only
            // meet the last span, and merging keeps one span per run.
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
