// Log lines of the device link carry the function name the way the program
// names it ("CDeviceManager::SendAndReceive"), not just the bare identifier.
#pragma once
#include "platform/Log.h"

#define HID_LOG(function, ...) ::platform::LogFormatted(__FILE__, __LINE__, function, __VA_ARGS__)
