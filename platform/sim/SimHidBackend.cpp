/*
 * Lists test devices under one lock and opens one by plugging its card in and wrapping the
 * descriptor it returns in the hidraw backend's fd connection, sized by the entry's descriptor.
 * The wrapper puts the card's injected write faults in front of each write. When the card asks for
 * prompt replies, it also holds a write back until the reader has read the answer and come back
 * for more, with Write and Read meeting through one mutex and condition variable.
 */
#include "platform/sim/SimHidBackend.h"

#include "platform/linux/HidFdConnection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::sim {
namespace {

class SimHidConnection final : public HidConnection {
public:
    SimHidConnection(std::unique_ptr<HidFdConnection> inner, SimulatedCard* card)
        : m_inner(std::move(inner)), m_card(card)
    {
    }

    int InputReportLength() const override { return m_inner->InputReportLength(); }
    int OutputReportLength() const override { return m_inner->OutputReportLength(); }
    // A fault the card injects never reaches the socket; a real write that fails is taken back
    // from the card's note, so the note holds only writes that went out.
    bool Write(const std::uint8_t* report, std::size_t length) override
    {
        if (m_card->TakeWriteFault())
            return false;
        const std::size_t write = m_card->NoteHostWrite();
        if (!m_inner->Write(report, length)) {
            m_card->UnnoteHostWrite();
            return false;
        }
        // WaitForAnswer's result is compared with the running count of reports read on this
        // connection: if it returns 2, this write returns once the reader has read a second report
        // and called Read again.
        if (m_card->PromptReplies())
            WaitUntilHandedOn(m_card->WaitForAnswer(write, kPromptBoundMs));
        return true;
    }
    HidReadResult Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                       std::uint32_t timeoutMs) override
    {
        {
            // The reader is back for more: every report it read before was
            // handed on.
            std::lock_guard lock(m_mutex);
            // Set before the inner read blocks, so a waiting writer is released as soon as the
            // reader has finished with its reply, not when the next report arrives.
            m_handedOn = m_reportsRead;
        }
        m_changed.notify_all();
        const HidReadResult result = m_inner->Read(buffer, capacity, received, timeoutMs);
        if (result == HidReadResult::Data) {
            std::lock_guard lock(m_mutex);
            ++m_reportsRead;
        }
        return result;
    }
    void CancelRead() override
    {
        {
            std::lock_guard lock(m_mutex);
            // Never cleared: after one cancel, every later prompt wait on this connection ends at
            // once.
            m_cancelled = true;
        }
        m_changed.notify_all();
        m_inner->CancelRead();
    }

private:
    // Only bounds a prompt write whose reader never comes back (a test that
    // fails): a cancelled reader ends the wait at once.
    static constexpr std::uint32_t kPromptBoundMs = 10000;

    // Waits until the reader has handed on `replies` reports and come back.
    void WaitUntilHandedOn(std::size_t replies)
    {
        std::unique_lock lock(m_mutex);
        // The wait's result is ignored; after kPromptBoundMs the write still returns true.
        m_changed.wait_for(lock, std::chrono::milliseconds(kPromptBoundMs),
                           [&] { return m_handedOn >= replies || m_cancelled; });
    }

    std::unique_ptr<HidFdConnection> m_inner;
    SimulatedCard* m_card;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_reportsRead = 0;
    std::size_t m_handedOn = 0;  // reports read before the reader's latest call
    bool m_cancelled = false;
};

}  // namespace

void SimHidBackend::AddDevice(const HidDeviceInfo& info, SimulatedCard* card, std::vector<std::uint8_t> descriptor)
{
    if (descriptor.empty())
        descriptor = SimulatedCard::CardDescriptor();
    std::lock_guard lock(m_mutex);
    m_entries.push_back({info, card, std::move(descriptor)});
}

void SimHidBackend::RemoveDevice(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    // Every entry with the path goes; connections already opened on them keep their card and stay
    // open.
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.info.path == path; }),
        m_entries.end());
}

std::size_t SimHidBackend::OpenCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_openCalls;
}

std::vector<HidDeviceInfo> SimHidBackend::Enumerate()
{
    std::lock_guard lock(m_mutex);
    std::vector<HidDeviceInfo> list;
    for (const Entry& entry : m_entries)
        list.push_back(entry.info);
    return list;
}

std::unique_ptr<HidConnection> SimHidBackend::Open(const std::string& path)
{
    SimulatedCard* card = nullptr;
    std::vector<std::uint8_t> descriptor;
    {
        std::lock_guard lock(m_mutex);
        ++m_openCalls;
        // The first entry with the path is used. m_openCalls was raised before the lookup, so
        // failed opens count too.
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.info.path == path; });
        if (it == m_entries.end() || !it->card)
            return nullptr;
        card = it->card;
        // Copied so parsing and plugging run outside the lock.
        descriptor = it->descriptor;
    }
    HidReportLengths lengths;
    if (!ParseHidReportDescriptor(descriptor.data(), descriptor.size(), &lengths))
        return nullptr;
    const int fd = card->Plug();
    if (fd < 0)
        return nullptr;
    auto inner = std::make_unique<HidFdConnection>(fd, true, lengths);
    if (!inner->IsValid())
        return nullptr;
    return std::make_unique<SimHidConnection>(std::move(inner), card);
}

}  // namespace platform::sim
