/*
 * Tests a QeVuGroup built from layout XML, whose direct qevumeter children are its meters, driven
 * by a FakeSource. The backend clock only moves on Run(ms), so each test steps time exactly and
 * checks several things: when the source is read, how the answers reach the meters, how an
 * inactive source or a missing one backs off, and how Stop or DestroyWindow leave the meters.
 * Helpers build the host, the meters and the list of meter values in child order.
 */
#include "controls/ControlRegistration.h"
#include "controls/QeVuGroup.h"
#include "tests/controls/RecordingSkin.h"
#include "tests/kit/KitFixture.h"

using namespace SOUI;

namespace {

// A level source that counts how often it is asked and answers what the
// test tells it; "answer" may claim more levels than were asked for.
class FakeSource : public IQeLevelSource {
public:
    BOOL IsActive() override
    {
        ++activeCalls;
        return active;
    }
    int ReadLevels(int* levels, int count) override
    {
        ++reads;
        lastCount = count;
        for (int i = 0; i < count && i < static_cast<int>(values.size()); ++i)
            levels[i] = values[i];
        // Any negative answer except -1 (the default -2) stands for the asked count; -1 and
        // non-negative answers are returned unchanged, so a test can claim 1000000 levels for 3
        // meters.
        return answer < 0 && answer != -1 ? count : answer;
    }
    bool active = true;
    std::vector<int> values;
    int answer = -2;  // -2: as many as asked
    int activeCalls = 0;
    int reads = 0;
    int lastCount = 0;
};

class VuGroup : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Factories and skin "s" must exist before any layout is parsed, since the meters name "s"
        // as both skins.
        RegisterControlFactories(m_app.get());
        m_skin = new controlstest::RecordingSkin;
        m_app->GetUiDef().AddSkin(u"s", m_skin);
        // Time advances only through Run, so the polling tests can count reads at exact
        // millisecond marks.
        m_backend->SetAutoAdvance(false);
    }
    void TearDown() override
    {
        // The host, and with it the meters that draw with "s", goes before the fixture drops its
        // skin reference.
        m_host.reset();
        m_skin->Release();
        KitTest::TearDown();
    }
    QeVuGroup* Make(const std::string& children)
    {
        // Assigning m_host destroys any earlier host, so each Make starts from a fresh group.
        m_host = MakeHost(R"(<SOUI width="200" height="200"><root><qevugroup name="g" pos="0,0,-0,-0">)" + children +
                          "</qevugroup></root></SOUI>");
        return sobj_cast<QeVuGroup>(m_host->FindChildByName(u"g"));
    }
    static std::string Meters(int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "<qevumeter name=\"m" + std::to_string(i) + "\" pos=\"" + std::to_string(i * 20) +
                ",0,@10,@100\" min=\"0\" max=\"100\" vertical=\"1\" bkgndSkin=\"s\" posSkin=\"s\"/>";
        return s;
    }
    static std::vector<int> Values(QeVuGroup* g)
    {
        std::vector<int> v;
        for (int i = 0; i < g->GetMeterCount(); ++i)
            v.push_back(g->GetMeter(i)->GetValue());
        return v;
    }

    controlstest::RecordingSkin* m_skin = nullptr;
    std::unique_ptr<SHostWnd> m_host;
};

TEST_F(VuGroup, ActiveSourceIsPolledEvery100msAndClampedToEachMeter)
{
    QeVuGroup* g = Make(Meters(3));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetMeterCount(), 3);
    FakeSource src;
    src.values = {40, 250, -5};
    g->SetLevelSource(&src);
    ASSERT_TRUE(g->Start());
    // No read at 90 ms and one at 110 ms put the first poll near 100 ms; 250 and -5 then come out
    // as 100 and 0.
    m_backend->Run(90);
    EXPECT_EQ(src.reads, 0);
    m_backend->Run(20);
    EXPECT_EQ(src.reads, 1);
    EXPECT_EQ(src.lastCount, 3);
    EXPECT_EQ(Values(g), (std::vector<int>{40, 100, 0}));
    m_backend->Run(100);
    EXPECT_EQ(src.reads, 2);
}

// The source's answer is bounded by the meters the group has, whatever it
// claims; a negative answer drives nothing.
TEST_F(VuGroup, AnswersOutsideTheAskedCountAreBounded)
{
    // Answer 2 drives only the first two meters, so the third keeps its initial 0; -1 and 0 drive
    // none.
    struct Case {
        int answer;
        std::vector<int> values;
    } cases[] = {
        {1000000, {10, 20, 30}},
        {2, {10, 20, 0}},
        {-1, {0, 0, 0}},
        {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        QeVuGroup* g = Make(Meters(3));
        FakeSource src;
        src.values = {10, 20, 30};
        src.answer = c.answer;
        g->SetLevelSource(&src);
        g->Start();
        m_backend->Run(110);
        EXPECT_EQ(src.reads, 1);
        EXPECT_EQ(Values(g), c.values) << "answer " << c.answer;
        g->Stop();
        // The group is rebuilt for each case so values left by one case cannot leak into the next.
        m_host.reset();
    }
}

TEST_F(VuGroup, InactiveSourceZeroesMetersAndIsAskedAgainAfterTwoSeconds)
{
    QeVuGroup* g = Make(Meters(2));
    FakeSource src;
    src.values = {70, 80};
    g->SetLevelSource(&src);
    g->Start();
    m_backend->Run(110);
    EXPECT_EQ(Values(g), (std::vector<int>{70, 80}));
    src.active = false;
    m_backend->Run(100);
    EXPECT_EQ(Values(g), (std::vector<int>{0, 0}));
    // After the source goes inactive, IsActive is not called again for 1980 ms but is called once
    // more by 2010 ms.
    const int asked = src.activeCalls;
    m_backend->Run(1980);
    EXPECT_EQ(src.activeCalls, asked);
    m_backend->Run(30);
    EXPECT_EQ(src.activeCalls, asked + 1);
}

TEST_F(VuGroup, NoSourceBehavesAsInactive)
{
    QeVuGroup* g = Make(Meters(1));
    g->GetMeter(0)->SetValue(55);
    g->Start();
    m_backend->Run(110);
    EXPECT_EQ(Values(g), (std::vector<int>{0}));
    // With no source the meter is zeroed as if the source were inactive, and the countdown until
    // the next check is over a second.
    EXPECT_GT(g->GetCountdown(), 1000);
}

// Without meters the group asks at every frame and never reads; its
// countdown does not run away below zero.
TEST_F(VuGroup, GroupWithoutMetersAsksEveryFrame)
{
    QeVuGroup* g = Make(R"(<window pos="0,0,@50,@50">)" + Meters(1) + "</window>");
    ASSERT_EQ(g->GetMeterCount(), 0);  // a nested meter is not the group's
    FakeSource src;
    g->SetLevelSource(&src);
    g->Start();
    m_backend->Run(100);
    const int before = src.activeCalls;
    m_backend->Run(500);
    // 50 IsActive calls in 500 ms means one per 10 ms frame when there is nothing to read.
    EXPECT_EQ(src.activeCalls - before, 50);
    EXPECT_EQ(src.reads, 0);
    EXPECT_EQ(g->GetCountdown(), 0);
}

TEST_F(VuGroup, StopAndDestroyLeaveMetersAtZeroAndStopPolling)
{
    for (bool destroy : {false, true}) {
        QeVuGroup* g = Make(Meters(2));
        FakeSource src;
        src.values = {30, 60};
        g->SetLevelSource(&src);
        g->Start();
        m_backend->Run(110);
        ASSERT_EQ(Values(g), (std::vector<int>{30, 60}));
        // Holding references keeps the meter and the group inspectable after DestroyWindow.
        SAutoRefPtr<QeVumeter> first(g->GetMeter(0));
        SAutoRefPtr<QeVuGroup> hold(g);
        if (destroy)
            g->DestroyWindow();
        else
            g->Stop();
        EXPECT_EQ(first->GetValue(), 0) << destroy;
        EXPECT_FALSE(g->IsRunning());
        const int reads = src.reads;
        m_backend->Run(300);
        EXPECT_EQ(src.reads, reads) << destroy;
        m_host.reset();
    }
}

TEST_F(VuGroup, StartOutsideAHostFails)
{
    SAutoRefPtr<QeVuGroup> g;
    // Attach adopts the new object's reference without adding another; with no host Start must
    // return false.
    g.Attach(new QeVuGroup);
    EXPECT_FALSE(g->Start());
    g->OnNextFrame();  // no source, no meters: harmless
}

}  // namespace
