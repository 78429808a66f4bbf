/*
 * Checks the tables BuildHuft makes from code lengths by decoding with them independently.
 * Canonical works out the code each symbol should have, Walk follows such a code through the
 * tables, and ExpectDecodesAll joins the two for a set that Build has prepared. The tests feed in
 * deflate's fixed codes, small sets with a known result, and random complete codes. The last one
 * makes table allocations fail through a switch that outlives the call, so it has to be turned off
 * again.
 */
#include "codec/huft.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/deflate_tables.h"
#include "base/engine_ui.h"

namespace kolvane {
namespace {

using Lengths = std::vector<uint8_t>;

// Canonical codes of a set of lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const Lengths& lens) {
  unsigned count[kHuftMaxLength + 1] = {}, next[kHuftMaxLength + 2] = {};
  for (auto l : lens) ++count[l];
  // Length 0 means no code. Left counted, the two zeros of {0, 1, 0} would make the first 1-bit
  // code 4 instead of 0.
  count[0] = 0;
  // Each length starts where the shorter one's codes end, with one bit added: lengths 1, 2, 2 give
  // next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 0, 10 and 11.
  for (unsigned b = 1, code = 0; b <= kHuftMaxLength; ++b) next[b] = code = (code + count[b - 1]) << 1;
  std::vector<uint32_t> codes(lens.size());
  for (size_t s = 0; s < lens.size(); ++s)
    if (lens[s]) codes[s] = next[lens[s]]++;
  return codes;
}

// Follows a code (given MSB first, as sent) through the tables the way a decoder reads it:
// least significant bit first, dropping each level's bits. Returns the final entry and the
// total bits used.
THuft Walk(const THuft* t, unsigned lookupBits, uint32_t code, unsigned len, unsigned& used) {
  uint32_t bits = 0;  // the code as it sits in a bit buffer, first bit lowest
  // Reverses the code: 110 of length 3 becomes 011, its first sent bit lowest.
  for (unsigned i = 0; i < len; ++i) bits |= ((code >> (len - 1 - i)) & 1u) << i;
  used = 0;
  THuft e = t[bits & ((1u << lookupBits) - 1)];
  // An Op above kHuftOpLiteral, other than the invalid mark, is a link: the excess is the number
  // of bits that index the sub-table. Extra-bit counts must therefore stay at or below
  // kHuftOpLiteral.
  while (e.Op > kHuftOpLiteral && e.Op != kHuftOpInvalid) {
    used += e.Bits;
    bits >>= e.Bits;
    const unsigned n = e.Op - kHuftOpLiteral;
    e = e.Sub[bits & ((1u << n) - 1)];
  }
  used += e.Bits;
  return e;
}

struct TBuilt {
  int Code;
  unsigned LookupBits;
  THuftTables Tables;
};

TBuilt Build(const Lengths& lens, unsigned numSimple, unsigned lookupBits,
             std::span<const uint16_t> base = {}, std::span<const uint8_t> extra = {}) {
  TBuilt b;
  // BuildHuft may change the width it is given, and Walk must index the first table with the
  // changed one, so it is kept beside the tables.
  b.LookupBits = lookupBits;
  b.Code = BuildHuft(lens, numSimple, base, extra, b.Tables, b.LookupBits, nullptr);
  return b;
}

// Every symbol with a code decodes to its own entry, with its own length.
void ExpectDecodesAll(const Lengths& lens, const TBuilt& b, unsigned numSimple,
                      std::span<const uint16_t> base, std::span<const uint8_t> extra) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  auto codes = Canonical(lens);
  for (size_t s = 0; s < lens.size(); ++s) {
    if (!lens[s]) continue;
    unsigned used;
    THuft e = Walk(b.Tables.Root(), b.LookupBits, codes[s], lens[s], used);
    // Holds for invalid entries too: a symbol beyond the base table still uses up its full length.
    ASSERT_EQ(used, lens[s]) << s;
    if (s < numSimple) {
      ASSERT_EQ(e.Op, s < 256 ? kHuftOpLiteral : kHuftOpEnd) << s;
      ASSERT_EQ(e.Value, s) << s;
    } else if (s - numSimple < base.size()) {
      ASSERT_EQ(e.Op, extra[s - numSimple]) << s;
      ASSERT_EQ(e.Value, base[s - numSimple]) << s;
    } else {
      ASSERT_EQ(e.Op, kHuftOpInvalid) << s;
    }
  }
}

TEST(HuftTest, FixedLiteralLengthCode) {
  Lengths lens(deflate::kFixedLitLenLengths.begin(), deflate::kFixedLitLenLengths.end());
  TBuilt b = Build(lens, 257, 7, deflate::kLengthBase, deflate::kLengthExtra);
  EXPECT_EQ(b.Code, kHuftComplete);
  EXPECT_EQ(b.LookupBits, 7u);
  ExpectDecodesAll(lens, b, 257, deflate::kLengthBase, deflate::kLengthExtra);  // 286, 287 give 99
}

TEST(HuftTest, FixedDistanceCodeIsIncompleteAndItsUnusedCodesInvalid) {
  Lengths lens(deflate::kFixedDistLengths.begin(), deflate::kFixedDistLengths.end());
  TBuilt b = Build(lens, 0, 5, deflate::kDistBase, deflate::kDistExtra);
  EXPECT_EQ(b.Code, kHuftIncomplete);
  ExpectDecodesAll(lens, b, 0, deflate::kDistBase, deflate::kDistExtra);
  unsigned used;
  // All lengths are 5, so codes equal symbol numbers and 30 and 31 are the two left over.
  EXPECT_EQ(Walk(b.Tables.Root(), b.LookupBits, 30, 5, used).Op, kHuftOpInvalid);
  EXPECT_EQ(Walk(b.Tables.Root(), b.LookupBits, 31, 5, used).Op, kHuftOpInvalid);
}

struct TCodeRow {
  const char* Name;
  Lengths Lens;
  unsigned Lookup;
  int Code;
  unsigned LookupUsed;
};

// The lengths' shares of the code space decide the result: 1, 2, 3 fill 1/2 + 1/4 + 1/8 = 7/8 and
// are incomplete, while 1, 2, 2, 3 need 9/8 and are over-subscribed. A single 1-bit code counts as
// complete although it fills only half.
TEST(HuftTest, ResultCodesAndLookupBits) {
  const TCodeRow rows[] = {
      {"empty", {0, 0, 0}, 9, kHuftComplete, 0},
      {"single code of length 1", {0, 1, 0}, 9, kHuftComplete, 1},
      {"single code of length 2", {0, 2, 0}, 9, kHuftIncomplete, 2},
      {"two of length 1", {1, 1}, 9, kHuftComplete, 1},
      {"three of length 1", {1, 1, 1}, 9, kHuftOverSubscribed, 0},
      {"1,2,2", {1, 2, 2}, 9, kHuftComplete, 2},
      {"1,2,3", {1, 2, 3}, 9, kHuftIncomplete, 3},
      {"1,2,2,3", {1, 2, 2, 3}, 9, kHuftOverSubscribed, 0},
      {"lookup raised to shortest", {3, 3, 3, 3, 3, 3, 3, 3}, 2, kHuftComplete, 3},
      {"lookup lowered to longest", {1, 2, 3, 3}, 9, kHuftComplete, 3},
  };
  for (const auto& r : rows) {
    TBuilt b = Build(r.Lens, 0, r.Lookup);
    EXPECT_EQ(b.Code, r.Code) << r.Name;
    if (r.Code <= kHuftIncomplete) {
      EXPECT_EQ(b.LookupBits, r.LookupUsed) << r.Name;
    } else {
      // A refused set leaves no tables, and its LookupUsed is not looked at.
      EXPECT_EQ(b.Tables.Root(), nullptr) << r.Name;
    }
  }
}

// Random complete codes up to 16 bits (as explode's trees can be), all value-type, with a
// small first level so that most codes go through sub-tables.
TEST(HuftTest, RandomCodesDecodeThroughSubTables) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const unsigned n = 2 + rng() % 287;
    // Build a complete code by splitting leaves of a random tree.
    std::vector<unsigned> leaves = {1, 1};
    // Splitting a leaf of length d into two of d + 1 keeps the code complete: {1, 1} becomes {2,
    // 1, 2}. Each split adds one leaf, so the loop ends with exactly n.
    while (leaves.size() < n) {
      size_t i = rng() % leaves.size();
      if (leaves[i] >= kHuftMaxLength) continue;
      ++leaves[i];
      leaves.push_back(leaves[i]);
    }
    Lengths lens(n);
    for (unsigned s = 0; s < n; ++s) lens[s] = static_cast<uint8_t>(leaves[s]);
    std::vector<uint16_t> base(n);
    std::vector<uint8_t> extra(n);
    for (unsigned s = 0; s < n; ++s) {
      // Distinct values, so that landing on another symbol's entry shows.
      base[s] = static_cast<uint16_t>(1000 + s);
      extra[s] = static_cast<uint8_t>(s % 14);
    }
    // At most 144, so the simple symbols here are all literals and 256 never comes up as the end
    // code.
    const unsigned numSimple = rng() % 2 ? 0 : n / 2;
    TBuilt b = Build(lens, numSimple, 1 + rng() % 9,
                     std::span<const uint16_t>(base).subspan(0, n - numSimple),
                     std::span<const uint8_t>(extra).subspan(0, n - numSimple));
    ASSERT_EQ(b.Code, kHuftComplete) << round;
    ExpectDecodesAll(lens, b, numSimple, std::span<const uint16_t>(base).subspan(0, n - numSimple),
                     std::span<const uint8_t>(extra).subspan(0, n - numSimple));
  }
}

class TBoxRecorder : public TEngineUI {
 public:
  TEngineAnswer MessageBox(const std::string& text, const std::string& caption, TEngineButtons b) override {
    Text = text;
    Caption = caption;
    Buttons = b;
    ++Count;
    return TEngineAnswer::eaOK;
  }
  std::string Text, Caption;
  // Starts as something other than the expected ebOK, so only a real call can satisfy the check.
  TEngineButtons Buttons = TEngineButtons::ebOKCancel;
  int Count = 0;
};

// The first table, then a sub-table: either failing frees what was built and shows the box.
TEST(HuftTest, AllocationFailureFreesTheChainAndShowsTheBox) {
  Lengths lens(deflate::kFixedLitLenLengths.begin(), deflate::kFixedLitLenLengths.end());
  // 0 fails the first table; 1 and 5 fail a sub-table, which the 8- and 9-bit codes need behind a
  // 7-bit lookup.
  for (int failAfter : {0, 1, 5}) {
    TBoxRecorder ui;
    THuftTables t;
    unsigned lookup = 7;
    FailTableAllocationAfter(failAfter);
    int code = BuildHuft(lens, 257, deflate::kLengthBase, deflate::kLengthExtra, t, lookup, &ui);
    // Disarmed before the checks, so that later table builds are not hit.
    FailTableAllocationAfter(-1);
    EXPECT_EQ(code, kHuftOutOfMemory) << failAfter;
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(ui.Count, 1);
    EXPECT_EQ(ui.Text, "*** inflate out of memory ***");
    EXPECT_EQ(ui.Caption, "Error");
    EXPECT_EQ(ui.Buttons, TEngineButtons::ebOK);
  }
}

}  // namespace
}  // namespace kolvane
