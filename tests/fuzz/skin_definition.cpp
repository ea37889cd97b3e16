// Skin definitions and layouts from a skin folder: the bytes are split at
// the first NUL into a skin definition (a "skin" element) and a layout (a
// "SOUI" element); the skins go into a pool on the pool stack and the
// layout is built, laid out and drawn on the headless backend.
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/SSkinPool.h"
#include "kit/headless/HeadlessBackend.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace SOUI;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static SApplication* app = [] {
        auto* a = new SApplication(std::make_unique<HeadlessBackend>());
        a->GetLogManager().SetEchoToStderr(false);
        return a;
    }();
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const size_t skinSize = nul ? static_cast<size_t>(nul - data) : size;
    SAutoRefPtr<SSkinPool> pool;
    pool.Attach(new SSkinPool);
    pugi::xml_document skins;
    if (skins.load_buffer(data, skinSize))
        pool->LoadSkins(skins.child("skin"));
    app->GetSkinPoolMgr().PushSkinPool(pool);
    if (nul) {
        pugi::xml_document layout;
        if (layout.load_buffer(nul + 1, size - skinSize - 1)) {
            SHostWnd host;
            host.SetLayoutXml(layout.child("SOUI"));
            if (host.Create(nullptr))
                host.UpdateWindow();
        }
    }
    app->GetSkinPoolMgr().PopSkinPool(pool);
    return 0;
}
