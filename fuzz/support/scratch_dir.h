// A directory of the fuzz target's own under $TMPDIR (or /tmp), made once
// and removed with everything in it when the process ends normally, for the
// files a target writes its input into.
#ifndef KVT_FUZZ_SCRATCH_DIR_H
#define KVT_FUZZ_SCRATCH_DIR_H

#include <string>
#include <string_view>

namespace kvt::fuzz {

// The directory's path; made on the first call (the process ends when it
// cannot be made).
const std::string &scratch_dir();

// Writes content to the file name in the directory with the given mode.
// Answers its path; the process ends when it cannot be written.
std::string write_scratch_file(const std::string &name, std::string_view content, unsigned mode = 0600);

}  // namespace kvt::fuzz

#endif
