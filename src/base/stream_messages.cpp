#include "base/stream_messages.h"

#include <map>
#include <mutex>
#include <string_view>

#include "base/errors.h"

namespace kolvane {
namespace {

struct TTableEntry {
  int number;
  const char* text;
};

// The "StreamMessages" table; only 1 and 2 are used by the engine, the rest keep their
// numbers free for the stream's other texts.
constexpr TTableEntry kStreamMessages[] = {
    {smSeekError, "Seek error"},
    {smInvalidSeekOrigin, "Invalid seek origin (%d)"},
    {smPutbackOverflow, "Putback overflow"},
    {smCannotFindResource, "Cannot find resource"},
    {smCannotAccessResource, "Cannot access resource"},
    {smSeekPastEnd, "Seek past end of resource stream"},
    {smCannotWriteResource, "Cannot write to a resource stream"},
};

// The stored form of a table: number (16 bits, low byte first), length byte, text; 0 ends.
template <size_t N>
std::string Encode(const TTableEntry (&entries)[N]) {
  std::string blob;
  for (const TTableEntry& e : entries) {
    std::string_view text(e.text);
    blob += static_cast<char>(e.number & 0xFF);
    blob += static_cast<char>((e.number >> 8) & 0xFF);
    blob += static_cast<char>(text.size());
    blob += text;
  }
  blob.append(2, '\0');
  return blob;
}

// The program's string-table resources by name, in their stored form.
const std::string* FindTableResource(const std::string& name) {
  static const std::map<std::string, std::string> resources = {
      {kStreamMessagesTable, Encode(kStreamMessages)},
  };
  auto it = resources.find(name);
  return it == resources.end() ? nullptr : &it->second;
}

using TParsedTable = std::map<int, std::string>;

TParsedTable Parse(std::string_view blob) {
  TParsedTable table;
  size_t at = 0;
  for (;;) {
    if (at + 2 > blob.size()) throw EOutOfResources("Out of system resources");
    int number = static_cast<unsigned char>(blob[at]) |
                 (static_cast<unsigned char>(blob[at + 1]) << 8);
    at += 2;
    if (number == 0) return table;
    if (at + 1 > blob.size()) throw EOutOfResources("Out of system resources");
    size_t length = static_cast<unsigned char>(blob[at++]);
    if (at + length > blob.size()) throw EOutOfResources("Out of system resources");
    table.emplace(number, std::string(blob.substr(at, length)));
    at += length;
  }
}

}  // namespace

std::string LoadTableString(const std::string& tableName, int number) {
  static std::mutex lock;
  static std::map<std::string, TParsedTable> loaded;  // kept for the life of the program
  std::lock_guard<std::mutex> guard(lock);
  auto it = loaded.find(tableName);
  if (it == loaded.end()) {
    const std::string* blob = FindTableResource(tableName);
    if (!blob) throw Exception("No such string resource: " + tableName);
    it = loaded.emplace(tableName, Parse(*blob)).first;
  }
  auto entry = it->second.find(number);
  return entry == it->second.end() ? std::string() : entry->second;
}

std::string StreamMessage(TStreamMessage number) {
  return LoadTableString(kStreamMessagesTable, number);
}

}  // namespace kolvane
