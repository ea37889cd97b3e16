// The names that layouts may give controls for the ids the code uses.
#pragma once
#include "kit/SNamedValues.h"

#include <vector>

// The 28 entries, sorted by name.
const std::vector<SOUI::SNamedIdEntry>& NamedIdTable();
