/*
 * Implements a single-line text box whose value is a UTF-16 string. The selection runs between
 * m_anchor (where it started) and m_caret (where it ends); both are unit offsets kept off the
 * middle of a pair. Keys, typed characters, clipboard actions and mouse drags all end in
 * MoveCaret, SetSel or ReplaceSel, which update those offsets, scroll horizontally through
 * ScrollToCaret and invalidate. While an input method composes, ShownText splices its text over
 * the selection. Painting, scrolling and the composition underline all measure that spliced copy
 * rather than m_value.
 */
#include "kit/SRichEdit.h"

#include "kit/SApplication.h"
#include "kit/StringUtil.h"
#include "kit/WindowApi.h"
#include "platform/Text.h"

#include <algorithm>

namespace SOUI {

namespace {

bool CtrlHeld()
{
    // The high bit of GetKeyState is set while the key is held down.
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}
bool ShiftHeld()
{
    return (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

}  // namespace

SRichEdit::SRichEdit()
{
    // Focusable so it receives keys; the caret and selection show focus, so no focus rectangle is
    // drawn.
    m_focusable = true;
    m_drawFocusRect = false;
}

void SRichEdit::SetWindowText(const WString& text)
{
    m_value = text;
    // Anchor and caret both go to the end, so new text starts with no selection and the caret
    // after its last unit.
    m_anchor = m_caret = static_cast<int>(m_value.size());
    m_scrollX = 0;
    Invalidate();
}

void SRichEdit::LimitText(int maxUnits)
{
    // Zero or a negative value restores kDefaultLimit. Only later insertions apply the limit; text
    // already held is not cut.
    m_limit = maxUnits > 0 ? maxUnits : kDefaultLimit;
}

int SRichEdit::PrevPos(int pos) const
{
    if (pos <= 0)
        return 0;
    --pos;
    // Steps back one unit; when SplitsPair holds at that offset, one more unit is stepped so a
    // pair is crossed whole.
    if (platform::SplitsPair(m_value, static_cast<size_t>(pos)))
        --pos;
    return pos;
}

int SRichEdit::NextPos(int pos) const
{
    const int n = static_cast<int>(m_value.size());
    if (pos >= n)
        return n;
    // The forward counterpart: when SplitsPair holds one unit ahead, both units are crossed at
    // once.
    if (platform::SplitsPair(m_value, static_cast<size_t>(pos) + 1))
        return pos + 2;
    return pos + 1;
}

void SRichEdit::SetSel(int start, int end, bool noScroll)
{
    const int n = static_cast<int>(m_value.size());
    auto clamp = [&](int p) {
        // An end below zero or past the text means the end, so SetSel(0, -1) selects everything; a
        // negative start becomes 0.
        p = (p < 0 || p > n) ? n : p;
        if (platform::SplitsPair(m_value, static_cast<size_t>(p)))
            --p;
        return p;
    };
    m_anchor = clamp(start < 0 ? 0 : start);
    m_caret = clamp(end);
    if (!noScroll)
        ScrollToCaret();
    Invalidate();
}

void SRichEdit::GetSel(int& start, int& end) const
{
    start = std::min(m_anchor, m_caret);
    end = std::max(m_anchor, m_caret);
}

void SRichEdit::ReplaceSel(const WString& text)
{
    int start = 0, end = 0;
    GetSel(start, end);
    // Example: limit 10 and a value of 8 units with 2 selected give kept 6 and room 4, so pasting
    // "abcdef" keeps "abcd", with the cut point passed through PairSafeLength.
    const size_t kept = m_value.size() - static_cast<size_t>(end - start);
    const size_t room = kept < static_cast<size_t>(m_limit) ? static_cast<size_t>(m_limit) - kept : 0;
    const WString add = text.substr(0, platform::PairSafeLength(text, room));
    m_value.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), add);
    // The caret lands after the inserted text, with nothing selected.
    m_anchor = m_caret = start + static_cast<int>(add.size());
    ScrollToCaret();
    Invalidate();
}

void SRichEdit::Copy() const
{
    int start = 0, end = 0;
    GetSel(start, end);
    if (start == end)
        return;
    // Without an application singleton there is no clipboard backend, and the copy is skipped
    // silently.
    if (SApplication* app = SApplication::getSingletonPtr())
        app->GetBackend().SetClipboardText(
            m_value.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

void SRichEdit::Cut()
{
    Copy();
    // With no selection, Copy does nothing and the empty replacement removes nothing.
    ReplaceSel(u"");
}

void SRichEdit::Paste()
{
    SApplication* app = SApplication::getSingletonPtr();
    if (!app)
        return;
    WString text = app->GetBackend().GetClipboardText();
    // One line: a pasted line break ends the text taken.
    text = text.substr(0, std::min(text.find(u'\n'), text.find(u'\r')));
    ReplaceSel(text);
}

bool SRichEdit::SetAttribute(const WString& name, const WString& value, bool loading)
{
    if (name == u"maxBuf") {
        LimitText(ToInt(value));
    } else if (name == u"text") {
        SetWindowText(value);
    } else if (name == u"multilines" || name == u"wordwrap" || name == u"autovscroll") {
        // One line always.
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    // Only changes made after loading trigger a redraw from here.
    if (!loading)
        Invalidate();
    return true;
}

namespace {

int XOfPosIn(const WString& text, int pos, const FontInfo& font)
{
    if (pos <= 0)
        return 0;
    // The x of a position is the pixel width of the prefix before it, measured through a fresh
    // pango layout on each call.
    return SRenderTarget::MeasureText(text.substr(0, static_cast<size_t>(pos)), font).cx;
}

}  // namespace

int SRichEdit::XOfPos(int pos) const
{
    return XOfPosIn(m_value, pos, GetFont());
}

SRichEdit::Shown SRichEdit::ShownText() const
{
    Shown shown{m_value, m_caret, 0, 0};
    // The composition is held by the host window, reached through the container's host handle.
    // With no container, host, composition or focus, the plain value is shown.
    const CSimpleWnd* host = m_container ? FromHandle(m_container->GetHostHwnd()) : nullptr;
    if (!host || host->GetCompositionText().empty() || !IsFocused())
        return shown;
    int start = 0, end = 0;
    GetSel(start, end);
    const WString& composition = host->GetCompositionText();
    shown.text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), composition);
    shown.compositionStart = start;
    shown.compositionEnd = start + static_cast<int>(composition.size());
    // The composition cursor counts from the composition's start, so the selection start is added
    // to it.
    shown.caret = start + host->GetCompositionCursor();
    return shown;
}

int SRichEdit::PosFromX(int x) const
{
    // x relative to the text's start; the nearest boundary wins.
    int best = 0, bestDist = std::abs(x);
    // Measures the prefix at every boundary, so one click costs one layout per character. The
    // break is needed because NextPos at the end returns the end again, and the loop would never
    // stop.
    for (int p = NextPos(0); p <= static_cast<int>(m_value.size()); p = NextPos(p)) {
        const int d = std::abs(XOfPos(p) - x);
        // Strict less-than: on a tie the earlier boundary wins, and an x left of the text keeps
        // position 0.
        if (d < bestDist) {
            best = p;
            bestDist = d;
        }
        if (p == static_cast<int>(m_value.size()))
            break;
    }
    return best;
}

void SRichEdit::ScrollToCaret()
{
    const int width = GetTextRect().Width();
    const Shown shown = ShownText();
    const int x = XOfPosIn(shown.text, shown.caret, GetFont());
    // Keeps the caret within m_scrollX to m_scrollX + width - 2. With width 100, the caret at x
    // 150 and scroll 0, scroll becomes 52 and the caret shows at 98.
    if (x - m_scrollX > width - 2)
        m_scrollX = x - width + 2;
    if (x < m_scrollX)
        m_scrollX = x;
    m_scrollX = std::max(0, m_scrollX);
}

void SRichEdit::MoveCaret(int pos, bool extend)
{
    m_caret = pos;
    if (!extend)
        m_anchor = pos;
    ScrollToCaret();
    Invalidate();
}

BOOL SRichEdit::OnKeyDown(UINT vk, UINT, UINT)
{
    const bool shift = ShiftHeld();
    const int n = static_cast<int>(m_value.size());
    int start = 0, end = 0;
    GetSel(start, end);
    if (CtrlHeld()) {
        switch (vk) {
        case 'A':
            SetSel(0, -1);
            return TRUE;
        case 'C':
        case VK_INSERT:
            Copy();
            return TRUE;
        case 'X':
            Cut();
            return TRUE;
        case 'V':
            Paste();
            return TRUE;
        default:
            break;
        }
    }
    // Ctrl with a key not listed above falls through to here, so Ctrl+Left moves like Left.
    switch (vk) {
    case VK_LEFT:
        // Without Shift, Left over a selection collapses it to its start instead of moving. With
        // Shift, the caret moves while the anchor stays put.
        MoveCaret(!shift && start != end ? start : PrevPos(m_caret), shift);
        return TRUE;
    case VK_RIGHT:
        MoveCaret(!shift && start != end ? end : NextPos(m_caret), shift);
        return TRUE;
    case VK_HOME:
        MoveCaret(0, shift);
        return TRUE;
    case VK_END:
        MoveCaret(n, shift);
        return TRUE;
    case VK_BACK:
        // With no selection, the anchor moves back one character so ReplaceSel removes exactly
        // that one; at offset 0 the range stays empty.
        if (start == end)
            m_anchor = PrevPos(m_caret);
        ReplaceSel(u"");
        return TRUE;
    case VK_DELETE:
        if (shift) {
            Cut();
            return TRUE;
        }
        // Likewise one character forward; at the end of the text nothing is removed.
        if (start == end)
            m_anchor = NextPos(m_caret);
        ReplaceSel(u"");
        return TRUE;
    // Plain Insert is swallowed, since the box has no overwrite mode.
    case VK_INSERT:
        if (shift)
            Paste();
        return TRUE;
    default:
        // Keys not handled here are reported as not handled.
        return FALSE;
    }
}

BOOL SRichEdit::OnChar(UINT ch, UINT, UINT)
{
    const char16_t c = static_cast<char16_t>(ch);
    // A high surrogate is held until its low partner arrives, and the two are then inserted as one
    // character.
    if (platform::IsHighSurrogate(c)) {
        m_highSurrogate = c;
        return TRUE;
    }
    if (platform::IsLowSurrogate(c)) {
        // A low surrogate with no held high one is dropped.
        if (m_highSurrogate)
            ReplaceSel(WString{m_highSurrogate, c});
        m_highSurrogate = 0;
        return TRUE;
    }
    m_highSurrogate = 0;
    // Tab, Enter and Backspace fall in this range; Backspace is handled by OnKeyDown instead.
    if (c < 0x20 || c == 0x7F)
        return TRUE;  // control characters (Ctrl+letter) are not text
    ReplaceSel(WString(1, c));
    return TRUE;
}

BOOL SRichEdit::OnComposition()
{
    // A changed composition changes the shown text, so the caret may need scrolling.
    ScrollToCaret();
    Invalidate();
    return TRUE;
}

void SRichEdit::OnLButtonDown(UINT, CPoint pt)
{
    SetFocus();
    // Converts window x to text x: the text rectangle's left is subtracted and the scroll added
    // back.
    const int pos = PosFromX(pt.x - GetTextRect().left + m_scrollX);
    MoveCaret(pos, ShiftHeld());
    m_dragging = true;
    // Capture keeps mouse moves arriving while the drag leaves the control.
    SetCapture();
}

void SRichEdit::OnLButtonDblClk(UINT, CPoint)
{
    SetSel(0, -1);
}

void SRichEdit::OnLButtonUp(UINT, CPoint)
{
    if (m_dragging)
        ReleaseCapture();
    m_dragging = false;
}

void SRichEdit::OnMouseMove(UINT, CPoint pt)
{
    if (m_dragging)
        MoveCaret(PosFromX(pt.x - GetTextRect().left + m_scrollX), true);
}

void SRichEdit::OnPaint(SRenderTarget* rt)
{
    const CRect rc = GetTextRect();
    const FontInfo font = GetFont();
    const COLORREF color = GetTextColor(GetStateIndex());
    rt->PushClipRect(rc);
    const Shown shown = ShownText();
    const auto xOf = [&](int pos) { return rc.left + XOfPosIn(shown.text, pos, font) - m_scrollX; };
    int start = 0, end = 0;
    GetSel(start, end);
    const bool composing = shown.compositionEnd > shown.compositionStart;
    // The selection is highlighted only with focus and never while composing, when the composition
    // stands in its place.
    if (start != end && IsFocused() && !composing) {
        CRect sel{xOf(start), rc.top, xOf(end), rc.bottom};
        rt->FillRect(sel, RGBA(0x99, 0xc9, 0xef, 255));
    }
    CRect text = rc;
    text.left -= m_scrollX;
    // The text rectangle starts at the scrolled-off left edge and is widened to the whole text, so
    // DrawText's own clip cannot cut it; the pushed clip still limits drawing to rc.
    text.right = std::max(text.right, text.left + XOfPosIn(shown.text, static_cast<int>(shown.text.size()), font) + 1);
    rt->DrawText(shown.text, text, font, color, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (composing) {
        // Underlined, as input methods' texts are shown while composed.
        const int baseline =
            std::min<int>(rc.bottom - 1, rc.CenterPoint().y + SRenderTarget::MeasureText(u"国", font).cy / 2 + 1);
        rt->FillRect({xOf(shown.compositionStart), baseline, xOf(shown.compositionEnd), baseline + 1}, color);
    }
    if (IsFocused()) {
        const int x = xOf(shown.caret);
        const CRect caret{x, rc.top + 1, x + 1, rc.bottom - 1};
        rt->FillRect(caret, color);
        // The caret rectangle is also handed to the host's peer through SetInputCaret.
        if (CSimpleWnd* host = m_container ? FromHandle(m_container->GetHostHwnd()) : nullptr)
            if (INativePeer* peer = host->Peer())
                peer->SetInputCaret(caret);
    }
    // Pairs with the PushClipRect at the start, and every path through OnPaint reaches it.
    rt->PopClip();
}

}  // namespace SOUI
