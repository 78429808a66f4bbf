// Huffman decoding tables for the zip decoders (inflate, explode): multi-level lookup tables
// built from a set of code lengths.
//
// A table is indexed by the next bits of the input (least significant bit first). Each entry
// says what those bits mean:
//   Op 16        a literal; Value is the symbol (below 256)
//   Op 15        end of block (a simple-type symbol of 256 or more)
//   Op 99        an invalid code
//   Op 17..32    a link: Sub is a sub-table indexed by (Op - 16) further bits
//   Op 0..13     a length or distance: Value is the base, Op the count of extra bits
// Bits is the number of bits the entry itself uses at its level (the caller drops them before
// following a link or reading extra bits).
//
// All tables of one code set form a chain owned by a THuftTables, so the set is freed in one
// pass; every table is one allocation with a hidden entry in front that links the chain.
#pragma once

#include <cstdint>
#include <span>

namespace kolvane {

class TEngineUI;

struct THuft {
  uint8_t Op = 99;
  uint8_t Bits = 0;
  uint16_t Value = 0;
  const THuft* Sub = nullptr;
};

constexpr uint8_t kHuftOpEnd = 15;
constexpr uint8_t kHuftOpLiteral = 16;
constexpr uint8_t kHuftOpInvalid = 99;

// Results of BuildHuft.
constexpr int kHuftComplete = 0;
constexpr int kHuftIncomplete = 1;
constexpr int kHuftOverSubscribed = 2;
constexpr int kHuftOutOfMemory = 3;

constexpr unsigned kHuftMaxCodes = 288;   // the most codes in one set
constexpr unsigned kHuftMaxLength = 16;   // the longest code length handled

// The chain of tables of one code set; empty (Root() null) for a set with no codes.
class THuftTables {
 public:
  THuftTables() = default;
  THuftTables(const THuftTables&) = delete;
  THuftTables& operator=(const THuftTables&) = delete;
  THuftTables(THuftTables&& o) noexcept : root_(o.root_) { o.root_ = nullptr; }
  THuftTables& operator=(THuftTables&& o) noexcept;
  ~THuftTables() { Free(); }

  // The first-level table, or null when the set is empty.
  const THuft* Root() const { return root_; }
  // Frees every table of the chain.
  void Free();

 private:
  friend int BuildHuft(std::span<const uint8_t>, unsigned, std::span<const uint16_t>,
                       std::span<const uint8_t>, THuftTables&, unsigned&, TEngineUI*);
  THuft* root_ = nullptr;  // entry 1 of the newest table; entry 0 links to the next
};

// Builds the tables of the code whose lengths are `lengths` (one per symbol, 0 = unused).
// Symbols below `numSimple` are literal-type (Op 16 below 256, Op 15 from 256 on); symbol
// numSimple + i takes base[i] and extra[i] (Op 99 where i is beyond either table).
// `lookupBits` is the wanted first-level index size; it is clamped to the shortest and
// longest code length and the count used is stored back (0 for an empty set).
// Returns kHuftComplete, kHuftIncomplete (free codes remain, unless the longest code has
// length 1), kHuftOverSubscribed, or kHuftOutOfMemory after showing the out-of-memory box
// through `ui` (null: no box). Incomplete tables are usable: unused codes decode as Op 99.
// Any earlier contents of `tables` are freed first; on a result of 2 or 3 `tables` is empty.
int BuildHuft(std::span<const uint8_t> lengths, unsigned numSimple, std::span<const uint16_t> base,
              std::span<const uint8_t> extra, THuftTables& tables, unsigned& lookupBits,
              TEngineUI* ui);

// The box a decoder shows when a table cannot be allocated.
inline constexpr const char* kInflateOutOfMemoryText = "*** inflate out of memory ***";
inline constexpr const char* kInflateOutOfMemoryCaption = "Error";
// Shows "*** inflate out of memory ***" with the caption "Error" and an OK button.
void ShowInflateOutOfMemory(TEngineUI* ui);

// Decoder table storage asks this before every table allocation; true means the allocation
// is to fail. Normally false; tests arm it with FailTableAllocationAfter.
bool TableAllocationFails();
// Test seam for the out-of-memory path: the next `n` table allocations of this thread
// succeed and the one after fails (once); a negative n disarms it.
void FailTableAllocationAfter(int n);

}  // namespace kolvane
