// Test fixture for the kit: an application on the headless backend and a
// resource folder written at test time.
#pragma once
#include "kit/SApplication.h"
#include "kit/SHostWnd.h"
#include "kit/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kittest {

namespace fs = std::filesystem;

// Writes files and their index into a folder and hands it to the kit.
class ResFolder {
public:
    explicit ResFolder(fs::path dir) : m_dir(std::move(dir))
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void Add(const std::string& type, const std::string& name, const std::string& content)
    {
        std::string rel = type + "/" + name;
        fs::create_directories(m_dir / type);
        std::ofstream(m_dir / rel, std::ios::binary) << content;
        m_index[type] += "<file name=\"" + name + "\" path=\"" + rel + "\"/>";
    }
    // A strip of solid-colour states, each w x h (colours 0xAARRGGBB).
    void AddPng(const std::string& name, int w, int h, std::initializer_list<unsigned> states)
    {
        int n = static_cast<int>(states.size());
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * n, h);
        cairo_t* cr = cairo_create(s);
        int i = 0;
        for (unsigned c : states) {
            cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                  (c >> 24) / 255.0);
            cairo_rectangle(cr, i * w, 0, w, h);
            cairo_fill(cr);
            ++i;
        }
        cairo_destroy(cr);
        fs::create_directories(m_dir / "IMG");
        cairo_surface_write_to_png(s, (m_dir / "IMG" / (name + ".png")).c_str());
        cairo_surface_destroy(s);
        m_index["IMG"] += "<file name=\"" + name + "\" path=\"IMG/" + name + ".png\"/>";
    }
    // Writes the index and adds the folder as a provider (with a UI
    // definition when one was added).
    void Install(SOUI::SApplication& app, const std::u16string& uidef = u"")
    {
        std::string idx = "<resource>";
        for (auto& [type, files] : m_index)
            idx += "<" + type + ">" + files + "</" + type + ">";
        idx += "</resource>";
        std::ofstream(m_dir / "uires.idx") << idx;
        auto* p = new SOUI::SResProviderFiles;
        EXPECT_TRUE(p->Init(m_dir));
        app.AddResProvider(p, uidef);
        p->Release();
    }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
    std::map<std::string, std::string> m_index;
};

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_backend = new SOUI::HeadlessBackend;
        m_app = std::make_unique<SOUI::SApplication>(std::unique_ptr<SOUI::IBackend>(m_backend));
        m_app->GetLogManager().SetEchoToStderr(false);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_res = std::make_unique<ResFolder>(fs::path(ZR5_TEST_TMP_DIR) /
                                            (std::string(info->test_suite_name()) + "." + info->name()));
    }
    void TearDown() override { m_app.reset(); }

    // Makes a host window from a layout text; the host is owned by the test.
    std::unique_ptr<SOUI::SHostWnd> MakeHost(const std::string& layoutXml, const std::string& name = "XML_TEST")
    {
        m_res->Add("LAYOUT", name, layoutXml);
        m_res->Install(*m_app);
        auto host = std::make_unique<SOUI::SHostWnd>(SOUI::U16("LAYOUT:" + name));
        EXPECT_NE(host->Create(nullptr), nullptr);
        return host;
    }

    static std::uint32_t Pixel(cairo_surface_t* s, int x, int y)
    {
        cairo_surface_flush(s);
        auto* data = cairo_image_surface_get_data(s);
        return *reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
    }

    SOUI::HeadlessBackend* m_backend = nullptr;
    std::unique_ptr<SOUI::SApplication> m_app;
    std::unique_ptr<ResFolder> m_res;
};

}  // namespace kittest
