// libFuzzer target: the archive reader on arbitrary bytes, through the diagram section (objects,
// tags, strings, counts, nested components), through clipboard data, and through a free-form
// sequence of reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/diagram/diagram.h"

using zt::archive::CArchive;

namespace {

void Exercise(zt::diagram::Model& model) {
  model.Walk([](zt::diagram::Component& c) { (void)c.GetModelBounds(); });
  (void)model.ComponentsIn(model.GetChildrenBounds());
  if (zt::diagram::Component* first = model.GetChild(0)) first->MoveBy(10, 10);
  model.RemoveAllChildren();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);

  if (mode % 3 == 2) {
    // Clipboard data: detached trees with their links joined.
    std::string error;
    auto pasted = zt::diagram::Model::PasteComponents(zt::archive::ArchiveBytes(std::move(bytes)), &error);
    zt::diagram::Model model;
    for (auto& c : pasted) model.AddChild(std::move(c));
    Exercise(model);
    return 0;
  }

  if (mode % 3 == 0) {
    // A layout's diagram section, then whatever follows read as the system's records would be.
    zt::diagram::Model model;
    CArchive ar(CArchive::load, std::move(bytes));
    model.Serialize(ar);
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
    ar.SerializeIntArray(ids);
    ar.SerializeStringArray(names);
    if (!ar.IsFailed()) {
      // What was read must save again, measure and move.
      CArchive out(CArchive::store);
      model.Serialize(out);
      Exercise(model);
    }
    return 0;
  }

  // Free-form: every byte of a small script picks the next read.
  CArchive ar(CArchive::load, std::move(bytes));
  std::vector<std::unique_ptr<zt::archive::CObject>> owned;
  std::unordered_set<const zt::archive::CObject*> known;   // every object handed out so far
  auto own = [&](zt::archive::CObject* obj) {
    if (!obj || known.count(obj)) return;   // null, or a back-reference to one we hold
    owned.emplace_back(obj);
    if (auto* c = dynamic_cast<zt::diagram::Component*>(obj)) c->ForEach([&](zt::diagram::Component& x) { known.insert(&x); });
    else known.insert(obj);
  };
  for (int step = 0; step < 64 && !ar.IsFailed() && ar.BytesLeft() > 0; ++step) {
    std::uint8_t op = 0;
    ar >> op;
    switch (op % 8) {
      case 0: { std::string s; ar >> s; break; }
      case 1: { ar.ReadCount(1 + op / 8 % 8); break; }
      case 2: { std::int32_t i; double d; float f; bool b; ar >> i >> d >> f >> b; break; }
      case 3: { std::uint8_t raw[16]; ar.Read(raw, op / 8 % 16); break; }
      case 4: own(ar.ReadOwnedObject(zt::diagram::Component::GetThisClass())); break;
      case 5: own(ar.ReadObject(zt::diagram::LinkComponent::GetThisClass())); break;
      case 6: { std::vector<std::int32_t> v; ar.SerializeIntArray(v); break; }
      default: { ar.ReadInt64(); break; }
    }
  }
  return 0;
}
