// Runs a function in a forked child with its stderr captured, for tests of
// code that ends the process (crash handlers) or holds process-wide state
// (locks). The child never returns into the test framework.
#pragma once
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

struct ChildResult {
    pid_t pid = -1;
    int status = 0;  // as from waitpid
    std::string stderrText;

    bool Signalled(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
    bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// The child runs body() and exits with its result; core files are off.
inline ChildResult RunInChild(const std::function<int()>& body)
{
    ChildResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[1]);
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::_exit(body());
    }
    ::close(pipeFds[1]);
    result.pid = pid;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.stderrText.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

}  // namespace testsupport
