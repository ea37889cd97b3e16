// Skin swapping: one extra resource provider (a folder, or a zip archive
// opened with the skin password of the settings) and a skin pool of the
// loader's own on top of the kit's pool stack, so that skins it loads
// override built-in skins of the same name. A second load re-initialises
// the skins already in its pool from the new definition.
//
// One loader per process (the kit's single-instance pattern); UI thread.
#pragma once
#include "kit/SApplication.h"
#include "kit/SSkinPool.h"

namespace SOUI {

class SSkinLoader {
public:
    // Registers the single instance and pushes an empty pool.
    SSkinLoader(SApplication* app, const WString& zipPassword);
    ~SSkinLoader();
    SSkinLoader(const SSkinLoader&) = delete;
    SSkinLoader& operator=(const SSkinLoader&) = delete;
    static SSkinLoader* getSingletonPtr();

    // skinSpec: "TYPE:name", or a name of type "SkinXml"; the document's
    // "skin" element holds the skins. false when the archive or folder is
    // refused or the definition cannot be loaded.
    bool LoadFromZip(const std::filesystem::path& zipPath, const WString& skinSpec);
    bool LoadFromFolder(const std::filesystem::path& folder, const WString& skinSpec);
    // Takes the extra provider out of the application again.
    void RemoveProvider();

    SSkinPool* GetSkinPool() const { return m_pool.get(); }
    IResProvider* GetProvider() const { return m_provider.get(); }

private:
    bool LoadSkins(const WString& skinSpec);
    void SetProvider(IResProvider* provider);

    SAutoRefPtr<IResProvider> m_provider;
    SAutoRefPtr<SSkinPool> m_pool;
    SApplication* m_app;
    WString m_zipPassword;
};

}  // namespace SOUI
