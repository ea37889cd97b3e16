// The engine's player: one stream at a time (file, memory block or managed
// stream), decoded on a playback thread of its own, pushed through the
// processing chain and written to wave output through a ring of ~50 ms
// buffers, with volume, fades, channel mix, level meter and event messages.
//
// The implementation is split by concern: DAv3e.cpp (construction, options,
// errors, details, status, operations built elsewhere), DAv3eOpen.cpp
// (opening, detection, closing, ring set-up), DAv3eControl.cpp (play, stop,
// pause, seek, reverse, position), DAv3ePlayback.cpp (the thread),
// DAv3eVolume.cpp (volume, fades, mix, levels), DAv3eEvents.cpp (messages and
// the callback thread).
//
// One lock owns the player's life: the control lock. Every operation that
// starts, stops, opens, closes or destroys (Play, PlayRepeated, Stop,
// SeekTo, SetReverse, every open, CloseStream, SetOption, SetOutputFile,
// SetEqBands, MeasureBpm, Destroy) holds it from its look at the state ("is
// a stream open, is a thread running") to the change it makes, and Stop
// holds it while it joins the playback thread. So of two threads (the
// application's and a callback thread) one starts or stops after the other
// has finished: at most one playback thread exists, a stream being closed
// cannot be started, and Stop returns only once the thread has ended,
// whoever called it. The playback thread never takes the control lock (what
// it would wait for is refused there), so its own end needs no joiner but
// the next holder.
//
// Locks, always taken in this order when more than one is held: control
// lock, set-up lock (making and freeing the ring, the spectrum graph),
// decoding lock (the decoder, run and feed, the stream's tags), wave-out
// lock (the device, the chain input, the ring, and the tempo stage's three
// values read and set as one), volume lock (the fade state). Below them are
// leaf locks, never two of them held together but for the spectrum lock
// (GetSpectrum's analyser), under which the level and format locks are
// taken; no callback runs under any of them: the input lock (the input queue
// and the follower list; held across each decode), the level lock (the
// ring's storage, its size and the samples written into it), the tag lock
// (the tag records handed out, one set per thread; held across a blit of
// one of their pictures), the details lock (the descriptions handed out,
// one set per thread), the format lock and the callback lock.
// The file-tag lock (a file's tag read, from any thread) is taken under no
// other lock and holds only leaf locks. Last of all comes the error lock: an
// error may be set under any lock, and nothing is taken under it.
//
// No lock is held across a wait for a thread but the control lock across
// the join of the playback thread, and no lock of the player is held while
// the application's callback runs: the playback thread raises
// MsgSongChanged before it takes the wave-out lock, leaves that lock around
// MsgBufferReady and the volume lock around MsgFadeStart and MsgFadeEnd, and
// looks at its state again afterwards.
//
// What a callback may call. On the playback thread (synchronous messages):
// the getters, tag reads, QueueFile onto the open stream, stage settings,
// volume and fades, Pause and Resume, the spectrum graph; what waits for the
// playback thread or takes the control lock (Play of a stopped stream, Stop,
// SeekTo, SetReverse, opening, closing, options, SetOutputFile, SetEqBands,
// MeasureBpm) is refused there with error 6. On the callback thread
// (asynchronous messages): all of that and the control operations as well,
// which wait for the control lock like the application's calls; what ends
// the callback thread (SetEventCallback, Destroy) is refused there, and on
// one still running a callback abandoned by it. A synchronous callback may
// register (SetEventCallback) only while the registration it was called
// under is current: once the application's own registration has begun, the
// callback's is refused with error 6, and the application's call, returning
// 1, has the last word. Once Destroy has begun no message is raised, and
// every call that opens, starts, queues or registers is refused with error 6.
//
// Getters (GetPlayerStatus, GetPlayPosition, GetCurrentBitrate, GetLevels,
// GetSpectrum, the error texts) take leaf locks only: what they read is
// published in atomics (flags, counts, bitrates) or read under a leaf lock
// (the ring's samples, the current format).
//
// A callback thread being ended (by SetEventCallback or Destroy) stays known
// as a callback thread from the moment it is asked to end until it has
// ended, so a callback running on it is refused SetEventCallback and
// Destroy all that time. It is never detached: a callback that outlasts
// SetEventCallback's wait goes on running on its thread, which Destroy joins
// (without the control lock, which that callback may be waiting for) before
// the player is freed. No callback thread is waited for, joined or freed
// while a lock of the player is held; under the callback lock only its own
// queue's mutex is taken (posting a message, asking whether it has ended).
#pragma once
#include "audio/player/CallbackThread.h"
#include "audio/player/FilePath.h"
#include "audio/player/HandedTags.h"
#include "audio/analysis/WSpectrumAnalyzer.h"
#include "audio/analysis/WSpectrumGraph.h"
#include "audio/QEAudio.h"
#include "audio/decoders/WAudioDecoder.h"
#include "audio/wavein/WWaveIn.h"
#include "audio/chain/WAudioProcessor.h"
#include "audio/WBlockQueue.h"
#include "audio/chain/WCenterCutProcessor.h"
#include "audio/chain/WEchoProcessor.h"
#include "audio/chain/WEqProcessor.h"
#include "audio/chain/WSoundTouchProcessor.h"
#include "audio/encoders/WAudioEncoder.h"
#include "platform/Bitmap.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/FileView.h"
#include "platform/WritableFile.h"
#include "platform/WaveIn.h"
#include "platform/WaveOut.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct DecoderDeleter {
    void operator()(WAudioDecoder* decoder) const
    {
        if (decoder)
            decoder->Destroy();
    }
};
using DecoderPtr = std::unique_ptr<WAudioDecoder, DecoderDeleter>;

class DAv3e final : public libQEAudio::QEAudio {
public:
    using DecoderSource = std::function<WAudioDecoder*(std::uint32_t formatId)>;

    DAv3e();
    ~DAv3e();
    DAv3e(const DAv3e&) = delete;
    DAv3e& operator=(const DAv3e&) = delete;

    // Not part of the interface: where the player gets its wave output and
    // its decoders (the ALSA backend and CreateDecoder unless replaced).
    // Set them while no stream is open.
    void SetWaveOutSystem(std::shared_ptr<platform::WaveOutSystem> system);
    // The wave-input layer of the line-in source (ALSA unless set).
    void SetWaveInSystem(std::shared_ptr<platform::WaveInSystem> system);
    void SetDecoderSource(DecoderSource source);
    // The ring made by the last open.
    std::uint32_t GetRingBufferCount()
    {
        std::lock_guard level(m_levelLock);
        return static_cast<std::uint32_t>(m_ring.size());
    }
    std::uint32_t GetFramesPerBuffer() { return FramesPerBuffer(); }

    int SetOption(std::uint32_t id, std::uint32_t value) override;
    std::uint32_t GetOption(std::uint32_t id) override;
    int GetVersionCode() override;
    const char* GetErrorTextA() override;
    const char16_t* GetErrorText() override;
    int DetectFormatA(const char* path) override;
    int DetectFormat(const char16_t* path) override;
    int ScanOutputDevices() override;
    int GetOutputDeviceA(int index, libQEAudio::OutputDeviceInfo* info) override;
    int GetOutputDevice(int index, libQEAudio::OutputDeviceInfo* info) override;
    int SelectOutputDevice(int index) override;
    int OpenFileA(const char* path, std::uint32_t format) override;
    int OpenFile(const char16_t* path, std::uint32_t format) override;
    int QueueFileA(const char* path, std::uint32_t format) override;
    int QueueFile(const char16_t* path, std::uint32_t format) override;
    int OpenMemory(int copy, int managed, const void* data, std::uint32_t size, std::uint32_t format) override;
    int AppendStreamData(const void* data, std::uint32_t size) override;
    int IsBlockQueued(const void* data) override;
    std::uint32_t GetStreamBacklog(std::uint32_t* words) override;
    void GetStreamDetailsA(libQEAudio::StreamDetails* details) override;
    void GetStreamDetails(libQEAudio::StreamDetails* details) override;
    int CloseStream() override;
    int Play() override;
    int PlayRepeated(std::uint32_t startFormat, const libQEAudio::TimeRecord* start, std::uint32_t endFormat,
                     const libQEAudio::TimeRecord* end, std::uint32_t cycles, int continueAfter) override;
    int SeekTo(std::uint32_t format, const libQEAudio::TimeRecord* time, std::uint32_t method) override;
    int SetReverse(int on) override;
    int Stop() override;
    int Pause() override;
    int Resume() override;
    void GetPlayPosition(libQEAudio::TimeRecord* time) override;
    int SetDeviceVolume(std::uint32_t left, std::uint32_t right) override;
    int SetStreamVolume(std::uint32_t left, std::uint32_t right) override;
    void GetDeviceVolume(std::uint32_t* left, std::uint32_t* right) override;
    void GetStreamVolume(std::uint32_t* left, std::uint32_t* right) override;
    std::uint32_t GetCurrentBitrate(int average) override;
    void GetPlayerStatus(libQEAudio::PlayerStatus* status) override;
    int SetChannelMix(int on, std::uint32_t left, std::uint32_t right) override;
    void GetLevels(std::uint32_t* left, std::uint32_t* right) override;
    int FadeVolume(std::uint32_t startFormat, const libQEAudio::TimeRecord* start, std::uint32_t startLeft,
                   std::uint32_t startRight, std::uint32_t endFormat, const libQEAudio::TimeRecord* end,
                   std::uint32_t endLeft, std::uint32_t endRight) override;
    int SetEqEnabled(int on) override;
    int SetEqBands(const int* points, int count) override;
    int GetEqBands(int* points, int count) override;
    int SetEqGains(int preamp, const int* gains, int count) override;
    int GetEqGains(int* preamp, int* gains, int count) override;
    int SetEqPreamp(int gain) override;
    int GetEqPreamp() override;
    int SetEqBandGain(int band, int gain) override;
    int GetEqBandGain(int band) override;
    int ReadTagsA(int kind, libQEAudio::TagInfo* info) override;
    int ReadTags(int kind, libQEAudio::TagInfo* info) override;
    int ReadFileTagsA(const char* path, std::uint32_t format, int kind, libQEAudio::TagInfo* info) override;
    int ReadFileTags(const char16_t* path, std::uint32_t format, int kind, libQEAudio::TagInfo* info) override;
    int SetEchoEnabled(int on) override;
    int SetEchoTaps(const libQEAudio::EchoTap* taps, int count) override;
    int GetEchoTaps(libQEAudio::EchoTap* taps, int count) override;
    int SetEventCallback(libQEAudio::CallbackFunc function, std::uint32_t mask, std::uintptr_t user) override;
    int SetRatePercent(std::uint32_t percent) override;
    std::uint32_t GetRatePercent() override;
    int SetPitchPercent(std::uint32_t percent) override;
    std::uint32_t GetPitchPercent() override;
    int SetTempoPercent(std::uint32_t percent) override;
    std::uint32_t GetTempoPercent() override;
    int SetCenterCut(int on, int output, int bass) override;
    void Destroy() override;
    int MeasureBpm(int method) override;
    int MeasureFileBpmA(const char* path, std::uint32_t format, int method) override;
    int MeasureFileBpm(const char16_t* path, std::uint32_t format, int method) override;
    int GetSpectrum(int points, int window, int* harmonics, int* frequencies, int* leftAmplitudes, int* rightAmplitudes,
                    int* leftPhases, int* rightPhases) override;
    int DrawSpectrum(libQEAudio::HDC dc, int x, int y, int width, int height) override;
    int DrawSpectrumWnd(libQEAudio::HWND wnd, int x, int y, int width, int height) override;
    int SetSpectrumOption(int id, int value) override;
    int GetSpectrumOption(int id) override;
    int ReadFullTagsA(libQEAudio::FullTagInfo* info, std::uint32_t flags) override;
    int ReadFullTags(libQEAudio::FullTagInfo* info, std::uint32_t flags) override;
    int ReadFileFullTagsA(const char* path, std::uint32_t format, libQEAudio::FullTagInfo* info,
                          std::uint32_t flags) override;
    int ReadFileFullTags(const char16_t* path, std::uint32_t format, libQEAudio::FullTagInfo* info,
                         std::uint32_t flags) override;
    int PaintBitmap(libQEAudio::HDC dc, int x, int y, int width, int height, libQEAudio::HBITMAP bitmap) override;
    int PaintBitmapWnd(libQEAudio::HWND wnd, int x, int y, int width, int height, libQEAudio::HBITMAP bitmap) override;
    int ScanInputDevices() override;
    int GetInputDeviceA(int index, libQEAudio::InputDeviceInfo* info) override;
    int GetInputDevice(int index, libQEAudio::InputDeviceInfo* info) override;
    int SelectInputDevice(int index) override;
    int SetOutputFileA(const char* path, std::uint32_t encoder, int play) override;
    int SetOutputFile(const char16_t* path, std::uint32_t encoder, int play) override;

private:
    // The 16-byte record after each ring buffer's data.
    struct BufferTrailer {
        std::uint32_t index = 0;
        std::uint32_t startPos = 0;
        std::uint32_t endPos = 0;
        std::int32_t songIndex = 0;
    };
    struct RingBuffer {
        std::vector<std::uint8_t> data;
        BufferTrailer trailer;
        platform::WaveBuffer header;
        // Set when the buffer goes to the device, cleared by its done
        // callback once that has read the trailer. The layer marks a buffer
        // done before the callback runs, so its flags alone would let the
        // playback thread rewrite a trailer the callback has yet to read.
        std::atomic<bool> pending{false};
    };
    // A file waiting for gapless play after the current one.
    struct Follower {
        std::unique_ptr<platform::FileView> file;
        std::unique_ptr<WBlockQueue> queue;
        DecoderPtr decoder;
        std::uint32_t format = 0;
    };

    // --- errors (DAv3e.cpp)
    void ClearError();
    void SetError(unsigned code);
    void SetErrorText(const char16_t* text);
    // False with the closed-stream error when no stream is open.
    bool RequireOpen();
    // RequireOpen, and false with the managed-stream error for a managed
    // stream (which cannot seek or loop).
    bool RequireSeekable();
    void SetDecoderError(WAudioDecoder* decoder);
    // An 8-bit file name of an A twin; sets error 6 (NULL) or `failCode`
    // (the code page cannot read it) and returns false on failure.
    bool AnsiArgument(const char* text, FilePath& out, unsigned failCode = 3);
    bool RefuseOnWorkerThread(bool endsCallbackThread = false);
    // The control lock, held; on the playback thread an empty one: nothing
    // that runs there may wait for it (Stop holds it while it joins that
    // thread), and every operation that takes it refuses there anyway.
    std::unique_lock<platform::CriticalSection> LockControl();
    // False with error 6 once Destroy has begun.
    bool RefuseWhileDestroying();
    int NotBuilt();
    // The sample a time stands for at the stream's rate, in 64 bits and
    // saturated: a time that 32 bits of samples cannot count lies past the
    // end of any stream, and is never wrapped onto one inside it.
    std::uint64_t TimeToSamples(std::uint32_t format, const libQEAudio::TimeRecord* time);
    // A copy of the current stream format (all zero while closed), and of
    // its description when asked; safe against a gapless change.
    StreamFormat CurrentFormat(std::string* description = nullptr);
    void SetCurrentFormat(const StreamFormat* format);
    // The ring's frames per buffer (0 while closed), read under the level lock.
    std::uint32_t FramesPerBuffer();
    // Under the decoding lock, holding no leaf lock: takes a length the
    // decoder has learnt into the copy the getters read.
    void TakeDecoderLength();
    // The words of the details record (zeroed, and left so while closed) and
    // the description; false while closed.
    bool FillDetails(libQEAudio::StreamDetails* details, std::string& description);
    // Frees the descriptions handed out to one thread.
    void ForgetDescriptions(std::thread::id thread);
    // Frees all that was handed out to a thread that has ended (descriptions,
    // tag records), before another thread can have its id.
    void ForgetThread(std::thread::id thread);
    void BuildChain();

    // --- stage controls (DAv3eEffects.cpp)
    enum class Percent { Rate, Pitch, Tempo };
    // 1 for a non-zero stage result, else 0 with error 27.
    int StageResult(int result);
    // Switches a stage under the wave-out lock (switching may flush it).
    int EnableStage(WAudioProcessor& stage, int on);
    int SetSoundTouchValue(std::uint32_t percent, Percent which);

    // --- output file (DAv3eOutput.cpp)
    struct EncoderDeleter {
        void operator()(WAudioEncoder* encoder) const;
    };
    void ForgetOutputFile();
    // Whether a file name stands for the file being played or a follower's:
    // writing it would destroy the user's source file, and cut the mapping
    // the playback is reading from.
    bool NamesAnInput(const std::string& name);
    // Playback thread: creates the file and the encoder; false with the error set.
    bool StartOutput();
    // Playback thread: false with the encoder's text when it fails.
    bool EncodeOutput(const std::uint8_t* data, std::uint32_t bytes);
    void FinishOutput();

    // --- tags (DAv3eTags.cpp)
    int SimpleTags(libQEAudio::TagInfo* info, const std::function<int(libQEAudio::FullTagInfo*)>& full);
    // At close: frees the stream's tags handed to the closing thread and the
    // picture of its file tags (their texts live until its next file-tag read).
    void ForgetTags();

    // --- opening (DAv3eOpen.cpp)
    // The operations on file names, for the wide operations and their A twins.
    int DetectPath(const FilePath& path);
    int OpenPath(const FilePath& path, std::uint32_t format);
    int QueuePath(const FilePath& path, std::uint32_t format);
    int ReadFileFullTagsPath(const FilePath& path, std::uint32_t format, libQEAudio::FullTagInfo* info,
                             std::uint32_t flags);
    int MeasureFileBpmPath(const FilePath& path, std::uint32_t format, int method);
    int SetOutputPath(const FilePath& path, std::uint32_t encoder, int play);
    // The format to use for a path: `format` as given, or the detected one
    // for 0 and 1000 (0 with detection's error when it fails).
    std::uint32_t FormatFor(const FilePath& path, std::uint32_t format);
    int ChooseDecoder(std::uint32_t format);
    // The four set-up words a decoder of this format is initialised with.
    void DecoderWords(std::uint32_t format, std::uintptr_t words[4]) const;
    // Maps the file into `file` and queues the view as one block (referenced).
    bool LoadFile(const FilePath& path, platform::FileView& file, WBlockQueue& queue);
    int SetUpOutput();
    void FreeRing();
    int ParseWaveInText(const char16_t* path);
    void DropFollowers();
    // Closes the input file and empties the input queue, under the input lock.
    void DropInput();
    // Under the input lock: the follower count seen by the getters.
    void PublishFollowerCount() { m_followerCount = static_cast<std::uint32_t>(m_followers.size()); }
    // Under the decoding lock: the bitrates seen by GetCurrentBitrate.
    void PublishBitrates();

    // --- starting and stopping the thread (DAv3eControl.cpp)
    int StartThread();
    void JoinPlaybackThread();
    // Pause (true) or Resume (false): the device paused or restarted and the
    // paused flag set to match.
    int SetDevicePaused(bool pause);

    // --- playback (DAv3ePlayback.cpp)
    void PlaybackThread();
    int FeedStep(DecodeRequest& request, int final);
    int EndLoopCycle(bool atStreamEnd);
    void SwitchToFollower();
    void NoteSongChange();
    void DrainAndCloseDevice();
    void WaitForBuffers();
    void EndOfPlay();
    static void WaveOutProc(void* context, platform::WaveOutMessage message, platform::WaveBuffer* buffer);
    bool IsPlaybackThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // --- volume (DAv3eVolume.cpp)
    void StoreVolume(std::uint32_t left, std::uint32_t right);
    void ClearFade();
    void FadeStep(std::uint32_t chunkStart);
    void ApplyVolumeAndMix(std::uint8_t* data, std::uint32_t bytes);
    void CloseFadeNotice(std::unique_lock<platform::CriticalSection>& volume);

    // --- spectrum and beats (DAv3eAnalysis.cpp)
    // The open stream's rate, or 44100.
    std::uint32_t SpectrumRate();
    // Frames of the ring from the middle of the buffer now sounding, zeros
    // where the ring has no more (all zeros when not playing); returns the
    // frames copied from the ring.
    std::uint32_t CopySoundingFrames(std::uint32_t* out, std::uint32_t frames);
    // Creates the graph when there is none and configures it; error 1 when
    // that fails. Under the set-up lock.
    bool EnsureGraph();
    // Decodes from the decoder's position into a new detector; the tempo, or
    // 0 with the beat error.
    int MeasureDecoder(WAudioDecoder& decoder, std::uint32_t rate, int method);
    // --- events (DAv3eEvents.cpp)
    // Calls the synchronous form (when in the mask) and returns its result,
    // then posts the asynchronous form (when in the mask).
    int Raise(std::uint32_t asyncBit, std::uint32_t syncBit, std::uintptr_t param1 = 0, std::uintptr_t param2 = 0);
    int CallSync(std::uint32_t syncBit, std::uintptr_t param1 = 0, std::uintptr_t param2 = 0);
    void Post(std::uint32_t asyncBit, std::uintptr_t param1 = 0, std::uintptr_t param2 = 0);
    bool WantsSync(std::uint32_t syncBit);
    // Under the callback lock: moves the current callback thread (if any)
    // among those being ended and returns it.
    std::shared_ptr<CallbackThread> RetireCallbackThread();
    // Without a lock: waits for `ending` within the limit, then frees the
    // threads being ended that have ended.
    void EndCallbackThread(std::shared_ptr<CallbackThread> ending);
    // Without a lock: the application's registration `registration` waits,
    // within the limit, for every thread being ended and for a synchronous
    // call of an earlier registration, then frees the threads that have ended.
    void EndEarlierCallbacks(std::uint64_t registration);
    void FreeEndedCallbacks();
    // Destroy: waits for the callbacks still running on threads being ended.
    void JoinEndingCallbacks();
    // On the callback thread, or on one being ended whose callback still runs.
    bool OnCallbackThread();

    // Error texts, written by whichever thread fails (under m_errorLock).
    // The ANSI copy is made when GetErrorTextA asks for it; m_errorClear
    // lets the clearing that starts nearly every call skip the lock.
    std::mutex m_errorLock;
    char16_t m_errorW[129] = {};
    char m_errorA[129] = {};
    bool m_errorAStale = true;
    std::atomic<bool> m_errorClear{false};

    // Sources of wave output and decoders.
    std::shared_ptr<platform::WaveOutSystem> m_waveOut;
    DecoderSource m_decoderSource;

    // Input.
    std::unique_ptr<WBlockQueue> m_input;
    std::unique_ptr<platform::FileView> m_inputFile;

    // Chain (linked once, in order, by BuildChain).
    WInputProcessor m_chainHead;
    WSoundTouchProcessor m_soundTouch;
    WEqProcessor m_eq;
    WCenterCutProcessor m_centerCut;
    WEchoProcessor m_echo;
    WOutputProcessor m_chainTail;

    // Decoding.
    DecoderPtr m_decoder;
    std::uint32_t m_format = 0;
    // What the getters read of the sounding stream: a copy of the decoder's
    // record, never the record itself, which the decoder writes as it
    // learns its length (on the playback thread, under the decoding lock).
    // m_formatSource is the record the copy follows (null after a gapless
    // change, while the copy is the old song's); all under m_formatLock.
    StreamFormat m_streamFormat = {};
    const StreamFormat* m_currentFormat = nullptr;  // &m_streamFormat, null while closed
    const StreamFormat* m_formatSource = nullptr;
    std::mutex m_formatLock;            // leaf lock
    std::string m_previousDescription;  // of the song still sounding after a gapless change
    std::deque<Follower> m_followers;
    std::atomic<std::uint32_t> m_followerCount{0};  // m_followers.size(), published for the getters
    // Counts closed streams (under the input lock): a follower is queued only
    // behind the stream it was made for.
    std::atomic<std::uint32_t> m_streamSerial{0};
    // The decoder's bitrates (bits per second), published after every decode
    // so that GetCurrentBitrate never waits for one.
    std::atomic<std::uint32_t> m_bitrateAverage{0};
    std::atomic<std::uint32_t> m_bitrateLast{0};
    std::atomic<std::int32_t> m_songCounter{0};
    std::atomic<std::int32_t> m_songSounding{0};
    std::int32_t m_songSeen = 0;
    std::uint32_t m_previousSongFrames = 0;  // playback thread: frames of the previous song still queued
    std::int32_t m_fillSong = 0;             // playback thread: song of the fill buffer's last frame

    // Output selector of the centre cut, for the status record.
    std::atomic<bool> m_centerCutVocal{false};

    // Stream flags.
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_managed{false};
    // A managed stream open and not closing: AppendStreamData may push.
    // Under the input lock.
    bool m_acceptInput = false;
    std::atomic<bool> m_inputEnded{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_reverse{false};

    // Output ring and device.
    std::uint32_t m_bufferMs = 500;
    // The ring and its geometry are made and freed under m_levelLock, and
    // read under it by every thread but the playback thread (which runs
    // only while the ring exists): a callback may look at them while the
    // application closes.
    std::uint32_t m_framesPerBuffer = 0;
    std::uint32_t m_bytesPerBuffer = 0;
    std::vector<RingBuffer> m_ring;
    // Written by the playback thread and reset by SeekTo (under the wave-out
    // lock); the thread also looks at the fill buffer before taking it.
    std::atomic<std::uint32_t> m_fillIndex{0};
    std::atomic<std::uint32_t> m_fillOffset{0};
    std::atomic<std::uint32_t> m_soundingIndex{0};
    int m_outputDevice = -1;
    std::unique_ptr<platform::WaveOutDevice> m_device;
    platform::WaveFormat m_waveFormat;
    bool m_playToDevice = true;
    std::vector<std::uint8_t> m_work;
    platform::Event m_bufferReturned{false};
    std::atomic<std::uint64_t> m_bytesWritten{0};
    std::atomic<std::uint64_t> m_bytesPlayed{0};
    std::atomic<std::uint32_t> m_position{0};

    // Playback thread (the object under m_controlLock: a callback on the
    // callback thread may stop playback while the application starts it).
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    platform::Event m_threadUp{false};
    platform::Event m_wake{true};
    int m_startResult = 0;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_feed{false};
    std::atomic<bool> m_clearChain{false};

    // Output file: the setting (application thread, while stopped) and the
    // encoder with its file (playback thread).
    std::string m_outputPath;  // as the file system takes it
    std::uint32_t m_encoderId = 0;
    std::unique_ptr<WAudioEncoder, EncoderDeleter> m_encoder;
    platform::WritableFile m_outputFile;
    bool m_outputFailed = false;

    // Tags: the records handed out, per thread (texts, pictures, bitmaps;
    // their lock, the tag lock, is held by PaintBitmap from its check of a
    // handle to the end of its blit); and the view and queue a file's tags
    // are read through, under m_fileTagLock (taken under no other lock; only
    // leaf locks under it).
    HandedTags m_handedTags;
    std::mutex m_fileTagLock;
    platform::FileView m_tagFile;
    WBlockQueue m_tagQueue;

    // Volume, mix, fade (fade state under the volume lock).
    std::atomic<std::uint32_t> m_volumeLeft{100};
    std::atomic<std::uint32_t> m_volumeRight{100};
    std::atomic<double> m_gainLeft{1.0};
    std::atomic<double> m_gainRight{1.0};
    std::atomic<bool> m_mixOn{false};
    std::atomic<double> m_mixLeft{0.0};
    std::atomic<double> m_mixRight{0.0};
    struct Fade {
        // Published for GetPlayerStatus; changed under the volume lock.
        std::atomic<bool> armed{false};
        std::atomic<bool> running{false};
        std::int64_t startPos = 0;  // -1 once started
        std::uint32_t steps = 0;
        std::uint32_t step = 0;
        bool upLeft = false;
        bool upRight = false;
        double stepLeft = 0;
        double stepRight = 0;
        std::uint32_t startLeft = 0;
        std::uint32_t startRight = 0;
        std::uint32_t endLeft = 0;
        std::uint32_t endRight = 0;
        int notices = 0;
    } m_fade;

    // Loop.
    struct Loop {
        std::atomic<bool> active{false};
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::uint32_t length = 0;
        std::uint32_t framesDone = 0;
        std::atomic<std::uint32_t> cycles{0};
        std::atomic<std::uint32_t> cyclesDone{0};
        bool continueAfter = false;
        bool startSent = false;
        bool endSent = false;
    } m_loop;

    // Event callback.
    std::mutex m_callbackLock;
    libQEAudio::CallbackFunc m_callback = nullptr;
    std::uint32_t m_callbackMask = 0;
    std::uintptr_t m_callbackUser = 0;
    std::shared_ptr<CallbackThread> m_callbackThread;
    // Threads asked to end, from that moment until they have ended (a
    // callback running on one is still a callback, refused what would end
    // or free its own thread): freed once ended by the next registration,
    // and joined by Destroy, never detached. Shared with the registration
    // waiting for one, so that whichever lets go last joins it, without a
    // lock held.
    std::vector<std::shared_ptr<CallbackThread>> m_endingCallbacks;
    std::atomic<int> m_callbackResult{0};
    // The application's registrations, counted (under the callback lock): a
    // synchronous callback may register only while the registration it was
    // called under is the current one, so the application's call, once it
    // has begun, is the last word over what a callback registers.
    std::uint64_t m_registration = 0;
    // The registration the synchronous call now running (if any) was made
    // under; m_syncCallDone is signalled when it returns.
    std::optional<std::uint64_t> m_syncCall;
    std::condition_variable m_syncCallDone;

    // Level meter: its sample buffers, the ring's storage and the samples
    // the playback thread writes into the ring are under m_levelLock.
    std::mutex m_levelLock;
    std::vector<std::int16_t> m_levelLeft;
    std::vector<std::int16_t> m_levelRight;

    // Descriptions handed out by the details operations, per thread (under
    // m_detailsLock, a leaf lock).
    struct Descriptions {
        std::string ansi;
        std::u16string wide;
    };
    std::mutex m_detailsLock;
    std::unordered_map<std::thread::id, Descriptions> m_descriptions;

    // Options.
    std::uint32_t m_optBufferMs = 500;
    std::uint32_t m_optDecoder1 = 0;
    std::uint32_t m_optDecoder2 = 0;
    std::uint32_t m_optPcmRate = 44100;
    std::uint32_t m_optPcmChannels = 2;
    std::uint32_t m_optPcmBits = 16;
    std::uint32_t m_optPcmBigEndian = 0;
    std::uint32_t m_optLineInMs = 1000;
    std::uint32_t m_lineInSource = 15;
    std::uint32_t m_lineInVolume = 200;
    std::string m_lineInName;

    // Output device list.
    std::vector<platform::WaveOutDeviceInfo> m_outputDevices;
    // Line-in: the input layer, the device chosen and the record the line-in
    // source is initialised from.
    platform::WaveInSystem& WaveInLayer();
    // A device's name in the 32-character buffers the device records point to.
    const char* KeepDeviceName(const std::string& name);
    const char16_t* WideDeviceName();
    std::shared_ptr<platform::WaveInSystem> m_waveIn;
    int m_inputDevice = -1;
    std::vector<platform::WaveInDeviceInfo> m_inputDevices;
    LineInOptions m_lineInOptions;
    char m_deviceNameA[33] = {};
    char16_t m_deviceNameW[33] = {};

    // Spectrum data (under the spectrum lock, taken by GetSpectrum alone and
    // before the leaf locks) and the graph (under the set-up lock).
    std::mutex m_spectrumLock;
    std::unique_ptr<WSpectrumAnalyzer> m_analyzer;
    std::vector<std::uint32_t> m_spectrumFrames;
    std::uint32_t m_spectrumPoints = 0;
    std::uint32_t m_spectrumRate = 0;
    int m_spectrumWindow = 0;
    bool m_spectrumWindowSet = false;
    std::unique_ptr<WSpectrumGraph> m_graph;
    std::uint32_t m_graphWindowSize = 512;
    // Locks. The control lock owns the player's life (see the top of this
    // file); it is recursive because an open closes and a close stops.
    platform::CriticalSection m_controlLock;
    // Set once by Destroy: from then on nothing opens, starts, queues or
    // registers, and no message is raised.
    std::atomic<bool> m_destroying{false};
    platform::CriticalSection m_decodeLock;
    platform::CriticalSection m_waveLock;
    platform::CriticalSection m_volumeLock;
    platform::CriticalSection m_setupLock;
    // The input queue and the follower list: a leaf lock, taken by the
    // application's pushes and by the playback thread around each decode.
    platform::CriticalSection m_inputLock;
};
