// One repaint of the pad's main window as the pointer goes from the stop
// button to the volume slider beside it or back, on a screen without a compositor
// (run it under xvfb-run): with the window's outline taken again, as every
// repaint did before (the window drawn off-screen and every pixel read),
// against the repaint that reuses the outline. The time is this process's
// CPU time per repaint; the X server's work and the wait for GTK's frame
// clock are not in it.
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/SResProvider.h"
#include "kit/WindowApi.h"
#include "kit/gtk/GtkBackend.h"
#include "kit/gtk/GtkPeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace {

using namespace SOUI;

// The main window; painted once nothing is left to render.
class MainWindow : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    bool Painted() const { return m_dirty.IsRectEmpty(); }
};

struct Screen {
    GtkBackend* backend = nullptr;
    std::unique_ptr<SApplication> app;
    std::unique_ptr<MainWindow> window;
    CPoint button, slider;

    bool Open()
    {
        backend = new GtkBackend;
        app = std::make_unique<SApplication>(std::unique_ptr<IBackend>(backend));
        if (!backend->IsReady())
            return false;
        app->GetLogManager().SetEchoToStderr(false);
        RegisterControlFactories(app.get());
        auto* res = new SResProviderPacked;
        app->AddResProvider(res, u"uidef:xml_init");
        res->Release();
        window = std::make_unique<MainWindow>(u"LAYOUT:XML_MAINWND_ENGLISH");
        if (!window->Create(nullptr, WS_POPUP | SHostWnd::kDefaultStyle))
            return false;
        window->ShowWindow(SW_SHOWNORMAL);
        SWindow* stop = window->FindChildByName(u"btn_mood_stop");
        SWindow* volume = window->FindChildByName(u"slider_mood_volume");
        if (!stop || !volume)
            return false;
        button = stop->GetWindowRect().CenterPoint();
        slider = volume->GetWindowRect().CenterPoint();
        return PaintedWithin(std::chrono::seconds(10));
    }
    bool PaintedWithin(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!window->Painted() || GtkOutlinesTaken() == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            backend->WaitForWork(5);
        }
        return true;
    }
};

// Opened once and kept until the program ends.
Screen* OpenScreen()
{
    static Screen* screen = [] {
        auto* s = new Screen;
        return s->Open() ? s : nullptr;
    }();
    return screen;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Repaint(benchmark::State& state, bool takeOutline)
{
    Screen* screen = OpenScreen();
    if (!screen) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    const std::uint64_t takenBefore = GtkOutlinesTaken();
    bool onButton = false;
    for (auto _ : state) {
        const double start = CpuSeconds();
        if (takeOutline)
            screen->window->Peer()->OutlineChanged();
        onButton = !onButton;
        const CPoint at = onButton ? screen->button : screen->slider;
        screen->window->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        if (!screen->PaintedWithin(std::chrono::seconds(10))) {
            state.SkipWithError("the window was not repainted");
            return;
        }
        state.SetIterationTime(CpuSeconds() - start);
    }
    state.counters["outlines_taken"] =
        benchmark::Counter(static_cast<double>(GtkOutlinesTaken() - takenBefore), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(Repaint, TakingTheOutline, true)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Repaint, ReusingTheOutline, false)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
