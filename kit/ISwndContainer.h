// What a windowless control needs from the host window that holds its tree.
#pragma once
#include "kit/KitTypes.h"
#include "platform/Text.h"

namespace SOUI {

class EventArgs;
class SMessageLoop;

// Host timer ids that carry a control's timer: the top bit, the control's
// handle and its own id (0..255).
constexpr UINT_PTR SwndTimerId(SWND swnd, UINT id)
{
    return 0x80000000u | (static_cast<UINT_PTR>(swnd & 0x7fffff) << 8) | (id & 0xff);
}
constexpr bool IsSwndTimerId(UINT_PTR t)
{
    return (t & 0x80000000u) != 0;
}
constexpr SWND SwndOfTimerId(UINT_PTR t)
{
    return static_cast<SWND>((t >> 8) & 0x7fffff);
}

class ITimelineHandler {
public:
    virtual ~ITimelineHandler() = default;
    // Called at every frame of the host's 10 ms animation timer.
    virtual void OnNextFrame() = 0;
};

class ISwndContainer {
public:
    virtual ~ISwndContainer() = default;
    virtual HWND GetHostHwnd() const = 0;
    virtual void OnRedraw(const CRect& rc) = 0;
    virtual void OnLayoutDirty() = 0;
    // A control's skin, colours or other attributes were set at run time:
    // what the window draws may be opaque in other places.
    virtual void OnLookChanged() = 0;
    virtual void UpdateLayoutNow() = 0;
    virtual SWND GetCapture() const = 0;
    virtual void SetCapture(SWND swnd) = 0;
    virtual void ReleaseCapture(SWND swnd) = 0;
    virtual SWND GetFocus() const = 0;
    virtual void SetFocus(SWND swnd) = 0;
    virtual SWND GetHover() const = 0;
    // An event that bubbled up past the root of the tree.
    virtual bool OnFireEvent(EventArgs& evt) = 0;
    virtual bool RegisterTimelineHandler(ITimelineHandler* h) = 0;
    virtual bool UnregisterTimelineHandler(ITimelineHandler* h) = 0;
    virtual const WString& GetTranslatorContext() const = 0;
};

}  // namespace SOUI
