// The table the packing step generates from resources/index.txt.
#pragma once
#include "resources/ResourceIndex.h"

namespace resources {
std::span<const Resource> PackedResources();
}
