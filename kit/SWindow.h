// The windowless control: a node of a host window's tree with an id and a
// name, state bits, a rectangle from the layout, a caption that passes through
// the translator, a style (colours, font, alignment, padding, opacity), skins,
// events and one virtual handler per message.
#pragma once
#include "kit/ISwndContainer.h"
#include "kit/Messages.h"
#include "kit/SEvents.h"
#include "kit/SLayout.h"
#include "kit/SRenderTarget.h"
#include "kit/SSkinObjBase.h"
#include "kit/SWindowState.h"

#include <vector>

namespace SOUI {

class SWindow : public SObject {
    SOUI_CLASS_NAME(SWindow, SObject, u"window")
public:
    SWindow();
    ~SWindow() override;

    // ---- tree ----
    SWindow* GetParent() const { return m_parent; }
    ISwndContainer* GetContainer() const { return m_container; }
    void SetContainer(ISwndContainer* c);  // this window and all below it
    const std::vector<SWindow*>& GetChildren() const { return m_children; }
    int GetChildrenCount() const { return static_cast<int>(m_children.size()); }
    SWindow* GetChild(int index) const;
    SWindow* GetPrevSibling() const;
    // Takes the caller's reference. Appended last unless after is given.
    void InsertChild(SWindow* child, SWindow* after = nullptr);
    // Unlinks without destroying; the caller gets the tree's reference.
    bool RemoveChild(SWindow* child);
    // Destroys the child (WM_DESTROY below it) and drops the tree's reference.
    bool DestroyChild(SWindow* child);
    void DestroyAllChildren();
    // Destroys this window. Safe inside its own events and messages: the
    // object lives until they return.
    bool DestroyWindow();
    bool IsDestroyed() const { return m_destroyed; }
    // Depth -1 searches every level; nullptr when absent.
    SWindow* FindChildByID(int id, int depth = -1) const;
    SWindow* FindChildByName(const WString& name, int depth = -1) const;
    // As above, also requiring the class; a miss writes the kit's warning.
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const
    {
        T* t = sobj_cast<T>(FindChildByID(id, depth));
        if (!t)
            LogMissById(T::GetClassName(), id, depth);
        return t;
    }
    template <class T>
    T* FindChildByName2(const WString& name, int depth = -1) const
    {
        T* t = sobj_cast<T>(FindChildByName(name, depth));
        if (!t)
            LogMissByName(T::GetClassName(), name, depth);
        return t;
    }
    // Children from XML: each element whose tag is a registered window class.
    virtual bool CreateChildren(pugi::xml_node node);
    SWND GetSwnd() const { return m_swnd; }

    // ---- XML ----
    bool InitFromXml(pugi::xml_node node) override;
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    // Applies an attribute at run time (relayout and repaint as needed); the
    // host is told the window's look changed.
    bool SetAttr(const WString& name, const WString& value);

    // ---- state ----
    DWORD GetState() const { return m_state; }
    // Adds and removes state bits; calls OnStateChanged and fires the
    // state-changed event when the state changed.
    DWORD ModifyState(DWORD add, DWORD remove, bool update = false);
    bool IsChecked() const { return (m_state & WndState_Check) != 0; }
    void SetCheck(bool check);
    bool IsDisabled(bool checkParent = false) const;
    void EnableWindow(bool enable, bool update = true);
    bool IsVisible(bool checkParent = false) const;
    void SetVisible(bool visible, bool update = true);
    bool IsFocusable() const { return m_focusable; }
    void SetFocus();
    void KillFocus();
    bool IsFocused() const;
    void SetCapture();
    void ReleaseCapture();

    // ---- geometry and painting ----
    CRect GetWindowRect() const { return m_rect; }
    virtual CRect GetClientRect() const { return m_rect; }
    // Client rectangle less the padding: where text goes.
    virtual CRect GetTextRect() const;
    SLayoutParam& GetLayoutParam() { return m_layout; }
    const SLayoutParam& GetLayoutParam() const { return m_layout; }
    // Called by the layout with the new rectangle; lays out the children.
    virtual void OnRelayout(const CRect& rc);
    // Where the children are laid out: client rectangle less padding.
    virtual CRect GetChildrenLayoutRect() const;
    // Size wanted for the content (text, skin or children).
    virtual CSize GetDesiredSize(int widthHint = -1);
    void RequestRelayout();
    void UpdateLayout();
    void Invalidate();
    void InvalidateRect(const CRect& rc);
    // Paints this window and its children where they meet the dirty rectangle.
    virtual void RenderTree(SRenderTarget* rt, const CRect& dirty);
    SWindow* HitTest(CPoint pt);
    BYTE GetAlpha() const { return m_alpha; }
    SSkinObjBase* GetBkgndSkin() const { return m_bgSkin.get(); }
    void SetBkgndSkin(SSkinObjBase* skin);
    const CRect& GetPadding() const { return m_padding; }

    // ---- text and style ----
    // Stores the source text and shows its translation.
    void SetWindowText(const WString& text);
    // The text as shown (translated).
    WString GetWindowText() const { return m_text; }
    WString GetRawText() const { return m_rawText; }
    WString GetToolTipText() const { return m_tip; }
    void SetToolTipText(const WString& tip);
    FontInfo GetFont() const;
    COLORREF GetTextColor(int stateIndex) const;
    void SetTextColor(int stateIndex, COLORREF c);
    UINT GetTextAlign() const;
    WString TranslateText(const WString& src) const;
    WString GetTrCtx() const;
    virtual void OnLanguageChanged();

    // ---- events and messages ----
    SEventSet& GetEventSet() { return m_events; }
    int SubscribeEvent(int eventId, EventHandler h) { return m_events.SubscribeEvent(eventId, std::move(h)); }
    int SubscribeEvent(const WString& eventName, EventHandler h)
    {
        return m_events.SubscribeEvent(eventName, std::move(h));
    }
    // Own subscribers, then (while bubbling) the parent's, up to the host.
    virtual bool FireEvent(EventArgs& evt);
    bool FireCommand();
    bool FireCtxMenu(CPoint pt);
    // Runs a message through ProcessSwndMessage, holding a reference so the
    // window may be destroyed by the handler.
    LRESULT SSendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0, BOOL* handled = nullptr);
    // Window timers (id 0..255), delivered as WM_TIMER to this window.
    bool SetTimer(UINT id, UINT ms);
    void KillTimer(UINT id);
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* d) { m_userData = d; }

protected:
    // The message map: TRUE when the message was handled.
    virtual BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

    // One handler per message.
    virtual int OnCreate(void*) { return 0; }
    virtual void OnDestroy();
    virtual void OnPaint(SRenderTarget* rt);
    virtual BOOL OnEraseBkgnd(SRenderTarget* rt);
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDblClk(UINT flags, CPoint pt) { OnLButtonDown(flags, pt); }
    virtual void OnRButtonDown(UINT, CPoint) {}
    virtual void OnMouseMove(UINT, CPoint) {}
    virtual void OnMouseHover(UINT, CPoint);
    virtual void OnMouseLeave();
    virtual BOOL OnMouseWheel(UINT, short, CPoint) { return FALSE; }
    virtual BOOL OnKeyDown(UINT, UINT, UINT) { return FALSE; }
    virtual BOOL OnChar(UINT, UINT, UINT) { return FALSE; }
    // The host's composition changed (CSimpleWnd::GetCompositionText).
    virtual BOOL OnComposition() { return FALSE; }
    virtual void OnSetFocus() { Invalidate(); }
    virtual void OnKillFocus() { Invalidate(); }
    virtual void OnTimer(UINT) {}
    virtual BOOL OnContextMenu(CPoint pt) { return FireCtxMenu(pt); }
    virtual void OnShowWindow(bool, UINT) {}
    // After the state bits changed.
    virtual void OnStateChanged(DWORD oldState, DWORD newState);
    // Paints the caption in the text rectangle.
    virtual void DrawText(SRenderTarget* rt, const WString& text, CRect rc, UINT format);
    virtual void DrawFocus(SRenderTarget* rt);
    // Tells the host this window's look changed (ISwndContainer::OnLookChanged).
    void NotifyLookChanged();
    void LogMissById(const char16_t* cls, int id, int depth) const;
    void LogMissByName(const char16_t* cls, const WString& name, int depth) const;
    // State index for skins and text colour.
    int GetStateIndex() const { return StateToIndex(m_state); }

    SWND m_swnd = 0;
    ISwndContainer* m_container = nullptr;
    SWindow* m_parent = nullptr;
    std::vector<SWindow*> m_children;
    DWORD m_state = WndState_Normal;
    CRect m_rect;
    SLayoutParam m_layout;
    WString m_rawText;
    WString m_text;
    WString m_rawTip;
    WString m_tip;
    WString m_trCtx;
    WString m_fontDesc;
    COLORREF m_colorText[4] = {RGBA(0, 0, 0, 255), CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF m_colorBkgnd = CR_INVALID;
    UINT m_align = DT_LEFT;
    UINT m_valign = DT_VCENTER;
    bool m_dotted = false;
    bool m_multiLines = false;
    int m_maxWidth = -1;
    CRect m_padding;
    BYTE m_alpha = 255;
    SAutoRefPtr<SSkinObjBase> m_bgSkin;
    SAutoRefPtr<SSkinObjBase> m_focusSkin;
    bool m_focusable = false;
    bool m_drawFocusRect = true;
    bool m_msgTransparent = false;
    bool m_destroyed = false;
    void* m_userData = nullptr;
    SEventSet m_events;
};

}  // namespace SOUI
