/*
 * Holds the parts of the object lists that do not depend on the item type.
 */
#include "base/containers.h"

namespace kolvane {

const char* const kListIndexError = "List index out of bounds";
const char* const kSortedPutError = "Cannot <Put> an Object in a sorted list!";
const char* const kDuplicateError = "Duplicate Object index";

void RaiseListError(const char* message) { throw EListError(message); }

// Starting from 0, repeated steps give 4, 8, 16, 32, 48.
int GrowCapacity(int capacity) {
  int delta = capacity > 8 ? 16 : capacity > 4 ? 8 : 4;
  return capacity + delta;
}

}  // namespace kolvane
