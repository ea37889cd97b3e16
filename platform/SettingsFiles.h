// The file system behind a settings file (ProfileFile): reading it whole
// within a bound, where a write goes through symbolic links, replacing it in
// one step through a marked temporary, removing the temporaries killed
// writes left, and keeping a copy of it beside it. Paths are UTF-8.
//
// The mark of a temporary: "." + the file's name (its first 200 bytes) +
// ".unfinished-save-" + six letters or digits, in the file's folder. No copy
// a person makes beside the file carries it.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The bytes of a regular file of at most maxBytes. exists tells whether
// there was a file; a missing one is a success with no bytes. False for a
// file that cannot be read, is not regular or is larger.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& bytes, bool& exists);

// The file a write replaces: the final target of a chain of symbolic links,
// or the path itself when it is no link (or nothing yet: the target a
// dangling link names). Empty for a loop or a chain too long.
std::string WriteTarget(const std::string& path);

// Replaces target with bytes in one step: the new file is written and
// synced under no name where the file system allows it (O_TMPFILE), else
// under a marked name, then renamed over target, keeping target's
// permissions. A write killed on the way leaves nothing, or one marked file
// (killed between the link and the rename, or while writing without
// O_TMPFILE) that RemoveUnfinishedSaves takes away. The writer holds a lock
// on its temporary until the rename.
bool ReplaceFile(const std::string& target, const std::string& bytes);

// Removes the marked temporaries of target that writes killed before their
// rename left in its folder: regular files only, never target itself under
// a marked second name, never one a write in progress holds locked.
// Returns how many went.
int RemoveUnfinishedSaves(const std::string& target);

// Keeps path's present bytes under the first free name of path + suffix,
// path + suffix + "2", ... (up to 99), beside path, also when path is a
// link: a second name for the file where the file system allows it, else a
// copy. Returns that name; empty when nothing could be kept.
std::string KeepCopyUnderFreeName(const std::string& path, const std::string& suffix);

}  // namespace platform
