#pragma once
// The one reader of decimal numbers in outside text (/proc, passwd and group fields, sysfs).

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// Whether a decimal number may begin with "+" (as the uid and gid fields of passwd and group
// do, the way glibc reads them).
enum class Segno { nessuno, piu_ammesso };

// A whole text of decimal digits (no space, at least one digit, no sign but a leading "+" when
// `segno` allows it) whose value is at most `massimo`; nothing otherwise. The one reader of
// decimal numbers in outside text. Async-signal-safe.
std::optional<std::uint64_t> decimale(std::string_view testo, std::uint64_t massimo = UINT64_MAX,
                                      Segno segno = Segno::nessuno);

}  // namespace base
