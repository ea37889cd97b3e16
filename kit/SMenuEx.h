// The kit's pop-up menu: a list of items read from a menu resource
// ("smenu:NAME", root element "menu" with "item" children carrying id and
// text; an item holding a "menu" element opens that sub-menu beside it),
// shown as a top-most pop-up window at a screen point and tracked in a modal
// loop until an item is chosen or the menu is dismissed (Escape, a press
// outside it, another TrackPopupMenu, or EndMenu). While it shows it holds
// the pointer and keyboard where the backend can (with or without a window
// manager, whichever window had the focus); where it cannot, losing
// activation dismisses it too. Up, Down, Right, Left and Enter work the
// items from the keyboard. Item texts pass
// through the translator. The chosen item reaches the owner as WM_COMMAND
// (notification code 0), sent before tracking returns.
#pragma once
#include "kit/CSimpleWnd.h"
#include "kit/SFont.h"
#include "platform/Text.h"

#include <pugixml.hpp>

#include <vector>

namespace SOUI {

// TrackPopupMenu flags.
enum : UINT { TPM_RETURNCMD = 0x0100 };
// InsertMenu flags.
enum : UINT { MF_BYCOMMAND = 0x0000, MF_STRING = 0x0000, MF_BYPOSITION = 0x0400 };

class SMenuEx {
public:
    struct Item {
        int id = 0;
        WString text;
        bool disabled = false;
        COLORREF colorText = RGBA(0, 0, 0, 255);
        COLORREF colorTextHover = RGBA(255, 255, 255, 255);
        // Items of the sub-menu this item opens; empty for a plain item.
        std::vector<Item> children;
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

    // Inserts a plain item before the one at position (MF_BYPOSITION; a
    // position past the end appends) or before the item with that id
    // (MF_BYCOMMAND; appended when no item has it). FALSE with no menu.
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id, const WString& text);

    const std::vector<Item>& GetItems() const { return m_items; }
    const Metrics& GetMetrics() const { return m_metrics; }
    const WString& GetTranslatorContext() const { return m_trCtx; }
    // The window of the menu being tracked (level 0) or of its open sub-menu
    // (level 1, …); nullptr when none.
    static HWND GetTrackingWindow(int level = 0);

private:
    static void LoadItems(pugi::xml_node menu, std::vector<Item>& out);

    bool m_loaded = false;
    std::vector<Item> m_items;
    Metrics m_metrics;
    WString m_trCtx;
    COLORREF m_colorBkgnd = RGBA(255, 255, 255, 255);
    COLORREF m_colorHover = RGBA(0x3a, 0x8e, 0xe6, 255);
    FontInfo m_font;
};

}  // namespace SOUI
