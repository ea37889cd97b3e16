/*
 * Each SimTrayIcon appends its calls to its backend's shared list and marks itself as the shown
 * icon when added. Press on the backend forwards to the icon added last, as long as that icon has
 * not been removed or destroyed. An icon keeps a reference to its backend, so the backend must
 * outlive every icon it created.
 */
#include "platform/desktop/sim/SimTrayBackend.h"

#include "platform/Text.h"

namespace platform {

class SimTrayIcon : public TrayIcon {
public:
    SimTrayIcon(SimTrayBackend& backend, TrayBackend::Callback callback)
        : m_backend(backend), m_callback(std::move(callback))
    {
        m_backend.m_calls.push_back("create");
    }
    ~SimTrayIcon() override
    {
        // Clearing the pointer here keeps a later Press from reaching a destroyed icon.
        if (m_backend.m_shown == this)
            m_backend.m_shown = nullptr;
        m_backend.m_calls.push_back("destroy");
    }
    bool Add(const TrayIconParams& params) override
    {
        // For example, tip "Vol" with a 512-byte PNG records "add Vol png=512".
        m_backend.m_calls.push_back("add " + Utf16ToUtf8(params.tip) + " png=" + std::to_string(params.png.size()));
        // A later Add from another icon takes over as shown. Remove on an icon that is not shown
        // leaves the shown one alone.
        m_backend.m_shown = this;
        return true;
    }
    void Remove() override
    {
        m_backend.m_calls.push_back("remove");
        if (m_backend.m_shown == this)
            m_backend.m_shown = nullptr;
    }
    void SetTip(const std::u16string& tip) override { m_backend.m_calls.push_back("tip " + Utf16ToUtf8(tip)); }
    void Press(TrayButton button)
    {
        if (m_callback)
            m_callback(button);
    }

private:
    SimTrayBackend& m_backend;
    TrayBackend::Callback m_callback;
};

std::unique_ptr<TrayIcon> SimTrayBackend::CreateIcon(Callback callback)
{
    return std::make_unique<SimTrayIcon>(*this, std::move(callback));
}

bool SimTrayBackend::Press(TrayButton button)
{
    if (!m_shown)
        return false;
    m_shown->Press(button);
    return true;
}

}  // namespace platform
