// The modal window that loads an effect into key A, B or C of the card
// (layout "LAYOUT:XML_SENDDATA", progress bar "mood_effect"). Made with a
// data buffer (a built-in effect's WAVE resource as stored), it starts the
// transfer when initialised; made with the path of the user's MP3, it first
// has the file decoded on the converter's worker, resamples it for the card
// when the decoder's event arrives, and then starts the transfer.
//
// The transfer worker (TransferEffectData) sends the header frame and the
// 32-byte chunks through the device manager and posts 8889 (start, total),
// 8828 (bytes sent) and 8842 (result) to the window. The transfer remembers
// the device it started on and fails when that device is closed, changes or
// goes away.
//
// The user cannot end the window (Escape, Enter, the close button and
// WM_CLOSE are consumed); it ends itself on every path, success or failure,
// and shows the failure's message after ending. The destructor joins the
// worker and the decoder: neither outlives the window.
//
// UI thread, except TransferEffectData (the worker).
#pragma once
#include "app/startup/CMoodApp.h"
#include "app/card/EffectConverter.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "kit/SHostDialog.h"
#include "kit/SProgress.h"

#include <atomic>
#include <string_view>
#include <thread>

// Texts of the load: source texts, each with its English in the comment right
// above it (tools/make-translators writes it into the English translator
// document; indented comment lines continue it).
// clang-format off
// Failed to load the effect into the device
inline constexpr std::u16string_view kTextLoadFailed = u"下载特效失败";
// Decoding failed
inline constexpr std::u16string_view kTextDecodeFailed = u"特效解码失败";
// Create thread failed
inline constexpr std::u16string_view kTextThreadFailed = u"创建线程失败";
// Disconnected
inline constexpr std::u16string_view kTextNotConnected = u"未连接设备";
// No sound resource found
inline constexpr std::u16string_view kTextNoSoundResource = u"未找到声音资源";
// Due to the limitation of the capacity of the sound card, only the first 15
//   seconds of the content loaded into the sound card audio file are retained
inline constexpr std::u16string_view kTextCutToKeyLength =
    u"由于声卡容量限制，加载到声卡里的音频文件只保留了前15秒钟的内容！";
// Error
inline constexpr std::u16string_view kErrorCaption = u"错误";
// clang-format on

// What the worker needs; written by the window before the worker starts.
// Threads and locks: the worker takes no lock of its own. It reads the job
// (fixed while it runs) and `cancel`, talks to the card through the device
// manager's send-and-wait (the manager's lock order applies) and reports to
// the window only by PostMessage; the window joins it before it ends.
struct SendDataJob {
    std::thread thread;
    WORD keyIndex = 0;
    const BYTE* data = nullptr;
    DWORD length = 0;
    SOUI::HWND window = nullptr;
    ICommDeviceMgmt* manager = nullptr;
    DWORD deviceSerial = 0;  // the manager's open serial when the transfer started
    std::atomic<bool> cancel{false};
};

class SendWindow : public SOUI::SHostDialog {
public:
    static constexpr UINT kMsgTransferStart = 8889;
    static constexpr UINT kMsgTransferProgress = 8828;
    static constexpr UINT kMsgTransferDone = 8842;

    SendWindow(CMoodApp& app, const BYTE* data, int length, int keyIndex);
    SendWindow(CMoodApp& app, const WString& sourcePath, int keyIndex);
    ~SendWindow() override;

    // 0 when every frame was answered on the device the job started on,
    // else 1. Posts 8889 and 8828 on the way (not 8842).
    static int TransferEffectData(SendDataJob& job);

    EffectConverter& Converter() { return m_converter; }
    SOUI::SProgress* Progress() const { return m_progress; }

protected:
    BOOL ProcessWindowMessage(SOUI::HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    BOOL OnInitDialog();
    bool OnDecoderStatus(SOUI::EventArgs* evt);
    void StartTransfer(const BYTE* data, DWORD length, int keyIndex);
    // Ends the window, then shows the text.
    void EndWithMessage(std::u16string_view text, std::u16string_view caption);
    void StopWorker();
    void Unsubscribe();

    CMoodApp& m_app;
    SOUI::SProgress* m_progress = nullptr;
    std::unique_ptr<SendDataJob> m_job;
    int m_length = 0;
    const BYTE* m_data = nullptr;
    int m_keyIndex = 1;
    EffectConverter m_converter;
    bool m_fromData = true;
    WString m_sourcePath;
    int m_decoderCookie = 0;
};
