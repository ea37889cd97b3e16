/*
 * Walks ALSA's pcm name hints and keeps those whose IOID matches the direction or is absent,
 * skipping "null". Line breaks in descriptions become spaces, and the name is used when a hint has
 * no description.
 */
#include "platform/linux/AlsaDeviceHints.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

std::vector<AlsaDeviceHint> ListAlsaPcmDevices(const char* direction)
{
    std::vector<AlsaDeviceHint> list;
    void** hints = nullptr;
    // Card -1 asks for the hints of all cards.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return list;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        const bool wanted = !ioid || std::strcmp(ioid, direction) == 0;
        if (name && wanted && std::strcmp(name, "null") != 0) {
            std::string d = desc ? desc : name;
            std::replace(d.begin(), d.end(), '\n', ' ');
            list.push_back({name, d});
        }
        // The hint strings are allocated by ALSA and released with free, which accepts null.
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return list;
}

}  // namespace platform
