/*
 * Looks up resources in the packed table by type and name, comparing both without regard to case;
 * the scan runs in index order, so the first match wins.
 */
#include "resources/ResourceIndex.h"

#include "resources/PackedResources.h"

#include <algorithm>
#include <cctype>

namespace resources {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Lengths are compared first so std::equal never reads past b; chars pass through unsigned
    // char because tolower is undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const Resource> All()
{
    return PackedResources();
}

const Resource* Find(std::string_view type, std::string_view name)
{
    for (const Resource& r : All())
        if (EqualNoCase(r.type, type) && EqualNoCase(r.name, name))
            return &r;
    return nullptr;
}

}  // namespace resources
