// The component base the engine's objects derive from: a name and the component that owns it.
// Ownership of memory is not the owner's business here: each container holds its objects itself
// (the component owns its back-ends through its back-end list).
#pragma once

#include <string>
#include <utility>

class TComponent {
 public:
  // `AOwner` may be null; it must outlive this object.
  explicit TComponent(TComponent* AOwner) : fOwner(AOwner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }
  void SetName(std::string value) { fName = std::move(value); }

 private:
  TComponent* fOwner;
  std::string fName;
};
