// Decodes a custom effect (the user's MP3 file) on a worker thread into a
// temporary WAVE file of 16-bit PCM at the MP3's rate and channel count, at
// most `secondsLimit` whole seconds plus the frame that reaches them, and
// reports the end as EventDecoderFinsh through the poster (by default the
// kit's notify centre, which delivers it on the UI thread).
//
// Success is reported only when samples were decoded and the WAVE file was
// written completely; every other end is a failure and leaves no file. The
// MP3 is only read. Temporary files ("QeWavForm…" in the temporary folder,
// mode 0600) are removed by Cleanup and the destructor, whatever happened.
//
// Threads: StartDecode, Cleanup and the getters belong to the owner's
// thread. The worker touches only its own run's state until it posts the
// event; Cleanup raises the stop flag and joins it, so the worker never
// outlives the decoder.
#pragma once
#include "app/card/EventDecoderFinsh.h"
#include "app/card/Mp3Pcm16Decode.h"
#include "platform/Text.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

inline constexpr const char* kDecodeTempPrefix = "QeWavForm";

class CLibmadDecoder {
public:
    using Poster = std::function<void(EventDecoderFinsh* evt)>;

    CLibmadDecoder();
    virtual ~CLibmadDecoder();
    CLibmadDecoder(const CLibmadDecoder&) = delete;
    CLibmadDecoder& operator=(const CLibmadDecoder&) = delete;

    // Replaces the default poster (the notify centre's asynchronous fire).
    // The poster takes its own reference when it keeps the event.
    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    // Cleans up any previous run, makes the WAVE file and starts the worker.
    // FALSE when no temporary file could be made: then no event will come.
    BOOL StartDecode(int secondsLimit, const WString& sourcePath);
    // Stops and joins the worker, removes the temporary file.
    void Cleanup();

    // The run id the events of the current run carry.
    unsigned RunId() const { return m_run; }
    const std::string& WavePath() const { return m_wavePath; }

private:
    void DecodeThreadProc(unsigned run, std::string source, std::string wavePath, int fd, int secondsLimit);
    void Post(EventDecoderFinsh* evt);

    // Threads and locks: the worker takes no lock. It works on copies of its
    // arguments, reads only m_stop (set by Cleanup, which then joins it) and
    // hands its one event to the poster or the notify centre, which queue it
    // for the UI thread under their own lock.
    Poster m_poster;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    unsigned m_run = 0;
    std::string m_wavePath;
};
