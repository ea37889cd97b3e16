// A stand-in for the sound card on the far end of a SOCK_SEQPACKET socket.
// It checks every frame it receives (wire length, the zero bytes every
// command leaves unused, status 0 and the CRC, computed here by its own code
// from the checksum's basis values), records it, and answers each valid
// request with the command code plus one, status 0xFF and a valid CRC. What
// the real card puts in a reply's bytes 1-2 is not known (the program never
// relies on it), so both answers are modelled: by default the reply carries
// the request's sequence number back, in ReplySequence::Zero it carries 0.
// Faults can be injected for chosen frames. Invalid frames are recorded and
// not answered.
//
// The card keeps what it took for each key: a header starts the key's image
// (its chunk count and length field), each chunk frame the card answers
// with its OK status is written into it. A request the card does not answer
// (no reply, refused, unplugged) is not taken.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::sim {

enum class CardFault {
    BadCrc,                  // the reply's checksum is wrong
    BadStatus,               // the reply's status is 0x00
    NoReply,                 // nothing is sent back
    LateReply,               // the reply is sent after the late-reply delay
    DuplicateReply,          // the reply is sent twice
    UnplugMidTransfer,       // the card disconnects instead of answering
    WriteError,              // the host's write of this frame fails (see SimHidBackend)
    HeldReply,               // the reply waits until ReleaseHeldReplies
    ReplyWithNextFrame,      // the reply goes out when the card reads its next frame, before that one's own
    DuplicateWithNextFrame,  // the reply goes out, and again when the card reads its next frame
};

// What the card puts in a reply's sequence bytes (1-2).
enum class ReplySequence {
    Echo,  // the request's sequence number
    Zero,  // always 0
};

// What one key of the card holds.
struct KeyImage {
    std::size_t chunks = 0;           // chunk count of the last header
    std::uint16_t lengthField = 0;    // its length field
    std::size_t taken = 0;            // chunks written since that header
    std::vector<std::uint8_t> bytes;  // chunks * 32 bytes, zero where not taken
    bool Complete() const { return taken == chunks; }
};

struct ReceivedReport {
    std::vector<std::uint8_t> bytes;  // as on the wire
    bool valid = false;
    std::string problem;  // why it was refused, when not valid
    bool kept = false;    // valid and answered OK: the card took it (however its reply went)
};

class SimulatedCard {
public:
    // The program's own defaults (used when "data.dat" names no ids), so a
    // simulator started without ids is the card the program looks for.
    static constexpr std::uint16_t kDefaultVendorId = 0x1209;
    static constexpr std::uint16_t kDefaultProductId = 31;
    static constexpr std::size_t kFrameLength = 40;

    SimulatedCard() = default;
    ~SimulatedCard();  // unplugs and joins the card thread
    SimulatedCard(const SimulatedCard&) = delete;
    SimulatedCard& operator=(const SimulatedCard&) = delete;

    // The report descriptor of the card: vendor page, one unnumbered 40-byte
    // input and one 40-byte output report.
    static std::vector<std::uint8_t> CardDescriptor();
    // The card's own CRC-8 over the given bytes (register built bit by bit
    // from the basis values, complemented at the end).
    static std::uint8_t Crc(const std::uint8_t* data, std::size_t length);

    // Plugs the card in over a new socket pair and returns the host's end
    // (the caller owns it), or -1. A card already plugged is unplugged first.
    int Plug();
    // Serves an already connected socket (the card takes ownership).
    bool Attach(int fd);
    // Disconnects: the host sees the device gone. Safe when not plugged.
    void Unplug();
    bool IsPlugged() const;

    // The fault applies to `count` valid frames, starting after `afterFrames`
    // further valid frames have been answered normally.
    void InjectFault(CardFault fault, std::size_t afterFrames = 0, std::size_t count = 1);
    void ClearFaults();
    void SetLateReplyDelay(std::uint32_t ms) { m_lateDelayMs = ms; }
    void SetReplySequence(ReplySequence mode) { m_replySequence = mode; }
    // Sends every reply held by CardFault::HeldReply now, in order.
    void ReleaseHeldReplies();
    // Sends them when the card reads its next frame, ahead of what it
    // answers to that frame: they come while the host waits for it.
    void ReleaseHeldRepliesWithNextFrame();
    // A card busy for as long as a test needs: it reads no frame past the
    // first `frames` read since plugged in until Resume (a prompt host's
    // write of the next frame waits meanwhile, before its reply's time-out
    // starts).
    void PauseAfter(std::size_t frames);
    void Resume();
    // What the card holds for key 1, 2 or 3 (empty before any header).
    KeyImage Key(int key) const;

    // Called by the host side's write: true (once per injected fault) when
    // this write is to fail.
    bool TakeWriteFault();
    // Called by the host side (SimHidBackend) around each write: a frame is
    // counted before it goes out (the count, from 1 since plugged in, is
    // returned) and uncounted when its write fails.
    std::size_t NoteHostWrite();
    void UnnoteHostWrite();
    // A prompt card: the host's write of a frame through SimHidBackend
    // returns only once the card has read it and the host has read what the
    // card answers at once, so a reply is in before the host starts its
    // wait. Off by default. For tests whose outcome would otherwise race a
    // loaded machine's scheduler against the host's short attempts.
    void SetPromptReplies(bool prompt) { m_prompt = prompt; }
    bool PromptReplies() const { return m_prompt; }
    // Waits until the card has read host write number `write` and sent what
    // it answers at once; returns how many replies it has sent since plugged
    // in by then, or 0 on time-out or when unplugged.
    std::size_t WaitForAnswer(std::size_t write, std::uint32_t timeoutMs) const;

    std::vector<ReceivedReport> Received() const;
    std::size_t ReceivedCount() const;
    std::size_t InvalidCount() const;
    std::size_t RepliesSent() const { return m_repliesSent; }
    void ClearReceived();
    // Waits until at least `count` reports were received or the card was
    // unplugged; false on time-out.
    bool WaitForReceived(std::size_t count, std::uint32_t timeoutMs) const;
    // Waits until the card has read every frame the host wrote to it through
    // SimHidBackend since it was plugged in (a request may end, by its
    // time-out or a stray reply, before the card read its last write); false
    // on time-out or when the card was unplugged first.
    bool WaitForHostWrites(std::uint32_t timeoutMs) const;

private:
    struct FaultPlan {
        CardFault fault;
        std::size_t first;  // index among valid frames
        std::size_t count;
    };
    struct Outgoing {
        std::uint64_t dueMs;
        std::array<std::uint8_t, kFrameLength> bytes;
    };

    // What the card thread has to send: replies in order of their due time,
    // and those that go out when it reads its next frame.
    struct Outbox {
        std::deque<Outgoing> due;
        std::vector<Outgoing> withNextFrame;
        void Add(const Outgoing& reply);
    };
    // What the card does with one frame it read.
    struct Answer {
        bool send;        // a reply goes out (now, late or with the next frame)
        bool faulty;      // a fault applies to this frame
        CardFault fault;  // which, when faulty
        Outgoing reply;
    };

    // The card thread: waits for a frame, a due reply, a wake or the stop,
    // until the host hangs up or the card is unplugged. Its steps follow.
    void Serve(int fd, int stopFd, int wakeFd);
    static int MillisecondsToNextReply(const Outbox& box);
    bool ReadsFrames() const;  // false while paused (PauseAfter)
    // Moves the held replies into the outbox when *asked (a member guarded
    // by m_mutex) is set, and clears it.
    void ReleaseHeldIfAsked(bool* asked, Outbox& box);
    void SendDue(int fd, Outbox& box);
    // Reads one frame and answers it; false when the host hung up or the
    // card unplugs itself.
    bool ServeFrame(int fd, Outbox& box);
    // Checks and records a frame, takes it when the card answers it OK, and
    // makes its reply (held when the fault says so).
    Answer Record(const std::uint8_t* wire, std::size_t length);
    // Puts a reply in the outbox as its fault says.
    void Queue(const Answer& answer, Outbox& box);
    // Takes a valid request the card answers OK into its key images.
    void Take(const std::uint8_t* frame);
    // Makes the card thread look at its state again.
    void Wake();
    // Checks a wire report; empty when valid, else the problem.
    static std::string Check(const std::uint8_t* data, std::size_t length);
    bool FaultFor(std::size_t validIndex, CardFault* fault);

    // Threads and locks: one card thread serves the socket; the test's
    // threads read and change the record. m_mutex guards every member below
    // that is not atomic; it is the only lock, and no socket call is made
    // while it is held.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ReceivedReport> m_received;
    std::deque<FaultPlan> m_faults;
    std::size_t m_validFrames = 0;
    std::size_t m_hostWrites = 0;        // since plugged in
    std::size_t m_framesRead = 0;        // since plugged in
    std::size_t m_answeredFrames = 0;    // frames read and answered at once
    std::size_t m_repliesSincePlug = 0;  // replies sent
    std::size_t m_repliesAtAnswer = 0;   // of them, when the last frame was answered
    std::atomic<bool> m_prompt{false};
    std::size_t m_pendingWriteFaults = 0;
    std::vector<std::array<std::uint8_t, kFrameLength>> m_held;
    bool m_releaseHeld = false;
    bool m_releaseHeldWithNextFrame = false;
    std::size_t m_readLimit = SIZE_MAX;  // frames read since plugged in
    KeyImage m_keys[3];
    std::vector<bool> m_chunkTaken;  // of the key being loaded
    int m_loadingKey = 0;            // key of the last header, 0 before any
    std::atomic<std::uint32_t> m_lateDelayMs{150};
    std::atomic<ReplySequence> m_replySequence{ReplySequence::Echo};
    std::atomic<std::size_t> m_repliesSent{0};
    std::atomic<bool> m_plugged{false};
    int m_stopFd = -1;
    int m_wakeFd = -1;  // ReleaseHeldReplies wakes the card thread
    std::thread m_thread;
};

}  // namespace platform::sim
