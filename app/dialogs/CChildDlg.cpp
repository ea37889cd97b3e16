/*
 * Routes a pad host's window events in three forms: a plain window, a modal dialog and a pop-up.
 * Each form first takes its own close commands, which call CloseSequence with the result code and
 * stop the event from bubbling. Every other event goes to the pad controller. The constructors
 * that take the application build a CEffectPad on the same layout as the window and delegate to
 * the constructor that takes a ready pad.
 */
#include "app/dialogs/CChildDlg.h"

#include "app/pad/CEffectPad.h"

using namespace SOUI;

namespace {

// Only a command event from the control named exactly "btn_close" counts.
bool IsCloseButton(const EventArgs* evt)
{
    return evt->GetID() == EVT_CMD && evt->nameFrom == u"btn_close";
}

}  // namespace

// ---------------------------------------------------------------- CChildDlg

CChildDlg::CChildDlg(CMoodApp& app, const WString& layout)
    : CChildDlg(layout, std::make_unique<CEffectPad>(app, layout))
{
}

CChildDlg::CChildDlg(const WString& layout, std::unique_ptr<IEffectPad> pad)
    : CPadHost(layout, std::move(pad), true, true)
{
}

BOOL CChildDlg::_HandleEvent(EventArgs* evt)
{
    if (IsCloseButton(evt)) {
        evt->bubbleUp = false;
        CloseSequence(IDCANCEL);
        return TRUE;
    }
    // Whatever the pad does not take stays unhandled; the plain window passes nothing on to its
    // base class.
    return m_pad->OnPadEvent(evt);
}

// ---------------------------------------------------------------- CModalChildDlg

CModalChildDlg::CModalChildDlg(CMoodApp& app, const WString& layout)
    : CModalChildDlg(layout, std::make_unique<CEffectPad>(app, layout))
{
}

CModalChildDlg::CModalChildDlg(const WString& layout, std::unique_ptr<IEffectPad> pad)
    : CPadHost(layout, std::move(pad), true, true)
{
}

BOOL CModalChildDlg::_HandleEvent(EventArgs* evt)
{
    // Ids 1 (IDOK) and 2 (IDCANCEL) close the modal form. "btn_close" or id 2 gives IDCANCEL, and
    // id 1 alone gives IDOK.
    if (evt->GetID() == EVT_CMD) {
        const bool cancel = evt->nameFrom == u"btn_close" || evt->idFrom == IDCANCEL;
        if (cancel || evt->idFrom == IDOK) {
            evt->bubbleUp = false;
            CloseSequence(cancel ? IDCANCEL : IDOK);
            return TRUE;
        }
    }
    // The pad gets the first chance, and the kit's dialog handling runs only on what the pad
    // leaves.
    if (m_pad->OnPadEvent(evt))
        return TRUE;
    return SHostDialog::_HandleEvent(evt);
}

// ---------------------------------------------------------------- CInActiveCloseDlg

CInActiveCloseDlg::CInActiveCloseDlg(CMoodApp& app) : CInActiveCloseDlg(std::make_unique<CEffectPad>(app, kLayout)) {}

CInActiveCloseDlg::CInActiveCloseDlg(std::unique_ptr<IEffectPad> pad, const WString& layout)
    : CPadHost(layout, std::move(pad), false, false)
{
}

BOOL CInActiveCloseDlg::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    // Losing activation, for example to a click in another window, closes the pop-up as a cancel.
    // The message counts as handled with result 0, so the base host does not see it.
    if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE) {
        result = 0;
        CloseSequence(IDCANCEL);
        return TRUE;
    }
    return CPadHost::ProcessWindowMessage(hWnd, msg, wp, lp, result);
}

BOOL CInActiveCloseDlg::_HandleEvent(EventArgs* evt)
{
    if (IsCloseButton(evt)) {
        evt->bubbleUp = false;
        CloseSequence(IDCANCEL);
        return TRUE;
    }
    return m_pad->OnPadEvent(evt);
}
