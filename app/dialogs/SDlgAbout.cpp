/*
 * Ends the About dialog on its close commands, and answers WM_INITDIALOG itself.
 */
#include "app/dialogs/SDlgAbout.h"

namespace SOUI {

BOOL SDlgAbout::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    // TRUE as the result, as for a dialog that leaves the focus to the default; the base class
    // never sees this message.
    if (msg == WM_INITDIALOG) {
        result = TRUE;
        return TRUE;
    }
    return SHostDialog::ProcessWindowMessage(hWnd, msg, wp, lp, result);
}

BOOL SDlgAbout::_HandleEvent(EventArgs* evt)
{
    if (evt->GetID() != EVT_CMD)
        return FALSE;
    if (evt->nameFrom == u"btn_close" || evt->idFrom == IDCANCEL)
        EndDialog(IDCANCEL);
    else if (evt->idFrom == IDOK)
        EndDialog(IDOK);
    else
        return FALSE;
    evt->bubbleUp = false;
    return TRUE;
}

}  // namespace SOUI
