// The tip bubble with the program's own layout and skins (packed resources)
// on the headless backend: one bubble reused, placed by its bottom-left
// corner, translated, gone after its time, and deleted only after the timer
// message that ends it.
#include "controls/CTipWnd.h"
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/WindowApi.h"
#include "kit/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

using namespace SOUI;

namespace {

// m_backend is a plain pointer for direct calls. The backend itself is owned by the application,
// which takes it as a unique_ptr.
class TipBubble : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = new HeadlessBackend;
        m_app = std::make_unique<SApplication>(std::unique_ptr<IBackend>(m_backend));
        m_app->GetLogManager().SetEchoToStderr(false);
        RegisterControlFactories(m_app.get());
        auto* res = new SResProviderPacked;
        m_app->AddResProvider(res, u"uidef:xml_init");
        res->Release();
    }
    void TearDown() override
    {
        // The tip is closed and the message queue pumped while the application still exists, so
        // the bubble is deleted after its ending timer message and before the application is torn
        // down.
        CTipWnd::CloseTip();
        HeadlessBackend::Pump();
        m_app.reset();
    }
    // Both helpers read the current bubble and need one to be showing.
    static WString Text() { return CTipWnd::Current()->FindChildByName(u"txt_tip")->GetWindowText(); }
    static CRect Rect() { return CTipWnd::Current()->GetWindowRect(); }

    HeadlessBackend* m_backend = nullptr;
    std::unique_ptr<SApplication> m_app;
};

TEST_F(TipBubble, OneBubbleReusedAndGoneAfterTheLastTime)
{
    // With auto-advance off, time moves only through Run, so the durations below are exact.
    m_backend->SetAutoAdvance(false);
    EXPECT_NE(CTipWnd::ShowTip(400, 300, u"first", 2000), 0u);
    CTipWnd* tip = CTipWnd::Current();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Rect().left, 400);
    EXPECT_EQ(Rect().bottom, 300);
    EXPECT_TRUE(tip->IsTopMost());
    auto* peer = m_backend->PeerOf(tip->GetHwnd());
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->visible);
    EXPECT_FALSE(peer->activated);  // never takes the focus
    m_backend->Run(500);
    // Showing again 500 ms in reuses the same bubble, moves it to the new anchor and restarts the
    // 2000 ms count. The bubble is still there 1990 ms later and gone by 2020 ms.
    CTipWnd::ShowTip(100, 200, u"second", 2000);
    EXPECT_EQ(CTipWnd::Current(), tip);
    EXPECT_EQ(Text(), u"second");
    EXPECT_EQ(Rect().left, 100);
    EXPECT_EQ(Rect().bottom, 200);
    m_backend->Run(1990);
    EXPECT_EQ(CTipWnd::Current(), tip);
    m_backend->Run(30);
    EXPECT_EQ(CTipWnd::Current(), nullptr);
    // A fresh bubble afterwards.
    CTipWnd::ShowTip(10, 100, u"third", 100);
    EXPECT_NE(CTipWnd::Current(), nullptr);
    CTipWnd::CloseTip();
    EXPECT_EQ(CTipWnd::Current(), nullptr);
    CTipWnd::CloseTip();  // none: nothing
}

TEST_F(TipBubble, LongTextWrapsAndGrowsUpwardsFromTheAnchor)
{
    CTipWnd::ShowTip(50, 600, u"short", 1000);
    const CRect small = Rect();
    // 60 wide CJK characters force wrapping, while the bottom-left corner stays at the anchor and
    // the bubble grows upwards.
    CTipWnd::ShowTip(50, 600, WString(60, u'字'), 1000);
    const CRect big = Rect();
    EXPECT_EQ(big.left, 50);
    EXPECT_EQ(big.bottom, 600);
    EXPECT_GT(big.Height(), small.Height());
    EXPECT_LE(big.Width(), 300 + 20 + 20);  // wraps at 300 plus the padding
}

TEST_F(TipBubble, SourceTextsShowTranslated)
{
    pugi::xml_document doc;
    ASSERT_TRUE(m_app->LoadXmlDocument(doc, u"translator:en"));
    ASSERT_FALSE(m_app->GetTranslator().InstallFromXml(doc.child("language")).empty());
    CTipWnd::ShowTip(50, 600, u"输入文本不能为空！", 1000);
    EXPECT_EQ(Text(), u"Input text cannot be empty");
    // A source text with no entry in the translation is shown unchanged.
    CTipWnd::ShowTip(50, 600, u"输入的字符个数大于5！", 1000);
    EXPECT_EQ(Text(), u"输入的字符个数大于5！");
}

}  // namespace
