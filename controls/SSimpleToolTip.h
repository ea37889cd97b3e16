// The plain tooltip: an unskinned pop-up with the tooltip ground, a one-pixel
// border and a short text that may wrap (at 500 pixels), drawn by the window
// itself. One instance in the process, shared by its users through a
// reference count: the first reference creates the window and its font, the
// last one destroys the window and the instance. It never takes the focus and
// stays on top. Used where a tip follows something quickly, like the
// slider's value.
#pragma once
#include "kit/CSimpleWnd.h"
#include "kit/SFont.h"

#include <atomic>

namespace SOUI {

class SSimpleToolTip : public CSimpleWnd {
public:
    static constexpr DWORD kStyle = 0x80000003u;    // WS_POPUP and the two lowest style bits
    static constexpr DWORD kExStyle = 0x08000088u;  // no-activate, tool window, top-most
    static constexpr int kWrapWidth = 500;
    static constexpr int kInset = 5;
    static constexpr COLORREF kInfoBk = RGBA(0xff, 0xff, 0xe1, 255);  // the system's tooltip ground
    static constexpr COLORREF kFrame = RGBA(0, 0, 0, 255);

    // The single instance, made (without a window) on the first call.
    static SSimpleToolTip* GetInstance();
    // The first reference prepares the window and the font. Returns the count.
    long AddRef();
    // The last reference destroys the window and the instance. Returns the count.
    long Release();
    // Shows text with the tip's top-left corner at the screen point, sized to
    // the text; no text hides the tip.
    void Show(const WString& text, int x, int y);
    // false: hide and forget the text; true: size to the text and show.
    void Update(bool show);
    const WString& GetText() const { return m_text; }
    const FontInfo& GetFont() const { return m_font; }
    void PaintTo(cairo_t* cr) override;

private:
    SSimpleToolTip() = default;
    ~SSimpleToolTip() override = default;
    void Prepare();

    WString m_text;
    FontInfo m_font;
    bool m_hasFont = false;
    std::atomic<long> m_refCount{0};
    static SSimpleToolTip* s_instance;
};

}  // namespace SOUI
