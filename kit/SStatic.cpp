/*
 * Lets a caption bar drag its host window: a press captures the mouse and records the client
 * point, and each later move while dragging repositions the host.
 */
#include "kit/SStatic.h"

#include "kit/WindowApi.h"

namespace SOUI {

void SCaption::OnLButtonDown(UINT, CPoint pt)
{
    SetCapture();
    m_dragging = true;
    m_dragStart = pt;
}

void SCaption::OnLButtonUp(UINT, CPoint)
{
    m_dragging = false;
    ReleaseCapture();
}

void SCaption::OnMouseMove(UINT, CPoint pt)
{
    // Moves made without a press, or before the window joins a container, are ignored.
    if (!m_dragging || !m_container)
        return;
    CRect rc;
    HWND host = m_container->GetHostHwnd();
    if (!::SOUI::GetWindowRect(host, &rc))
        return;
    // The client point stays under the mouse as the window moves.
    ::SOUI::SetWindowPos(host, nullptr, rc.left + pt.x - m_dragStart.x, rc.top + pt.y - m_dragStart.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace SOUI
