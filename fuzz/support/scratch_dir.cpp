/*
 * Gives the process one scratch directory, made on first use and removed at exit.
 * write_scratch_file places files in it with exactly the mode asked for. On any failure it prints
 * the reason and aborts.
 */
#include "scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvt::fuzz {
namespace {

// Allocated with new and never freed, so the path is still valid when remove_dir runs at exit.
std::string *g_dir = nullptr;

void remove_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(*g_dir, ignored);
}

[[noreturn]] void give_up(const char *what, const std::string &path) {
  perror((std::string(what) + " " + path).c_str());
  abort();
}

}  // namespace

const std::string &scratch_dir() {
  if (!g_dir) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvt-fuzz.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) give_up("mkdtemp", pattern);
    g_dir = new std::string(pattern);
    atexit(remove_dir);
  }
  return *g_dir;
}

std::string write_scratch_file(const std::string &name, std::string_view content, unsigned mode) {
  std::string path = scratch_dir() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  // open's mode is reduced by the umask; fchmod then sets the mode exactly.
  if (fd < 0 || fchmod(fd, mode) != 0) give_up("open", path);
  for (size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    // A write that returns 0 is treated as a failure too, so the loop cannot spin forever.
    if (n <= 0) give_up("write", path);
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

}  // namespace kvt::fuzz
