#include "symfile/PriceCodec.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

TEST(PriceCodec, Smoke) { EXPECT_EQ(DoubleToHex(1.0), "3FF0000000000000"); }

}  // namespace
}  // namespace qvx
