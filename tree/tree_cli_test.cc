// End-to-end tests of zaptor-tree's command line, paths, copies and run
// limits: the program run over a small code base in a temporary folder.

#include <gtest/gtest.h>
