// Container of level meters ("qevugroup"). Here its class data and the
// collection of its direct "qevumeter" children; the polling of a level
// source comes with the meter group's own work.
#pragma once
#include "controls/QeVumeter.h"

#include <vector>

class QeVuGroup : public SOUI::SWindow {
    SOUI_CLASS_NAME(QeVuGroup, SOUI::SWindow, u"qevugroup")
public:
    const std::vector<QeVumeter*>& GetMeters() const { return m_meters; }
    void OnInitFinished(pugi::xml_node node) override;

private:
    std::vector<QeVumeter*> m_meters;
};
