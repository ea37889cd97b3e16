// Resource providers: where layouts, images and documents named "TYPE:name"
// come from. Types and names are compared without case.
#pragma once
#include "kit/SObject.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include <pugixml.hpp>

namespace SOUI {

class IResProvider : public IObjRef {
public:
    virtual bool HasResource(const WString& type, const WString& name) const = 0;
    // The resource's bytes; false when it is absent or unreadable.
    virtual bool GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const = 0;
};

// Resources packed into the executable (the generated resource index).
class SResProviderPacked : public IResProvider {
public:
    bool HasResource(const WString& type, const WString& name) const override;
    bool GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const override;
};

// The provider over the executable's resources under the name the program's
// set-up uses; the instance handle is accepted for its shape only.
class SResProviderPE : public SResProviderPacked {
public:
    bool Init(void* /*instance*/) { return true; }
};

// Resources in a folder, named by its index file "uires.idx":
//   <resource><LAYOUT><file name="XML_MAIN" path="layout/main.xml"/></LAYOUT>…</resource>
// Paths are relative to the folder; a path that leaves the folder is refused.
class SResProviderFiles : public IResProvider {
public:
    bool Init(const std::filesystem::path& folder);
    bool HasResource(const WString& type, const WString& name) const override;
    bool GetRawBuffer(const WString& type, const WString& name, std::vector<std::uint8_t>& out) const override;

private:
    std::filesystem::path m_folder;
    std::map<std::pair<WString, WString>, std::filesystem::path> m_files;
};

// The largest resource a folder or an archive provider hands out; bigger
// files are refused with a log line.
inline constexpr std::uintmax_t kMaxResourceBytes = 16u << 20;

// Walks a resource index ("uires.idx": <resource><TYPE><file name=".."
// path=".."/>…</TYPE>…</resource>): type and name lower case, the path as
// written.
void ReadResourceIndex(
    pugi::xml_node resource,
    const std::function<void(const WString& type, const WString& name, const std::string& path)>& fn);

// Splits "TYPE:name" at the first ':'; without one the type is defType.
void ParseResId(const WString& id, const WString& defType, WString& type, WString& name);

}  // namespace SOUI
