/*
 * Finds the opaque part of an ARGB32 cairo image as rectangles. Each row is split into runs of
 * pixels whose alpha reaches kShapeAlphaThreshold, and rows with identical runs are merged into
 * one band. A band's rectangles are emitted once a different row, or the image's end, closes it.
 * OutlineCoversAll then checks that result against the full window rectangle.
 */
#include "kit/WindowShape.h"

#include <cstdint>
#include <cstring>

namespace SOUI {

namespace {

// A half-open span [from, to) of opaque pixels in one row; the defaulted equality lets a whole row
// be compared with the open band.
struct Run {
    int from;
    int to;
    bool operator==(const Run&) const = default;
};

}  // namespace

std::vector<CRect> OpaqueOutline(cairo_surface_t* image)
{
    std::vector<CRect> out;
    if (!image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32 ||
        cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return out;
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    if (!data)
        return out;
    std::vector<Run> band, row;
    int bandTop = 0;
    auto closeBand = [&](int bottom) {
        for (const Run& r : band)
            out.push_back({r.from, bandTop, r.to, bottom});
    };
    for (int y = 0; y < height; ++y) {
        row.clear();
        // Rows are stride bytes apart, not width * 4; the size_t product keeps a tall image's
        // offset from overflowing int.
        const unsigned char* line = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
        int x = 0;
        while (x < width) {
            std::uint32_t px;
            // memcpy reads one native-endian pixel without assuming alignment; in ARGB32 alpha is
            // the top byte, so px >> 24 is the alpha.
            std::memcpy(&px, line + static_cast<size_t>(x) * 4, 4);
            if ((px >> 24) < kShapeAlphaThreshold) {
                ++x;
                continue;
            }
            const int from = x;
            for (; x < width; ++x) {
                std::memcpy(&px, line + static_cast<size_t>(x) * 4, 4);
                if ((px >> 24) < kShapeAlphaThreshold)
                    break;
            }
            row.push_back({from, x});
        }
        // The y > 0 test makes row 0 always open a band; closing the empty initial band at y = 0
        // emits nothing.
        if (y > 0 && row == band)
            continue;
        // Example: rows 0-2 with run {2,8} and row 3 with {0,10} make y = 3 emit {2,0,8,3}, and
        // row 3 opens the next band.
        closeBand(y);
        band.swap(row);
        bandTop = y;
    }
    // A fully transparent image leaves every band empty, so nothing is emitted.
    closeBand(height);
    return out;
}

bool OutlineCoversAll(const std::vector<CRect>& outline, int width, int height)
{
    return outline.size() == 1 && outline.front() == CRect{0, 0, width, height};
}

}  // namespace SOUI
