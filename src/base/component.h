// The toolkit's component base: a named object with an owner, whose properties may be
// loaded from a form and which knows whether it is being designed.
#pragma once

#include <string>

namespace kolvane {

// The sending object of every event.
class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr) : Owner(owner) {}
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  // Runs once the component's properties were read from a form.
  virtual void Loaded() {}

  TComponent* Owner;
  std::string Name;
  bool Designing = false;  // being edited in a designer: setters only store their values
};

}  // namespace kolvane
