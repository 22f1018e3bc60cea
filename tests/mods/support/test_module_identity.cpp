// The module identity for framework code linked directly into unit tests.
#include "module_identity.h"

const kvt::ModuleIdentity kvt::kModule = {"[test]", "test", nullptr, 0, {}, nullptr, nullptr, nullptr};
