// The maker's combo box ("qecombobox"): the kit combo box with its own list
// creation (rows from the child "items", each "item" with "text", "icon"
// and "data"; the initial "curSel" selected) and its own painting, which
// gives the drop button a disabled image (state 3).
#pragma once
#include "kit/SComboBox.h"

class QeComboBox : public SOUI::SComboBox {
    SOUI_CLASS_NAME(QeComboBox, SOUI::SComboBox, u"qecombobox")
public:
    // Drop-button state index: disabled 3, else pushed or checked 2, else
    // hover 1, else 0.
    static int BtnStateIndex(DWORD btnState);

protected:
    bool CreateListBox(pugi::xml_node node) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void Paint(SOUI::SRenderTarget* rt);
};
