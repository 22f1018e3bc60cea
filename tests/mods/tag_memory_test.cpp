// The memory of issued State tags: a tag is found only by the exact user
// and time it was kept for, never by another that shares its place.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tag_memory.h"

namespace {

using kvt::TagMemory;

std::string tag_of(char c) { return std::string(TagMemory::kTagChars, c); }

// What recall answers: the tag found, or "" for none.
std::string recalled(const TagMemory &memory, std::string_view user, std::string_view when) {
  char tag[TagMemory::kTagChars];
  return memory.recall(user, when, tag) ? std::string(tag, sizeof tag) : std::string();
}

// One place for everything: each lookup meets the kept user and time.
TEST(TagMemory, OnlyTheExactUserAndTimeFindTheirTag) {
  TagMemory memory(1);
  memory.remember("alice", "1700000000", tag_of('a').c_str());
  struct Case {
    const char *user;
    const char *when;
    bool found;
  } cases[] = {
      {"alice", "1700000000", true},  {"alic", "1700000000", false},  {"alicex", "1700000000", false},
      {"Alice", "1700000000", false}, {"bob", "1700000000", false},   {"alice", "1700000001", false},
      {"alice", "170000000", false},  {"alice", "01700000000", false}, {"alice", "17000000000", false},
      {"", "1700000000", false},      {"alice", "", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(recalled(memory, c.user, c.when), c.found ? tag_of('a') : "") << c.user << " at " << c.when;
  // A user and time told apart only by where one ends and the other begins.
  TagMemory joined(1);
  joined.remember("alice1", "700000000", tag_of('j').c_str());
  EXPECT_EQ(recalled(joined, "alice", "1700000000"), "");
}

TEST(TagMemory, ANewTagTakesThePlaceAndTooLongIsNotKept) {
  TagMemory memory(1);
  memory.remember("alice", "1700000000", tag_of('a').c_str());
  memory.remember("bob", "1700000000", tag_of('b').c_str());
  EXPECT_EQ(recalled(memory, "alice", "1700000000"), "") << "pushed out";
  EXPECT_EQ(recalled(memory, "bob", "1700000000"), tag_of('b'));
  memory.remember("bob", "1700000000", tag_of('c').c_str());
  EXPECT_EQ(recalled(memory, "bob", "1700000000"), tag_of('c')) << "the last tag kept is the one found";

  const std::string longest(TagMemory::kUserMax, 'u'), too_long(TagMemory::kUserMax + 1, 'u');
  memory.remember(longest, "1700000000", tag_of('l').c_str());
  EXPECT_EQ(recalled(memory, longest, "1700000000"), tag_of('l'));
  memory.remember(too_long, "1700000000", tag_of('x').c_str());
  EXPECT_EQ(recalled(memory, too_long, "1700000000"), "");
  EXPECT_EQ(recalled(memory, longest, "1700000000"), tag_of('l')) << "a name too long leaves the memory as it was";
  memory.remember("alice", "17000000000000000000", tag_of('x').c_str());
  EXPECT_EQ(recalled(memory, "alice", "17000000000000000000"), "");
}

// Threads keep and look up tags of their own in a few shared places: a
// lookup finds its own tag or nothing, never another's or a torn one.
TEST(TagMemory, ThreadsSharingPlacesFindOnlyTheirOwnTags) {
  TagMemory memory(2);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (char t = 0; t < 4; ++t)
    threads.emplace_back([&memory, &wrong, t] {
      const std::string user = std::string("user") + char('a' + t);
      for (int i = 0; i < 20000; ++i) {
        const std::string when = std::to_string(1700000000 + i % 7);
        const std::string mine = tag_of(static_cast<char>('a' + t)).replace(0, when.size(), when);
        memory.remember(user, when, mine.c_str());
        std::string found = recalled(memory, user, when);
        if (!found.empty() && found != mine) ++wrong;
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
