// Loads an effect into key A (1), B (2) or C (3) of the card: the action of
// the effect menu's commands 100, 101 and 102. The device must be open
// ("未连接设备" otherwise). A built-in effect goes as its stored WAVE
// resource in a send window run modally without an owner; a custom MP3
// effect in a send window on the file's path, run modally over the pad's
// host window. Returns when the send window has ended.
//
// UI thread.
#pragma once
#include "app/startup/CMoodApp.h"
#include "kit/KitTypes.h"

void LoadEffectIntoDevice(CMoodApp& app, int effectId, int keyIndex, SOUI::HWND host);
