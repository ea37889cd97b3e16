// The engine's opaque drawing handles and the drawing layer's objects they
// stand for: an HDC is a platform::DeviceContext, an HBITMAP a
// platform::Bitmap. A bitmap handed out as a handle stays the player's: it
// lives until the player's next full tag read of the same kind or a close,
// and the receiver never frees it (PaintBitmap draws only a live one).
#pragma once
#include "audio/QEAudio.h"
#include "platform/Bitmap.h"
#include "platform/DeviceContext.h"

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
