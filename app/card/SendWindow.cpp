/*
 * Runs the modal load window. OnInitDialog either starts the transfer at once from a buffer, or
 * registers for the decoder's finish event and starts decoding the MP3. OnDecoderStatus then
 * converts the decoded WAVE and starts the transfer. StartTransfer fills a SendDataJob and runs
 * TransferEffectData on a thread, which reports through posted messages that ProcessWindowMessage
 * turns into progress and, at the end, into ending the window.
 */
#include "app/card/SendWindow.h"
#include "platform/CrashHandler.h"

#include "HidDevice/EffectFrames.h"
#include "kit/SNotifyCenter.h"
#include "kit/WindowApi.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
const WString kLayout = u"LAYOUT:XML_SENDDATA";
}

// A negative length is sent as 0 (see OnInitDialog).
SendWindow::SendWindow(CMoodApp& app, const BYTE* data, int length, int keyIndex)
    : SHostDialog(kLayout), m_app(app), m_length(length), m_data(data), m_keyIndex(keyIndex), m_fromData(true)
{
}

SendWindow::SendWindow(CMoodApp& app, const WString& sourcePath, int keyIndex)
    : SHostDialog(kLayout), m_app(app), m_keyIndex(keyIndex), m_fromData(false), m_sourcePath(sourcePath)
{
}

// The order matters. Unsubscribing first stops the decoder event's lambda, which captures this,
// from reaching a window being destroyed. The join then ends the worker while m_converter, which
// may hold the image it reads, still exists.
SendWindow::~SendWindow()
{
    Unsubscribe();
    StopWorker();
    m_converter.Decoder().Cleanup();
}

void SendWindow::Unsubscribe()
{
    // The cookie is zeroed after unregistering, so further calls do nothing.
    if (!m_decoderCookie)
        return;
    if (SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr())
        centre->UnregisterEventMap(m_decoderCookie);
    m_decoderCookie = 0;
}

void SendWindow::StopWorker()
{
    if (!m_job)
        return;
    // The worker's sameDevice check reads this flag. After the join the thread is no longer
    // joinable, so a second call only sets the flag again.
    m_job->cancel = true;
    if (m_job->thread.joinable())
        m_job->thread.join();
}

void SendWindow::EndWithMessage(std::u16string_view text, std::u16string_view caption)
{
    EndDialog(SOUI::IDCANCEL);
    m_app.Notice(text, caption);
}

BOOL SendWindow::ProcessWindowMessage(SOUI::HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result)
{
    switch (msg) {
    case SOUI::WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case SOUI::WM_CLOSE:
        result = 0;  // only the end of the transfer ends the window
        return TRUE;
    case SOUI::WM_KEYDOWN:
        if (wp != SOUI::VK_ESCAPE && wp != SOUI::VK_RETURN)
            return FALSE;
        result = 0;  // the dialog keys would end the window
        return TRUE;
    case kMsgTransferStart:
        if (m_progress) {
            // The worker posts 8889 with wp 0 and the total in lp, so the bar runs from 0 to the
            // total; 8828 then carries the bytes sent so far.
            m_progress->SetRange(static_cast<int>(wp), static_cast<int>(lp));
            m_progress->SetValue(0);
        }
        result = static_cast<LRESULT>(wp);
        return TRUE;
    case kMsgTransferProgress:
        if (m_progress)
            m_progress->SetValue(static_cast<int>(wp));
        result = static_cast<LRESULT>(wp);
        return TRUE;
    case kMsgTransferDone:
        StopWorker();  // it has posted its last message and is ending
        // wp is the worker's result: 0 for success, 1 for failure.
        if (wp != 0)
            EndWithMessage(kTextLoadFailed, kNoticeCaption);
        else
            EndDialog(SOUI::IDCANCEL);
        result = static_cast<LRESULT>(wp);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL SendWindow::_HandleEvent(SOUI::EventArgs* evt)
{
    // Neither the close button nor Escape and Enter end the window.
    if (evt->GetID() == SOUI::EVT_CMD &&
        (evt->nameFrom == u"btn_close" || evt->idFrom == SOUI::IDOK || evt->idFrom == SOUI::IDCANCEL))
        return TRUE;
    return FALSE;
}

BOOL SendWindow::OnInitDialog()
{
    m_progress = FindChildByName2<SOUI::SProgress>(u"mood_effect");
    if (!m_progress) {
        EndWithMessage(kTextLoadFailed, kNoticeCaption);
        // FALSE: the window has already been ended.
        return FALSE;
    }
    if (m_fromData) {
        StartTransfer(m_data, m_length > 0 ? static_cast<DWORD>(m_length) : 0, m_keyIndex);
        return TRUE;
    }
    SOUI::SNotifyCenter* centre = SOUI::SNotifyCenter::getSingletonPtr();
    const int seconds = EffectConverter::SecondsLimitOf(m_keyIndex);
    // A key without a positive seconds limit cannot be loaded from a file.
    if (!centre || seconds <= 0) {
        EndWithMessage(kTextLoadFailed, kNoticeCaption);
        return TRUE;
    }
    // Registered before the decode starts, so the finish event always finds a handler.
    m_decoderCookie = centre->RegisterEventMap([this](SOUI::EventArgs* evt) { return OnDecoderStatus(evt); });
    m_converter.SetKeyIndex(m_keyIndex);
    if (!m_converter.Decoder().StartDecode(seconds, m_sourcePath)) {
        Unsubscribe();
        EndWithMessage(kTextLoadFailed, kNoticeCaption);
    }
    return TRUE;
}

bool SendWindow::OnDecoderStatus(SOUI::EventArgs* evt)
{
    // false leaves the event to other subscribers.
    if (evt->GetID() != EventDecoderFinsh::EventID ||
        std::u16string_view(evt->GetName()) != EventDecoderFinsh::EventName())
        return false;
    auto* finished = dynamic_cast<EventDecoderFinsh*>(evt);
    CLibmadDecoder& decoder = m_converter.Decoder();
    // The run id discards a finish event left over from an earlier decode on the same decoder.
    if (!finished || finished->decoder != &decoder || finished->run != decoder.RunId())
        return false;  // another window's decoding, or an earlier run
    Unsubscribe();
    if (!finished->success) {
        decoder.Cleanup();
        EndWithMessage(kTextDecodeFailed, kNoticeCaption);
        return true;
    }
    DWORD length = 0;
    const BYTE* image = m_converter.ConvertForDevice(platform::Utf8ToUtf16(finished->wavePath), &length);
    decoder.Cleanup();  // joins the finished worker and removes the WAVE file
    if (!image) {
        EndWithMessage(kTextDecodeFailed, kNoticeCaption);
        return true;
    }
    // Only a notice: the cut effect is still loaded.
    if (finished->cut)
        m_app.Notice(kTextCutToKeyLength);
    StartTransfer(image, length, m_keyIndex);
    return true;
}

void SendWindow::StartTransfer(const BYTE* data, DWORD length, int keyIndex)
{
    ICommDeviceMgmt* manager = m_app.DeviceManager();
    // Checked here, on the UI thread; the worker then checks the device again on each step through
    // sameDevice.
    if (!manager || !manager->IsOpened()) {
        EndWithMessage(kTextLoadFailed, kNoticeCaption);
        return;
    }
    m_job = std::make_unique<SendDataJob>();
    m_job->keyIndex = static_cast<WORD>(keyIndex);
    m_job->data = data;
    m_job->length = length;
    m_job->window = m_hWnd;
    m_job->manager = manager;
    // The serial lets the worker notice when the device was closed and another one opened
    // meanwhile.
    m_job->deviceSerial = manager->GetOpenSerial();
    try {
        // The raw job pointer stays valid because m_job is only released after the join, or when
        // the thread never started.
        m_job->thread = std::thread([job = m_job.get()] {
            platform::CrashAltStack altStack;  // a stack overflow here is still dumped
            const int result = TransferEffectData(*job);
            SOUI::PostMessage(job->window, kMsgTransferDone, static_cast<WPARAM>(result), 0);
        });
    } catch (...) {
        m_job.reset();
        EndWithMessage(kTextThreadFailed, kErrorCaption);
    }
}

int SendWindow::TransferEffectData(SendDataJob& job)
{
    ICommDeviceMgmt* manager = job.manager;
    if (!manager)
        return 1;
    const auto sameDevice = [&job, manager] {
        // False as soon as the window cancels or the manager's open device is no longer the one
        // the job started on.
        return !job.cancel && manager->GetOpenSerial() == job.deviceSerial && manager->IsOpened();
    };
    // Only the low byte of the key index is sent; keys 1 to 3 fit as they are.
    const BOOL sent = SendEffectToDevice(
        manager, job.data, job.length, static_cast<BYTE>(job.keyIndex & 0xFF),
        [&job](DWORD total) { SOUI::PostMessage(job.window, kMsgTransferStart, 0, static_cast<LPARAM>(total)); },
        [&job](DWORD sentBytes) {
            SOUI::PostMessage(job.window, kMsgTransferProgress, static_cast<WPARAM>(sentBytes), 0);
        },
        sameDevice);
    return sent ? 0 : 1;
}
