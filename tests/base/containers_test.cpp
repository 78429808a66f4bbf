/*
 * Checks how the object lists grow, order, find and free their items, and which errors they raise.
 * The tests work on Items that count themselves in a static counter, so ownership shows as a
 * number: each fixture's TearDown expects zero once the test's locals are gone. Two sorted lists
 * differ only in Compare, one able to report equal keys and one not, and a table of rows drives
 * both through the duplicate policies. The counter is shared and not reset between tests, so one
 * leak also fails the tests that follow in the same process.
 */
#include "base/containers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kolvane {
namespace {

// An item that counts the live instances, so leaks and double frees show as wrong counts.
struct Item {
  explicit Item(int k, int t = 0) : key(k), tag(t) { ++live; }
  ~Item() { --live; }
  int key;
  int tag;
  static int live;
};
int Item::live = 0;

class ItemList : public TSortedObjectList<Item> {
 public:
  using TSortedObjectList<Item>::TSortedObjectList;
  // The sign gives the order and 0 means a duplicate; the small keys used here keep the
  // subtraction from overflowing.
  int Compare(const Item* a, const Item* b) const override { return a->key - b->key; }
};

// Like a directory sort that never answers "equal": an equal key sorts after its equals.
class NeverEqualList : public TSortedObjectList<Item> {
 public:
  using TSortedObjectList<Item>::TSortedObjectList;
  // With no 0 ever returned, a search cannot report a match, so the duplicate policy has nothing
  // to act on.
  int Compare(const Item* a, const Item* b) const override { return a->key <= b->key ? -1 : 1; }
};

// Fails the test without stopping it when nothing is thrown or the message differs; an exception
// of another type passes through to the caller.
void ExpectListError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no EListError, expected \"" << message << '"';
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message, message);
  }
}

// Tags tell items with equal keys apart, so they show the order in which equals were placed.
std::vector<int> Tags(const TObjectList<Item>& list) {
  std::vector<int> tags;
  for (int i = 0; i < list.Count(); ++i) tags.push_back(list[i]->tag);
  return tags;
}

std::vector<int> Keys(const TObjectList<Item>& list) {
  std::vector<int> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list[i]->key);
  return keys;
}

class ContainersTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Item::live, 0) << "items leaked or freed twice"; }
};

TEST_F(ContainersTest, GrowStepsAreFourEightThenSixteen) {
  TObjectList<Item> list;
  std::vector<int> capacities;
  for (int i = 0; i < 64; ++i) {
    // Only an Add to a full list has to grow it, so a capacity is noted at counts 0, 4, 8, 16, 32
    // and 48.
    if (list.Count() == list.Capacity()) {
      list.Add(new Item(i));
      capacities.push_back(list.Capacity());
    } else {
      list.Add(new Item(i));
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32, 48, 64}));
  // The step depends on the old capacity: 5 + 8 = 13, while 9 is past the boundary and gives 9 +
  // 16 = 25.
  EXPECT_EQ(GrowCapacity(5), 13);  // 5 to 8 grow by 8
  EXPECT_EQ(GrowCapacity(9), 25);
}

TEST_F(ContainersTest, CapacityLimits) {
  TObjectList<Item> list;
  ExpectListError([&] { list.SetCapacity(kMaxListSize + 1); }, "List index out of bounds");
  ExpectListError([&] { list.SetCapacity(-1); }, "List index out of bounds");
  list.Add(new Item(1));
  list.Add(new Item(2));
  // Two items are in the list, so a capacity of 1 is refused rather than dropping one; 2 is the
  // smallest allowed.
  ExpectListError([&] { list.SetCapacity(1); }, "List index out of bounds");
  list.SetCapacity(2);
  EXPECT_EQ(list.Capacity(), 2);
  list.SetCapacity(kMaxListSize);
  EXPECT_EQ(list.Capacity(), kMaxListSize);
}

TEST_F(ContainersTest, FullListRefusesAndCallerKeepsTheItem) {
  // Growing alone reaches the limit (the last step is shortened to fit 65534).
  TObjectList<Item> list;
  // The same stack item fills every slot, so the list must not free it.
  list.DestroyObjects = false;
  Item shared(0);
  // Steps of 16 reach 65520; a full step would give 65536, so the last one adds only 14.
  for (int i = 0; i < kMaxListSize; ++i) list.Add(&shared);
  EXPECT_EQ(list.Count(), kMaxListSize);
  EXPECT_EQ(list.Capacity(), kMaxListSize);
  auto extra = std::make_unique<Item>(1);
  // AddOwned takes the pointer over only on success, so after the error extra still owns its item.
  // Insert gets a bare pointer, and ownership likewise stays here.
  ExpectListError([&] { list.AddOwned(extra); }, "List index out of bounds");
  EXPECT_NE(extra, nullptr);
  ExpectListError([&] { list.Insert(0, extra.get()); }, "List index out of bounds");
  EXPECT_EQ(list.Count(), kMaxListSize);
}

TEST_F(ContainersTest, IndexErrors) {
  TObjectList<Item> list;
  ExpectListError([&] { list.First(); }, "List index out of bounds");
  list.Add(new Item(1));
  const std::vector<std::function<void()>> bad = {
      [&] { list.Items(-1); },
      [&] { list.Items(1); },
      [&] { list.Put(1, nullptr); },
      [&] { list.Delete(1); },
      [&] { list.Extract(-1); },
  };
  for (const auto& action : bad) ExpectListError(action, "List index out of bounds");
  auto item = std::make_unique<Item>(2);
  // With one item, index 2 lies beyond even the end position 1. The failed Insert leaves the item
  // to its unique_ptr.
  ExpectListError([&] { list.Insert(2, item.get()); }, "List index out of bounds");
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(ContainersTest, UnsortedInsertDeletePut) {
  TObjectList<Item> list;
  EXPECT_EQ(list.Add(new Item(0, 10)), 0);
  EXPECT_EQ(list.Add(new Item(0, 30)), 1);
  list.Insert(1, new Item(0, 20));
  list.Insert(0, new Item(0, 5));
  EXPECT_EQ(Tags(list), (std::vector<int>{5, 10, 20, 30}));
  Item* twenty = list[2];
  EXPECT_EQ(list.IndexOf(twenty), 2);
  // An unsorted list searches by address: the stranger has the same key 0 as the others and is
  // still not found.
  Item stranger(0);
  EXPECT_EQ(list.IndexOf(&stranger), -1);

  // Extract removes the item without freeing it, so the result must be given an owner.
  std::unique_ptr<Item> taken(list.Extract(2));
  EXPECT_EQ(taken.get(), twenty);
  EXPECT_EQ(Tags(list), (std::vector<int>{5, 10, 30}));

  list.Put(0, new Item(0, 6));  // frees the item it replaces
  list.Delete(1);               // frees the 10
  EXPECT_EQ(Tags(list), (std::vector<int>{6, 30}));
  EXPECT_EQ(list.First()->tag, 6);
  EXPECT_EQ(list.Last()->tag, 30);
  EXPECT_EQ(Item::live, 4);  // two in the list, `taken`, `stranger`
}

TEST_F(ContainersTest, OwnershipFollowsDestroyObjects) {
  std::vector<std::unique_ptr<Item>> elsewhere;
  for (int i = 0; i < 3; ++i) elsewhere.push_back(std::make_unique<Item>(i));
  {
    TObjectList<Item> view;
    view.DestroyObjects = false;
    for (auto& p : elsewhere) view.Add(p.get());
    view.FreeAll();  // frees nothing
    EXPECT_EQ(view.Count(), 0);
    for (auto& p : elsewhere) view.Add(p.get());
  }  // destruction frees nothing either
  EXPECT_EQ(Item::live, 3);

  {
    TObjectList<Item> owner;
    // Ownership moves one item at a time; elsewhere keeps only null pointers, so nothing is freed
    // twice.
    for (auto& p : elsewhere) owner.Add(p.release());
    EXPECT_EQ(Item::live, 3);
    std::vector<std::unique_ptr<Item>> handedBack;
    // The pointers must be copied out before Clear, which would otherwise lose the last reference
    // to them. Until Clear runs, both the list and handedBack would free the items.
    for (int i = 0; i < owner.Count(); ++i) handedBack.emplace_back(owner[i]);
    owner.Clear();  // forgets without freeing: the items are the caller's now
    EXPECT_EQ(owner.Count(), 0);
    EXPECT_EQ(owner.Capacity(), 0);
    EXPECT_EQ(Item::live, 3);
    owner.Add(handedBack.back().release());  // adopted again, freed by the destructor
    // Drops the pointer that release() left null. The other two items are freed by handedBack, the
    // third by owner.
    handedBack.pop_back();
  }
  EXPECT_EQ(Item::live, 0);
}

// --- sorted lists ---

struct DuplicateRow {
  const char* name;
  TDuplicates policy;
  bool neverEqual;
  std::vector<int> keys;  // added in this order, tags 0, 1, 2, ...
  std::vector<int> expectedTags;
  std::vector<bool> adopted;  // per added item: did the list take it
};

// Lets GoogleTest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const DuplicateRow& r) { return os << r.name; }

class SortedInsertTest : public ::testing::TestWithParam<DuplicateRow> {
 protected:
  void TearDown() override { EXPECT_EQ(Item::live, 0); }
};

TEST_P(SortedInsertTest, OrderAndOwnership) {
  const DuplicateRow& row = GetParam();
  // Held through the base class because each row chooses its own Compare.
  std::unique_ptr<TSortedObjectList<Item>> list;
  if (row.neverEqual)
    list = std::make_unique<NeverEqualList>(row.policy);
  else
    list = std::make_unique<ItemList>(row.policy);
  std::vector<bool> adopted;
  for (size_t i = 0; i < row.keys.size(); ++i) {
    auto item = std::make_unique<Item>(row.keys[i], static_cast<int>(i));
    adopted.push_back(list->AddOwned(item));
    // The returned flag and the pointer must agree: true with the pointer emptied, or false with
    // the item still here, to be freed at the end of this pass.
    EXPECT_EQ(item == nullptr, adopted.back());
  }
  EXPECT_EQ(Tags(*list), row.expectedTags);
  EXPECT_EQ(adopted, row.adopted);
}

// In the first row the keys 5, 3, 5, 5, 9 carry tags 0 to 4. Each new 5 goes before the earlier
// ones, so the fives read 3, 2, 0 between tag 1 (key 3) and tag 4 (key 9). Under IgnoreDuplicates
// the second 5 (tag 2) and second 3 (tag 4) are refused, leaving 1, 0, 3.
const DuplicateRow kDuplicateRows[] = {
    {"AcceptPutsEqualsFirst", AcceptDuplicates, false, {5, 3, 5, 5, 9},
     {1, 3, 2, 0, 4}, {true, true, true, true, true}},
    {"IgnoreKeepsFirst", IgnoreDuplicates, false, {5, 3, 5, 9, 3},
     {1, 0, 3}, {true, true, false, true, false}},
    {"NeverEqualPutsEqualsLast", AcceptDuplicates, true, {5, 3, 5, 5, 9},
     {1, 0, 2, 3, 4}, {true, true, true, true, true}},
    {"NeverEqualRejectsNothing", RejectDuplicates, true, {2, 2, 1},
     {2, 0, 1}, {true, true, true}},
    {"Descending", RejectDuplicates, false, {9, 7, 5, 3, 1},
     {4, 3, 2, 1, 0}, {true, true, true, true, true}},
};

INSTANTIATE_TEST_SUITE_P(Policies, SortedInsertTest, ::testing::ValuesIn(kDuplicateRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContainersTest, RejectRaisesAndLeavesTheItemToTheCaller) {
  ItemList list(RejectDuplicates);
  list.Add(new Item(1));
  list.Add(new Item(2));
  auto dup = std::make_unique<Item>(2, 99);
  ExpectListError([&] { list.AddOwned(dup); }, "Duplicate Object index");
  ASSERT_NE(dup, nullptr);
  // Insert applies the duplicate policy too, and dup keeps its owner after both errors.
  ExpectListError([&] { list.Insert(0, dup.get()); }, "Duplicate Object index");
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2}));
  EXPECT_EQ(list.IndexOf(dup.get()), 1);  // by key: the equal item already there
}

TEST_F(ContainersTest, SortedAddReturnsZeroAndInsertIgnoresIndex) {
  ItemList list(IgnoreDuplicates);
  EXPECT_EQ(list.Add(new Item(3)), 0);
  EXPECT_EQ(list.Add(new Item(1)), 0);
  list.Insert(0, new Item(7));  // goes to its sorted place, not to 0
  list.Insert(99, new Item(5)); // an index out of range is not even looked at
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 5, 7}));
  Item duplicate(3);
  // The result 0 does not tell a refused item from a stored one; AddOwned's flag does. The
  // duplicate lives on the stack, so a list that kept it would later free memory it must not.
  EXPECT_EQ(list.Add(&duplicate), 0);  // ignored: still the caller's
  EXPECT_EQ(list.Count(), 4);
}

TEST_F(ContainersTest, SortedPutRaises) {
  ItemList list(AcceptDuplicates);
  list.Add(new Item(1));
  auto other = std::make_unique<Item>(2);
  // Replacing by index could break the sort order, so Put raises and leaves both the old item and
  // the new one's ownership alone.
  ExpectListError([&] { list.Put(0, other.get()); }, "Cannot <Put> an Object in a sorted list!");
  EXPECT_EQ(list[0]->key, 1);
}

TEST_F(ContainersTest, FindAndIndexOf) {
  ItemList list(RejectDuplicates);
  for (int key : {10, 20, 30, 40}) list.Add(new Item(key));
  struct Row {
    int key;
    bool found;
    int index;
  };
  const Row rows[] = {{5, false, 0}, {10, true, 0}, {15, false, 1}, {30, true, 2},
                      {40, true, 3}, {45, false, 4}};
  for (const Row& r : rows) {
    Item key(r.key);
    // Starting at -7 shows that Find writes the index on a miss as well. It is then the place
    // where the key would go: 15 gives 1, between 10 and 20, and 45 gives 4, the count.
    int index = -7;
    EXPECT_EQ(list.Find(&key, index), r.found) << r.key;
    EXPECT_EQ(index, r.index) << r.key;
    EXPECT_EQ(list.IndexOf(&key), r.found ? r.index : -1) << r.key;
  }
  ItemList empty(RejectDuplicates);
  Item key(1);
  int index = -7;
  EXPECT_FALSE(empty.Find(&key, index));
  EXPECT_EQ(index, 0);
}

TEST_F(ContainersTest, SortedViewOverOwnedItems) {
  // The directory's pattern: one owning list in physical order, a non-owning sorted view.
  TObjectList<Item> owner;
  for (int key : {4, 1, 3, 1}) owner.Add(new Item(key));
  {
    ItemList view(AcceptDuplicates);
    // Without this the view would free items that owner frees again. The inner block ends the view
    // first, while its items still exist.
    view.DestroyObjects = false;
    for (int i = 0; i < owner.Count(); ++i) view.Add(owner[i]);
    EXPECT_EQ(Keys(view), (std::vector<int>{1, 1, 3, 4}));
    // Both items have key 1; owner[3] was added after owner[1] and so stands before it.
    EXPECT_EQ(view[0], owner[3]);  // the later equal went first
  }
  EXPECT_EQ(Item::live, 4);
}

}  // namespace
}  // namespace kolvane
