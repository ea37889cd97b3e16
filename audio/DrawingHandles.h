// The engine's opaque drawing handles and the drawing layer's objects they
// stand for: an HDC is a platform::DeviceContext, an HBITMAP a
// platform::Bitmap. A bitmap handed out as a handle belongs to whoever
// receives it and is freed with DeleteBitmapHandle.
#pragma once
#include "audio/QEAudio.h"
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"

#include <memory>

inline platform::DeviceContext* ContextFromHandle(libQEAudio::HDC dc)
{
    return reinterpret_cast<platform::DeviceContext*>(dc);
}
inline libQEAudio::HDC HandleFromContext(platform::DeviceContext* dc)
{
    return reinterpret_cast<libQEAudio::HDC>(dc);
}
inline platform::Bitmap* BitmapFromHandle(libQEAudio::HBITMAP bitmap)
{
    return reinterpret_cast<platform::Bitmap*>(bitmap);
}
// Gives up ownership of the bitmap to the handle.
inline libQEAudio::HBITMAP HandleFromBitmap(std::unique_ptr<platform::Bitmap> bitmap)
{
    return reinterpret_cast<libQEAudio::HBITMAP>(bitmap.release());
}
inline void DeleteBitmapHandle(libQEAudio::HBITMAP bitmap)
{
    delete BitmapFromHandle(bitmap);
}
