/*
 * Implements the wave-output engine that backends share. Writers queue prepared buffers under
 * m_mutex. One worker thread, started by Start, runs Run: it feeds the front buffer to the
 * backend's Render piece by piece, advances m_offset, and delivers Done in queue order. Reset,
 * pause and stop are requests recorded under the lock and carried out by the worker. The
 * m_resetAsked/m_resetDone counters let each Reset wait for its own request. Sink hooks and
 * callbacks run with the lock released, and m_rendering and m_workerInSink keep a writer's fast
 * path and the worker from entering the sink together.
 */
#include "platform/WaveOutStream.h"
#include "platform/CrashHandler.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Creates one volume word per device id on first request, at full volume on both channels, so
// every caller asking for the same id shares the same atomic; the lock covers insertion into the
// map by concurrent callers.
std::shared_ptr<std::atomic<std::uint32_t>> WaveOutVolumeTable::Get(int deviceId)
{
    std::lock_guard lock(m_mutex);
    auto& slot = m_volumes[deviceId];
    if (!slot)
        slot = std::make_shared<std::atomic<std::uint32_t>>(0xFFFFFFFFu);
    return slot;
}

// volume may be null; Run and RenderFirstPiece then play at full volume without copying.
WaveOutStream::WaveOutStream(const WaveFormat& format, WaveOutCallback callback, void* context,
                             std::shared_ptr<std::atomic<std::uint32_t>> volume)
    : m_format(format), m_callback(callback), m_context(context), m_volume(std::move(volume))
{
}

WaveOutStream::~WaveOutStream()
{
    // A backend must have called Finish in its own destructor; this is the
    // safety net for a backend whose constructor failed after Start.
    Finish();
}

void WaveOutStream::Start()
{
    // Open is delivered on the caller's thread before the worker exists, so it always precedes any
    // Done.
    Deliver(WaveOutMessage::Open, nullptr);
    m_worker = std::thread([this] {
        CrashAltStack altStack;  // a stack overflow here is still dumped
        Run();
    });
    // m_started tells Finish there is a thread to join; a stream destroyed before Start skips both
    // the join and Close.
    m_started = true;
}

void WaveOutStream::Finish()
{
    // The backend destructor and this class's destructor both call Finish; only the first call
    // does the work.
    if (m_finished)
        return;
    m_finished = true;
    if (!m_started)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Setting m_stop under the lock makes the worker see it at its next loop check, and makes
        // Write refuse new buffers from here on.
        m_stop = true;
    }
    m_wake.notify_all();
    // Joining before Close means every Done, including those returned on stop, is delivered before
    // Close, and no hook runs after Finish returns, so the backend may then free its sink.
    m_worker.join();
    Deliver(WaveOutMessage::Close, nullptr);
}

bool WaveOutStream::Prepare(WaveBuffer* buffer)
{
    if (!buffer || !buffer->data)
        return false;
    std::lock_guard lock(m_mutex);
    if (buffer->flags & WaveBufferQueued)
        return false;
    // Preparing clears Done so the owner can tell a reused buffer from one already returned; a
    // queued buffer is refused.
    buffer->flags = (buffer->flags & ~WaveBufferDone) | WaveBufferPrepared;
    return true;
}

bool WaveOutStream::Unprepare(WaveBuffer* buffer)
{
    if (!buffer)
        return false;
    std::lock_guard lock(m_mutex);
    if (buffer->flags & WaveBufferQueued)
        return false;
    buffer->flags &= ~WaveBufferPrepared;
    return true;
}

bool WaveOutStream::Write(WaveBuffer* buffer)
{
    if (!buffer)
        return false;
    {
        std::unique_lock lock(m_mutex);
        // Refusing writes once m_stop is set keeps a buffer from being queued after the worker's
        // final return pass.
        if (!(buffer->flags & WaveBufferPrepared) || (buffer->flags & WaveBufferQueued) || m_stop)
            return false;
        buffer->flags = (buffer->flags & ~WaveBufferDone) | WaveBufferQueued;
        m_queue.push_back(buffer);
        // The fast path is taken only on an idle device: this is the only queued buffer, none of
        // it is rendered, no pause is requested or held at the sink, nobody is in the sink, and no
        // reset is pending; otherwise the worker renders it after the notify below.
        if (m_queue.size() == 1 && m_offset == 0 && !m_paused && !m_sinkPaused && !m_rendering && !m_workerInSink &&
            m_resetAsked == m_resetDone)
            RenderFirstPiece(lock, buffer);
    }
    m_wake.notify_all();
    return true;
}

// On the writer's thread, with the lock held (released around Render).
void WaveOutStream::RenderFirstPiece(std::unique_lock<std::mutex>& lock, WaveBuffer* buffer)
{
    // Gain goes onto a private copy so the caller's bytes stay untouched; 0xFFFFFFFF is full
    // volume on both channels and skips the copy.
    const std::uint32_t volume = m_volume ? m_volume->load() : 0xFFFFFFFFu;
    std::vector<std::uint8_t> scaled;
    const std::uint8_t* data = buffer->data;
    if (volume != 0xFFFFFFFFu) {
        scaled.assign(data, data + buffer->length);
        ApplyGain(scaled.data(), buffer->length, volume, m_format.channels);
        data = scaled.data();
    }
    // Saving the reset count lets the check after RenderNow notice a Reset that ran while the lock
    // was released.
    const std::uint64_t resets = m_resetAsked;
    // While m_rendering is set, the worker waits at the top of Run, so the sink is never entered
    // by both threads.
    m_rendering = true;
    lock.unlock();
    // Clamping to the length keeps m_offset within the buffer even if the sink reports more than
    // it was given.
    const std::uint32_t taken = std::min(RenderNow(data, buffer->length), buffer->length);
    lock.lock();
    // Write's notify_all after this returns wakes the worker that was waiting on m_rendering.
    m_rendering = false;
    // A reset meanwhile has returned the buffer: what was taken is dropped with it.
    if (!m_queue.empty() && m_queue.front() == buffer && m_resetAsked == resets)
        m_offset += taken;
}

bool WaveOutStream::Pause()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = true;
    }
    m_wake.notify_all();
    return true;
}

bool WaveOutStream::Restart()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
    }
    m_wake.notify_all();
    return true;
}

bool WaveOutStream::Reset()
{
    std::unique_lock lock(m_mutex);
    if (m_stop)
        return true;
    // Each Reset takes a ticket, and the worker stores the highest count it served in m_resetDone,
    // so one pass can release several waiters: tickets 3 and 4 taken before the worker runs are
    // both released when it sets m_resetDone to 4.
    const std::uint64_t ticket = ++m_resetAsked;
    m_wake.notify_all();
    // Only the worker serves resets, so waiting here from a callback on the worker would never
    // end; the incremented request still stands and is served after the callback returns.
    if (std::this_thread::get_id() == m_worker.get_id())
        return false;  // a callback re-entering the layer: refused
    // m_stop also ends the wait, since the stop pass returns every buffer and marks all tickets
    // served.
    m_idle.wait(lock, [&] { return m_resetDone >= ticket || m_stop; });
    return true;
}

void WaveOutStream::ApplyGain(std::uint8_t* data, std::uint32_t bytes, std::uint32_t volume, std::uint16_t channels)
{
    // Each channel's gain is a fraction of 0xFFFF; mono uses the low half for every sample. With
    // volume 0x80008000, a sample of 1000 becomes 1000*0x8000/0xFFFF = 500.
    const std::uint32_t left = volume & 0xFFFF;
    const std::uint32_t right = channels == 2 ? volume >> 16 : left;
    // Stereo samples alternate left and right, so odd indices use the right gain; a trailing odd
    // byte is left unscaled.
    const std::uint32_t samples = bytes / 2;
    for (std::uint32_t i = 0; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, data + i * 2, 2);
        const std::uint32_t gain = (channels == 2 && (i & 1)) ? right : left;
        // The product is at most 32768*65535, which fits in 32-bit signed arithmetic, and a gain
        // of at most 0xFFFF keeps the result within int16.
        s = static_cast<std::int16_t>(static_cast<std::int32_t>(s) * static_cast<std::int32_t>(gain) / 0xFFFF);
        std::memcpy(data + i * 2, &s, 2);
    }
}

void WaveOutStream::Deliver(WaveOutMessage message, WaveBuffer* buffer)
{
    if (m_callback)
        m_callback(m_context, message, buffer);
}

// Marks every queued buffer done and delivers their callbacks in order.
// Called on the worker with the lock held; the lock is released around the
// callbacks so that writers are never blocked by them.
void WaveOutStream::ReturnAll(std::unique_lock<std::mutex>& lock)
{
    // Swapping takes the whole queue at once, so a buffer written from a callback lands in the
    // fresh queue and is not returned by this pass.
    std::deque<WaveBuffer*> returned;
    returned.swap(m_queue);
    // m_offset belongs to the front buffer, which has just been returned.
    m_offset = 0;
    for (WaveBuffer* b : returned)
        b->flags = (b->flags & ~WaveBufferQueued) | WaveBufferDone;
    // m_workerInSink keeps Write's fast path away from the sink while OnReset and the callbacks
    // run.
    m_workerInSink = true;
    lock.unlock();
    // OnReset runs before the Done callbacks, so a buffer written again from its callback is not
    // dropped by the sink's flush.
    OnReset();
    for (WaveBuffer* b : returned)
        Deliver(WaveOutMessage::Done, b);
    lock.lock();
    m_workerInSink = false;
}

void WaveOutStream::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // While a writer is inside RenderNow, the worker touches nothing; that writer's Write
        // notifies once it is finished.
        if (m_rendering) {
            m_wake.wait(lock);
            continue;
        }
        // Resets are checked before stop and pause so that a waiting Reset is released promptly;
        // asked is read before the lock drops, so a reset requested during ReturnAll leaves the
        // counters unequal and causes another pass.
        if (m_resetAsked != m_resetDone) {
            const std::uint64_t asked = m_resetAsked;
            ReturnAll(lock);
            m_resetDone = asked;
            m_idle.notify_all();
            continue;
        }
        if (m_stop) {
            // OnDrain runs only when everything written has been played; a stop with buffers still
            // queued returns them as done and skips the drain.
            const bool drain = m_queue.empty();
            ReturnAll(lock);
            // Marking every outstanding ticket served releases any Reset still waiting.
            m_resetDone = m_resetAsked;
            m_idle.notify_all();
            lock.unlock();
            if (drain)
                OnDrain();
            return;
        }
        // Only the worker forwards pause changes to the sink, once per change; m_sinkPaused
        // records what the sink last heard, and the fast path stays off until the two agree.
        if (m_paused != m_sinkPaused) {
            m_sinkPaused = m_paused;
            const bool paused = m_paused;
            m_workerInSink = true;
            lock.unlock();
            OnPause(paused);
            lock.lock();
            m_workerInSink = false;
            continue;
        }
        if (m_paused || m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        WaveBuffer* front = m_queue.front();
        // left is zero once the front buffer is fully rendered, or at once for a zero-length
        // buffer, which is then returned without a Render call.
        const std::uint32_t left = front->length - std::min(m_offset, front->length);
        if (left == 0) {
            m_queue.pop_front();
            m_offset = 0;
            front->flags = (front->flags & ~WaveBufferQueued) | WaveBufferDone;
            lock.unlock();
            Deliver(WaveOutMessage::Done, front);
            lock.lock();
            continue;
        }
        const std::uint32_t volume = m_volume ? m_volume->load() : 0xFFFFFFFFu;
        const std::uint8_t* data = front->data + m_offset;
        if (volume != 0xFFFFFFFFu) {
            // m_scratch is reused from piece to piece, and only the unrendered remainder is
            // copied.
            m_scratch.assign(data, data + left);
            ApplyGain(m_scratch.data(), left, volume, m_format.channels);
            data = m_scratch.data();
        }
        m_workerInSink = true;
        lock.unlock();
        // Render may take only a prefix, and the loop comes back for the rest: for a 4096-byte
        // buffer where Render takes 1024, m_offset becomes 1024 and the next pass sends 3072.
        const std::uint32_t taken = std::min(Render(data, left), left);
        lock.lock();
        m_workerInSink = false;
        // A reset while rendering has already returned this buffer.
        if (!m_queue.empty() && m_queue.front() == front && m_resetAsked == m_resetDone)
            m_offset += taken;
    }
}

}  // namespace platform
