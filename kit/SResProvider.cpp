/*
 * Parses resource ids and resource index files, and serves resources from two places: the packed
 * table built into the executable and a folder described by its uires.idx. The folder provider
 * reads the index once in Init. It resolves each path against the canonical folder and keeps only
 * those inside it, in a map keyed by lower-cased type and name. Lookups lower-case their arguments
 * the same way. Files are read whole on demand, after a check that each is a regular file no
 * larger than kMaxResourceBytes.
 */
#include "kit/SResProvider.h"

#include "resources/ResourceIndex.h"

#include "kit/StringUtil.h"
#include "platform/Log.h"

#include <fstream>

namespace SOUI {

// Splits at the first ':' only, so "LAYOUT:a:b" gives type "LAYOUT" and name "a:b"; neither part
// is lower-cased here.
void ParseResId(const WString& id, const WString& defType, WString& type, WString& name)
{
    auto pos = id.find(u':');
    if (pos == WString::npos) {
        type = defType;
        name = id;
    } else {
        type = id.substr(0, pos);
        name = id.substr(pos + 1);
    }
}

void ReadResourceIndex(pugi::xml_node resource,
                       const std::function<void(const WString& type, const WString& name, const std::string& path)>& fn)
{
    for (auto typeNode : resource.children()) {
        if (typeNode.type() != pugi::node_element)
            continue;
        const WString type = ToLower(U16(typeNode.name()));
        for (auto f : typeNode.children("file"))
            fn(type, ToLower(U16(f.attribute("name").as_string())), f.attribute("path").as_string());
    }
}

bool SResProviderPacked::HasResource(const WString& type, const WString& name) const
{
    // Type and name reach the packed table converted to UTF-8 but not lower-cased.
    return resources::Find(U8(type), U8(name)) != nullptr;
}

bool SResProviderPacked::GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const
{
    const resources::Resource* r = resources::Find(U8(type), U8(name));
    if (!r)
        return false;
    out.assign(r->data, r->data + r->size);
    return true;
}

bool SResProviderFiles::Init(const std::filesystem::path& folder)
{
    m_files.clear();
    std::error_code ec;
    // weakly_canonical resolves symlinks and ".." parts, so the containment test in the index walk
    // compares real locations.
    m_folder = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    pugi::xml_document doc;
    if (!doc.load_file((m_folder / "uires.idx").c_str()))
        return false;
    ReadResourceIndex(doc.child("resource"), [this](const WString& type, const WString& name, const std::string& path) {
        std::error_code ec;
        std::filesystem::path p = std::filesystem::weakly_canonical(m_folder / path, ec);
        if (ec)
            return;
        // The entry is kept only if its path relative to the folder neither starts with ".." nor
        // is empty, which happens when no relative form exists. A later index line with the same
        // type and name replaces an earlier one.
        auto rel = p.lexically_relative(m_folder);
        if (rel.empty() || rel.native().rfind("..", 0) == 0)
            return;  // outside the folder
        m_files[{type, name}] = p;
    });
    return true;
}

bool SResProviderFiles::HasResource(const WString& type, const WString& name) const
{
    return m_files.count({ToLower(type), ToLower(name)}) > 0;
}

bool SResProviderFiles::GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const
{
    auto it = m_files.find({ToLower(type), ToLower(name)});
    if (it == m_files.end())
        return false;
    // Only a plain file of a sane size: a device node or a pipe placed in a
    // skin folder must not hang or exhaust the program.
    std::error_code ec;
    const auto status = std::filesystem::status(it->second, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(it->second, ec);
    if (ec || size > kMaxResourceBytes) {
        ZR5_LOG("resource file [%s] refused: larger than %ju bytes", it->second.c_str(), kMaxResourceBytes);
        return false;
    }
    std::ifstream in(it->second, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace SOUI
