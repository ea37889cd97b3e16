// Fuzz target: the settings file (UTF-16 or UTF-8 profile text with the
// custom-effect list, their stored records and the hotkey table), loaded as
// the program loads it at start-up.
#include "app/core/CMoodSettings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/zr5-fuzz-settings-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = ScratchFolder() + "/zr5config.ini";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    CMoodSettings settings;
    settings.LoadOrCreateSettings(path);
    for (const auto& effect : settings.CustomEffects())
        (void)effect.Name();
    EffectRecord record{};
    settings.LookupEffect(10000, record);
    // A damaged input leaves a copy beside the file; the next one starts clean.
    std::remove((path + ".damaged").c_str());
    return 0;
}
