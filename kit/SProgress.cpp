/*
 * Keeps a value inside a min/max range that may be given in either order. It draws the background
 * skin over the client rect, the position skin over the filled share and, optionally, a centred
 * percentage. Attribute skins are looked up by name in the application, and OnCreate supplies the
 * kit's default skins for the orientation.
 */
#include "kit/SProgress.h"

#include "kit/SApplication.h"

namespace SOUI {

bool SProgress::SetValue(int value)
{
    // Clamping between the smaller and the larger bound lets a reversed range work: with range
    // 100..0, value 150 gives 100.
    value = std::clamp(value, std::min(m_nMinValue, m_nMaxValue), std::max(m_nMinValue, m_nMaxValue));
    if (value == m_nValue)
        return false;
    m_nValue = value;
    Invalidate();
    return true;
}

void SProgress::SetRange(int minValue, int maxValue)
{
    m_nMinValue = minValue;
    m_nMaxValue = maxValue;
    m_nValue = std::clamp(m_nValue, std::min(minValue, maxValue), std::max(minValue, maxValue));
    Invalidate();
}

void SProgress::GetRange(int* minValue, int* maxValue) const
{
    if (minValue)
        *minValue = m_nMinValue;
    if (maxValue)
        *maxValue = m_nMaxValue;
}

bool SProgress::SetAttribute(const WString& name, const WString& value, bool loading)
{
    SApplication* app = SApplication::getSingletonPtr();
    if (name == u"min")
        m_nMinValue = ToInt(value);
    else if (name == u"max")
        m_nMaxValue = ToInt(value);
    else if (name == u"value")
        m_nValue = ToInt(value);
    else if (name == u"showPercent")
        m_bShowPercent = ToInt(value) != 0;
    else if (name == u"vertical")
        m_bVertical = ToInt(value) != 0;
    else if (name == u"bkgndSkin")
        m_pSkinBg = app ? app->GetSkin(value) : nullptr;
    else if (name == u"posSkin")
        m_pSkinPos = app ? app->GetSkin(value) : nullptr;
    else
        return SWindow::SetAttribute(name, value, loading);
    if (!loading)
        Invalidate();
    return true;
}

int SProgress::OnCreate(void*)
{
    SApplication* app = SApplication::getSingletonPtr();
    // m_bVertical as set so far chooses between the vertical and horizontal default skins.
    if (!m_pSkinBg && app)
        m_pSkinBg = app->GetSkin(m_bVertical ? u"_skin.sys.vert.prog.bkgnd" : u"_skin.sys.prog.bkgnd");
    if (!m_pSkinPos && app)
        m_pSkinPos = app->GetSkin(m_bVertical ? u"_skin.sys.vert.prog.bar" : u"_skin.sys.prog.bar");
    return m_pSkinBg && m_pSkinPos ? 0 : -1;
}

CSize SProgress::GetDesiredSize(int widthHint)
{
    if (m_pSkinBg) {
        CSize s = m_pSkinBg->GetSkinSize();
        if (s.cx > 0 && s.cy > 0)
            return s;
    }
    return SWindow::GetDesiredSize(widthHint);
}

void SProgress::OnPaint(SRenderTarget* rt)
{
    CRect rc = GetClientRect();
    if (m_pSkinBg)
        m_pSkinBg->DrawByIndex(rt, rc, 0);
    // The span is computed in 64 bits so that max - min cannot overflow. A span of 0 or less
    // (empty or reversed range) draws neither bar nor percentage.
    long long span = static_cast<long long>(m_nMaxValue) - m_nMinValue;
    if (m_pSkinPos && m_nValue > m_nMinValue && span > 0) {
        long long s = static_cast<long long>(m_nValue) - m_nMinValue;
        CRect bar = rc;
        // Vertical bars fill up from the bottom. For example, range 0..200, value 50 and a length
        // of 100 px give 50*100/200 = 25 px.
        if (m_bVertical)
            bar.top = rc.bottom - static_cast<int>(s * rc.Height() / span);
        else
            bar.right = rc.left + static_cast<int>(s * rc.Width() / span);
        m_pSkinPos->DrawByIndex(rt, bar, 0);
    }
    if (m_bShowPercent && span > 0) {
        // The same example gives 50*100/200 = 25%.
        int pct = static_cast<int>((static_cast<long long>(m_nValue) - m_nMinValue) * 100 / span);
        rt->DrawText(IntToWString(pct) + u"%", rc, GetFont(), GetTextColor(0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

}  // namespace SOUI
