// The PCM devices ALSA's device hints name for one direction.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct AlsaDeviceHint {
    std::string name;         // what snd_pcm_open takes
    std::string description;  // one line
};

// direction: "Output" or "Input"; devices usable both ways are listed too,
// "null" never.
std::vector<AlsaDeviceHint> ListAlsaPcmDevices(const char* direction);

}  // namespace platform
