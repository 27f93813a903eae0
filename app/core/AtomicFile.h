// Replacing a file so that a crash or power cut at any moment leaves either the old or the new
// content, never a mixture: the bytes go to a new file in the same folder, are flushed to the
// disk, and only then take the old file's name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace q5 {

// Writes size bytes as the new content of file, with permission bits mode. Returns 0, or a
// negative errno value when the file could not be replaced (the old file is then unchanged and
// no temporary file is left behind).
int WriteFileAtomically(const std::filesystem::path& file, const void* data, std::size_t size,
                        mode_t mode);

}  // namespace q5
