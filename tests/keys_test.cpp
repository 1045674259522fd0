/*
 * Pins the exact text the database key helpers produce, so any change to product keys, slugs,
 * variant keys, collision suffixes, digests or diameter text shows up as a failing case. Most
 * helpers are checked through one table of named calls run in a single loop, while hash_changed,
 * which answers a bool, has its own test. Each table entry defers its call in a lambda, so the
 * helper runs inside the loop and a mismatch is reported with its function name and expected text.
 */
#include "database/keys.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace velmora::database {
namespace {

// function is only a label for the failure message; call holds the helper together with its
// arguments, so every case has the same shape whatever the helper's parameters.
struct KeyCase {
  const char* function;
  std::function<std::string()> call;
  std::string expected;
};

// key_collision_suffix("abc") is "-" plus the first six hex digits of sha256_hex("abc") listed
// below it, seven characters in all; diameter_text drops a whole value's ".0" and never uses an
// exponent, even for 1e21.
TEST(Keys, TableOfCases) {
  // The cases set the helpers apart: normalize_product_key lowercases, drops non-ASCII letters
  // ("Grün" gives "grn") and trims underscores at both ends, while slugify_key keeps Unicode
  // letters and digits, turns each space into its own dash without trimming ("  Red " gives
  // "--red-") and drops tabs and "/". variant_key_for prefers the trimmed, lowercased code, then
  // the slug of the name, then "variant".
  const KeyCase cases[] = {
      {"normalize", [] { return normalize_product_key("Silk Red / Gold"); }, "silk_red_gold"},
      {"normalize", [] { return normalize_product_key("PETG (HF)"); }, "petg_hf"},
      {"normalize", [] { return normalize_product_key(" Matte Black 2.0 "); }, "matte_black_2_0"},
      {"normalize", [] { return normalize_product_key("PLA+"); }, "pla"},
      {"normalize", [] { return normalize_product_key("Grün"); }, "grn"},
      {"normalize", [] { return normalize_product_key("a + b"); }, "a_b"},
      {"normalize", [] { return normalize_product_key("a - b"); }, "a_-_b"},
      {"normalize", [] { return normalize_product_key("a_ b"); }, "a__b"},
      {"normalize", [] { return normalize_product_key("__A--B__"); }, "a--b"},
      {"normalize", [] { return normalize_product_key("#FF0000"); }, "ff0000"},
      {"normalize", [] { return normalize_product_key("..."); }, ""},
      // No-break space and ideographic space trim and separate like a space.
      {"normalize", [] { return normalize_product_key("\u00A0Red\u3000Blue\u2029"); }, "red_blue"},
      {"slugify", [] { return slugify_key("Silk Red / Gold"); }, "silk-red--gold"},
      {"slugify", [] { return slugify_key("Grün"); }, "grün"},
      {"slugify", [] { return slugify_key("  Red "); }, "--red-"},
      {"slugify", [] { return slugify_key("PETG (HF)"); }, "petg-hf"},
      {"slugify", [] { return slugify_key("Tab\tRed"); }, "tabred"},
      {"slugify", [] { return slugify_key(""); }, ""},
      // Full lower-case mapping: final sigma, and one capital becoming two characters.
      {"slugify", [] { return slugify_key("ΟΔΟΣ"); }, "οδος"},
      {"slugify", [] { return slugify_key("İ"); }, "i"},
      // Letter numbers and other numbers count as digits.
      {"slugify", [] { return slugify_key("Ⅻ ½"); }, "ⅻ-½"},
      {"dash_spaces", [] { return dash_spaces("a b  c"); }, "a-b--c"},
      {"dash_spaces", [] { return dash_spaces("a\tb"); }, "a\tb"},
      {"variant_key_for", [] { return variant_key_for("  AB 12  ", "Red"); }, "ab-12"},
      {"variant_key_for", [] { return variant_key_for("PLA+/Silk", "x"); }, "pla+/silk"},
      {"variant_key_for", [] { return variant_key_for(std::nullopt, "Silk Red / Gold"); },
       "silk-red--gold"},
      {"variant_key_for", [] { return variant_key_for("   ", ""); }, "variant"},
      {"variant_key_for", [] { return variant_key_for(std::nullopt, "!!!"); }, "variant"},
      {"key_collision_suffix", [] { return key_collision_suffix("abc"); }, "-ba7816"},
      {"sha256_hex", [] { return sha256_hex(""); },
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256_hex", [] { return sha256_hex("abc"); },
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"diameter_text", [] { return diameter_text(3.0); }, "3"},
      {"diameter_text", [] { return diameter_text(1.75); }, "1.75"},
      {"diameter_text", [] { return diameter_text(2.85); }, "2.85"},
      {"diameter_text", [] { return diameter_text(1e21); }, "1000000000000000000000"},
      {"diameter_text", [] { return diameter_text(0.0001); }, "0.0001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << c.function << " -> expected \"" << c.expected << "\"";
  }
}

// A missing stored hash always counts as changed, even against an empty new one; otherwise the two
// texts are compared byte for byte, with no case folding or trimming.
TEST(Keys, HashChangedComparesBytes) {
  EXPECT_TRUE(hash_changed(std::nullopt, "abc"));
  EXPECT_TRUE(hash_changed(std::nullopt, ""));
  EXPECT_TRUE(hash_changed("ABC", "abc"));
  EXPECT_TRUE(hash_changed("abc ", "abc"));
  EXPECT_FALSE(hash_changed("abc", "abc"));
  EXPECT_FALSE(hash_changed("", ""));
}

}  // namespace
}  // namespace velmora::database
