// What start-up makes and shutdown tears down, held by CMoodApp: the kit's
// application object and its helpers, the device link (protocol, builder),
// the system-wide hotkeys, and the services they are made from (real ones by
// default, injected ones in tests).
#pragma once
#include "HidDevice/CParameterController.h"
#include "HidDevice/Device/CHidDeviceBuilder.h"
#include "app/dialogs/CMessageBoxNotice.h"
#include "app/pad/IEffectPad.h"
#include "app/core/IEffectPlayer.h"
#include "kit/IBackend.h"
#include "kit/SApplication.h"
#include "kit/SNotifyCenter.h"
#include "platform/desktop/FileChooser.h"
#include "platform/desktop/GlobalHotkeys.h"
#include "platform/HidDevice.h"
#include "platform/Text.h"
#include "platform/desktop/TrayIcon.h"

#include <functional>
#include <memory>

class CMoodApp;

struct StartupServices {
    // The kit's windowing backend; null (or not ready) fails InitSoui.
    std::function<std::unique_ptr<SOUI::IBackend>()> makeKitBackend;
    platform::TrayBackend* tray = nullptr;  // null: the system tray
    platform::HidBackend* hid = nullptr;    // null: the system's HID devices
    // The pad controller of a new main window; null gives the bare pad.
    std::function<std::unique_ptr<IEffectPad>(CMoodApp&, const WString& layout)> makePad;
    // The system-wide hotkeys, given the handler that forwards an id to the
    // UI thread; null: none.
    std::function<std::unique_ptr<platform::GlobalHotkeys>(platform::GlobalHotkeys::Handler)> makeHotkeys;
    // The engine's player for the effects; null: none (playing fails).
    EffectPlayerFactory makePlayer;
    // The open-file dialog of the "+" button; null: none.
    std::function<std::unique_ptr<platform::FileChooser>()> makeFileChooser;
    // Whether set-up moves the current folder to the program's folder.
    bool enterProgramFolder = true;
    // Arranges for the given write to run before the process ends on a lost
    // display connection (an empty function removes it); null: nothing.
    std::function<void(std::function<void()>)> writeBeforeDisplayLoss;
};

// The real services: GTK windows, the system tray, X11 hotkeys.
StartupServices DefaultStartupServices();

class CMoodRuntime {
public:
    StartupServices services;
    std::unique_ptr<WString> imgDecoderName;
    std::unique_ptr<SOUI::SApplication> application;
    std::unique_ptr<SOUI::SNotifyCenter> notifyCenter;
    SOUI::SAutoRefPtr<SOUI::IResProvider> uiDefProvider;
    // The protocol outlives the builder, whose manager calls it while closing.
    CParameterController protocol;
    std::unique_ptr<CHidDeviceBuilder> deviceBuilder;
    std::unique_ptr<platform::GlobalHotkeys> hotkeys;
    std::unique_ptr<platform::FileChooser> fileChooser;
    // The notices' message box, installed once the kit is set up.
    std::unique_ptr<CMessageBoxNotice> notice;
};
