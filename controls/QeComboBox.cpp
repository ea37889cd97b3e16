/*
 * Builds the list box the kit way and then fills its rows from the layout's items. Only after that
 * does it apply the initial selection, so the index names an existing row. Painting draws the
 * caption, the focus and then the drop button, whose image comes from BtnStateIndex.
 */
#include "controls/QeComboBox.h"

using namespace SOUI;

int QeComboBox::BtnStateIndex(DWORD s)
{
    // Disabled outranks every other bit: disabled and hovered together give 3.
    if (s & WndState_Disable)
        return 3;
    return KitBtnIndex(s);
}

bool QeComboBox::CreateListBox(pugi::xml_node node)
{
    if (!SComboBox::CreateListBox(node))
        return false;
    // The child is "items" exactly; its rows keep document order.
    for (pugi::xml_node item : node.child("items").children("item")) {
        // A missing attribute falls back to 0 for icon and data, and the text goes through the
        // translator.
        const WString text = TranslateText(U16(item.attribute("text").value()));
        m_list->AddString(text, item.attribute("icon").as_int(0), item.attribute("data").as_int(0));
    }
    // -1 means no initial selection was given, and the list is then left unselected.
    if (m_initSel != -1)
        SetCurSel(m_initSel);
    return true;
}

BOOL QeComboBox::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_PAINT) {
        Paint(reinterpret_cast<SRenderTarget*>(wp));
        return TRUE;
    }
    return SComboBox::ProcessSwndMessage(msg, wp, lp, result);
}

void QeComboBox::Paint(SRenderTarget* rt)
{
    // The text is drawn here only when a row is selected and the box has no edit child.
    if (GetCurSel() >= 0 && !m_edit)
        DrawText(rt, m_text, GetTextRect(), GetTextAlign());
    if (IsFocused() && m_drawFocusRect)
        DrawFocus(rt);
    if (m_pSkinBtn)
        m_pSkinBtn->DrawByIndex(rt, GetDropBtnRect(), BtnStateIndex(m_btnState));
}
