/*
 * Dispatches the input dialogs' commands by the table in the header; names are tested before ids,
 * so a "btnOK" control with id 2 still runs OnOK.
 */
#include "app/dialogs/CInputDialog.h"

namespace SOUI {

BOOL CInputDialog::_HandleEvent(EventArgs* evt)
{
    if (evt->GetID() != EVT_CMD)
        return FALSE;
    if (evt->nameFrom == u"btnOK")
        OnOK();
    else if (evt->nameFrom == u"btnCancel" || evt->nameFrom == u"btn_close")
        EndDialog(IDCANCEL);
    else if (evt->idFrom == IDOK)
        EndDialog(IDOK);
    else if (evt->idFrom == IDCANCEL)
        EndDialog(IDCANCEL);
    else
        return FALSE;
    // Reached only by a matched command; unmatched ones returned FALSE above and keep bubbling.
    evt->bubbleUp = false;
    return TRUE;
}

}  // namespace SOUI
