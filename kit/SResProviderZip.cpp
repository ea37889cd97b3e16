/*
 * Opens a zip archive from a file or from a copied memory buffer, checks every entry up front,
 * then maps resource type and name to entry indexes through the archive's uires.idx. Init and
 * InitFromMemory both Close any previous archive and hand the opened archive to Open, which owns
 * it from then on. Any refusal inside Open closes it again, so a refused provider holds no archive
 * and no names. ReadEntry is the only reader: GetRawBuffer reaches it through m_files, and it
 * checks the size limit again on each call.
 */
#include "kit/SResProviderZip.h"

#include "kit/StringUtil.h"
#include "platform/Log.h"

#include <zip.h>

namespace SOUI {

SResProviderZip::~SResProviderZip()
{
    Close();
}

void SResProviderZip::Close()
{
    // zip_discard closes the archive without writing anything back, which fits an archive opened
    // read-only.
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_files.clear();
}

bool SResProviderZip::IsSafeEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;  // a drive name
    // Walks each '/'-separated segment, including an empty last one after a trailing '/'. "a/../b"
    // is refused at its second segment, while "a/..b" passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool SResProviderZip::Init(const std::filesystem::path& zipPath, const WString& password, const Limits& limits)
{
    Close();
    m_limits = limits;
    int err = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks on the archive, so a damaged one
    // fails here rather than on a later read.
    zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        zip_error_t e;
        // zip_open reports only an error code, which is wrapped in a zip_error_t to get its
        // message.
        zip_error_init_with_code(&e, err);
        ZR5_LOG("skin archive [%s] refused: %s", zipPath.c_str(), zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    return Open(z, zipPath.string(), password);
}

bool SResProviderZip::InitFromMemory(const void* data, size_t size, const WString& password, const Limits& limits)
{
    Close();
    m_limits = limits;
    m_memory.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    zip_error_t e;
    zip_error_init(&e);
    // The buffer source reads m_memory in place and is told not to free it (freep 0). The copy
    // therefore has to stay alive as long as the archive does.
    zip_source_t* src = zip_source_buffer_create(m_memory.data(), m_memory.size(), 0, &e);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e) : nullptr;
    if (!z) {
        ZR5_LOG("skin archive [memory] refused: %s", zip_error_strerror(&e));
        // When zip_open_from_source fails, the source is left to the caller, hence the explicit
        // free.
        if (src)
            zip_source_free(src);
        zip_error_fini(&e);
        return false;
    }
    zip_error_fini(&e);
    return Open(z, "memory", password);
}

bool SResProviderZip::Open(zip_t* z, const std::string& what, const WString& password)
{
    m_zip = z;
    m_what = what;
    // An empty password leaves the archive's default password unset.
    if (!password.empty())
        zip_set_default_password(m_zip, U8(password).c_str());
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    auto refuse = [this](const char* why, const char* detail) {
        ZR5_LOG("skin archive [%s] refused: %s %s", m_what.c_str(), why, detail);
        Close();
        return false;
    };
    // A negative count is libzip's error value and is refused together with an oversized count.
    if (count < 0 || static_cast<std::uint64_t>(count) > m_limits.maxEntries)
        return refuse("too many entries", "");
    std::map<std::string, std::uint64_t> byName;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry whose name or size libzip cannot report refuses the whole archive, since the
        // checks below need both.
        if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return refuse("unreadable entry", zip_strerror(m_zip));
        if (!IsSafeEntryName(st.name))
            return refuse("entry name leaves the archive:", st.name);
        // libzip loses memory when an entry it cannot unpack is opened.
        if (((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) ||
            ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(st.encryption_method, 0)))
            return refuse("entry packed in an unsupported way:", st.name);
        if (st.size > m_limits.maxEntryBytes)
            return refuse("entry too large:", st.name);
        // The total adds up the announced unpacked sizes. ReadEntry later requires each entry to
        // yield exactly that many bytes, so an entry cannot exceed its announced size unnoticed.
        total += st.size;
        if (total > m_limits.maxTotalBytes)
            return refuse("archive too large when unpacked", "");
        // A name that appears twice maps to its last index.
        byName[st.name] = static_cast<std::uint64_t>(i);
    }
    // The index has to sit at the archive root under exactly this name; the lookup is
    // case-sensitive.
    auto idx = byName.find("uires.idx");
    std::vector<std::uint8_t> text;
    if (idx == byName.end() || !ReadEntry(idx->second, text))
        return refuse("no readable index uires.idx", "");
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
        return refuse("index uires.idx is not XML", "");
    ReadResourceIndex(doc.child("resource"), [&](const WString& type, const WString& name, const std::string& path) {
        // Index paths name entries; "./" and "a/../b" forms are not followed.
        auto it = byName.find(path);
        // Index lines that name no entry are dropped silently, and the archive is still accepted.
        if (it != byName.end())
            m_files[{type, name}] = it->second;
    });
    return true;
}

bool SResProviderZip::ReadEntry(std::uint64_t index, std::vector<std::uint8_t>& out) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The limit is checked again because entries are read long after Open and through their index
    // alone.
    if (!m_zip || zip_stat_index(m_zip, index, 0, &st) != 0 || st.size > m_limits.maxEntryBytes)
        return false;
    zip_file_t* f = zip_fopen_index(m_zip, index, 0);
    if (!f) {
        ZR5_LOG("skin archive [%s]: entry %s unreadable: %s", m_what.c_str(), st.name ? st.name : "?",
                zip_strerror(m_zip));
        return false;
    }
    // One byte more than announced shows an entry that lies about its size.
    out.assign(static_cast<size_t>(st.size) + 1, 0);
    // For a 100-byte entry, 101 bytes are requested, and any count other than exactly 100 counts
    // as damage.
    const zip_int64_t n = zip_fread(f, out.data(), out.size());
    const bool ok = n >= 0 && static_cast<std::uint64_t>(n) == st.size;
    if (!ok)
        ZR5_LOG("skin archive [%s]: entry %s damaged: %s", m_what.c_str(), st.name ? st.name : "?",
                zip_file_strerror(f));
    zip_fclose(f);
    if (!ok) {
        out.clear();
        return false;
    }
    // Drops the spare byte, so out holds just the entry's bytes.
    out.resize(static_cast<size_t>(st.size));
    return true;
}

bool SResProviderZip::HasResource(const WString& type, const WString& name) const
{
    return m_files.count({ToLower(type), ToLower(name)}) > 0;
}

bool SResProviderZip::GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const
{
    auto it = m_files.find({ToLower(type), ToLower(name)});
    return it != m_files.end() && ReadEntry(it->second, out);
}

}  // namespace SOUI
