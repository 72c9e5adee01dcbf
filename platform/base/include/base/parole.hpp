#pragma once
// Splitting a byte text into words at a set of separator bytes.

#include <string_view>
#include <vector>

namespace base {

// The runs of bytes of `testo` that hold none of `separatori`, in order; empty runs are skipped.
std::vector<std::string_view> parole(std::string_view testo, std::string_view separatori);

}  // namespace base
