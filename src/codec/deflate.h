// The deflate compressor the writer component owns: one raw deflate stream (RFC 1951) per
// entry, or the decision to store the entry as it is.
//
// The working buffers (window, hash chains, item buffers) live for one Zip run and are
// reused by every entry; the tables are compile-time constants. Input is pulled in large
// pieces through ReadEntryData, output is pushed 1024 bytes at a time (stored blocks
// straight from the window) through WriteArchiveData. The encoder's decisions -- hashing,
// match search, parsing, block ends, tree shapes -- are fixed, so the same input and level
// always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "codec/deflate_trees.h"

namespace kolvane {

// InternalFileAttributes before the compressor has classified the data (text or binary).
constexpr uint16_t kInternalUnknown = 2;

// Fills buf with up to count (at most 65534) bytes of the entry; returns how many, 0 at the
// end of the entry's data (65535 is taken as the end too).
using TReadEntryData = std::function<size_t(uint8_t* buf, size_t count)>;
// Takes count compressed bytes; raises to abandon the entry (cancel, write error).
using TWriteArchiveData = std::function<void(const uint8_t* buf, size_t count)>;

class TDeflater {
 public:
  TDeflater();
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Allocates the working buffers unless present; done once at the start of a Zip run.
  void AllocateBuffers();
  // Releases the working buffers at the end of a Zip run.
  void FreeBuffers() noexcept;
  // True between AllocateBuffers (or the first Deflate) and FreeBuffers.
  bool HasBuffers() const { return buf_ != nullptr; }

  // Compresses one entry at packLevel 1-9 (others taken as the nearest) and returns the
  // compressed size in bytes (64-bit: a 32-bit bit count would wrap at 512 MB). Sets
  // bit 2 of the flags at levels 1-2 and bit 1 at 8-9, classifies InternalFileAttributes
  // when it is kInternalUnknown, and sets CompressionMethod 0 when the whole entry is
  // written as it is. EInvalidMatch and the callbacks' exceptions propagate.
  // The entry is any record with those three fields (the archive's header info): the
  // compressor knows no record of the archive's own.
  template <typename TEntry>
  int64_t Deflate(TEntry& entry, int packLevel, const TReadEntryData& read,
                  const TWriteArchiveData& write) {
    return Deflate(entry.GeneralPurposeBitFlag, entry.CompressionMethod,
                   entry.InternalFileAttributes, packLevel, read, write);
  }
  // The same on the three fields the compressor sets.
  int64_t Deflate(uint16_t& generalPurposeBitFlag, uint16_t& compressionMethod,
                  uint16_t& internalFileAttributes, int packLevel, const TReadEntryData& read,
                  const TWriteArchiveData& write);

  // Compresses one piece of an entry that is cut into pieces deflated apart and joined in
  // order. The window starts with `dict` (the input just before the piece, of which the
  // last 32 KiB count) for matches to reach back into; the piece is never stored as a
  // whole entry; a piece that is not the last ends with an empty stored block, byte-aligned
  // and without the final bit, so the pieces' outputs one after the other are one deflate
  // stream. Returns the bytes written; classifies internalFileAttributes as Deflate does.
  int64_t DeflatePiece(uint16_t& internalFileAttributes, int packLevel, const uint8_t* dict,
                       size_t dictSize, bool last, const TReadEntryData& read,
                       const TWriteArchiveData& write);

 private:
  struct TBuffers;
  struct TParse;
  // A tree node: frequency, later the code; parent, later the code length.
  struct TCtData {
    uint16_t Fc;
    uint16_t Dl;
  };
  struct TTreeDesc {
    TCtData* DynTree;
    const deflate::TFixedCode* StaticTree;  // null for the bit-length tree
    const uint8_t* ExtraBits;
    unsigned ExtraBase;
    unsigned Elems;
    unsigned MaxLength;
    int MaxCode;
  };

  void StartEntry(int level);
  void ResetEntry(int level);
  void StartPiece(int level, const uint8_t* dict, size_t dictSize);
  void Parse();
  void EndPiece();
  void InitBlock();
  void FillWindow();
  void Slide();
  void DeflateFast();
  template <bool kWide>
  void DeflateLazy();
  bool TallyEstimate(unsigned pos);
  [[noreturn]] void MatchError(unsigned start, unsigned match, unsigned length) const;
  void FlushBlock(bool last);
  void SetFileType();
  void BuildTree(TTreeDesc& desc);
  void PqDownHeap(const TCtData* tree, int k);
  void GenBitLen(TTreeDesc& desc);
  void GenCodes(TCtData* tree, int maxCode);
  void ScanTree(TCtData* tree, int maxCode);
  void SendTree(const TCtData* tree, int maxCode);
  int BuildBLTree();
  void SendAllTrees(int lcodes, int dcodes, int blcodes);
  template <class LTree, class DTree>
  void CompressBlock(const LTree& ltree, const DTree& dtree);

  // Bit writer: a 64-bit accumulator drained into the 1024-byte output buffer.
  void PutBits(uint32_t value, unsigned n) {
    bitBuf_ |= static_cast<uint64_t>(value) << bitCount_;
    bitCount_ += n;
  }
  void DrainBits();
  void AlignBits();
  void PutByte(uint8_t b);
  void WriteFullBuffer();
  void WriteOutBuffer();
  void WriteRaw(const uint8_t* p, size_t n);

  std::unique_ptr<TBuffers> buf_;

  // Entry.
  const TReadEntryData* read_ = nullptr;
  const TWriteArchiveData* write_ = nullptr;
  uint16_t* methodField_ = nullptr;
  uint16_t* internalField_ = nullptr;
  int level_ = 0;
  unsigned goodLength_ = 0, maxLazy_ = 0, niceLength_ = 0, maxChain_ = 0;
  bool wide_ = false;  // chains long enough for the interleaved walk

  // Match state.
  unsigned insHash_ = 0;
  unsigned strStart_ = 0;
  int64_t blockStart_ = 0;
  unsigned lookahead_ = 0;
  unsigned matchStart_ = 0;
  bool eof_ = false;

  // Block.
  unsigned lastLit_ = 0, lastDist_ = 0, lastFlags_ = 0;
  uint8_t flags_ = 0, flagBit_ = 1;
  uint64_t optLen_ = 0, staticLen_ = 0;  // bit estimates, wrap-around arithmetic
  uint64_t compressedLen_ = 0;           // bits emitted for the entry
  // A piece of a split entry: no whole-entry store, and unless it is the last no final block.
  bool wholeEntry_ = true;
  bool endsStream_ = true;

  // Trees.
  TCtData dynLTree_[deflate::kHeapSize];
  TCtData dynDTree_[2 * deflate::kDCodes + 1];
  TCtData blTree_[2 * deflate::kBLCodes + 1];
  TTreeDesc lDesc_{}, dDesc_{}, blDesc_{};
  int heap_[deflate::kHeapSize];
  int heapLen_ = 0, heapMax_ = 0;
  uint8_t depth_[deflate::kHeapSize];
  std::array<uint16_t, deflate::kMaxCodeLength + 1> blCount_{};

  // Output.
  uint64_t bitBuf_ = 0;
  unsigned bitCount_ = 0;
  size_t outCount_ = 0;
  uint8_t out_[deflate::kDeflateOutBufSize + 16];
};

}  // namespace kolvane
