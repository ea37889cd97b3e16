// Fuzz target: frames coming back from the card. Each 40 bytes of input is
// one input report, checked as the reply to a request (the command byte the
// caller waits for comes from the input too) and then handed to the
// notification handler as an unsolicited report.
#include "HidDevice/CParameterController.h"
#include "HidDevice/DeviceFrame.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CParameterController protocol;
    for (std::size_t at = 0; at + kDeviceFrameLength <= size; at += kDeviceFrameLength) {
        BYTE frame[kDeviceFrameLength];
        std::memcpy(frame, data + at, kDeviceFrameLength);
        protocol.CheckReply(frame, frame[1] | (frame[2] << 8));
        protocol.OnRecvData(frame);
    }
    return 0;
}
