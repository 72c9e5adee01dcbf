#pragma once
// Reading a file that someone else may have put in place without ever blocking: the last name
// is opened non-blocking and without following a link, and only a regular file is read.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace lumora {

// The bytes of the regular file at `percorso`; nothing when it is missing, is anything but a
// regular file at its last name (a FIFO, socket, device, directory or symbolic link), cannot be
// read, or holds more than `limite` bytes. Links in the directories above are followed.
std::optional<std::string> leggi_file_regolare(const std::filesystem::path& percorso,
                                               std::size_t limite = std::numeric_limits<std::size_t>::max());

}  // namespace lumora
