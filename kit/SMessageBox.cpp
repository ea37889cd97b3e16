/*
 * Runs a modal message box built from the application's message template, or from a built-in
 * layout when no template is installed. MessageBox stores the text, caption and type, picks the
 * cancel code, runs DoModal and then hands activation back. On WM_INITDIALOG, FillWindows labels
 * up to three buttons and FitToText grows the box until the text fits. Escape, Enter and button
 * commands all end the dialog with codes from the same ButtonsOf table, so the labels and the
 * answers match.
 */
#include "kit/SMessageBox.h"

#include "kit/SApplication.h"
#include "kit/SRenderTarget.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"

#include <algorithm>
#include <string>

namespace SOUI {

namespace {

// Shown when no template is installed: no skins or named resources needed.
constexpr char kBuiltInLayout[] = R"(<SOUI name="msgbox" width="320" height="150" resizable="0" toolWindow="1">
  <root colorBkgnd="#2b2b2bff">
    <text name="msgtitle" pos="12,8,-12,@20" colorText="#ffffffff"/>
    <text name="msgtext" pos="16,36,-16,-48" multiLines="1" colorText="#c0c0c0ff"/>
    <window pos="10,-40,-10,-10" layout="hbox" interval="8">
      <window weight="1"/>
      <button name="button1st" size="80,28" colorText="#c0c0c0ff"/>
      <button name="button2nd" size="80,28" colorText="#c0c0c0ff"/>
      <button name="button3rd" size="80,28" colorText="#c0c0c0ff"/>
    </window>
  </root>
</SOUI>)";

// Buttons are filled in this order; a type with fewer buttons hides the rest and gives them id 0.
constexpr const char16_t* kButtonNames[] = {u"button1st", u"button2nd", u"button3rd"};

}  // namespace

SMessageBoxImpl::SMessageBoxImpl() : SHostDialog(u"")
{
    SApplication* app = SApplication::getSingletonPtr();
    // Only a template with a "SOUI" root is used; SetMsgTemplate installs one.
    pugi::xml_node soui = app ? app->GetMsgTemplate().child("SOUI") : pugi::xml_node();
    if (soui) {
        SetLayoutXml(soui);
    } else {
        pugi::xml_document builtIn;
        builtIn.load_string(kBuiltInLayout);
        SetLayoutXml(builtIn.child("SOUI"));
    }
}

std::vector<SMessageBoxImpl::Button> SMessageBoxImpl::ButtonsOf(UINT type)
{
    // Only the type bits choose the buttons: MB_YESNO|MB_ICONQUESTION masks to MB_YESNO and gets
    // two buttons. Any other type falls back to a single IDOK button.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{u"确定", IDOK}, {u"取消", IDCANCEL}};
    case MB_YESNO:
        return {{u"是", IDYES}, {u"否", IDNO}};
    default:
        return {{u"确定", IDOK}};
    }
}

INT_PTR SMessageBoxImpl::MessageBox(HWND owner, const WString& text, const WString& caption, UINT type)
{
    m_text = text;
    m_caption = caption;
    m_type = type;
    m_owner = owner;
    // This cancel code is what Escape and the close button answer.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        SetCancelCode(IDCANCEL);
        break;
    case MB_YESNO:
        SetCancelCode(IDNO);
        break;
    default:
        SetCancelCode(IDOK);
        break;
    }
    // The box is the active window while it shows; the one before gets
    // it back.
    SApplication* app = SApplication::getSingletonPtr();
    // Read before DoModal, because WM_INITDIALOG makes the box itself the active window.
    const HWND previous = app ? app->GetActiveHwnd() : nullptr;
    // A box that dies without an answer (its window destroyed) counts as
    // escaped, like the close button: the dialog answers its cancel code.
    const INT_PTR code = DoModal(owner);
    if (app)
        app->SetActiveHwnd(previous && app->IsHwndAlive(previous) ? previous : nullptr);
    return code;
}

void SMessageBoxImpl::FillWindows()
{
    SApplication& app = SApplication::getSingleton();
    // The native title too, for task bars and window lists.
    SetWindowText(app.GetTranslator().Translate(m_trCtx, m_caption));
    if (SWindow* title = FindChildByName(u"msgtitle"))
        title->SetWindowText(m_caption);
    if (SWindow* body = FindChildByName(u"msgtext"))
        body->SetWindowText(m_text);
    const std::vector<Button> buttons = ButtonsOf(m_type);
    // The loop runs over the template's names, so a template that lacks one of them just skips
    // that button.
    for (size_t i = 0; i < std::size(kButtonNames); ++i) {
        SWindow* w = FindChildByName(kButtonNames[i]);
        if (!w)
            continue;
        if (i < buttons.size()) {
            // The id goes into the button so its EVT_CMD carries the code that _HandleEvent
            // matches.
            w->SetAttr(u"id", U16(std::to_string(buttons[i].code)));
            w->SetWindowText(buttons[i].text);
            w->SetVisible(true);
        } else {
            w->SetAttr(u"id", u"0");
            w->SetVisible(false);
        }
    }
    // The layout must be current before FitToText reads the text rectangle.
    UpdateLayoutNow();
    FitToText();
}

void SMessageBoxImpl::FitToText()
{
    SWindow* body = FindChildByName(u"msgtext");
    if (!body || body->GetWindowText().empty())
        return;
    // Returns how many pixels the wrapped text overflows its rectangle; zero or less means it
    // fits.
    const auto missing = [body] {
        const CRect rc = body->GetTextRect();
        return SRenderTarget::MeasureText(body->GetWindowText(), body->GetFont(), std::max(1, rc.Width())).cy -
            rc.Height();
    };
    IBackend& backend = SApplication::getSingleton().GetBackend();
    const CSimpleWnd* owner = m_owner ? FromHandle(m_owner) : nullptr;
    // The box grows at most to the work area of the owner's monitor, or to the default work area
    // when there is no owner.
    const CRect work = owner ? backend.GetWorkAreaAt(owner->GetWindowRect().CenterPoint()) : backend.GetWorkArea();
    // Taller first, up to the screen; then wider, a tenth of the screen at a
    // time, where the text still does not fit. A template whose "msgtext"
    // keeps its size whatever the box's gains nothing from growing: the box
    // then stays as the layout made it.
    const CRect layoutSize = m_rect;
    bool grew = false;
    int cx = m_rect.Width();
    int cy = m_rect.Height();
    // Example: a 320x150 box whose text lacks 60 pixels becomes 320x210. Once its height reaches
    // the work area, the width grows by a tenth of the work area per step until that is full too.
    for (int more = missing(); more > 0; more = missing()) {
        if (cy < work.Height())
            cy = std::min(cy + more, work.Height());
        else if (cx < work.Width())
            cx = std::min(cx + std::max(1, work.Width() / 10), work.Width());
        else
            break;
        const CRect before = body->GetTextRect();
        SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateLayoutNow();
        // If the text rectangle did not change, the template does not tie "msgtext" to the box
        // size; stopping here prevents an endless loop.
        if (body->GetTextRect() == before)
            break;
        grew = true;
    }
    // Nothing was gained, so the box returns to its layout size.
    if (!grew && m_rect != layoutSize) {
        SetWindowPos(nullptr, 0, 0, layoutSize.Width(), layoutSize.Height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateLayoutNow();
    }
}

BOOL SMessageBoxImpl::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    result = 0;
    if (msg == WM_INITDIALOG) {
        FillWindows();
        SApplication::getSingleton().SetActiveHwnd(m_hWnd);
        return TRUE;
    }
    if (msg == WM_KEYDOWN && m_running) {
        // A key held since before the box showed does not answer it.
        if ((HIWORD(lp) & KF_REPEAT) && (wp == VK_ESCAPE || wp == VK_RETURN))
            return TRUE;
        if (wp == VK_ESCAPE) {
            EndDialog(GetCancelCode());
            return TRUE;
        }
        if (wp == VK_RETURN) {
            // Enter answers the first button, IDOK or IDYES.
            EndDialog(ButtonsOf(m_type).front().code);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL SMessageBoxImpl::_HandleEvent(EventArgs* evt)
{
    if (evt->GetID() != EVT_CMD || !m_running)
        return FALSE;
    for (const Button& b : ButtonsOf(m_type))
        if (evt->idFrom == b.code) {
            EndDialog(b.code);
            return TRUE;
        }
    // The template's close button.
    if (evt->nameFrom == u"btnCancel" || evt->nameFrom == u"btnClose" || evt->idFrom == IDCANCEL) {
        EndDialog(GetCancelCode());
        return TRUE;
    }
    return FALSE;
}

BOOL SetMsgTemplate(pugi::xml_node soui)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return FALSE;
    pugi::xml_document& doc = app->GetMsgTemplate();
    // Any earlier template is dropped first; a null node leaves none, so the built-in layout is
    // used.
    doc.reset();
    if (!soui)
        return TRUE;
    // A root with another name is refused, and the template stays empty.
    if (std::string_view(soui.name()) != "SOUI")
        return FALSE;
    doc.append_copy(soui);
    return TRUE;
}

INT_PTR SMessageBox(HWND owner, const WString& text, const WString& caption, UINT type)
{
    // Without an application there is no box, and the call answers -1.
    if (!SApplication::getSingletonPtr())
        return -1;
    SMessageBoxImpl box;
    return box.MessageBox(owner, text, caption, type);
}

}  // namespace SOUI
