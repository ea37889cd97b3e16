// The wait of a worker thread that sleeps on one descriptor and is told to
// stop through an eventfd.
#pragma once
#include <poll.h>

namespace platform {

enum class StopPollWake { Stop, Readable, Again };

// Blocks until `stopFd` or `fd` is readable. Stop when the stop descriptor
// was signalled (it wins over fd), Readable when fd has input, Again when
// poll failed (EINTR) or woke for anything else.
inline StopPollWake WaitForInputOrStop(int stopFd, int fd)
{
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0)
        return StopPollWake::Again;
    if (fds[0].revents & POLLIN)
        return StopPollWake::Stop;
    if (!(fds[1].revents & POLLIN))
        return StopPollWake::Again;
    return StopPollWake::Readable;
}

}  // namespace platform
