// The audio engine's one public interface. An application creates a player
// with CreateQEAudio, calls it from one thread and frees it with Destroy.
//
// Every operation reports failure by its result (1 / a count on success, 0 on
// failure) and leaves the reason in the player's error text; only memory
// exhaustion throws (CNewException). Texts and records handed out stay owned
// by the player until the next call producing the same kind of result or
// until the stream closes; stream descriptions and tag records are kept per
// thread, so that only the calling thread's own next call or close frees
// them (a callback's never frees the application's, nor the reverse). The
// order of the operations is fixed.
//
// Files are read through memory maps. The first file the engine opens (to
// play, queue, read tags or measure) installs a SIGBUS handler for the whole
// process, once: a file cut by another program while it is mapped then fails
// the read that met the cut (a song ends there, a tag read fails) instead of
// ending the process. It takes only the kernel's faults inside those maps;
// every other SIGBUS goes to the handler installed before it, or takes the
// default action. An application that installs a SIGBUS handler of its own
// afterwards should pass on what it does not handle to the one it replaced.
#pragma once
#include <cstdint>
#include <new>

// Thrown by the global allocation operator when memory runs out. It is a
// std::bad_alloc, so that every handler of allocation failure (the standard
// library's own, and the engine's where sizes come from input) catches it
// instead of letting it end the process.
class CNewException : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "CNewException"; }
};

namespace libQEAudio {

// Opaque drawing handles of the graph and picture operations.
using HDC = struct HDC__*;
using HWND = struct HWND__*;
using HBITMAP = struct HBITMAP__*;

// The simple tag record: seven texts (char* in the A variants, char16_t*
// otherwise), owned by the player, for as long as FullTagInfo's texts.
struct TagInfo {
    const void* pTitle;
    const void* pArtist;
    const void* pAlbum;
    const void* pYear;
    const void* pComment;
    const void* pTrack;
    const void* pGenre;
};

// The extended tag record. Texts as in TagInfo. The texts, the picture's raw
// bytes and its decoded bitmap are owned by the player and are the calling
// thread's: they stay valid until the same thread reads tags of the same
// kind again (the open stream's, or a file's; in either variant, simple or
// extended), until it closes the stream (its stream tags, and the bitmap of
// its file tags), until the thread ends (the player's callback and playback
// threads) or until the player is destroyed. What other threads do (a
// callback's tag read, the application's close or open) never frees them.
struct FullTagInfo {
    const void* pTitle;
    const void* pArtist;
    const void* pAlbum;
    const void* pYear;
    const void* pComment;
    const void* pTrack;
    const void* pGenre;
    const void* pAlbumArtist;
    const void* pComposer;
    const void* pOriginalArtist;
    const void* pCopyright;
    const void* pUrl;
    const void* pEncoder;
    const void* pPublisher;
    std::int32_t nBpm;
    std::uint32_t fPicturePresent;
    std::uint32_t fPictureDecoded;
    const void* pPictureMime;
    std::int32_t nPictureType;
    const void* pPictureDescription;
    const void* pPictureData;
    std::uint32_t nPictureDataSize;
    HBITMAP hBitmap;
    std::uint32_t nBitmapWidth;
    std::uint32_t nBitmapHeight;
    std::uint8_t reserved[168];
};

// One echo tap: per channel a delay in milliseconds, the share of the input
// and the share of the delayed input, in percent.
struct EchoTap {
    std::int32_t nDelayLeft;
    std::int32_t nSourceLeft;
    std::int32_t nEchoLeft;
    std::int32_t nDelayRight;
    std::int32_t nSourceRight;
    std::int32_t nEchoRight;
};
static_assert(sizeof(EchoTap) == 24);

struct StreamDetails {
    std::uint32_t nSampleRate;
    std::uint32_t nChannels;
    std::uint32_t fVbr;
    std::uint32_t nBitrate;  // kbps
    std::uint32_t nLengthSeconds;
    std::uint32_t nLengthMs;
    std::uint32_t nLengthSamples;
    std::uint32_t nHours;
    std::uint32_t nMinutes;
    std::uint32_t nSeconds;
    std::uint32_t nMilliseconds;
    // char* in the A variant, char16_t* otherwise. The text is the calling
    // thread's own copy: it stays valid until that thread asks again with
    // the same variant or closes the stream (every open and SetOption close
    // it), until that thread ends when it is one of the player's (a
    // callback's), or until Destroy. A close or an open on another thread
    // leaves it as it is.
    const void* pDescription;
};

struct TimeRecord {
    std::uint32_t sec;
    std::uint32_t ms;
    std::uint32_t samples;
    std::uint32_t hms_hour;
    std::uint32_t hms_minute;
    std::uint32_t hms_second;
    std::uint32_t hms_millisecond;
};
static_assert(sizeof(TimeRecord) == 28);

// Time formats of the seek, loop, fade and position operations.
enum TimeFormat : std::uint32_t { tfMillisecond = 1, tfSecond = 2, tfHMS = 4, tfSamples = 8 };
// Seek methods.
enum SeekMethod : std::uint32_t { smFromBeginning = 1, smFromEnd = 2, smForward = 4, smBackward = 8 };

struct PlayerStatus {
    std::uint32_t fPlay;
    std::uint32_t fPause;
    std::uint32_t fFading;
    std::uint32_t nLoopsRemaining;
    std::uint32_t fEqualizer;
    std::uint32_t fEcho;
    std::uint32_t fCenterCutSides;
    std::uint32_t fCenterCutVocal;
    std::uint32_t fChannelMix;
    std::uint32_t fReverse;
    std::uint32_t nSongIndex;
    std::uint32_t nSongsInQueue;
};
static_assert(sizeof(PlayerStatus) == 48);

struct OutputDeviceInfo {
    std::uint32_t nDriverVersion;
    std::uint32_t nManufacturerId;
    std::uint32_t nProductId;
    std::uint32_t nChannels;
    std::uint32_t nFormats;
    std::uint32_t nSupport;
    const void* pName;
};

struct InputDeviceInfo {
    std::uint32_t nDriverVersion;
    std::uint32_t nManufacturerId;
    std::uint32_t nProductId;
    std::uint32_t nChannels;
    std::uint32_t nFormats;
    const void* pName;
};

// Event message bits: asynchronous (callback thread) and synchronous
// (playback thread, result acted upon).
enum CallbackMessage : std::uint32_t {
    MsgStopAsync = 0x1,
    MsgPlayAsync = 0x2,
    MsgLoopStartAsync = 0x4,
    MsgLoopEndAsync = 0x8,
    MsgFadeStartAsync = 0x10,
    MsgFadeEndAsync = 0x20,
    MsgInputConsumedAsync = 0x40,
    MsgInputNeededAsync = 0x80,
    MsgSongChangedAsync = 0x100,
    MsgStop = 0x10000,
    MsgPlay = 0x20000,
    MsgLoopStart = 0x40000,
    MsgLoopEnd = 0x80000,
    MsgFadeStart = 0x100000,
    MsgFadeEnd = 0x200000,
    MsgInputConsumed = 0x400000,
    MsgInputNeeded = 0x800000,
    MsgSongChanged = 0x1000000,
    MsgBufferReady = 0x2000000,
};

class QEAudio;

// (player, user data, message bit, parameter 1, parameter 2) → result.
using CallbackFunc = int (*)(QEAudio* player, std::uintptr_t user, std::uint32_t message, std::uintptr_t param1,
                             std::uintptr_t param2);

class QEAudio {
public:
    virtual int SetOption(std::uint32_t id, std::uint32_t value) = 0;       // 1
    virtual std::uint32_t GetOption(std::uint32_t id) = 0;                  // 2
    virtual int GetVersionCode() = 0;                                       // 3
    virtual const char* GetErrorTextA() = 0;                                // 4
    virtual const char16_t* GetErrorText() = 0;                             // 5
    virtual int DetectFormatA(const char* path) = 0;                        // 6
    virtual int DetectFormat(const char16_t* path) = 0;                     // 7
    virtual int ScanOutputDevices() = 0;                                    // 8
    virtual int GetOutputDeviceA(int index, OutputDeviceInfo* info) = 0;    // 9
    virtual int GetOutputDevice(int index, OutputDeviceInfo* info) = 0;     // 10
    virtual int SelectOutputDevice(int index) = 0;                          // 11
    virtual int OpenFileA(const char* path, std::uint32_t format) = 0;      // 12
    virtual int OpenFile(const char16_t* path, std::uint32_t format) = 0;   // 13
    virtual int QueueFileA(const char* path, std::uint32_t format) = 0;     // 14
    virtual int QueueFile(const char16_t* path, std::uint32_t format) = 0;  // 15
    // managed non-zero: a live stream fed on by AppendStreamData. It opens on
    // `data` alone, so that first block must hold the stream's headers and
    // tags whole (an ID3v2 tag with its pictures, an Ogg stream's header
    // pages, FLAC's metadata blocks); a stream whose tags outgrow it is
    // refused as not a valid stream of its format.
    virtual int OpenMemory(int copy, int managed, const void* data, std::uint32_t size,
                           std::uint32_t format) = 0;                        // 16
    virtual int AppendStreamData(const void* data, std::uint32_t size) = 0;  // 17
    virtual int IsBlockQueued(const void* data) = 0;                         // 18
    virtual std::uint32_t GetStreamBacklog(std::uint32_t* words) = 0;        // 19
    virtual void GetStreamDetailsA(StreamDetails* details) = 0;              // 20
    virtual void GetStreamDetails(StreamDetails* details) = 0;               // 21
    virtual int CloseStream() = 0;                                           // 22
    virtual int Play() = 0;                                                  // 23
    virtual int PlayRepeated(std::uint32_t startFormat, const TimeRecord* start, std::uint32_t endFormat,
                             const TimeRecord* end, std::uint32_t cycles, int continueAfter) = 0;  // 24
    virtual int SeekTo(std::uint32_t format, const TimeRecord* time, std::uint32_t method) = 0;    // 25
    virtual int SetReverse(int on) = 0;                                                            // 26
    virtual int Stop() = 0;                                                                        // 27
    virtual int Pause() = 0;                                                                       // 28
    virtual int Resume() = 0;                                                                      // 29
    virtual void GetPlayPosition(TimeRecord* time) = 0;                                            // 30
    virtual int SetDeviceVolume(std::uint32_t left, std::uint32_t right) = 0;                      // 31
    virtual int SetStreamVolume(std::uint32_t left, std::uint32_t right) = 0;                      // 32
    virtual void GetDeviceVolume(std::uint32_t* left, std::uint32_t* right) = 0;                   // 33
    virtual void GetStreamVolume(std::uint32_t* left, std::uint32_t* right) = 0;                   // 34
    virtual std::uint32_t GetCurrentBitrate(int average) = 0;                                      // 35
    virtual void GetPlayerStatus(PlayerStatus* status) = 0;                                        // 36
    virtual int SetChannelMix(int on, std::uint32_t left, std::uint32_t right) = 0;                // 37
    virtual void GetLevels(std::uint32_t* left, std::uint32_t* right) = 0;                         // 38
    virtual int FadeVolume(std::uint32_t startFormat, const TimeRecord* start, std::uint32_t startLeft,
                           std::uint32_t startRight, std::uint32_t endFormat, const TimeRecord* end,
                           std::uint32_t endLeft, std::uint32_t endRight) = 0;                          // 39
    virtual int SetEqEnabled(int on) = 0;                                                               // 40
    virtual int SetEqBands(const int* points, int count) = 0;                                           // 41
    virtual int GetEqBands(int* points, int count) = 0;                                                 // 42
    virtual int SetEqGains(int preamp, const int* gains, int count) = 0;                                // 43
    virtual int GetEqGains(int* preamp, int* gains, int count) = 0;                                     // 44
    virtual int SetEqPreamp(int gain) = 0;                                                              // 45
    virtual int GetEqPreamp() = 0;                                                                      // 46
    virtual int SetEqBandGain(int band, int gain) = 0;                                                  // 47
    virtual int GetEqBandGain(int band) = 0;                                                            // 48
    virtual int ReadTagsA(int kind, TagInfo* info) = 0;                                                 // 49
    virtual int ReadTags(int kind, TagInfo* info) = 0;                                                  // 50
    virtual int ReadFileTagsA(const char* path, std::uint32_t format, int kind, TagInfo* info) = 0;     // 51
    virtual int ReadFileTags(const char16_t* path, std::uint32_t format, int kind, TagInfo* info) = 0;  // 52
    virtual int SetEchoEnabled(int on) = 0;                                                             // 53
    virtual int SetEchoTaps(const EchoTap* taps, int count) = 0;                                        // 54
    virtual int GetEchoTaps(EchoTap* taps, int count) = 0;                                              // 55
    virtual int SetEventCallback(CallbackFunc function, std::uint32_t mask, std::uintptr_t user) = 0;   // 56
    virtual int SetRatePercent(std::uint32_t percent) = 0;                                              // 57
    virtual std::uint32_t GetRatePercent() = 0;                                                         // 58
    virtual int SetPitchPercent(std::uint32_t percent) = 0;                                             // 59
    virtual std::uint32_t GetPitchPercent() = 0;                                                        // 60
    virtual int SetTempoPercent(std::uint32_t percent) = 0;                                             // 61
    virtual std::uint32_t GetTempoPercent() = 0;                                                        // 62
    virtual int SetCenterCut(int on, int output, int bass) = 0;                                         // 63
    virtual void Destroy() = 0;                                                                         // 64
    virtual int MeasureBpm(int method) = 0;                                                             // 65
    virtual int MeasureFileBpmA(const char* path, std::uint32_t format, int method) = 0;                // 66
    virtual int MeasureFileBpm(const char16_t* path, std::uint32_t format, int method) = 0;             // 67
    virtual int GetSpectrum(int points, int window, int* harmonics, int* frequencies, int* leftAmplitudes,
                            int* rightAmplitudes, int* leftPhases, int* rightPhases) = 0;  // 68
    virtual int DrawSpectrum(HDC dc, int x, int y, int width, int height) = 0;             // 69
    virtual int DrawSpectrumWnd(HWND wnd, int x, int y, int width, int height) = 0;        // 70
    virtual int SetSpectrumOption(int id, int value) = 0;                                  // 71
    virtual int GetSpectrumOption(int id) = 0;                                             // 72
    virtual int ReadFullTagsA(FullTagInfo* info, std::uint32_t flags) = 0;                 // 73
    virtual int ReadFullTags(FullTagInfo* info, std::uint32_t flags) = 0;                  // 74
    virtual int ReadFileFullTagsA(const char* path, std::uint32_t format, FullTagInfo* info,
                                  std::uint32_t flags) = 0;  // 75
    virtual int ReadFileFullTags(const char16_t* path, std::uint32_t format, FullTagInfo* info,
                                 std::uint32_t flags) = 0;                                          // 76
    virtual int PaintBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap) = 0;       // 77
    virtual int PaintBitmapWnd(HWND wnd, int x, int y, int width, int height, HBITMAP bitmap) = 0;  // 78
    virtual int ScanInputDevices() = 0;                                                             // 79
    virtual int GetInputDeviceA(int index, InputDeviceInfo* info) = 0;                              // 80
    virtual int GetInputDevice(int index, InputDeviceInfo* info) = 0;                               // 81
    virtual int SelectInputDevice(int index) = 0;                                                   // 82
    virtual int SetOutputFileA(const char* path, std::uint32_t encoder, int play) = 0;              // 83
    virtual int SetOutputFile(const char16_t* path, std::uint32_t encoder, int play) = 0;           // 84

protected:
    // Only Destroy ends a player's life.
    ~QEAudio() = default;
};

}  // namespace libQEAudio

// Allocates and constructs a player (throws CNewException when memory runs out).
libQEAudio::QEAudio* CreateQEAudio();
