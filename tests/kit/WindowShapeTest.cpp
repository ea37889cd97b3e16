// The outline a window is cut to on a screen without transparency: its
// pixels at least half opaque, in bands.
#include "kit/WindowShape.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SOUI;

namespace {

// A w x h ARGB image, cleared, then drawn by the case.
cairo_surface_t* Image(int w, int h, const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    return s;
}

void Fill(cairo_t* cr, double x, double y, double w, double h, double alpha)
{
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.3, alpha);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

TEST(WindowShape, OutlineHoldsTheOpaquePixelsInBands)
{
    struct Case {
        const char* what;
        int w, h;
        std::function<void(cairo_t*)> draw;
        std::vector<CRect> outline;
        bool coversAll = false;  // the window needs no shape at all
    } cases[] = {
        {"nothing drawn", 6, 4, [](cairo_t*) {}, {}},
        {"opaque everywhere", 6, 4, [](cairo_t* cr) { Fill(cr, 0, 0, 6, 4, 1); }, {{0, 0, 6, 4}}, true},
        {"opaque but for one corner pixel",
         6,
         4,
         [](cairo_t* cr) {
             Fill(cr, 0, 0, 6, 3, 1);
             Fill(cr, 0, 3, 5, 1, 1);
         },
         {{0, 0, 6, 3}, {0, 3, 5, 4}}},
        {"a skin inside a faint shadow",
         10,
         8,
         [](cairo_t* cr) {
             Fill(cr, 0, 0, 10, 8, 0.45);  // the shadow: under half opaque
             Fill(cr, 2, 1, 6, 5, 1);
         },
         {{2, 1, 8, 6}}},
        {"half opaque counts", 4, 2, [](cairo_t* cr) { Fill(cr, 1, 0, 2, 2, 128 / 255.0); }, {{1, 0, 3, 2}}},
        {"rows that differ start a new band; a band keeps its runs",
         8,
         5,
         [](cairo_t* cr) {
             Fill(cr, 1, 0, 6, 1, 1);  // a cut corner row
             Fill(cr, 0, 1, 8, 3, 1);
             Fill(cr, 0, 4, 2, 1, 1);  // two runs in the last row
             Fill(cr, 5, 4, 3, 1, 1);
         },
         {{1, 0, 7, 1}, {0, 1, 8, 4}, {0, 4, 2, 5}, {5, 4, 8, 5}}},
        {"a gap of empty rows",
         3,
         5,
         [](cairo_t* cr) {
             Fill(cr, 0, 0, 3, 1, 1);
             Fill(cr, 1, 3, 1, 2, 1);
         },
         {{0, 0, 3, 1}, {1, 3, 2, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cairo_surface_t* s = Image(c.w, c.h, c.draw);
        const std::vector<CRect> outline = OpaqueOutline(s);
        EXPECT_EQ(outline, c.outline);
        EXPECT_EQ(OutlineCoversAll(outline, c.w, c.h), c.coversAll);
        cairo_surface_destroy(s);
    }
}

TEST(WindowShape, NoImageGivesNoOutline)
{
    EXPECT_TRUE(OpaqueOutline(nullptr).empty());
    cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    EXPECT_TRUE(OpaqueOutline(rgb).empty());
    cairo_surface_destroy(rgb);
    // A surface in error (too large to exist).
    cairo_surface_t* bad = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1 << 20, 1 << 20);
    EXPECT_TRUE(OpaqueOutline(bad).empty());
    cairo_surface_destroy(bad);
}

}  // namespace
