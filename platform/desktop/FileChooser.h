// The open-file dialog: the user picks one existing file. The desktop's own
// chooser (GTK's native chooser, through the desktop portal where there is
// one) or, for tests, scripted answers.
#pragma once
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct OpenFileRequest {
    std::string title;       // UTF-8
    std::string filterName;  // UTF-8, e.g. "mp3 file (*.mp3)"
    std::string pattern;     // e.g. "*.mp3"; empty: every file
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Blocks until the user chooses or cancels. The path is the file
    // system's bytes, as chosen; nullopt on cancel or failure.
    virtual std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) = 0;
};

// The desktop's chooser; nullptr when GTK cannot reach a display.
std::unique_ptr<FileChooser> CreateGtkFileChooser();

}  // namespace platform
