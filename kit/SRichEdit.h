// The single-line edit control ("richedit" in the layouts): text typed
// through the window's input method (Chinese included; the text being
// composed shows underlined at the caret, in place of the selection, until
// the input method commits it), a length limit in
// UTF-16 units that never splits a surrogate pair, a selection and caret
// moved by mouse and keys, and the desktop clipboard (Ctrl+C, Ctrl+X,
// Ctrl+V, Ctrl+A). Its text is the user's and is never translated.
// The text sits inside the padding ("inset"). Attributes: "maxBuf" the limit;
// "text" the initial text. "multilines", "wordwrap" and "autovscroll" are
// accepted; the control stays one line.
#pragma once
#include "kit/SWindow.h"

namespace SOUI {

class SRichEdit : public SWindow {
    SOUI_CLASS_NAME(SRichEdit, SWindow, u"richedit")
public:
    // The limit when none is set, as the system's edit has.
    static constexpr int kDefaultLimit = 32767;

    SRichEdit();
    // Set by the program, the text is taken whole, even past the limit.
    void SetWindowText(const WString& text);
    WString GetWindowText() const { return m_value; }
    // Typing and pasting stop at the limit (never half a pair); a longer
    // text already there stays until the user shortens it. A limit of 0 or
    // less gives the default.
    void LimitText(int maxUnits);
    int GetLimitText() const { return m_limit; }
    // Selects [start, end); -1 as end (or past the text) means the end of
    // the text. The caret goes to end. Positions inside a pair move to its
    // start.
    void SetSel(int start, int end, bool noScroll = false);
    void GetSel(int& start, int& end) const;
    // Replaces the selection (the caret when none) with text, as far as
    // the limit lets it.
    void ReplaceSel(const WString& text);
    void Copy() const;
    void Cut();
    void Paste();

    bool SetAttribute(const WString& name, const WString& value, bool loading) override;

protected:
    void OnPaint(SRenderTarget* rt) override;
    BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    BOOL OnChar(UINT ch, UINT repeat, UINT flags) override;
    BOOL OnComposition() override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDblClk(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;

private:
    // What the control shows: the text, with the input method's composition
    // in place of the selection while the control has the focus.
    struct Shown {
        WString text;
        int caret = 0;
        int compositionStart = 0;
        int compositionEnd = 0;  // == start: no composition
    };
    Shown ShownText() const;
    int XOfPos(int pos) const;
    int PosFromX(int x) const;
    int PrevPos(int pos) const;
    int NextPos(int pos) const;
    void MoveCaret(int pos, bool extend);
    void ScrollToCaret();

    WString m_value;
    int m_limit = kDefaultLimit;
    int m_anchor = 0;
    int m_caret = 0;
    int m_scrollX = 0;
    char16_t m_highSurrogate = 0;  // first half of a pair being typed
    bool m_dragging = false;
};

}  // namespace SOUI
