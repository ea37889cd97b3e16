// Tab control ("tabctrl") with its pages ("page", title in "title"): a strip
// of tab items drawn with "tabSkin" and the current page below (or beside).
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class STabPage : public SWindow {
    SOUI_CLASS_NAME(STabPage, SWindow, u"page")
public:
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    WString GetTitle() const { return m_title; }
    void SetTitle(const WString& t);
    void OnLanguageChanged() override;

private:
    WString m_rawTitle;
    WString m_title;
};

class STabCtrl : public SWindow {
    SOUI_CLASS_NAME(STabCtrl, SWindow, u"tabctrl")
public:
    int GetCurSel() const { return m_nCurrentPage; }
    // Shows the page and fires the selection-changed event.
    bool SetCurSel(int index);
    int GetItemCount() const;
    STabPage* GetItem(int index) const;
    // Rectangle of a tab item in the strip.
    CRect GetItemRect(int index) const;
    CRect GetPageRect() const;
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    void OnRelayout(const CRect& rc) override;
    void OnInitFinished(pugi::xml_node node) override;

protected:
    void OnPaint(SRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    int HitItem(CPoint pt) const;

    int m_nCurrentPage = 0;
    int m_nHoverTab = -1;
    bool m_bLeftAlign = false;  // tabAlign "left": the strip runs down the left side
    int m_nTabHeight = 24;
    int m_nTabWidth = 64;
    int m_nTabInterSize = 0;
    CPoint m_ptTabPos;
    SAutoRefPtr<SSkinObjBase> m_pSkinTab;
    SAutoRefPtr<SSkinObjBase> m_pSkinInter;
};

}  // namespace SOUI
