// Skin archives: the bytes are a zip archive handed to the archive provider;
// when it is accepted, its skin definition "skin1" and layout "main" are
// loaded the way the skin loader and a host window load them.
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/SResProviderZip.h"
#include "kit/SSkinPool.h"
#include "kit/headless/HeadlessBackend.h"

#include <cstddef>
#include <cstdint>

using namespace SOUI;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static SApplication* app = [] {
        auto* a = new SApplication(std::make_unique<HeadlessBackend>());
        a->GetLogManager().SetEchoToStderr(false);
        return a;
    }();
    SAutoRefPtr<SResProviderZip> zip;
    zip.Attach(new SResProviderZip);
    SResProviderZip::Limits limits;
    limits.maxTotalBytes = 4u << 20;
    limits.maxEntryBytes = 1u << 20;
    if (!zip->InitFromMemory(data, size, u"www.kelvaro-zr5-skin.com", limits))
        return 0;
    app->AddResProvider(zip, u"");
    pugi::xml_document doc;
    if (app->LoadXmlDocument(doc, u"SkinXml:skin1")) {
        SAutoRefPtr<SSkinPool> pool;
        pool.Attach(new SSkinPool);
        pool->LoadSkins(doc.child("skin"));
    }
    {
        SHostWnd host(u"LAYOUT:main");
        if (host.Create(nullptr))
            host.UpdateWindow();
    }
    app->RemoveResProvider(zip);
    return 0;
}
