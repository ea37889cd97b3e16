// Helpers shared by the real-window tests.
#pragma once
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/STranslator.h"

#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace xvfbtest {

// Runs a shell command and returns its standard output without the trailing
// line ends ("" when it could not be started).
inline std::string Shell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            out += buf.data();
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What start-up gives the kit: the maker's controls, the program's packed
// resources with the UI definition, and a translator document ("en", "cn").
inline bool InstallProgramResources(SOUI::SApplication& kit, const char16_t* translator)
{
    RegisterControlFactories(&kit);
    auto* res = new SOUI::SResProviderPacked;
    kit.AddResProvider(res, u"uidef:xml_init");
    res->Release();
    pugi::xml_document doc;
    if (!kit.LoadXmlDocument(doc, WString(u"translator:") + translator))
        return false;
    auto* tr = new SOUI::STranslator;
    const bool loaded = tr->Load(doc.child("language"));
    if (loaded)
        kit.GetTranslator().InstallTranslator(tr);
    tr->Release();
    return loaded;
}

// Polls `done` every 10 ms until it holds. False when it has not held within
// the limit, which only a failure reaches: the limit is never a pace.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// From a thread other than the kit's UI thread: runs `task` there, after
// what is queued before it, and waits until it has run. False when it has
// not run within 10 s (the loop ended or hangs).
template <class Task>
bool OnUiThread(Task task)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    SOUI::SApplication::getSingleton().GetMsgLoop().PostTask([done, task]() mutable {
        task();
        done->set_value();
    });
    return ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Handles every event the X server has sent so far: a round trip first, so
// that all it sent before answering has arrived, then the toolkit's queue.
inline void HandleEventsSentSoFar()
{
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// On the UI thread: handles every event the X server has sent so far and
// draws what waits to be drawn, then makes sure the server has it.
inline void HandleAndDrawSentSoFar()
{
    HandleEventsSentSoFar();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_all_updates();
    G_GNUC_END_IGNORE_DEPRECATIONS
    gdk_display_sync(gdk_display_get_default());
}

// From a thread other than the UI thread, after an input by xdotool (which
// returns once the X server has taken it): the UI thread has handled it,
// and the messages that handling posted, and the screen shows what they
// drew. A timer the input started is not waited for (see NoTimerDue).
inline bool Settle()
{
    return OnUiThread(HandleAndDrawSentSoFar) && OnUiThread([] {}) && OnUiThread(HandleAndDrawSentSoFar);
}

// True while the process's UI thread (its main thread) waits for events
// with no time-out: none of its timers is due.
inline bool NoTimerDue()
{
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/syscall");
    std::string call, fds, count, timeout;
    if (!(in >> call >> fds >> count >> timeout))
        return false;
#if defined(__x86_64__)
    return (call == "7" && timeout == "0xffffffff") || (call == "271" && timeout == "0x0");
#elif defined(__aarch64__)
    return call == "73" && timeout == "0x0";
#else
    return false;
#endif
}

// On the UI thread: handles events and draws until `done` holds (a pixel
// on the screen, say, which comes once the window has been drawn). False
// when it does not within 10 s, which is a failure, never a pace.
template <class Done>
bool HandleEventsUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        HandleAndDrawSentSoFar();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The pixel of the screen at (x, y) as 0xRRGGBB, or -1.
inline long ScreenPixel(int x, int y)
{
    const std::string pixel = Shell("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                    " -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\\{6\\}'");
    return pixel.size() == 7 ? std::strtol(pixel.c_str() + 1, nullptr, 16) : -1;
}

}  // namespace xvfbtest
