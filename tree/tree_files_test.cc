// End-to-end tests of how zaptor-tree replaces, backs up and copies files:
// links, owners, modes, races and signals, made for real in a temporary folder.

#include <gtest/gtest.h>
