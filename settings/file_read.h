// Reading a whole file that the launcher does not control (its settings, the
// pictures, /etc/os-release) without ever blocking or running out of memory:
// only a regular file is read, and only up to a bound. No SDL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileRead : uint8_t {
  Read,        // the whole file is in the buffer
  Missing,     // no such entry (or a component of the path is not a folder)
  Unreadable,  // it exists but is no regular file, cannot be opened or read, or is beyond the bound
};

FileRead readRegularFile(const std::string& path, size_t maxBytes, std::string& out);
