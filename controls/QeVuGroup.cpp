/*
 * Collects its direct meter children once the layout is loaded and holds a reference to each.
 * Start registers with the host's timeline, and each frame takes 10 ms off a countdown; at zero it
 * polls the source or zeros the meters. Stop, WM_DESTROY and the destructor all zero the meters
 * and unregister.
 */
#include "controls/QeVuGroup.h"

#include <algorithm>

using namespace SOUI;

QeVuGroup::~QeVuGroup()
{
    // Unregister only calls the container while running, so destroying a stopped group does
    // nothing more.
    Unregister();
}

QeVumeter* QeVuGroup::GetMeter(int i) const
{
    return i >= 0 && i < GetMeterCount() ? m_meters[i].get() : nullptr;
}

void QeVuGroup::OnInitFinished(pugi::xml_node node)
{
    SWindow::OnInitFinished(node);
    // Runs after the base has built the children from the layout, so the meters exist here.
    CollectMeters();
}

void QeVuGroup::CollectMeters()
{
    m_meters.clear();
    m_levels.clear();
    // Direct children only: a meter inside another child is not driven.
    for (SWindow* c : GetChildren())
        if (c->IsClass(QeVumeter::GetClassName()))
            m_meters.emplace_back(static_cast<QeVumeter*>(c));
    // One level slot per meter, so ReadLevels fills them by index.
    m_levels.assign(m_meters.size(), 0);
}

bool QeVuGroup::Start()
{
    if (!m_container || !m_container->RegisterTimelineHandler(this))
        return false;
    m_running = true;
    // The first poll comes after 10 frames of 10 ms.
    m_countdown = kPollMs;
    return true;
}

void QeVuGroup::Stop()
{
    ZeroMeters();
    Unregister();
}

void QeVuGroup::Unregister()
{
    if (m_running && m_container)
        m_container->UnregisterTimelineHandler(this);
    m_running = false;
}

void QeVuGroup::ZeroMeters()
{
    for (auto& m : m_meters)
        if (m && !m->IsDestroyed())
            m->SetValue(0);
}

void QeVuGroup::OnNextFrame()
{
    // Held at zero while the group waits for meters, so it cannot run away.
    m_countdown = std::max(m_countdown - kFrameMs, 0);
    if (m_countdown > 0)
        return;
    if (m_source && m_source->IsActive()) {
        if (m_levels.empty())
            return;  // no meters: asked again at the next frame
        const int count = static_cast<int>(m_levels.size());
        // Clamping keeps a negative or oversized return from indexing past the vectors.
        const int n = std::clamp(m_source->ReadLevels(m_levels.data(), count), 0, count);
        for (int i = 0; i < n; ++i)
            if (QeVumeter* m = m_meters[i].get(); m && !m->IsDestroyed())
                m->SetValue(m_levels[i]);
        m_countdown = kPollMs;
        return;
    }
    // No source or an inactive one: meters drop to zero and the next check waits 2000 ms, 200
    // frames.
    ZeroMeters();
    m_countdown = kIdlePollMs;
}

BOOL QeVuGroup::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    if (msg == WM_DESTROY) {
        // Zeroing here, while the meters are still alive, leaves them at zero.
        ZeroMeters();
        Unregister();
    }
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}
