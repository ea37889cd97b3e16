// Helpers of the player's thread tests: a watchdog that ends the test program
// when a scenario hangs, and a decoder that can be held inside a decode.
#pragma once
#include "audio/decoders/WAudioDecoder.h"
#include "platform/Event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace playertest {

// A deadlock cannot be failed from the deadlocked thread: when the scenario
// is not over within the limit, the watchdog reports it and ends the program
// (the test run then shows this test as failed).
class Watchdog {
public:
    Watchdog(std::string what, int limitMs) : m_what(std::move(what))
    {
        m_thread = std::thread([this, limitMs] {
            std::unique_lock lock(m_mutex);
            if (!m_cv.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_done; })) {
                std::fprintf(stderr, "watchdog: hang in %s\n", m_what.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Forwards every call to a real decoder (owned: destroyed with it); test
// decoders override what they change.
class ForwardingDecoder : public WAudioDecoder {
public:
    explicit ForwardingDecoder(WAudioDecoder* inner) : m_inner(inner) {}

    int Initialize(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c, std::uintptr_t d) override
    {
        return m_inner->Initialize(a, b, c, d);
    }
    int Uninitialize() override { return m_inner->Uninitialize(); }
    int OpenStream(WBlockQueue* queue, int dynamic, int p3, int p4) override
    {
        return m_inner->OpenStream(queue, dynamic, p3, p4);
    }
    int Close() override { return m_inner->Close(); }
    StreamFormat* GetFormat() override { return m_inner->GetFormat(); }
    TagRecord* ReadTags(int kind, int p2, int p3, int p4, int p5) override
    {
        return m_inner->ReadTags(kind, p2, p3, p4, p5);
    }
    int DecodeChunk(DecodeRequest* request) override { return m_inner->DecodeChunk(request); }
    int SeekSample(std::uint32_t sample) override { return m_inner->SeekSample(sample); }
    void Destroy() override
    {
        m_inner->Destroy();
        delete this;
    }
    std::uint32_t GetBitrate(int average) override { return m_inner->GetBitrate(average); }
    int SetReverse(int reverse) override { return m_inner->SetReverse(reverse); }
    const char16_t* GetErrorText() override { return m_inner->GetErrorText(); }

protected:
    virtual ~ForwardingDecoder() = default;
    WAudioDecoder* m_inner;
};

// When armed, the next DecodeChunk signals `entered` and waits for
// `release` before decoding.
class GatedDecoder final : public ForwardingDecoder {
public:
    using ForwardingDecoder::ForwardingDecoder;

    std::atomic<bool> armed{false};
    platform::Event entered{true};
    platform::Event release{true};

    int DecodeChunk(DecodeRequest* request) override
    {
        if (armed.exchange(false)) {
            entered.Set();
            release.Wait();
        }
        return m_inner->DecodeChunk(request);
    }
};

}  // namespace playertest
