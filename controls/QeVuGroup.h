// Container of level meters ("qevugroup"). Its direct "qevumeter" children
// are its meters; while it runs it polls a level source on the host's 10 ms
// animation timeline: every 100 ms while the source is active, and with all
// meters at zero and a 2 s pause while it is not. Stop and destroy leave all
// meters at zero.
#pragma once
#include "controls/QeVumeter.h"

#include <vector>

// Where a meter group reads its levels. Not owned by the group: the caller
// keeps it alive while it is set and the group runs.
class IQeLevelSource {
public:
    virtual ~IQeLevelSource() = default;
    // Non-zero while levels are available.
    virtual BOOL IsActive() = 0;
    // Writes up to count levels and returns how many it wrote. The group
    // uses no more than count of them, whatever it returns.
    virtual int ReadLevels(int* levels, int count) = 0;
};

class QeVuGroup : public SOUI::SWindow, public SOUI::ITimelineHandler {
    SOUI_CLASS_NAME(QeVuGroup, SOUI::SWindow, u"qevugroup")
public:
    static constexpr int kPollMs = 100;
    static constexpr int kIdlePollMs = 2000;
    static constexpr int kFrameMs = 10;

    ~QeVuGroup() override;
    void SetLevelSource(IQeLevelSource* source) { m_source = source; }
    IQeLevelSource* GetLevelSource() const { return m_source; }
    // Registers with the host's timeline; the first poll comes after 100 ms.
    // false when the group is not in a host window.
    bool Start();
    void Stop();
    bool IsRunning() const { return m_running; }
    int GetCountdown() const { return m_countdown; }
    int GetMeterCount() const { return static_cast<int>(m_meters.size()); }
    QeVumeter* GetMeter(int i) const;

    void OnNextFrame() override;
    void OnInitFinished(pugi::xml_node node) override;

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void CollectMeters();
    void ZeroMeters();
    void Unregister();

    int m_countdown = 0;
    IQeLevelSource* m_source = nullptr;
    std::vector<SOUI::SAutoRefPtr<QeVumeter>> m_meters;
    std::vector<int> m_levels;
    bool m_running = false;
};
