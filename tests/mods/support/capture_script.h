// A delivery command for tests: a shell script that records each call's
// arguments exactly, so a test can see what reached the command.
#ifndef KVT_TEST_CAPTURE_SCRIPT_H
#define KVT_TEST_CAPTURE_SCRIPT_H

#include <string>
#include <vector>

namespace kvt::test {

class CaptureScript {
 public:
  // Creates the script and its record file in a fresh directory under dir.
  explicit CaptureScript(const std::string &dir);
  ~CaptureScript();

  // The command prefix to put in front of a template's placeholders.
  std::string command() const { return script_ + " " + record_; }
  // Every call so far: its arguments, in order.
  std::vector<std::vector<std::string>> calls() const;

 private:
  std::string dir_, script_, record_;
};

}  // namespace kvt::test

#endif
