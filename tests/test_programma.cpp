#include <gtest/gtest.h>
TEST(Programma, Segnaposto) { SUCCEED(); }
