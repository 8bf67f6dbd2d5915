#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// A small record of the updater's own in its download folder: "name=value" lines ending in CR LF.
// Read as a regular file of its own (never through a link, a FIFO or a device) and only as long as
// a record can be; written beside and renamed over, so the name holds a whole record or none.

// The record's values; nothing when there is none, or what is there is not a whole record (it is
// then as good as none: what it would have saved is fetched again).
std::optional<std::map<std::string, std::string>> ReadKeptRecord(const std::string& path);

// False when it cannot be written whole, or a value could end its line.
bool WriteKeptRecord(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values);

// A value of a record; empty when it is absent.
std::string KeptText(const std::map<std::string, std::string>& record, const std::string& name);

// A decimal number of a record, or nothing when it is absent or not one whole.
std::optional<long long> KeptNumber(const std::map<std::string, std::string>& record, const std::string& name);

}  // namespace engine
