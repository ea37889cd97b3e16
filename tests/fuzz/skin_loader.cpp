// The skin loader as the program uses it: the bytes are two skin archives
// (a 16-bit little-endian length, the first archive, then the second), saved
// as files and loaded with the settings' default archive password and the
// archive provider's default limits; the second skin is loaded over the
// first, and after each load the archive's layout "main" is built and drawn
// with the skins the loader's pool now holds.
#include "app/core/CMoodSettings.h"
#include "app/startup/SSkinLoader.h"
#include "kit/SHostWnd.h"
#include "kit/headless/HeadlessBackend.h"
#include "tests/fuzz/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace SOUI;

namespace {

std::filesystem::path SaveArchive(const std::filesystem::path& dir, const char* name, const std::uint8_t* data,
                                  std::size_t size)
{
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void DrawMain()
{
    SHostWnd host(u"LAYOUT:main");
    if (host.Create(nullptr))
        host.UpdateWindow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static SApplication* app = [] {
        auto* a = new SApplication(std::make_unique<HeadlessBackend>());
        a->GetLogManager().SetEchoToStderr(false);
        return a;
    }();
    static const ScratchFolder scratch("zr5-fuzz-skin");
    const std::filesystem::path& dir = scratch.Path();
    if (size < 2)
        return 0;
    const std::size_t first = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const auto a = SaveArchive(dir, "first.zip", data + 2, first);
    const auto b = SaveArchive(dir, "second.zip", data + 2 + first, size - 2 - first);
    {
        SSkinLoader loader(app, WString(kDefaultSkinZipPassword));
        if (loader.LoadFromZip(a, u"skin1"))
            DrawMain();
        if (loader.LoadFromZip(b, u"SkinXml:skin1"))
            DrawMain();
    }
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    return 0;
}
