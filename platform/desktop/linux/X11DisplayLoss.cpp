#include "platform/desktop/DisplayLoss.h"

#include <X11/Xlib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

std::mutex g_mutex;
std::function<void()> g_beforeExit;
std::thread::id g_uiThread;

int OnIoError(Display*)
{
    std::function<void()> write;
    {
        std::lock_guard lock(g_mutex);
        if (std::this_thread::get_id() == g_uiThread)
            write = std::move(g_beforeExit);
    }
    if (write) {
        write();
    } else if (std::this_thread::get_id() != g_uiThread) {
        // The UI thread's connection is gone as well; it writes and ends
        // the process when it sees so. Never return: Xlib would exit.
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    ::_exit(1);
}

}  // namespace

void WriteBeforeDisplayLoss(std::function<void()> beforeExit)
{
    {
        std::lock_guard lock(g_mutex);
        g_beforeExit = std::move(beforeExit);
        g_uiThread = std::this_thread::get_id();
    }
    XSetIOErrorHandler(&OnIoError);
}

void ClearDisplayLossWrite()
{
    std::lock_guard lock(g_mutex);
    g_beforeExit = nullptr;
}

}  // namespace platform
