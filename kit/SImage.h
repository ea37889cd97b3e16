// A decoded picture: premultiplied ARGB pixels in a cairo image surface.
#pragma once
#include "kit/KitTypes.h"
#include "kit/SObject.h"

#include <cairo.h>
#include <cstdint>
#include <vector>

namespace SOUI {

class SImage : public IObjRef {
public:
    // Decodes a PNG with libpng; nullptr for anything that is not a valid PNG
    // (the data is untrusted: every error ends the decode cleanly).
    static SImage* LoadPng(const std::uint8_t* data, size_t size);
    // Takes over a surface reference.
    explicit SImage(cairo_surface_t* surface) : m_surface(surface) {}
    ~SImage() override;
    SImage(const SImage&) = delete;
    SImage& operator=(const SImage&) = delete;

    int Width() const;
    int Height() const;
    CSize Size() const { return {Width(), Height()}; }
    cairo_surface_t* Surface() const { return m_surface; }

private:
    cairo_surface_t* m_surface = nullptr;
};

}  // namespace SOUI
