#include "cp865.hpp"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(Cp865, GlyphsRoundTripThroughUnicode) {
  for (int c = 32; c < 256; ++c)
    EXPECT_EQ(cp865_from_unicode(cp865_glyph(c)), c) << c;
  EXPECT_EQ(cp865_glyph(0x9B), U'\u00F8');  // the Nordic o slash, where 437 has a cent sign
  EXPECT_EQ(cp865_glyph(0xE1), U'\u00DF');
  EXPECT_EQ(cp865_glyph(0), U' ');
}

TEST(Cp865, HostTextDecoding) {
  // UTF-8 "æøå" and "ß"; a text with a character the code page lacks, or with a byte that
  // is no UTF-8, is taken unchanged.
  EXPECT_EQ(host_to_cp865("\xC3\xA6\xC3\xB8\xC3\xA5"), "\x91\x9b\x86");
  EXPECT_EQ(host_to_cp865("\xC3\x9F"), "\xE1");
  EXPECT_EQ(host_to_cp865("a\xE2\x82\xAC"
                          "b"),
            "a\xE2\x82\xAC"
            "b");
  EXPECT_EQ(host_to_cp865("a\xE6"), "a\xE6");
  EXPECT_EQ(cp865_to_host("\x91"
                          "x"),
            "\xC3\xA6x");
}

}  // namespace
}  // namespace kit
