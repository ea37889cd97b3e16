// Open-file answers for tests: each call takes the next scripted answer (a
// path, or nullopt for a cancel) and records the request; with no answer
// left the call is a cancel. With WhileOpen set, the next request that
// brings its own wait stays open in the caller's loop until the predicate
// (polled by that loop) returns true.
#pragma once
#include "platform/desktop/FileChooser.h"

#include <deque>
#include <functional>
#include <vector>

namespace platform {

class ScriptedFileChooser : public FileChooser {
public:
    void Answer(std::optional<std::string> path) { m_answers.push_back(std::move(path)); }
    void WhileOpen(std::function<bool()> answered) { m_whileOpen = std::move(answered); }
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
    const std::vector<OpenFileRequest>& Requests() const { return m_requests; }

private:
    std::deque<std::optional<std::string>> m_answers;
    std::vector<OpenFileRequest> m_requests;
    std::function<bool()> m_whileOpen;
};

}  // namespace platform
