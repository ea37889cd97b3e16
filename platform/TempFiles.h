// Temporary files in the user's temporary folder: $TMPDIR when it names a
// directory, else /tmp. Files are made with mkstemp, so they are new, unique
// and readable by their owner only (mode 0600).
#pragma once
#include <string>

namespace platform {

std::string TempFolder();

// A new empty file "<TempFolder()>/<prefix>XXXXXX". On success the path is
// set and the open descriptor returned (the caller closes it); -1 on
// failure (path then empty).
int CreateTempFile(const std::string& prefix, std::string* path);

}  // namespace platform
