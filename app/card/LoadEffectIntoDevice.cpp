/*
 * Checks that a device is open, then looks up the effect: a file effect opens the send window on
 * its source path, any other kind loads its wave resource bytes, and either way the window runs
 * modally.
 */
#include "app/card/LoadEffectIntoDevice.h"

#include "app/card/SendWindow.h"
#include "HidDevice/ICommDeviceMgmt.h"

void LoadEffectIntoDevice(CMoodApp& app, int effectId, int keyIndex, SOUI::HWND host)
{
    ICommDeviceMgmt* manager = app.DeviceManager();
    if (!manager || !manager->IsOpened()) {
        app.Notice(kTextNotConnected);
        return;
    }
    EffectRecord record{};
    app.LookupEffect(effectId, record);
    const WORD key = static_cast<WORD>(keyIndex);
    if (record.kind == EFFECT_KIND_FILE) {
        SendWindow window(app, WString(record.Source()), key);
        window.DoModal(host);
        return;
    }
    std::size_t size = 0;
    const BYTE* bytes = record.Source().empty() ? nullptr : app.LoadWaveResource(record.Source(), size);
    if (!bytes) {
        app.Notice(kTextNoSoundResource, kErrorCaption);
        return;
    }
    SendWindow window(app, bytes, static_cast<int>(size), key);
    window.DoModal(nullptr);
}
