// Resources in a zip archive (optionally password protected), named by the
// archive's own index "uires.idx" in the folder provider's format. The
// archive is user input: it is refused as a whole, with a log line, when it
// is damaged, when an entry's name could leave the archive's folder ("..",
// an absolute or drive name, a backslash), or when it holds too many or too
// large entries. Entries are read (and their size checked again) on demand.
#pragma once
#include "kit/SResProvider.h"

#include <string>

struct zip;

namespace SOUI {

// What an archive may hold before it is refused.
struct ZipLimits {
    std::uint64_t maxEntries = 4096;
    std::uint64_t maxEntryBytes = kMaxResourceBytes;
    std::uint64_t maxTotalBytes = 64u << 20;
};

class SResProviderZip : public IResProvider {
public:
    using Limits = ZipLimits;

    SResProviderZip() = default;
    ~SResProviderZip() override;
    SResProviderZip(const SResProviderZip&) = delete;
    SResProviderZip& operator=(const SResProviderZip&) = delete;

    // false (and a log line) when the archive is refused. The password is
    // used for encrypted entries.
    bool Init(const std::filesystem::path& zipPath, const WString& password, const Limits& limits = {});
    // The same over an archive held in memory (copied).
    bool InitFromMemory(const void* data, size_t size, const WString& password, const Limits& limits = {});

    bool HasResource(const WString& type, const WString& name) const override;
    bool GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const override;

    // An entry name that stays inside the archive's folder.
    static bool IsSafeEntryName(std::string_view name);

private:
    bool Open(struct zip* archive, const std::string& what, const WString& password);
    bool ReadEntry(std::uint64_t index, std::vector<std::uint8_t>& out) const;
    void Close();

    struct zip* m_zip = nullptr;
    std::vector<std::uint8_t> m_memory;
    Limits m_limits;
    std::string m_what;
    std::map<std::pair<WString, WString>, std::uint64_t> m_files;
};

}  // namespace SOUI
