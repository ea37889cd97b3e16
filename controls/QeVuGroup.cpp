#include "controls/QeVuGroup.h"

void QeVuGroup::OnInitFinished(pugi::xml_node node)
{
    SOUI::SWindow::OnInitFinished(node);
    m_meters.clear();
    for (SOUI::SWindow* c : GetChildren())
        if (c->IsClass(QeVumeter::GetClassName()))
            m_meters.push_back(static_cast<QeVumeter*>(c));
}
