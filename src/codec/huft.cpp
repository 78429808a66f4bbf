#include "codec/huft.h"

#include <new>

#include "base/engine_ui.h"

namespace kolvane {

namespace {

thread_local int tAllocFailCountdown = -1;

// One table of `size` entries plus the chain link in front, all marked invalid.
THuft* NewTable(unsigned size) {
  if (TableAllocationFails()) return nullptr;
  return new (std::nothrow) THuft[size + 1];
}

}  // namespace

bool TableAllocationFails() {
  if (tAllocFailCountdown < 0) return false;
  if (tAllocFailCountdown-- == 0) return true;
  return false;
}

void FailTableAllocationAfter(int n) { tAllocFailCountdown = n < 0 ? -1 : n; }

void ShowInflateOutOfMemory(TEngineUI* ui) {
  if (ui) ui->MessageBox(kInflateOutOfMemoryText, kInflateOutOfMemoryCaption, TEngineButtons::ebOK);
}

THuftTables& THuftTables::operator=(THuftTables&& o) noexcept {
  if (this != &o) {
    Free();
    root_ = o.root_;
    o.root_ = nullptr;
  }
  return *this;
}

void THuftTables::Free() {
  THuft* p = root_;
  while (p) {
    THuft* table = p - 1;
    THuft* next = const_cast<THuft*>(table->Sub);
    delete[] table;
    p = next;
  }
  root_ = nullptr;
}

// Canonical codes (RFC 1951, 3.2.2) in two levels: codes up to `lookupBits` long fill every
// first-level slot whose low bits are the code (reversed, since codes arrive MSB first but
// bits are read LSB first); longer codes go to a sub-table per first-level prefix, sized so
// that every remaining code with that prefix fits.
int BuildHuft(std::span<const uint8_t> lengths, unsigned numSimple, std::span<const uint16_t> base,
              std::span<const uint8_t> extra, THuftTables& tables, unsigned& lookupBits,
              TEngineUI* ui) {
  tables.Free();
  const unsigned n = static_cast<unsigned>(lengths.size());
  if (n > kHuftMaxCodes) return kHuftOverSubscribed;

  unsigned count[kHuftMaxLength + 1] = {};
  for (uint8_t len : lengths) {
    if (len > kHuftMaxLength) return kHuftOverSubscribed;
    ++count[len];
  }
  if (count[0] == n) {
    lookupBits = 0;
    return kHuftComplete;
  }

  unsigned minLen = 1, maxLen = kHuftMaxLength;
  while (count[minLen] == 0) ++minLen;
  while (count[maxLen] == 0) --maxLen;
  unsigned root = lookupBits;
  if (root > maxLen) root = maxLen;
  if (root < minLen) root = minLen;
  lookupBits = root;

  // Code space check: `left` codes of the current length are still free.
  int left = 1;
  for (unsigned len = 1; len <= maxLen; ++len) {
    left <<= 1;
    left -= static_cast<int>(count[len]);
    if (left < 0) return kHuftOverSubscribed;
  }
  const int result = left > 0 && maxLen != 1 ? kHuftIncomplete : kHuftComplete;

  // Symbols sorted by length, then by symbol.
  unsigned offset[kHuftMaxLength + 2] = {};
  for (unsigned len = 1; len <= kHuftMaxLength; ++len) offset[len + 1] = offset[len] + count[len];
  uint16_t sorted[kHuftMaxCodes];
  for (unsigned sym = 0; sym < n; ++sym)
    if (lengths[sym]) sorted[offset[lengths[sym]]++] = static_cast<uint16_t>(sym);

  auto entryFor = [&](unsigned sym, unsigned bits) {
    THuft e;
    e.Bits = static_cast<uint8_t>(bits);
    if (sym < numSimple) {
      e.Op = sym < 256 ? kHuftOpLiteral : kHuftOpEnd;
      e.Value = static_cast<uint16_t>(sym);
    } else {
      unsigned i = sym - numSimple;
      if (i < base.size() && i < extra.size()) {
        e.Op = extra[i];
        e.Value = base[i];
      }
    }
    return e;
  };

  THuft* first = NewTable(1u << root);
  if (!first) {
    ShowInflateOutOfMemory(ui);
    return kHuftOutOfMemory;
  }
  tables.root_ = first + 1;
  THuft* const top = first + 1;

  const unsigned rootMask = (1u << root) - 1;
  unsigned code = 0;          // canonical code, MSB first
  unsigned subPrefix = ~0u;   // first-level index of the current sub-table
  THuft* sub = nullptr;
  unsigned subBits = 0;
  unsigned remaining[kHuftMaxLength + 1];
  for (unsigned len = 0; len <= kHuftMaxLength; ++len) remaining[len] = count[len];

  unsigned k = 0;
  for (unsigned len = minLen; len <= maxLen; ++len) {
    for (unsigned c = 0; c < count[len]; ++c, ++k) {
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      if (len <= root) {
        THuft e = entryFor(sorted[k], len);
        for (unsigned slot = rev; slot <= rootMask; slot += 1u << len) top[slot] = e;
      } else {
        unsigned prefix = rev & rootMask;
        if (prefix != subPrefix) {
          // New sub-table: grow it while the codes still to come would overflow it.
          subBits = len - root;
          int room = 1 << subBits;
          while (subBits + root < maxLen) {
            room -= static_cast<int>(remaining[subBits + root]);
            if (room <= 0) break;
            ++subBits;
            room <<= 1;
          }
          THuft* t = NewTable(1u << subBits);
          if (!t) {
            tables.Free();
            ShowInflateOutOfMemory(ui);
            return kHuftOutOfMemory;
          }
          t[0].Sub = first[0].Sub;  // linked in after the first-level table
          first[0].Sub = t + 1;
          sub = t + 1;
          subPrefix = prefix;
          top[prefix].Op = static_cast<uint8_t>(kHuftOpLiteral + subBits);
          top[prefix].Bits = static_cast<uint8_t>(root);
          top[prefix].Value = 0;
          top[prefix].Sub = sub;
        }
        THuft e = entryFor(sorted[k], len - root);
        const unsigned subSize = 1u << subBits;
        for (unsigned slot = rev >> root; slot < subSize; slot += 1u << (len - root)) sub[slot] = e;
      }
      --remaining[len];
      ++code;
    }
    code <<= 1;
  }
  return result;
}

}  // namespace kolvane
