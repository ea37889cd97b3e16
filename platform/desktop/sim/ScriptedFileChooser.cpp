/*
 * Records each open-file request, hands the pending WhileOpen predicate to one request that brings
 * a wait, then pops the next scripted answer.
 */
#include "platform/desktop/sim/ScriptedFileChooser.h"

namespace platform {

std::optional<std::string> ScriptedFileChooser::ChooseOpenFile(const OpenFileRequest& request)
{
    m_requests.push_back(request);
    if (request.wait && m_whileOpen) {
        // The predicate is moved out before waiting, so only one request uses it.
        const std::function<bool()> answered = std::move(m_whileOpen);
        m_whileOpen = nullptr;
        request.wait(answered);
    }
    if (m_answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

}  // namespace platform
