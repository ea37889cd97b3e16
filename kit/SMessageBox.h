// The kit's skinned message box: a modal dialog built from a template layout
// (its "SOUI" element, installed by SetMsgTemplate) with the named windows
// "msgtitle" (caption), "msgtext" (text) and the buttons "button1st",
// "button2nd", "button3rd", which take the ids and texts of the button set.
// Caption, text and button texts go through the translator. Without a
// template a plain built-in layout is used, so a message always shows.
// Every line of the text shows: a text taller than the layout's "msgtext"
// makes the box taller, up to the height of the work area, then wider, up to
// its width; "msgtext" wraps its lines (multiLines) and grows with the box.
#pragma once
#include "kit/SHostDialog.h"

#include <pugixml.hpp>

namespace SOUI {

class SMessageBoxImpl : public SHostDialog {
public:
    SMessageBoxImpl();
    // Runs the box modally; returns the id of the button used (IDOK,
    // IDCANCEL, IDYES, IDNO). Escape, the close button and WM_CLOSE give
    // the escape answer: IDOK for MB_OK, IDCANCEL for MB_OKCANCEL, IDNO for
    // MB_YESNO. Return takes the first button. -1 when it cannot be shown.
    INT_PTR MessageBox(HWND owner, const WString& text, const WString& caption, UINT type);

protected:
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    BOOL _HandleEvent(EventArgs* evt) override;

private:
    struct Button {
        const char16_t* text;
        INT_PTR code;
    };
    // The buttons of the type, first (default) first; at most three.
    static std::vector<Button> ButtonsOf(UINT type);
    void FillWindows();
    // Grows the box until "msgtext" holds its whole text, or the box fills
    // the work area.
    void FitToText();

    WString m_text;
    WString m_caption;
    UINT m_type = MB_OK;
    HWND m_owner = nullptr;
};

// Copies the template (a "SOUI" element); an empty node clears it. False
// when the node is not a "SOUI" element or there is no application.
BOOL SetMsgTemplate(pugi::xml_node soui);
// Shows a message box owned by owner (may be null); see MessageBox.
INT_PTR SMessageBox(HWND owner, const WString& text, const WString& caption, UINT type);

}  // namespace SOUI
