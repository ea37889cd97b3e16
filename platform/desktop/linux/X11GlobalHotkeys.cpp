/*
 * Keeps global hotkeys on X. CreateX11GlobalHotkeys opens a private Xlib connection and hands it
 * to the object, whose constructor starts a watcher thread once its eventfd exists. Register and
 * Unregister change passive grabs on the root window while holding m_mutex, then write to the
 * eventfd; the watcher is blocked in poll, so the write wakes it to drain events Xlib queued
 * during their XSync calls. The watcher reads events under the same lock and collects the ids
 * whose keycode and modifier mask match. It then runs the handler outside the lock. The destructor
 * stops and joins the watcher before it releases the grabs and closes the connection.
 */
#include "platform/desktop/linux/X11GlobalHotkeys.h"

#include "platform/Log.h"
#include "platform/desktop/VirtualKeys.h"
#include "platform/desktop/linux/X11KeyMap.h"

#include <X11/keysym.h>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Xlib's error handler is process-wide. While a grab is checked, errors of
// that connection are counted here; errors of other connections go on to the
// handler that was installed before. Only touched with a backend's lock held
// and from the thread that installed it.
Display* g_checkedDisplay = nullptr;
int g_accessErrors = 0;
XErrorHandler g_previousHandler = nullptr;

// Every error on the checked connection is counted, whatever its code, and the earlier handler
// never sees it.
int CountGrabErrors(Display* display, XErrorEvent* error)
{
    if (display == g_checkedDisplay) {
        ++g_accessErrors;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// Only these three modifiers are compared on a key press, so Lock, NumLock and other state bits
// cannot prevent a match.
constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask;

// Other bits of modifiers are dropped; for example MOD_CONTROL|MOD_SHIFT gives
// ControlMask|ShiftMask.
unsigned ToXMask(unsigned modifiers)
{
    unsigned mask = 0;
    if (modifiers & MOD_ALT)
        mask |= Mod1Mask;
    if (modifiers & MOD_CONTROL)
        mask |= ControlMask;
    if (modifiers & MOD_SHIFT)
        mask |= ShiftMask;
    return mask;
}

}  // namespace

std::unique_ptr<GlobalHotkeys> CreateX11GlobalHotkeys(GlobalHotkeys::Handler handler, const char* display)
{
    Display* connection = XOpenDisplay(display);
    if (!connection)
        return nullptr;
    // If the eventfd could not be made, returning null destroys the object here, and its
    // destructor closes the connection.
    auto hotkeys = std::make_unique<X11GlobalHotkeys>(connection, std::move(handler));
    if (!hotkeys->Ok())
        return nullptr;
    return hotkeys;
}

X11GlobalHotkeys::X11GlobalHotkeys(Display* display, Handler handler)
    : m_display(display),
      m_root(DefaultRootWindow(display)),
      m_handler(std::move(handler)),
      m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Without a wake descriptor no watcher starts, and Ok reports false.
    if (m_wakeFd >= 0)
        m_watcher = std::thread([this] { Watch(); });
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // The watcher may be blocked in poll. This write wakes it so it sees m_stop and returns.
    Wake();
    if (m_watcher.joinable())
        m_watcher.join();
    // The watcher has ended by now, so only this thread still uses the connection while the grabs
    // are released.
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_grabs)
        GrabVariants(entry.second, false);
    XCloseDisplay(m_display);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void X11GlobalHotkeys::Wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)::write(m_wakeFd, &one, sizeof one);
}

// Finds the modifier slot that holds the Num Lock keycode and returns that slot's bit; Num Lock in
// slot 4 gives 1u << 4, which is Mod2Mask. If the keycode is unknown or sits in no slot, Mod2Mask
// is returned.
unsigned X11GlobalHotkeys::NumLockMask()
{
    unsigned mask = Mod2Mask;
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    if (XModifierKeymap* map = XGetModifierMapping(m_display)) {
        for (int m = 0; m < 8; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLock != 0 && map->modifiermap[m * map->max_keypermod + k] == numLock)
                    mask = 1u << m;
        XFreeModifiermap(map);
    }
    return mask;
}

void X11GlobalHotkeys::GrabVariants(const Grab& grab, bool grabKey)
{
    const unsigned numLock = NumLockMask();
    // The Num Lock bit is looked up afresh on each call rather than stored with the grab.
    for (unsigned extra : {0u, static_cast<unsigned>(LockMask), numLock, LockMask | numLock}) {
        if (grabKey)
            XGrabKey(m_display, grab.keycode, grab.mask | extra, m_root, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(m_display, grab.keycode, grab.mask | extra, m_root);
    }
}

bool X11GlobalHotkeys::Register(int id, unsigned modifiers, unsigned virtualKey)
{
    std::lock_guard lock(m_mutex);
    // An id that is already registered is refused, not replaced.
    if (m_grabs.count(id))
        return false;
    const KeySym sym = VirtualKeyToKeySym(virtualKey);
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
    if (keycode == 0)
        return false;
    const Grab grab{keycode, ToXMask(modifiers)};
    // A combination that is already in this object's table under another id is refused before the
    // server is asked.
    for (const auto& entry : m_grabs)
        if (entry.second.keycode == grab.keycode && entry.second.mask == grab.mask)
            return false;

    // This first sync drains errors from earlier requests, so they are not counted against this
    // grab.
    XSync(m_display, False);
    g_checkedDisplay = m_display;
    g_accessErrors = 0;
    // The process-wide handler is swapped only for this check and restored below, all while
    // m_mutex is held.
    g_previousHandler = XSetErrorHandler(CountGrabErrors);
    GrabVariants(grab, true);
    // XSync waits for the server's answers, so any error from the four grabs has reached
    // CountGrabErrors before the count is read.
    XSync(m_display, False);
    const bool refused = g_accessErrors != 0;
    if (refused) {
        // The variants that did succeed are released again, so no partial grab is left behind.
        GrabVariants(grab, false);
        XSync(m_display, False);
    }
    XSetErrorHandler(g_previousHandler);
    g_checkedDisplay = nullptr;
    g_previousHandler = nullptr;
    Wake();  // XSync may have queued events the watcher has not seen
    if (refused)
        return false;
    m_grabs[id] = grab;
    return true;
}

bool X11GlobalHotkeys::Unregister(int id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_grabs.find(id);
    if (it == m_grabs.end())
        return false;
    GrabVariants(it->second, false);
    XSync(m_display, False);
    m_grabs.erase(it);
    Wake();
    return true;
}

void X11GlobalHotkeys::Watch()
{
    // Named so that a script driving the program can find this thread and
    // wait until it rests in its poll, every key it read handed on.
    pthread_setname_np(pthread_self(), "zr5-hotkeys");
    // The descriptor is read under the lock, like every other use of the connection.
    int xfd;
    {
        std::lock_guard lock(m_mutex);
        xfd = ConnectionNumber(m_display);
    }
    for (;;) {
        std::vector<int> fired;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            // XPending also flushes queued output and reads what the socket holds. Events that
            // arrived before the poll below are therefore handled without waiting for more input.
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != KeyPress)
                    continue;
                // For example, Ctrl+Shift pressed with Caps Lock on has LockMask in its state.
                // Masking gives ControlMask|ShiftMask, which matches a grab made with that mask.
                const unsigned state = event.xkey.state & kModifierMask;
                for (const auto& [id, grab] : m_grabs)
                    if (grab.keycode == static_cast<int>(event.xkey.keycode) && grab.mask == state)
                        fired.push_back(id);
            }
        }
        // Handlers run without m_mutex held, so a handler may call Register or Unregister without
        // deadlocking.
        for (int id : fired)
            if (m_handler)
                m_handler(id);

        pollfd fds[2] = {{xfd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // EINTR loops back to the event drain and polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            ZR5_LOG("hotkey watcher: poll failed (%d)", errno);
            return;
        }
        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            (void)::read(m_wakeFd, &count, sizeof count);
        }
        // After a hangup the thread ends for good, and no hotkey fires again until the object is
        // rebuilt.
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            ZR5_LOG("hotkey watcher: the X connection closed");
            return;
        }
    }
}

}  // namespace platform
