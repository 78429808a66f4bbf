// The engine's string tables. A table is a blob of entries, each a 16-bit message number
// (little-endian), a length byte and that many characters, ended by number 0; the tables
// are built into the program under a name, as resources. A table is parsed once, at its
// first use, and kept for the life of the program.
#pragma once

#include <string>

namespace kolvane {

// The table that holds the buffered stream's messages.
inline constexpr const char* kStreamMessagesTable = "StreamMessages";

// The numbers of the stream's messages in kStreamMessagesTable.
enum TStreamMessage : int {
  smSeekError = 1,              // "Seek error"
  smInvalidSeekOrigin = 2,      // "Invalid seek origin (%d)"
  smPutbackOverflow = 3,        // "Putback overflow"
  smCannotFindResource = 4,     // "Cannot find resource"
  smCannotAccessResource = 5,   // "Cannot access resource"
  smSeekPastEnd = 6,            // "Seek past end of resource stream"
  smCannotWriteResource = 7,    // "Cannot write to a resource stream"
};

// Message `number` of the named table; "" when the table has no such entry. A table that
// does not exist raises Exception "No such string resource: <name>"; one whose entries run
// past its end raises EOutOfResources "Out of system resources".
std::string LoadTableString(const std::string& tableName, int number);

// A message of the stream's table.
std::string StreamMessage(TStreamMessage number);

}  // namespace kolvane
