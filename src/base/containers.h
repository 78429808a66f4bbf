// The engine's object containers: an array of item pointers that may own its items, and a
// sorted variant kept in order by a virtual Compare (the archive directory derives from it).
//
// Ownership: with DestroyObjects true the list owns every item it holds and frees it with
// FreeAll, Delete, Put (the replaced item) and at destruction. Add and Insert adopt the
// item only when they put it into the list; an item a sorted list ignores as a duplicate,
// or one refused with an exception, stays the caller's. AddOwned makes that explicit with
// a unique_ptr. Clear forgets the items without freeing them: the caller then owns them.
// A list with DestroyObjects false is a view over items owned elsewhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"

namespace kolvane {

constexpr int kMaxListSize = 65534;  // capacity limit of a list unless it sets its own

// Raises EListError with `message`.
[[noreturn]] void RaiseListError(const char* message);
// The capacity after one Grow step from `capacity` (more than kMaxListSize when full).
int GrowCapacity(int capacity);

extern const char* const kListIndexError;     // "List index out of bounds"
extern const char* const kSortedPutError;     // "Cannot <Put> an Object in a sorted list!"
extern const char* const kDuplicateError;     // "Duplicate Object index"

template <class T>
class TObjectList {
 public:
  TObjectList() = default;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;
  virtual ~TObjectList() { FreeAll(); }

  bool DestroyObjects = true;  // the list frees its items
  int Limit = kMaxListSize;    // capacity limit of this list

  int Count() const { return count_; }                                // items held
  int Capacity() const { return static_cast<int>(items_.size()); }  // slots allocated
  // Below Count or above Limit: "List index out of bounds".
  void SetCapacity(int capacity) {
    if (capacity < count_ || capacity > Limit) Error(kListIndexError);
    items_.resize(static_cast<size_t>(capacity), nullptr);
  }

  // The item at `index` (0..Count-1), else "List index out of bounds".
  T* Items(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)];
  }
  T* operator[](int index) const { return Items(index); }
  T* First() const { return Items(0); }
  T* Last() const { return Items(count_ - 1); }

  // Appends the item (adopting it); its index.
  virtual int Add(T* item) {
    int index = count_;
    Insert(index, item);
    return index;
  }
  // Adds an owned item; true when the list took it (then `item` is empty), false when the
  // list left it to the caller (a sorted list ignoring a duplicate).
  bool AddOwned(std::unique_ptr<T>& item) {
    int before = count_;
    Add(item.get());
    if (count_ == before) return false;
    (void)item.release();  // now held by the list
    return true;
  }
  // Inserts the item before `index` (0..Count), adopting it.
  virtual void Insert(int index, T* item) {
    if (index < 0 || index > count_) Error(kListIndexError);
    InsertAt(index, item);
  }
  // Replaces the item at `index`; the replaced item is freed as by FreeItem.
  virtual void Put(int index, T* item) {
    CheckIndex(index);
    T*& slot = items_[static_cast<size_t>(index)];
    if (slot != item) {
      T* old = slot;
      slot = item;
      FreeItem(old);
    }
  }
  // The index of this very item, or -1.
  virtual int IndexOf(const T* item) const {
    for (int i = 0; i < count_; ++i)
      if (items_[static_cast<size_t>(i)] == item) return i;
    return -1;
  }
  // Count and Capacity to 0; the items are not freed.
  virtual void Clear() {
    std::vector<T*>().swap(items_);
    count_ = 0;
  }
  // Frees the item when the list owns its items.
  virtual void FreeItem(T* item) {
    if (DestroyObjects) delete item;
  }

  // Removes the item at `index` and frees it as by FreeItem.
  void Delete(int index) { FreeItem(Extract(index)); }
  // Removes the item at `index` and hands it to the caller.
  T* Extract(int index) {
    CheckIndex(index);
    T* item = items_[static_cast<size_t>(index)];
    auto at = items_.begin() + index;
    std::move(at + 1, items_.begin() + count_, at);
    items_[static_cast<size_t>(--count_)] = nullptr;
    return item;
  }
  // Frees every item (through FreeItem), then Clear.
  void FreeAll() {
    for (int i = 0; i < count_; ++i) {
      T* item = items_[static_cast<size_t>(i)];
      items_[static_cast<size_t>(i)] = nullptr;
      FreeItem(item);
    }
    Clear();
  }

 protected:
  [[noreturn]] virtual void Error(const char* message) const { RaiseListError(message); }
  // One growth step: 4 slots up to a capacity of 4, 8 up to 8, 16 above (never past the
  // limit); a list allowed past kMaxListSize doubles there, so a huge directory grows in
  // few steps.
  virtual void Grow() {
    const int capacity = Capacity();
    const int next = capacity < kMaxListSize ? GrowCapacity(capacity)
                                             : static_cast<int>(std::min<int64_t>(int64_t{capacity} * 2, Limit));
    SetCapacity(std::min(next, Limit));
  }

  void CheckIndex(int index) const {
    if (index < 0 || index >= count_) Error(kListIndexError);
  }
  // Shifts later items up and stores the item at `index` (0..Count).
  void InsertAt(int index, T* item) {
    if (count_ == Capacity()) {
      if (count_ >= Limit) Error(kListIndexError);
      Grow();
    }
    auto at = items_.begin() + index;
    std::move_backward(at, items_.begin() + count_, items_.begin() + count_ + 1);
    *at = item;
    ++count_;
  }

 private:
  std::vector<T*> items_;  // sized to Capacity; [0, count_) in use
  int count_ = 0;
};

enum TDuplicates : uint8_t {
  IgnoreDuplicates = 0,  // an equal key is not inserted (the caller keeps the item)
  AcceptDuplicates = 1,  // inserted before its equals
  RejectDuplicates = 2,  // "Duplicate Object index"
};

// A list kept in the order of Compare. Derived classes implement Compare (and KeyOf when
// the key is not the item itself). A derived class that overrides FreeItem calls FreeAll in
// its own destructor: the base destructor only reaches the base FreeItem.
template <class T>
class TSortedObjectList : public TObjectList<T> {
 public:
  explicit TSortedObjectList(TDuplicates duplicates) : Duplicates(duplicates) {}

  TDuplicates Duplicates;

  // The key an item is sorted by: the item itself.
  virtual const T* KeyOf(const T* item) const { return item; }
  // <0, 0 or >0 as key1 (always a list item's key) sorts before, with or after key2.
  virtual int Compare(const T* key1, const T* key2) const = 0;
  // Binary search for the insertion point of `key`; true when an equal key is there.
  // `index` is where the key belongs: the equal item the search met, or with
  // AcceptDuplicates the first of the equals, so that a new equal goes before them all.
  virtual bool Find(const T* key, int& index) const {
    int lo = 0;
    int hi = this->Count() - 1;
    bool found = false;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int c = Compare(KeyOf(this->Items(mid)), key);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          found = true;
          if (Duplicates != AcceptDuplicates) lo = mid;
        }
      }
    }
    index = lo;
    return found;
  }

  // Inserts at the sorted position; always 0 (use AddOwned to learn whether it was taken).
  int Add(T* item) override {
    InsertSorted(item);
    return 0;
  }
  // Ignores `index` and inserts at the sorted position.
  void Insert(int /*index*/, T* item) override { InsertSorted(item); }
  // A sorted list cannot take an item at a chosen place.
  void Put(int /*index*/, T* /*item*/) override { this->Error(kSortedPutError); }
  // The index of an item with an equal key (through Find), or -1.
  int IndexOf(const T* item) const override {
    int index = 0;
    return Find(KeyOf(item), index) ? index : -1;
  }

 private:
  void InsertSorted(T* item) {
    int index = 0;
    if (Find(KeyOf(item), index)) {
      if (Duplicates == IgnoreDuplicates) return;
      if (Duplicates == RejectDuplicates) this->Error(kDuplicateError);
    }
    this->InsertAt(index, item);
  }
};

}  // namespace kolvane
