// The end of the connection to the display (the X server gone: a log-out, a
// crashed or killed server) ends the process at once, from inside whatever
// call noticed it. What must not be lost is written first: the handler runs
// on the thread that installed it (the UI thread, which owns what it
// writes); a lost connection noticed on another thread waits for the UI
// thread to notice it too, and ends the process if it does not.
#pragma once
#include <functional>

namespace platform {

// Installs the handler, after the window system's own connection is open
// (it replaces the one the toolkit installed). Call on the UI thread.
// beforeExit runs once, on that thread; then the process ends with 1.
void WriteBeforeDisplayLoss(std::function<void()> beforeExit);
// Removes beforeExit (the handler stays and just ends the process).
void ClearDisplayLossWrite();

}  // namespace platform
