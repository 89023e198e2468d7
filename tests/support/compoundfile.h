// Builds compound files for tests: streams given by path ("Workbook", "_VBA_PROJECT_CUR/VBA/dir"),
// storages created on the way.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumatick::test {

// One element: a path with '/' between names (UTF-8) and the stream's bytes. A path ending in '/'
// makes an empty storage.
using TCompoundItem = std::pair<std::string, std::string>;

// The bytes of a compound file holding the given streams, written by the library's writer with
// 512-byte (version 3) or 4096-byte (version 4) sectors.
std::string MakeCompoundFile(const std::vector<TCompoundItem>& items,
                             std::uint32_t sectorSize = 512);

std::vector<std::uint8_t> AsBytes(const std::string& s);

} // namespace lumatick::test
