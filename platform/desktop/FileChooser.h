// The open-file dialog: the user picks one existing file. The desktop's own
// chooser (GTK's native chooser, through the desktop portal where there is
// one) or, for tests, scripted answers.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct OpenFileRequest {
    std::string title;       // UTF-8
    std::string filterName;  // UTF-8, e.g. "mp3 file (*.mp3)"
    std::string pattern;     // e.g. "*.mp3"; empty: every file
    // Waits for the user's answer by running the caller's own event loop
    // until done() is true, so the caller's timers and messages go on while
    // the chooser is open; empty: the chooser's own loop waits, and nothing
    // else of the caller's runs meanwhile.
    std::function<void(const std::function<bool()>& done)> wait;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Returns once the user chose or cancelled (see OpenFileRequest::wait).
    // The path is the file system's bytes, as chosen; nullopt on cancel or
    // failure.
    virtual std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) = 0;
};

// The desktop's chooser; nullptr when GTK cannot reach a display.
std::unique_ptr<FileChooser> CreateGtkFileChooser();

}  // namespace platform
