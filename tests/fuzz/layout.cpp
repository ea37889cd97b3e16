// Fuzz target: window layouts. The input is a layout document, built into a
// host window on the headless backend with the program's own controls,
// skins and UI definition, laid out, painted and resized.
#include "controls/ControlRegistration.h"
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/SResProvider.h"
#include "kit/headless/HeadlessBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Serves the input as the one layout "LAYOUT:XML_FUZZ".
class InputProvider : public SOUI::IResProvider {
public:
    InputProvider(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}
    bool HasResource(const std::u16string& type, const std::u16string& name) const override
    {
        return type == u"LAYOUT" && name == u"XML_FUZZ";
    }
    bool GetRawBuffer(const std::u16string& type, const std::u16string& name,
                      std::vector<std::uint8_t>& out) const override
    {
        if (!HasResource(type, name))
            return false;
        out = m_bytes;
        return true;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The application, its controls and the program's resources are set up once:
// loading the UI definition and skins costs far more than one layout.
SOUI::SApplication& Application()
{
    static SOUI::SApplication* app = [] {
        auto* a = new SOUI::SApplication(std::make_unique<SOUI::HeadlessBackend>());
        a->GetLogManager().SetEchoToStderr(false);
        RegisterControlFactories(a);
        SOUI::SAutoRefPtr<SOUI::IResProvider> program;
        program.Attach(new SOUI::SResProviderPE);
        a->AddResProvider(program.get(), u"uidef:xml_init");
        return a;
    }();
    return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SOUI::SApplication& app = Application();
    SOUI::SAutoRefPtr<SOUI::IResProvider> input;
    input.Attach(new InputProvider(data, size));
    app.AddResProvider(input.get(), u"");
    {
        SOUI::SHostWnd host(u"LAYOUT:XML_FUZZ");
        if (host.Create(nullptr)) {
            host.UpdateWindow();
            host.SetWindowPos(nullptr, 0, 0, 37, 1000, 0);
            host.UpdateWindow();
            SOUI::HeadlessBackend::Pump();
            host.DestroyWindow();
        }
    }
    SOUI::HeadlessBackend::Pump();
    app.RemoveResProvider(input.get());
    return 0;
}
