// Fuzz target: the settings file (UTF-16 or UTF-8 profile text with the
// custom-effect list, their stored records and the hotkey table), loaded as
// the program loads it at start-up.
#include "app/core/CMoodSettings.h"
#include "tests/fuzz/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch("zr5-fuzz-settings");
    const std::string path = (scratch.Path() / "zr5config.ini").string();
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
