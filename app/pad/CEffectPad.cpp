/*
 * Joins the pad controller with the bare pad. Commands are split between the two by id, and
 * timers, events and playback go only to the controller. It also gives the controller the
 * runtime's file chooser and a sender for the device's remote switch.
 */
#include "app/pad/CEffectPad.h"

#include "HidDevice/DeviceFrame.h"
#include "HidDevice/ICommDeviceMgmt.h"
#include "app/startup/CMoodRuntime.h"

CEffectPad::CEffectPad(CMoodApp& app, const WString& layout) : m_controller(app, layout)
{
    // Without a runtime, the controller gets no file chooser.
    if (CMoodRuntime* rt = app.Runtime())
        m_controller.SetFileChooser(rt->fileChooser.get());
    m_controller.SetRemoteSwitchSender(
        [&app](const CUIEventHandler::DeviceFrame& frame) { SendRemoteSwitch(app, frame); });
}

BOOL CEffectPad::SendRemoteSwitch(CMoodApp& app, const CUIEventHandler::DeviceFrame& frame)
{
    ICommDeviceMgmt* manager = app.DeviceManager();
    if (!manager || !manager->IsOpened())
        return FALSE;
    // A writable copy of the frame for SendAndReceive, whose reply buffer is filled and then
    // dropped.
    CUIEventHandler::DeviceFrame request = frame;
    CUIEventHandler::DeviceFrame reply{};
    return manager->SendAndReceive(request.data(), reply.data(), kRemoteSwitchTiming.attempts,
                                   kRemoteSwitchTiming.timeoutMs);
}

void CEffectPad::InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hwnd)
{
    // Initialized bare pad first and detached last, so the window handle is known to both for as
    // long as the controller is attached.
    m_commands.InitEffectPad(host, hwnd);
    m_controller.InitEffectPad(host, hwnd);
}

void CEffectPad::DetachEffectPad()
{
    m_controller.DetachEffectPad();
    m_commands.DetachEffectPad();
}

void CEffectPad::OnPadCommand(UINT id, UINT code, SOUI::SHostWnd* host)
{
    // The tray's show and exit are the bare pad's; the rest the controller's.
    if (id == CBarePad::kCmdShow || id == CBarePad::kCmdExit)
        m_commands.OnPadCommand(id, code, host);
    else
        m_controller.OnPadCommand(id, code, host);
}

BOOL CEffectPad::OnPadTimer(SOUI::UINT_PTR id)
{
    return m_controller.OnPadTimer(id);
}

BOOL CEffectPad::OnPadEvent(SOUI::EventArgs* evt)
{
    return m_controller.OnPadEvent(evt);
}

void CEffectPad::StopPadPlayback()
{
    m_controller.StopPadPlayback();
}
