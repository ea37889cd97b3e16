// Report lengths from a HID report descriptor, counted the way the original
// platform reports them: the largest report of a direction in bytes, plus one
// byte for the report id, which is counted even when the device has no
// numbered reports (then it is not on the wire).
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

struct HidReportLengths {
    int input = 0;   // 0 when the device has no input report
    int output = 0;  // 0 when the device has no output report
    int feature = 0;
    bool numbered = false;  // the descriptor declares report ids
};

// Parses short items (long items are skipped); false when an item runs past
// the end of the descriptor or a report would exceed 65535 bytes.
bool ParseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t length, HidReportLengths* lengths);

}  // namespace platform
