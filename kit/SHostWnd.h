// A host window: a native window whose content is a tree of windowless
// controls built from a layout resource ("LAYOUT:NAME", root element "SOUI").
//
// Messages go first to the message map (ProcessWindowMessage, overridden by
// subclasses), then to the kit's own processing: layout, painting, mouse
// and keyboard routing to the controls, hover and capture, focus, control
// timers and the 10 ms animation timeline. Events that bubble out of the
// tree reach the host's subscribers and then _HandleEvent.
#pragma once
#include "kit/CSimpleWnd.h"
#include "kit/ISwndContainer.h"
#include "kit/SWindow.h"

#include <cairo.h>
#include <vector>

namespace SOUI {

class SHostWnd : public CSimpleWnd, public ISwndContainer {
public:
    // The kit's default host style: WS_CLIPCHILDREN | WS_MAXIMIZEBOX.
    static constexpr DWORD kDefaultStyle = 0x02010000;
    static constexpr UINT_PTR kTimelineTimerId = 0x7FFFFF01;

    explicit SHostWnd(const WString& layoutId = u"");
    ~SHostWnd() override;

    // Loads the layout and creates the native window; a size of 0 takes the
    // layout's width and height (-1: the content's size).
    HWND Create(HWND parent, DWORD style = kDefaultStyle, DWORD exStyle = 0, int x = 0, int y = 0, int cx = 0,
                int cy = 0);
    // A layout given as its "SOUI" element instead of a resource id (copied;
    // used when the host has no layout id). Call before Create.
    void SetLayoutXml(pugi::xml_node soui);
    SWindow* GetRoot() const { return m_root; }
    const WString& GetLayoutId() const { return m_layoutId; }

    SWindow* FindChildByID(int id, int depth = -1) const;
    SWindow* FindChildByName(const WString& name, int depth = -1) const;
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const
    {
        if (!m_root)
            return nullptr;
        if (m_root->GetID() == id && sobj_cast<T>(m_root))
            return static_cast<T*>(m_root);
        return m_root->FindChildByID2<T>(id, depth);
    }
    template <class T>
    T* FindChildByName2(const WString& name, int depth = -1) const
    {
        if (!m_root)
            return nullptr;
        if (m_root->GetName() == name && sobj_cast<T>(m_root))
            return static_cast<T*>(m_root);
        return m_root->FindChildByName2<T>(name, depth);
    }

    // Renders what is invalid into the window's pixels.
    void UpdateWindow();
    cairo_surface_t* GetSurface() const { return m_surface; }
    // Draws the window's pixels over what cr holds.
    void PaintTo(cairo_t* cr) override;

    // Hides or shows the window with a fade of the given length (blocking,
    // as the system's animation is); AW_HIDE hides.
    BOOL AnimateHostWindow(DWORD ms, DWORD flags);
    // Centres the window over ref (a visible window other than this one),
    // kept inside the work area of ref's monitor; without one, on the primary
    // monitor's work area.
    void CenterWindow(HWND ref = nullptr);
    void OnLanguageChanged();
    // A window canvas drew opaque pixels where the window was see-through:
    // they are in its outline until the window renders over them again.
    void OnCanvasMadeOpaque();
    // The skins were redefined in place (a skin package loaded over the one
    // in use): the window lays out and draws again, outline included.
    void OnSkinsChanged();
    // The colour of the last colourise broadcast (UM_SETCOLORIZE); the
    // skins draw as they are.
    COLORREF GetColorize() const { return m_colorize; }
    // Moves the focus to the next (or previous) focusable, visible and
    // enabled control in tree order, wrapping around.
    void FocusNextControl(bool backwards);
    SEventSet& GetEventSet() { return m_events; }
    // The loop that runs this window (message filters register here).
    SMessageLoop* GetMsgLoop() const;
    bool IsAppMain() const { return m_appMain; }
    bool IsTranslucent() const { return m_translucent; }

    // ISwndContainer
    HWND GetHostHwnd() const override { return m_hWnd; }
    void OnRedraw(const CRect& rc) override;
    void OnLayoutDirty() override;
    void OnLookChanged() override;
    void UpdateLayoutNow() override;
    SWND GetCapture() const override { return m_capture; }
    void SetCapture(SWND swnd) override { m_capture = swnd; }
    void ReleaseCapture(SWND swnd) override;
    SWND GetFocus() const override { return m_focus; }
    void SetFocus(SWND swnd) override;
    SWND GetHover() const override { return m_hover; }
    bool OnFireEvent(EventArgs& evt) override;
    bool RegisterTimelineHandler(ITimelineHandler* h) override;
    bool UnregisterTimelineHandler(ITimelineHandler* h) override;
    const WString& GetTranslatorContext() const override { return m_trCtx; }

protected:
    // The host's event slot for events of its tree; TRUE when handled.
    virtual BOOL _HandleEvent(EventArgs*) { return FALSE; }
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    // Which pixels are opaque depends on the whole tree: its layout, its
    // skins and attributes. A control's state (hover, pressed, checked) and
    // its value (a slider's thumb, a scroll position) are drawn within it
    // and are not taken to change it: they never tell the peer.
    bool NotifiesOutlineChanges() const override { return true; }
    void OutlineMayChange()
    {
        if (m_peer)
            m_peer->OutlineChanged();
    }
    // Reads the attributes of the layout's "SOUI" element.
    virtual void OnInitHostAttributes(pugi::xml_node soui);

    void BuildTree();
    void EnsureLayout();
    void ResizeSurface();
    SWindow* SwndFromHandle(SWND swnd) const;
    void RouteMouse(UINT msg, WPARAM wp, LPARAM lp);
    void UpdateHover(SWindow* hover, CPoint pt);

    WString m_layoutId;
    pugi::xml_document m_layoutDoc;
    SWindow* m_root = nullptr;
    cairo_surface_t* m_surface = nullptr;
    CRect m_dirty;
    bool m_layoutDirty = true;
    bool m_inLayout = false;
    bool m_autoWidth = false;
    bool m_autoHeight = false;
    CSize m_layoutSize{-1, -1};
    CRect m_margin;
    bool m_appMain = false;
    bool m_translucent = false;
    bool m_sendWheel2Hover = false;
    bool m_toolWindow = false;
    WString m_rawTitle;
    WString m_trCtx;
    SWND m_capture = 0;
    SWND m_focus = 0;
    SWND m_hover = 0;
    std::vector<ITimelineHandler*> m_timeline;
    SEventSet m_events;
    COLORREF m_colorize = 0;
    bool m_canvasMadeOpaque = false;  // since the last render of the whole window
};

}  // namespace SOUI
