// xlsdump --tree: the storage tree of a compound file.
#pragma once

#include <cstdio>
#include <filesystem>

namespace xlsdump {

// Prints one line per element below the root, depth-first in enumeration order:
// "storage" or "stream", TAB, the size in bytes (0 for storages), TAB, the path from the root with
// '/' between names (UTF-8). Answers the process exit code: 0 when the file opened, 1 (with a
// one-line message on `err`) when it is not a compound file.
int PrintTree(const std::filesystem::path& file, std::FILE* out, std::FILE* err);

} // namespace xlsdump
