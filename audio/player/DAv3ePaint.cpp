// Drawing a tag picture the player keeps on a drawing context or a window:
// at its own size, or stretched to the given size when both width and
// height are non-zero.
#include "audio/player/DAv3e.h"

#include "audio/DrawingHandles.h"
#include "audio/player/PlayerErrorTable.h"
#include "platform/WindowCanvas.h"

using namespace libQEAudio;

int DAv3e::PaintBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap)
{
    ClearError();
    platform::DeviceContext* target = ContextFromHandle(dc);
    // A handle is only looked at when it is one of the bitmaps this player
    // keeps now: any other (another program's, or one freed by a later tag
    // read or a close) may point at freed memory. It is painted under the
    // lock the tag records are freed under: the thread it was handed to may
    // read tags again or close meanwhile.
    const bool painted = target && m_handedTags.Paint(BitmapFromHandle(bitmap), [&](platform::Bitmap& picture) {
        platform::DeviceContext memory;
        memory.SelectBitmap(&picture);
        if (width && height)
            target->StretchBlt(x, y, width, height, memory, 0, 0, picture.Width(), picture.Height(),
                               platform::rop::SrcCopy);
        else
            target->BitBlt(x, y, picture.Width(), picture.Height(), &memory, 0, 0, platform::rop::SrcCopy);
        memory.SelectBitmap(nullptr);
    });
    if (!painted) {
        SetError(errParameter);
        return 0;
    }
    return 1;
}

int DAv3e::PaintBitmapWnd(HWND wnd, int x, int y, int width, int height, HBITMAP bitmap)
{
    // A window that cannot be drawn now leaves the error text as it was.
    std::unique_ptr<platform::WindowCanvas> canvas = platform::OpenWindowCanvas(wnd);
    if (!canvas)
        return 0;
    return PaintBitmap(HandleFromContext(&canvas->Context()), x, y, width, height, bitmap);
}
