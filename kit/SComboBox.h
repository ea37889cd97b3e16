// Combo box ("combobox"): a caption showing the selected row of a drop-down
// list, or an edit box (the kit's "richedit") when the combo is editable
// ("dropDown"="0"), and a drop button drawn from "btnSkin". A
// click or F4 opens the list in a top-most pop-up under the control (above
// it when the work area ends); a click on a row, or Enter, chooses it;
// Escape, a click on the combo or the pop-up losing activation closes it.
// While closed, Up/Down/Home/End and the wheel step through the rows.
// Every change of selection fires EventCBSelChange.
#pragma once
#include "kit/SHostWnd.h"
#include "kit/SListBox.h"
#include "kit/SRichEdit.h"

namespace SOUI {

enum : int { EVT_CB_SELCHANGE = 18000 };

class EventCBSelChange : public EventArgs {
public:
    SOUI_EVENT(EventCBSelChange, EVT_CB_SELCHANGE, u"on_combobox_sel_change")
    EventCBSelChange(SObject* s, int sel) : EventArgs(s, EventID, EventName()), nCurSel(sel) {}
    int nCurSel;
};

class SComboBox;

// The pop-up that holds a combo box's list while it is open. Deletes itself
// after its window is gone.
class SDropDownWnd : public SHostWnd {
public:
    explicit SDropDownWnd(SComboBox* owner);
    void Detach() { m_owner = nullptr; }

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnFinalMessage(HWND) override { delete this; }

private:
    SComboBox* m_owner;
};

class SComboBase : public SWindow {
    SOUI_CLASS_NAME(SComboBase, SWindow, u"combobase")
};

class SComboBox : public SComboBase, public IListBoxOwner {
    SOUI_CLASS_NAME(SComboBox, SComboBase, u"combobox")
public:
    // The list's id inside the combo.
    static constexpr int kListId = -200;

    ~SComboBox() override;
    bool SetAttribute(const WString& name, const WString& value, bool loading) override;
    void OnInitFinished(pugi::xml_node node) override;
    CRect GetTextRect() const override;
    void OnRelayout(const CRect& rc) override;

    int GetCurSel() const { return m_curSel; }
    // Selects a row (-1: none) and shows its text; fires the event when the
    // selection changed and notify is set.
    bool SetCurSel(int index, bool notify = false);
    int GetCount() const { return m_list ? m_list->GetCount() : 0; }
    WString GetLBText(int index) const { return m_list ? m_list->GetText(index) : WString(); }
    SListBox* GetListBox() const { return m_list.get(); }
    SRichEdit* GetEditBox() const { return m_edit.get(); }
    bool IsEditable() const { return !m_dropDown; }
    int GetInitSel() const { return m_initSel; }

    void DropDown();
    void CloseUp();
    bool IsDroppedDown() const { return m_dropWnd != nullptr; }
    HWND GetDropDownHwnd() const { return m_dropWnd ? m_dropWnd->GetHwnd() : nullptr; }
    CRect GetDropBtnRect() const;
    DWORD GetDropBtnState() const { return m_btnState; }
    SSkinObjBase* GetDropBtnSkin() const { return m_pSkinBtn.get(); }

    // IListBoxOwner
    void OnListItemChosen(SListBox* list, int index) override;
    void OnListCancel(SListBox* list) override;

protected:
    // Makes the drop-down list from the combo's XML element: a "listbox"
    // styled by the child "liststyle", filling its pop-up, hot-tracking,
    // owned by the combo, id -200. false when no list could be made.
    virtual bool CreateListBox(pugi::xml_node node);
    int OnCreate(void*) override;
    void OnDestroy() override;
    void OnPaint(SRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    BOOL OnKeyDown(UINT vk, UINT, UINT) override;
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    void SetBtnState(DWORD add, DWORD remove);
    // The kit's drop-button state index: pushed or checked 2, hover 1, else 0.
    static int KitBtnIndex(DWORD btnState);

    SAutoRefPtr<SListBox> m_list;
    SAutoRefPtr<SRichEdit> m_edit;
    SAutoRefPtr<SSkinObjBase> m_pSkinBtn;
    bool m_dropDown = true;
    int m_dropHeight = 200;
    int m_initSel = -1;
    int m_curSel = -1;
    DWORD m_btnState = 0;
    SDropDownWnd* m_dropWnd = nullptr;
};

}  // namespace SOUI
