#include "app/pad/CEffectPad.h"

#include "HidDevice/ICommDeviceMgmt.h"
#include "app/startup/CMoodRuntime.h"

CEffectPad::CEffectPad(CMoodApp& app, const WString& layout) : m_controller(app, layout)
{
    if (CMoodRuntime* rt = app.Runtime())
        m_controller.SetFileChooser(rt->fileChooser.get());
    // The remote switch goes to the open card with the device's usual
    // request: three tries of 100 ms.
    m_controller.SetRemoteSwitchSender([&app](const CUIEventHandler::DeviceFrame& frame) {
        ICommDeviceMgmt* manager = app.DeviceManager();
        if (!manager || !manager->IsOpened())
            return;
        CUIEventHandler::DeviceFrame request = frame;
        CUIEventHandler::DeviceFrame reply{};
        manager->SendAndReceive(request.data(), reply.data(), 3, 100);
    });
}

void CEffectPad::InitEffectPad(SOUI::SHostWnd* host, SOUI::HWND hwnd)
{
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
