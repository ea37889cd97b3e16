/*
 * Exercises SSkinLoader and SResProviderZip over skin packages written during the test: PngBytes
 * paints a one-colour picture with cairo, SkinPackage wraps it with an index and a skin
 * definition, and WriteFolder or WriteZip store it on disk. The fixture registers a built-in blue
 * "btnskin" and a 40 by 40 layout drawing it, so DrawnColor shows which definition is in force.
 * Tests cover overriding and restoring, in-place redefinition under an open window, encrypted
 * archives, refusal of bad or oversized archives with their log lines, entry-name checks and the
 * password default.
 */
#include "app/core/CMoodSettings.h"
#include "app/startup/SSkinLoader.h"
#include "kit/SImageWnd.h"
#include "kit/SResProviderZip.h"
#include "kit/SSkinImgList.h"
#include "tests/kit/KitFixture.h"

#include <zip.h>

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

// A one-colour PNG of w x h pixels (colour 0xAARRGGBB), as file bytes.
std::string PngBytes(int w, int h, unsigned color)
{
    // Paints the whole surface; the channels come from 0xAARRGGBB, so 0xff00ff00 gives red 0,
    // green 1, blue 0, alpha 1.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, ((color >> 16) & 255) / 255.0, ((color >> 8) & 255) / 255.0, (color & 255) / 255.0,
                          (color >> 24) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string out;
    // cairo hands the PNG over in pieces; the callback appends each one to the string passed as
    // closure, so out ends up holding the complete file.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int n) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// A skin package: its index, one skin definition "skin1" naming the skin
// "btnskin" over the picture "pic".
Entries SkinPackage(int w, int h, unsigned color)
{
    return {
        {"uires.idx", R"(<resource><SkinXml><file name="skin1" path="defs/skin1.xml"/></SkinXml>
                          <IMG><file name="pic" path="img/pic.png"/></IMG></resource>)"},
        {"defs/skin1.xml", R"(<skin><imglist name="btnskin" src="IMG:pic"/></skin>)"},
        {"img/pic.png", PngBytes(w, h, color)},
    };
}

void WriteFolder(const fs::path& dir, const Entries& entries)
{
    // Clears the folder first so files from an earlier package cannot mix into this one.
    fs::remove_all(dir);
    for (const auto& [name, data] : entries) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << data;
    }
}

// Writes a zip archive; entries are encrypted when a password is given.
bool WriteZip(const fs::path& path, const Entries& entries, const std::string& password = "")
{
    int err = 0;
    // ZIP_TRUNCATE replaces any archive already at the path.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto& [name, data] : entries) {
        // With freep 0 libzip does not own the buffer, which is read at zip_close; entries
        // outlives this call, so the data is still there then.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t i = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        // Each entry is encrypted with AES-256 when a password is given; any failure discards the
        // archive so no partial file is left.
        if (i < 0 || (!password.empty() && zip_file_set_encryption(z, i, ZIP_EM_AES_256, password.c_str()) != 0)) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

class SkinLoader : public kittest::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        m_dir = m_res->Dir();
        // The built-in skin that a loaded one overrides.
        m_builtin = new SSkinColorRect({RGBA(0, 0, 255, 255)}, CR_INVALID, {5, 5});
        m_app->GetUiDef().AddSkin(u"btnskin", m_builtin);
        m_res->Add(
            "LAYOUT", "XML_SKINTEST",
            R"(<SOUI width="40" height="40"><root><img name="pic" pos="0,0,-0,-0" skin="btnskin"/></root></SOUI>)");
        m_res->Install(*m_app);
    }
    void TearDown() override
    {
        // The fixture's own reference to the built-in skin is dropped here.
        m_builtin->Release();
        KitTest::TearDown();
    }
    // Opens a window drawing "btnskin" and returns the colour of its centre.
    std::uint32_t DrawnColor()
    {
        SHostWnd host(u"LAYOUT:XML_SKINTEST");
        EXPECT_NE(host.Create(nullptr), nullptr);
        host.UpdateWindow();
        // The image fills the whole 40 by 40 window, so its centre shows the skin's colour.
        return Pixel(host.GetSurface(), 20, 20);
    }
    bool Logged(const std::string& text) const
    {
        for (const auto& line : m_app->GetLogManager().RecentLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    WString Password() const { return WString(kDefaultSkinZipPassword); }

    fs::path m_dir;
    SSkinColorRect* m_builtin = nullptr;
};

TEST_F(SkinLoader, FolderSkinsOverrideTheBuiltInOnesUntilTheLoaderGoes)
{
    EXPECT_EQ(DrawnColor(), 0xff0000ffu);
    WriteFolder(m_dir / "skinA", SkinPackage(8, 8, 0xff00ff00));
    {
        SSkinLoader loader(m_app.get(), Password());
        // Constructing the loader makes it the singleton until it is destroyed.
        EXPECT_EQ(SSkinLoader::getSingletonPtr(), &loader);
        ASSERT_TRUE(loader.LoadFromFolder(m_dir / "skinA", u"skin1"));
        SSkinObjBase* skin = m_app->GetSkin(u"btnskin");
        EXPECT_NE(skin, m_builtin);
        EXPECT_EQ(skin->GetSkinSize(), (CSize{8, 8}));
        EXPECT_EQ(DrawnColor(), 0xff00ff00u);

        // A second load re-initialises the same skin object from the new
        // definition, so windows holding it follow.
        WriteFolder(m_dir / "skinB", SkinPackage(6, 3, 0xffff0000));
        // The definition may be named with or without the "SkinXml:" type prefix.
        ASSERT_TRUE(loader.LoadFromFolder(m_dir / "skinB", u"SkinXml:skin1"));
        EXPECT_EQ(m_app->GetSkin(u"btnskin"), skin);
        EXPECT_EQ(skin->GetSkinSize(), (CSize{6, 3}));
        EXPECT_EQ(DrawnColor(), 0xffff0000u);

        // Removing the provider takes its resources away while the loader still exists.
        loader.RemoveProvider();
        EXPECT_FALSE(m_app->HasResource(u"SkinXml", u"skin1"));
    }
    EXPECT_EQ(SSkinLoader::getSingletonPtr(), nullptr);
    // Once the loader is gone the built-in skin is in force again.
    EXPECT_EQ(m_app->GetSkin(u"btnskin"), m_builtin);
}

// A window already open when a second package redefines its skin draws it
// anew, and its outline is taken again.
TEST_F(SkinLoader, AnOpenWindowDrawsSkinsRedefinedUnderIt)
{
    WriteFolder(m_dir / "skinA", SkinPackage(8, 8, 0xff00ff00));
    WriteFolder(m_dir / "skinB", SkinPackage(8, 8, 0xffff0000));
    SSkinLoader loader(m_app.get(), Password());
    ASSERT_TRUE(loader.LoadFromFolder(m_dir / "skinA", u"skin1"));
    SHostWnd host(u"LAYOUT:XML_SKINTEST");
    ASSERT_NE(host.Create(nullptr), nullptr);
    host.UpdateWindow();
    EXPECT_EQ(Pixel(host.GetSurface(), 20, 20), 0xff00ff00u);
    HeadlessPeer* peer = m_backend->PeerOf(host.GetHwnd());
    ASSERT_NE(peer, nullptr);
    // Notice count before the second load, so a new outline notice can be detected.
    const int notices = peer->outlineChanges;

    ASSERT_TRUE(loader.LoadFromFolder(m_dir / "skinB", u"skin1"));
    // Delivers the queued notices before the window is redrawn.
    HeadlessBackend::Pump();
    host.UpdateWindow();
    EXPECT_EQ(Pixel(host.GetSurface(), 20, 20), 0xffff0000u);
    EXPECT_GT(peer->outlineChanges, notices);
    host.DestroyWindow();
}
TEST_F(SkinLoader, ZipWithTheSettingsPasswordIsLoaded)
{
    ASSERT_TRUE(WriteZip(m_dir / "skin.zip", SkinPackage(8, 8, 0xff00ff00), U8(kDefaultSkinZipPassword)));
    SSkinLoader loader(m_app.get(), Password());
    ASSERT_TRUE(loader.LoadFromZip(m_dir / "skin.zip", u"skin1"));
    EXPECT_EQ(m_app->GetSkin(u"btnskin")->GetSkinSize(), (CSize{8, 8}));
    EXPECT_EQ(DrawnColor(), 0xff00ff00u);
}

// Archives refused as a whole, each with a log line; the built-in skins stay.
TEST_F(SkinLoader, BadArchivesAreRefused)
{
    Entries good = SkinPackage(8, 8, 0xff00ff00);
    Entries escaping = good;
    escaping.emplace_back("../outside.xml", "<skin/>");
    Entries absolute = good;
    absolute.emplace_back("/etc/skin.xml", "<skin/>");
    // Drops the first entry, uires.idx, leaving the definition and picture without an index.
    Entries noIndex(good.begin() + 1, good.end());
    ASSERT_TRUE(WriteZip(m_dir / "escaping.zip", escaping));
    ASSERT_TRUE(WriteZip(m_dir / "absolute.zip", absolute));
    ASSERT_TRUE(WriteZip(m_dir / "noindex.zip", noIndex));
    ASSERT_TRUE(WriteZip(m_dir / "wrongpw.zip", good, "not the password"));
    ASSERT_TRUE(WriteZip(m_dir / "good.zip", good));
    {
        std::ifstream in(m_dir / "good.zip", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeping half the bytes cuts off the end of the archive.
        std::ofstream(m_dir / "truncated.zip", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::string damaged = bytes;
        damaged[damaged.size() / 3] ^= 0x5a;  // inside the packed picture
        std::ofstream(m_dir / "damaged.zip", std::ios::binary) << damaged;
    }
    // Starts with a zip local-header signature but is no archive.
    std::ofstream(m_dir / "notzip.zip", std::ios::binary) << "PK\x03\x04 this is no archive";
    struct Case {
        const char* file;
        const char* log;
    } cases[] = {
        {"escaping.zip", "entry name leaves the archive: ../outside.xml"},
        {"absolute.zip", "entry name leaves the archive: /etc/skin.xml"},
        {"truncated.zip", "refused"},
        {"notzip.zip", "refused"},
        {"noindex.zip", "no readable index"},
        {"wrongpw.zip", "no readable index"},
        {"missing.zip", "refused"},
    };
    // A fresh loader per case: it must fail, log the expected line, hold no provider and leave the
    // built-in skin in place.
    for (const Case& c : cases) {
        SSkinLoader loader(m_app.get(), Password());
        EXPECT_FALSE(loader.LoadFromZip(m_dir / c.file, u"skin1")) << c.file;
        EXPECT_TRUE(Logged(c.log)) << c.file;
        EXPECT_EQ(loader.GetProvider(), nullptr) << c.file;
        EXPECT_EQ(m_app->GetSkin(u"btnskin"), m_builtin) << c.file;
    }
    // A damaged entry is found when it is read: the skin has no picture,
    // nothing crashes.
    SSkinLoader loader(m_app.get(), Password());
    loader.LoadFromZip(m_dir / "damaged.zip", u"skin1");
    DrawnColor();
}

TEST_F(SkinLoader, OversizedArchivesAreRefused)
{
    Entries big = SkinPackage(8, 8, 0xff00ff00);
    big.emplace_back("img/big.bin", std::string(300000, 'x'));
    ASSERT_TRUE(WriteZip(m_dir / "big.zip", big));
    struct Case {
        SResProviderZip::Limits limits;
        const char* log;
    } cases[] = {
        {{4096, 100000, 64u << 20}, "entry too large: img/big.bin"},
        {{4096, 1u << 20, 200000}, "archive too large when unpacked"},
        {{3, 1u << 20, 64u << 20}, "too many entries"},
    };
    for (const Case& c : cases) {
        SAutoRefPtr<SResProviderZip> zip;
        zip.Attach(new SResProviderZip);
        EXPECT_FALSE(zip->Init(m_dir / "big.zip", u"", c.limits));
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    SAutoRefPtr<SResProviderZip> zip;
    zip.Attach(new SResProviderZip);
    // Under the default limits the same archive is accepted.
    EXPECT_TRUE(zip->Init(m_dir / "big.zip", u""));
}

TEST_F(SkinLoader, EntryNamesThatLeaveTheArchive)
{
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a/b.xml", true}, {"a..b/c", true}, {"..", false},   {"../x", false},     {"a/../../x", false},
        {"a/..", false},   {"/x", false},    {"C:/x", false}, {"a\\..\\x", false}, {"", false},
    };
    // Only whole ".." components count as leaving, so "a..b/c" passes while "a/.." and backslash
    // forms fail; absolute paths, drive letters and an empty name are refused.
    for (const Case& c : cases)
        EXPECT_EQ(SResProviderZip::IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST_F(SkinLoader, PasswordComesFromTheSettingsWithItsDefault)
{
    CMoodSettings settings;
    // A fresh settings object yields the default password, whose length must be 24.
    EXPECT_EQ(settings.SkinZipPassword(), kDefaultSkinZipPassword);
    EXPECT_EQ(kDefaultSkinZipPassword.size(), 24u);
}

}  // namespace
