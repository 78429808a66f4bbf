// Exploding (method 6): PKWARE's sliding dictionary with Shannon-Fano coded literals,
// lengths and distances.
#pragma once

#include <cstdint>

#include "codec/decode_io.h"

namespace kolvane {

// Results of Explode. Codes 1 to 3 are also the table builder's (huft.h): an incomplete
// tree (1) is refused like an invalid code, an over-subscribed one gives 2.
constexpr int kExplodeOk = 0;
constexpr int kExplodeInvalidCode = 1;     // an unassigned code met, or an incomplete tree
constexpr int kExplodeOverSubscribed = 2;  // a tree with more codes than its lengths allow
constexpr int kExplodeOutOfMemory = 3;     // a table could not be allocated (box shown)
constexpr int kExplodeBadTree = 4;         // a tree description of the wrong size
constexpr int kExplodeDataEnded = 5;       // compressed data used up before the size

// First-level lookup bits of the distance tree: 8 when the entry has more than 200000
// compressed bytes, as the format's first decoders chose, else 7. Only speed depends on it.
constexpr unsigned ExplodeDistanceLookupBits(int64_t compressedSize) {
  return compressedSize > 200000 ? 8 : 7;
}

// Decodes one imploded entry (dictionary size and literal tree from its general purpose
// flags) until its uncompressed size is reached; returns one of the codes above.
int Explode(TDecodeIO& io);

}  // namespace kolvane
