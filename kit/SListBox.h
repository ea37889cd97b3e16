// List box ("listbox"): rows of text with an optional icon (a state of
// "iconSkin") and a number of data, one selected row, a hot row that follows
// the mouse ("hotTrack"), scrolling by wheel and keys. A list may have an
// owner (the combo box whose drop-down it is) that hears its choices instead
// of the list's own event subscribers.
#pragma once
#include "kit/SWindow.h"

#include <optional>

namespace SOUI {

class SListBox;

// Where a navigation key moves the selection `sel` (-1: none) in a list of
// `count` rows that shows `page` at once: Up, Down, Home and End, and unless
// `page` is negative, Page Up and Page Down. Nothing for any other key. A list box and a
// closed combo box step alike through it.
std::optional<int> SelectionAfterKey(UINT vk, int sel, int count, int page);

class IListBoxOwner {
public:
    virtual ~IListBoxOwner() = default;
    // A row was clicked, or Enter pressed on the selected row.
    virtual void OnListItemChosen(SListBox* list, int index) = 0;
    // Escape in the list.
    virtual void OnListCancel(SListBox* list) = 0;
};

class SListBox : public SWindow {
    SOUI_CLASS_NAME(SListBox, SWindow, u"listbox")
public:
    struct Item {
        WString text;
        int icon = 0;
        LPARAM data = 0;
    };

    // Appends (index < 0) or inserts; returns the row's index.
    int AddString(const WString& text, int icon = 0, LPARAM data = 0, int index = -1);
    bool DeleteString(int index);
    void DeleteAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    const Item* GetItem(int index) const;
    WString GetText(int index) const;
    LPARAM GetItemData(int index) const;
    // -1 clears the selection; an index out of range is refused.
    bool SetCurSel(int index);
    int GetCurSel() const { return m_curSel; }
    int GetHotItem() const { return m_hot; }
    int GetTopIndex() const { return m_top; }
    void SetTopIndex(int index);
    void EnsureVisible(int index);
    int GetItemHeight() const { return m_itemHeight; }
    // Rows that fit in the client area (at least 1).
    int GetVisibleRows() const;
    // Row rectangle in host coordinates (visible rows only; empty otherwise).
    CRect GetItemRect(int index) const;
    int HitTestItem(CPoint pt) const;
    void SetOwner(IListBoxOwner* owner) { m_owner = owner; }
    IListBoxOwner* GetOwner() const { return m_owner; }
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    CSize GetDesiredSize(int widthHint) override;

protected:
    void OnPaint(SRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    void DrawItem(SRenderTarget* rt, int index, const CRect& rc);
    void SetHot(int index);
    void Choose(int index);

    std::vector<Item> m_items;
    int m_curSel = -1;
    int m_hot = -1;
    int m_top = 0;
    int m_itemHeight = 20;
    bool m_hotTrack = false;
    SAutoRefPtr<SSkinObjBase> m_iconSkin;
    // States: 0 normal, 1 hot, 2 selected.
    SAutoRefPtr<SSkinObjBase> m_itemSkin;
    COLORREF m_colorItemBkgnd = CR_INVALID;
    COLORREF m_colorItemHotBkgnd = RGBA(0xe5, 0xf1, 0xfb, 255);
    COLORREF m_colorItemSelBkgnd = RGBA(0x33, 0x99, 0xff, 255);
    COLORREF m_colorSelText = RGBA(255, 255, 255, 255);
    IListBoxOwner* m_owner = nullptr;
};

}  // namespace SOUI
