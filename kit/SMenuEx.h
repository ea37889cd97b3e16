// The kit's pop-up menu: a list of items read from a menu resource
// ("smenu:NAME", root element "menu" with "item" children carrying id and
// text), shown as a top-most pop-up window at a screen point and tracked in a
// nested loop until an item is chosen or the menu is dismissed (Escape, the
// menu losing activation, another TrackPopupMenu, or EndMenu). The chosen
// item reaches the owner as a posted WM_COMMAND with the item id.
#pragma once
#include "kit/CSimpleWnd.h"
#include "kit/SFont.h"
#include "platform/Text.h"

#include <pugixml.hpp>

#include <vector>

namespace SOUI {

// TrackPopupMenu flags.
enum : UINT { TPM_RETURNCMD = 0x0100 };

class SMenuEx {
public:
    struct Item {
        int id = 0;
        WString text;
        bool disabled = false;
        COLORREF colorText = RGBA(0, 0, 0, 255);
        COLORREF colorTextHover = RGBA(255, 255, 255, 255);
    };
    struct Metrics {
        int itemHeight = 26;
        int textOffset = 5;
        int iconBarWidth = 24;
        int minWidth = 100;
        int maxWidth = 180;
        CRect margin{5, 5, 5, 5};
    };

    SMenuEx() = default;
    ~SMenuEx();
    SMenuEx(const SMenuEx&) = delete;
    SMenuEx& operator=(const SMenuEx&) = delete;

    // Loads the items; FALSE when the resource is missing or holds no
    // "menu" element. Sizes in "dp" are taken as pixels.
    BOOL LoadMenu(const WString& resId, HWND parent = nullptr);
    BOOL LoadMenu(pugi::xml_node menu);
    // Shows the menu with its top-left corner at the screen point (moved to
    // stay inside the work area) and tracks it. Returns the chosen id, 0 when
    // dismissed. Without TPM_RETURNCMD the id is also posted to owner as
    // WM_COMMAND. The scale (percent) multiplies every size.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
    // Dismisses the menu being tracked, if any (any menu of the process).
    static void EndMenu();

    const std::vector<Item>& GetItems() const { return m_items; }
    const Metrics& GetMetrics() const { return m_metrics; }
    const WString& GetTranslatorContext() const { return m_trCtx; }
    // The window of the menu being tracked; nullptr when none.
    static HWND GetTrackingWindow();

private:
    std::vector<Item> m_items;
    Metrics m_metrics;
    WString m_trCtx;
    COLORREF m_colorBkgnd = RGBA(255, 255, 255, 255);
    COLORREF m_colorHover = RGBA(0x3a, 0x8e, 0xe6, 255);
    FontInfo m_font;
};

}  // namespace SOUI
