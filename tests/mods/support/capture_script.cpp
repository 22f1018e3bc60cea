/*
 * Writes a shell script that appends each of its arguments, NUL-terminated, to a record file and
 * ends each call with a 036 byte; calls() splits the record back apart at those two bytes.
 */
#include "capture_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvt::test {

CaptureScript::CaptureScript(const std::string &dir) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  dir_ = dir + "/capture-" + std::to_string(getpid());
  std::filesystem::create_directories(dir_);
  script_ = dir_ + "/deliver.sh";
  record_ = dir_ + "/calls";
  std::ofstream(script_) << "#!/bin/sh\n"
                            "out=$1; shift\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$out\"\n"
                            "printf '\\036' >> \"$out\"\n";
  chmod(script_.c_str(), 0700);
  // The record exists from the start, so calls() made before any delivery answers an empty list.
  std::ofstream(record_).close();
}

CaptureScript::~CaptureScript() { std::filesystem::remove_all(dir_); }

std::vector<std::vector<std::string>> CaptureScript::calls() const {
  std::ifstream in(record_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string all = s.str();
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> args;
  std::string arg;
  for (char c : all) {
    if (c == '\036') {
      // Bytes after the last 036 belong to no finished call and are not returned.
      out.push_back(args);
      args.clear();
    } else if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return out;
}

}  // namespace kvt::test
