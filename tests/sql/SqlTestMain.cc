// Every program starts the base library's tables before anything else.
#include "KVTBaseBit.h"
#include "KVTBaseMemory.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  KVTBaseBitInit();
  KVTBaseMemoryInit();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
