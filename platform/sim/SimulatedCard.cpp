/*
 * Plays the card end of a socket pair. A thread of its own polls the socket, a stop eventfd and a
 * wake eventfd. It reads each 40-byte frame, checks and records it and builds its reply in Record,
 * then schedules that reply in a per-thread Outbox by due time as any injected fault says, and
 * sends due replies with sendmmsg. Test threads inject faults, release held replies, pause reading
 * and wait on counters kept under m_mutex, which the card thread signals through m_changed after
 * each frame, answer and exit. Unplug signals the stop eventfd and joins the thread before the
 * descriptors close.
 */
#include "platform/sim/SimulatedCard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::sim {
namespace {

// Steady clock, so due times and poll timeouts are never moved by wall-clock changes.
std::uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Checks the half-open range [from, to): with to at 39 the CRC byte at index 39 is left out.
bool AllZero(const std::uint8_t* data, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

}  // namespace

SimulatedCard::~SimulatedCard()
{
    Unplug();
}

std::vector<std::uint8_t> SimulatedCard::CardDescriptor()
{
    return {0x06, 0x00, 0xFF,  // usage page (vendor defined 0xFF00)
            0x09, 0x01,        // usage 1
            0xA1, 0x01,        // collection (application)
            0x09, 0x01,        //   usage 1
            0x15, 0x00,        //   logical minimum 0
            0x26, 0xFF, 0x00,  //   logical maximum 255
            0x75, 0x08,        //   report size 8
            0x95, 0x28,        //   report count 40
            0x81, 0x02,        //   input (data, variable, absolute)
            0x09, 0x01,        //   usage 1
            0x95, 0x28,        //   report count 40
            0x91, 0x02,        //   output (data, variable, absolute)
            0xC0};             // end collection
}

// Works byte by byte without a table: the byte XOR the register picks an index, and the new
// register is the XOR of kBasis[bit] for each set bit of that index, e.g. index 0x05 gives
// kBasis[0] ^ kBasis[2] and index 0 gives 0. The result is complemented, so an empty input yields
// 0xFF.
std::uint8_t SimulatedCard::Crc(const std::uint8_t* data, std::size_t length)
{
    static constexpr std::uint8_t kBasis[8] = {0x31, 0x62, 0xC4, 0x88, 0x21, 0x73, 0xE6, 0xCC};
    std::uint8_t reg = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t index = data[i] ^ reg;
        reg = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (index & (1u << bit))
                reg ^= kBasis[bit];
    }
    return static_cast<std::uint8_t>(reg ^ 0xFF);
}

// Checks run in a fixed order, so a frame with several problems reports only the first: length,
// CRC over bytes 0-38, status byte 3, then the command's own layout. Bytes 1-2 hold the
// little-endian sequence; an empty string means valid.
std::string SimulatedCard::Check(const std::uint8_t* d, std::size_t length)
{
    if (length != kFrameLength)
        return "length " + std::to_string(length);
    if (Crc(d, kFrameLength - 1) != d[kFrameLength - 1])
        return "crc";
    if (d[3] != 0)
        return "status not 0";
    const std::uint16_t sequence = static_cast<std::uint16_t>(d[1] | (d[2] << 8));
    switch (d[0]) {
    // Header: sequence 0, key index 1-3 in byte 4, bytes 5-8 free (Take reads them as chunk count
    // and length field), bytes 9-38 zero.
    case 0x92:
        if (sequence != 0 || !AllZero(d, 9, 39))
            return "header padding";
        if (d[4] < 1 || d[4] > 3)
            return "key index";
        return {};
    case 0x94:
        // A chunk carries 32 payload bytes at 4-35 and its index in the sequence field; only bytes
        // 36-38 must be zero.
        return AllZero(d, 36, 39) ? std::string() : "chunk padding";
    case 0x32:
        if (sequence != 0 || !AllZero(d, 5, 39))
            return "switch padding";
        return (d[4] == 0xAA || d[4] == 0x55) ? std::string() : "switch value";
    case 0x64: {
        const std::size_t entries = d[4];
        if (sequence != 0 || entries > 6)
            return "parameter count";
        // Each entry is 5 bytes from offset 5 and its third byte must be 2; padding starts after
        // the last entry, e.g. 6 entries fill bytes 5-34 and leave 35-38 to check, 0 entries leave
        // 5-38.
        for (std::size_t i = 0; i < entries; ++i)
            if (d[5 + 5 * i + 2] != 2)
                return "parameter entry";
        return AllZero(d, 5 + 5 * entries, 39) ? std::string() : "parameter padding";
    }
    default:
        return "unknown command";
    }
}

// The card serves fds[1] and the caller gets fds[0]; SOCK_SEQPACKET keeps each frame a message of
// its own. A failing Attach has already closed fds[1], so only the host end is closed here.
int SimulatedCard::Plug()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    if (!Attach(fds[1])) {
        close(fds[0]);
        return -1;
    }
    return fds[0];
}

bool SimulatedCard::Attach(int fd)
{
    // Stops any earlier card thread first, so two threads never share the state. The counters
    // reset below count from this plug; m_validFrames is not reset, so fault plans keep their
    // positions across plugs.
    Unplug();
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0 || m_wakeFd < 0) {
        Unplug();
        close(fd);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_hostWrites = 0;
        m_framesRead = 0;
        m_answeredFrames = 0;
        m_repliesSincePlug = 0;
        m_repliesAtAnswer = 0;
    }
    m_plugged = true;
    // The thread works on its own copies of the descriptors, so the members can be reset by Unplug
    // after it joins.
    m_thread = std::thread([this, fd, stopFd = m_stopFd, wakeFd = m_wakeFd] { Serve(fd, stopFd, wakeFd); });
    return true;
}

void SimulatedCard::Unplug()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // The stop eventfd ends the thread's poll however long its timeout; joining before closing
        // keeps the thread from polling a closed descriptor.
        if (write(m_stopFd, &one, sizeof one) < 0) {
            // cannot fail for a fresh eventfd
        }
        m_thread.join();
    }
    if (m_stopFd >= 0) {
        close(m_stopFd);
        m_stopFd = -1;
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
    m_plugged = false;
    // Waiters in the WaitFor methods wake, see m_plugged false and end their waits early.
    m_changed.notify_all();
}

bool SimulatedCard::IsPlugged() const
{
    return m_plugged;
}

void SimulatedCard::InjectFault(CardFault fault, std::size_t afterFrames, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    // Write faults are not tied to a frame index: each one fails the next host write that asks
    // TakeWriteFault.
    if (fault == CardFault::WriteError) {
        m_pendingWriteFaults += count;
        return;
    }
    // Positions count valid frames from the current total, e.g. with 10 valid frames seen,
    // afterFrames 2 and count 3 hit valid frames 12, 13 and 14.
    m_faults.push_back({fault, m_validFrames + afterFrames, count});
}

void SimulatedCard::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_pendingWriteFaults = 0;
}

void SimulatedCard::ReleaseHeldReplies()
{
    {
        std::lock_guard lock(m_mutex);
        m_releaseHeld = true;
    }
    // The card thread may sit in poll with no deadline; the wake eventfd makes it run
    // ReleaseHeldIfAsked now.
    Wake();
}

void SimulatedCard::ReleaseHeldRepliesWithNextFrame()
{
    std::lock_guard lock(m_mutex);
    // No wake is needed: ServeFrame reads this flag when the next frame arrives.
    m_releaseHeldWithNextFrame = true;
}

void SimulatedCard::PauseAfter(std::size_t frames)
{
    std::lock_guard lock(m_mutex);
    // ReadsFrames compares this with m_framesRead before each poll; SIZE_MAX means no limit.
    m_readLimit = frames;
}

void SimulatedCard::Resume()
{
    {
        std::lock_guard lock(m_mutex);
        m_readLimit = SIZE_MAX;
    }
    // A thread polling without POLLIN on the socket would otherwise not notice the lifted limit
    // until some other event.
    Wake();
}

void SimulatedCard::Wake()
{
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0) {
            // an eventfd write fails only when its counter would overflow
        }
    }
}

KeyImage SimulatedCard::Key(int key) const
{
    std::lock_guard lock(m_mutex);
    // Keys are numbered 1-3 and stored at 0-2; any other number gives an empty image.
    return key >= 1 && key <= 3 ? m_keys[key - 1] : KeyImage{};
}

void SimulatedCard::Take(const std::uint8_t* frame)
{
    // A header restarts the key's image: chunk count and length field come little-endian from
    // bytes 5-6 and 7-8, and the bytes are zero-filled, e.g. 3 chunks give 96 zero bytes and three
    // untaken flags.
    if (frame[0] == 0x92) {
        m_loadingKey = frame[4];
        KeyImage& image = m_keys[m_loadingKey - 1];
        image.chunks = static_cast<std::size_t>(frame[5] | (frame[6] << 8));
        image.lengthField = static_cast<std::uint16_t>(frame[7] | (frame[8] << 8));
        image.taken = 0;
        image.bytes.assign(image.chunks * 32, 0);
        m_chunkTaken.assign(image.chunks, false);
        return;
    }
    // Other commands, and chunks before any header, are ignored, as are indexes past the header's
    // chunk count.
    if (frame[0] != 0x94 || m_loadingKey == 0)
        return;
    KeyImage& image = m_keys[m_loadingKey - 1];
    const std::size_t index = static_cast<std::size_t>(frame[1] | (frame[2] << 8));
    if (index >= image.chunks)
        return;
    std::memcpy(image.bytes.data() + index * 32, frame + 4, 32);
    // A chunk written again overwrites its bytes but counts once, so taken reaches chunks only
    // when every index arrived.
    if (!m_chunkTaken[index]) {
        m_chunkTaken[index] = true;
        ++image.taken;
    }
}

bool SimulatedCard::TakeWriteFault()
{
    std::lock_guard lock(m_mutex);
    if (m_pendingWriteFaults == 0)
        return false;
    --m_pendingWriteFaults;
    return true;
}

bool SimulatedCard::FaultFor(std::size_t validIndex, CardFault* fault)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // Plans are searched in insertion order and the first covering one wins; none is removed
        // once used.
        if (validIndex >= it->first && validIndex < it->first + it->count) {
            *fault = it->fault;
            return true;
        }
    }
    return false;
}

std::size_t SimulatedCard::NoteHostWrite()
{
    std::lock_guard lock(m_mutex);
    // Counted from 1 after Attach reset it; WaitForAnswer takes this number as the write to wait
    // for.
    return ++m_hostWrites;
}

void SimulatedCard::UnnoteHostWrite()
{
    {
        std::lock_guard lock(m_mutex);
        --m_hostWrites;
    }
    // Lowering the count can make WaitForHostWrites' condition hold, so waiters are woken.
    m_changed.notify_all();
}

std::vector<ReceivedReport> SimulatedCard::Received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::size_t SimulatedCard::ReceivedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

std::size_t SimulatedCard::InvalidCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t invalid = 0;
    for (const ReceivedReport& report : m_received)
        invalid += report.valid ? 0 : 1;
    return invalid;
}

void SimulatedCard::ClearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

bool SimulatedCard::WaitForReceived(std::size_t count, std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The predicate also ends on unplug; the size is tested again so that an unplug reports false
    // rather than success.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.size() >= count || !m_plugged; }) &&
        m_received.size() >= count;
}

bool SimulatedCard::WaitForHostWrites(std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_framesRead >= m_hostWrites || !m_plugged; }) &&
        m_framesRead >= m_hostWrites;
}

std::size_t SimulatedCard::WaitForAnswer(std::size_t write, std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // m_repliesAtAnswer is read under the same lock as m_answeredFrames, so it was recorded when
    // that frame, or a later one, was answered.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_answeredFrames >= write || !m_plugged; }) ||
        m_answeredFrames < write)
        return 0;
    return m_repliesAtAnswer;
}

void SimulatedCard::Outbox::Add(const Outgoing& reply)
{
    // After every reply due no later: those due together keep their order.
    const auto at = std::upper_bound(due.begin(), due.end(), reply.dueMs,
                                     [](std::uint64_t ms, const Outgoing& o) { return ms < o.dueMs; });
    // E.g. with due times 5, 10, 10 and 20, a new reply due at 10 goes after both 10s and before
    // 20.
    due.insert(at, reply);
}

void SimulatedCard::Serve(int fd, int stopFd, int wakeFd)
{
    Outbox box;
    for (;;) {
        const bool reading = ReadsFrames();
        const short frameEvents = reading ? POLLIN : 0;  // a hang-up is seen either way
        pollfd fds[3] = {{stopFd, POLLIN, 0}, {fd, frameEvents, 0}, {wakeFd, POLLIN, 0}};
        // poll blocks until the earliest due reply, or without limit when none is queued; a failed
        // poll, such as an interrupted one, starts over.
        if (poll(fds, 3, MillisecondsToNextReply(box)) < 0)
            continue;
        // The stop wins over anything else pending, so queued frames never hold up Unplug.
        if (fds[0].revents & POLLIN)
            break;
        if (fds[2].revents & POLLIN) {
            // Reading resets the eventfd counter; left unread it would stay readable and poll
            // would return at once every round.
            std::uint64_t count = 0;
            if (read(wakeFd, &count, sizeof count) < 0) {
                // another wake already drained it
            }
        }
        // Released replies are due now, so the SendDue below sends them in this round, ahead of
        // any reply to a frame read in it.
        ReleaseHeldIfAsked(&m_releaseHeld, box);
        SendDue(fd, box);
        if (fds[1].revents & POLLIN) {
            if (!ServeFrame(fd, box))
                break;
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            break;
        }
    }
    // The card owns fd; closing it is what the host sees as the device gone. m_plugged drops here
    // though the thread stays joinable until Unplug joins it.
    close(fd);
    m_plugged = false;
    m_changed.notify_all();
}

int SimulatedCard::MillisecondsToNextReply(const Outbox& box)
{
    if (box.due.empty())
        return -1;
    const std::uint64_t now = NowMs();
    // The front is the earliest since Add keeps due sorted; an overdue reply gives 0 so poll
    // returns at once, and one due at now+37 gives 37.
    return box.due.front().dueMs > now ? static_cast<int>(box.due.front().dueMs - now) : 0;
}

bool SimulatedCard::ReadsFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_framesRead < m_readLimit;
}

void SimulatedCard::ReleaseHeldIfAsked(bool* asked, Outbox& box)
{
    std::lock_guard lock(m_mutex);
    if (!*asked)
        return;
    *asked = false;
    for (const auto& bytes : m_held)
        box.Add({NowMs(), bytes});
    m_held.clear();
}

void SimulatedCard::SendDue(int fd, Outbox& box)
{
    // Replies due together go out in one call, as close together as the
    // socket allows (the host may still read the first before the second
    // is queued, as from a card that sends each report on its own).
    mmsghdr messages[8];
    iovec parts[8];
    unsigned due = 0;
    const std::uint64_t now = NowMs();
    // At most 8 replies go per call; the rest stay due, so the next poll timeout is 0.
    while (due < box.due.size() && due < 8 && box.due[due].dueMs <= now) {
        parts[due] = {box.due[due].bytes.data(), kFrameLength};
        messages[due] = {};
        messages[due].msg_hdr.msg_iov = &parts[due];
        messages[due].msg_hdr.msg_iovlen = 1;
        ++due;
    }
    if (due == 0)
        return;
    // The iovecs point into box.due, so its entries are erased only after sendmmsg returned; only
    // what it reports sent is counted, and -1 counts nothing.
    const int sent = sendmmsg(fd, messages, due, MSG_NOSIGNAL);
    if (sent > 0) {
        m_repliesSent += static_cast<std::size_t>(sent);
        std::lock_guard lock(m_mutex);
        m_repliesSincePlug += static_cast<std::size_t>(sent);
    }
    box.due.erase(box.due.begin(), box.due.begin() + due);
}

bool SimulatedCard::ServeFrame(int fd, Outbox& box)
{
    std::uint8_t wire[256];
    // The 256-byte buffer lets an over-long frame be recorded with its length and refused by
    // Check; MSG_DONTWAIT keeps the thread from blocking, and a negative result keeps serving.
    const ssize_t n = recv(fd, wire, sizeof wire, MSG_DONTWAIT);
    if (n <= 0)
        return n != 0;  // 0: the host closed its end
    // A reply late by one frame goes out now, ahead of this one's.
    ReleaseHeldIfAsked(&m_releaseHeldWithNextFrame, box);
    // Both sets are due now, and Record stamps this frame's reply at the same time or later, so
    // Add puts them ahead of it.
    for (const Outgoing& late : box.withNextFrame)
        box.Add({NowMs(), late.bytes});
    box.withNextFrame.clear();
    const Answer answer = Record(wire, static_cast<std::size_t>(n));
    // Wakes WaitForReceived waiters now, before any reply is sent.
    m_changed.notify_all();
    const bool faulty = answer.faulty;
    // Returning false ends Serve, which closes the socket: the host sees a hang-up instead of a
    // reply.
    if (faulty && answer.fault == CardFault::UnplugMidTransfer)
        return false;
    if (answer.send)
        Queue(answer, box);
    // What the card answers at once goes out before the frame counts as
    // answered (a prompt host write waits for that).
    SendDue(fd, box);
    {
        std::lock_guard lock(m_mutex);
        // Set only after SendDue, so WaitForAnswer never returns before the immediate reply left.
        m_answeredFrames = m_framesRead;
        m_repliesAtAnswer = m_repliesSincePlug;
    }
    m_changed.notify_all();
    return true;
}

SimulatedCard::Answer SimulatedCard::Record(const std::uint8_t* wire, std::size_t length)
{
    ReceivedReport report;
    report.bytes.assign(wire, wire + length);
    // Checked before the lock is taken, since Check touches no shared state.
    report.problem = Check(wire, length);
    report.valid = report.problem.empty();
    // The reply starts zero-filled and due now; fault holds the first enumerator and is read only
    // when faulty.
    Answer answer{false, false, {}, {NowMs(), {}}};
    // Recorded, taken and held in one step: whoever waits for this frame to
    // be received finds its reply held already.
    std::lock_guard lock(m_mutex);
    ++m_framesRead;
    if (report.valid)
        answer.faulty = FaultFor(m_validFrames++, &answer.fault);
    m_received.push_back(report);
    if (!report.valid)
        return answer;
    const bool faulty = answer.faulty;
    auto& reply = answer.reply.bytes;
    // E.g. chunk 0x94 with sequence 7 gets reply 0x95 with bytes 1-2 of 7 and 0 under Echo, both 0
    // under Zero since the array starts zeroed.
    reply[0] = static_cast<std::uint8_t>(wire[0] + 1);
    if (m_replySequence == ReplySequence::Echo) {
        reply[1] = wire[1];
        reply[2] = wire[2];
    }
    reply[3] = faulty && answer.fault == CardFault::BadStatus ? 0x00 : 0xFF;
    // The CRC covers the final status, so a BadStatus reply still checksums; BadCrc flips bits of
    // the correct CRC afterwards.
    reply[kFrameLength - 1] = Crc(reply.data(), kFrameLength - 1);
    if (faulty && answer.fault == CardFault::BadCrc)
        reply[kFrameLength - 1] ^= 0x5A;
    const bool silent = faulty && (answer.fault == CardFault::NoReply || answer.fault == CardFault::UnplugMidTransfer);
    // Replies with a bad CRC, held replies and late replies still count as taken; only silence and
    // status 0x00 leave the key unchanged.
    if (!silent && reply[3] == 0xFF) {
        Take(wire);
        m_received.back().kept = true;
    }
    // A held reply is only stored; send stays false, so Queue is not called for it.
    if (faulty && answer.fault == CardFault::HeldReply)
        m_held.push_back(reply);
    else
        answer.send = !silent;
    return answer;
}

void SimulatedCard::Queue(const Answer& answer, Outbox& box)
{
    Outgoing reply = answer.reply;
    switch (answer.faulty ? answer.fault : CardFault::BadCrc) {  // BadCrc, BadStatus: sent at once as made
    case CardFault::ReplyWithNextFrame:
        // Nothing goes out now; ServeFrame queues it as the card reads its next frame.
        box.withNextFrame.push_back(reply);
        return;
    case CardFault::DuplicateWithNextFrame:
        // One copy waits for the next frame and the break below queues another now.
        box.withNextFrame.push_back(reply);
        break;
    case CardFault::LateReply:
        // E.g. with the default 150 ms delay the reply is due 150 ms after Record stamped it.
        reply.dueMs += m_lateDelayMs;
        break;
    case CardFault::DuplicateReply:
        // Two identical entries with the same due time, sent together by one SendDue.
        box.Add(reply);
        break;
    default:
        break;
    }
    box.Add(reply);
}

}  // namespace platform::sim
