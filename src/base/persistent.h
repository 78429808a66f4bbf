// The toolkit's TPersistent: an object that can be assigned from another of its kind.
// Assign copies a source this class knows; for any other it asks the source (AssignTo),
// whose default refuses with "Cannot assign a <source> to a <destination>".
#pragma once

#include <string>

#include "platform/exception.h"

namespace kolvane {

// The toolkit's conversion error (a refused assignment).
class EConvertError : public Exception {
 public:
  explicit EConvertError(std::string message) : Exception(std::move(message)) {}
};

class TPersistent {
 public:
  virtual ~TPersistent() = default;
  // The class's name, as the assignment error shows it.
  virtual const char* ClassName() const { return "TPersistent"; }
  // Copies `source` into this object; raises EConvertError when the kinds do not fit.
  virtual void Assign(const TPersistent& source) { source.AssignTo(*this); }

 protected:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
  // Copies this object into `dest`; the default refuses.
  virtual void AssignTo(TPersistent& dest) const {
    throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " +
                        dest.ClassName());
  }
  // Assign for a class T that copies its own kind with AssignFrom: a T is copied, any other
  // source is asked as the base asks.
  template <typename T>
  void AssignSameKind(const TPersistent& source) {
    if (const auto* same = dynamic_cast<const T*>(&source))
      static_cast<T*>(this)->AssignFrom(*same);
    else
      TPersistent::Assign(source);
  }
};

}  // namespace kolvane
