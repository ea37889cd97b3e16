// The index of every resource packed into the executable, named by type
// ("WAVE", "LAYOUT", "UIDEF", "SMENU", "IMGX", "TRANSLATOR", …) and name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace resources {

struct Resource {
    std::string_view type;
    std::string_view name;
    const std::uint8_t* data;
    std::size_t size;
};

// Finds a resource by type and name, both without case; nullptr when absent.
const Resource* Find(std::string_view type, std::string_view name);

// Every packed resource, in index order.
std::span<const Resource> All();

}  // namespace resources
