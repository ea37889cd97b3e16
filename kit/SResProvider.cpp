#include "kit/SResProvider.h"

#include "resources/ResourceIndex.h"

#include <fstream>
#include <pugixml.hpp>

namespace SOUI {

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

bool SResProviderPacked::HasResource(const WString& type, const WString& name) const
{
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
    m_folder = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    pugi::xml_document doc;
    if (!doc.load_file((m_folder / "uires.idx").c_str()))
        return false;
    for (auto typeNode : doc.child("resource").children()) {
        WString type = ToLower(U16(typeNode.name()));
        for (auto f : typeNode.children("file")) {
            std::filesystem::path p = std::filesystem::weakly_canonical(m_folder / f.attribute("path").as_string(), ec);
            if (ec)
                continue;
            auto rel = p.lexically_relative(m_folder);
            if (rel.empty() || rel.native().rfind("..", 0) == 0)
                continue;  // outside the folder
            m_files[{type, ToLower(U16(f.attribute("name").as_string()))}] = p;
        }
    }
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
    std::ifstream in(it->second, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace SOUI
