// The diagram model: ids, hooks, links, geometry, names, and its section of the layout file.
#include "platform/diagram/diagram.h"
#include "platform/diagram/storedrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>

using namespace zt::diagram;
using zt::archive::ArchiveError;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A model that writes down every hook it is given and, like the layout, keeps records after the
// diagram section.
class RecordingModel : public Model {
  ZT_DECLARE_SERIAL(RecordingModel)
  std::vector<std::string> log;
  std::int32_t trailer = 0;
  void SetChildEditProperties(Component* c) override { log.push_back("edit " + c->GetName()); }
  void OnAddChild(Component* c) override { log.push_back("add " + c->GetName()); }
  void OnRemoveChild(Component* c) override { log.push_back("remove " + c->GetName()); }
  void Serialize(CArchive& ar) override {
    Model::Serialize(ar);
    if (ar.IsStoring()) ar << trailer;
    else ar >> trailer;
  }
};
ZT_IMPLEMENT_SERIAL(RecordingModel, Model, 0 | zt::archive::VERSIONABLE_SCHEMA)

// A system symbol: its own record follows the diagram record.
class TestSymbol : public SymbolComponent {
  ZT_DECLARE_SERIAL(TestSymbol)
  std::int32_t version = 0;
  std::vector<std::string>* log = nullptr;
  void OnAddToModel(Model*) override {
    if (log) log->push_back("joined " + GetName());
  }
  Connection* OnConnect(Connection* c) override {
    if (log) log->push_back("symbol connect " + c->port->GetName());
    return c;
  }
  Connection* OnDisconnect(Connection* c) override {
    if (log) log->push_back("symbol disconnect " + c->port->GetName());
    return c;
  }
  void DisconnectAll(Model* m) override {
    if (log) log->push_back("disconnect all " + GetName());
    SymbolComponent::DisconnectAll(m);
  }
  void Serialize(CArchive& ar) override {
    SymbolComponent::Serialize(ar);
    if (ar.IsStoring()) ar << std::int32_t(2504);
    else ar >> version;
  }
};
ZT_IMPLEMENT_SERIAL(TestSymbol, SymbolComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

// A link that accepts only ports whose property 65840 says "output" at its source end.
class TestLink : public LinkComponent {
  ZT_DECLARE_SERIAL(TestLink)
  int OnValidateEnd(LinkEnd end, PortComponent* port) override {
    return end == LinkEnd::source ? port->GetIntProperty(65840) == 1 : port->GetIntProperty(65840) == 0;
  }
};
ZT_IMPLEMENT_SERIAL(TestLink, LinkComponent, 0 | zt::archive::VERSIONABLE_SCHEMA)

// A module box: body at (0,0) 72x48, one name label, one input and one output port with shapes.
TestSymbol* AddModule(Model& m, const std::string& name, Point at) {
  auto s = std::make_unique<TestSymbol>();
  s->SetName(name);
  s->SetIntProperty(0x10064, 0);
  auto body = std::make_unique<TextComponent>();
  body->SetRect({0, 0, 72, 48});
  body->SetIntProperty(0x1006E, 300);
  body->Line() = {0x000080, 1, 0, true};
  body->Fill() = {0xC8D0D4, true};
  s->Add(std::move(body));
  for (int dir = 0; dir < 2; ++dir) {
    auto shape = std::make_unique<PolygonComponent>();
    shape->SetVertices({{0, 0}, {9, 4}, {0, 9}});
    shape->SetIntProperty(0x1006E, dir);
    shape->MoveTo({dir ? 63 : 0, 20});
    s->Add(std::move(shape));
    auto port = std::make_unique<PortComponent>();
    port->SetName(dir ? "MonoOutput0" : "MonoInput0");
    port->SetIntProperty(65837, 0);
    port->SetStringProperty(65838, port->GetName());
    port->SetIntProperty(65840, dir);
    port->SetIntProperty(65841, 0);
    port->MoveTo({dir ? 72 : 0, 24});
    s->AddPort(std::move(port));
  }
  s->AddLabel(name, 7, {0, 2});
  s->MoveTo(at);
  return m.Add(std::move(s));
}

PortComponent* PortOf(SymbolComponent* s, bool output) { return s->GetPorts()[output ? 1 : 0]; }

LinkComponent* Wire(Model& m, PortComponent* from, PortComponent* to) {
  auto link = std::make_unique<TestLink>();
  link->SetName("Mono Pin");
  link->SetIntProperty(65737, 0);
  link->Line() = {0x80C000, 1, 0, true};
  link->m_arrowAtTarget = true;
  link->m_arrowLength = 10;
  link->m_arrowWidth = 7;
  LinkComponent* l = m.Add(std::move(link));
  l->ConnectEnd(LinkEnd::source, from);
  l->ConnectEnd(LinkEnd::target, to);
  return l;
}

Bytes Save(Model& m) {
  CArchive out(CArchive::store);
  m.Serialize(out);
  EXPECT_FALSE(out.IsFailed()) << out.GetErrorText();
  return out.Buffer();
}

struct Observer : ModelObserver {
  std::vector<std::pair<ModelEvent, Component*>> events;
  void OnModelEvent(ModelEvent e, Component* c) override { events.emplace_back(e, c); }
};

}  // namespace

TEST(DiagramTree, IdsAreStableUniqueAndLookedUpByIdAndNeverReused) {
  Model m;
  TestSymbol* a = AddModule(m, "Gain", {100, 100});
  std::vector<int> ids;
  a->ForEach([&](Component& c) { ids.push_back(c.GetId()); });
  for (int id : ids) {
    EXPECT_GT(id, 0);
    EXPECT_NE(m.FindById(id), nullptr);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

  // A reserved id given before adding is kept; a colliding one is replaced.
  const int reserved = m.GenerateId();
  auto p = std::make_unique<PortComponent>();
  p->SetId(reserved);
  EXPECT_EQ(a->AddPort(std::move(p))->GetId(), reserved);
  auto clash = std::make_unique<PolygonComponent>();
  clash->SetId(a->GetId());
  Component* moved = a->Add(std::move(clash));
  EXPECT_NE(moved->GetId(), a->GetId());
  EXPECT_EQ(m.FindById(a->GetId()), a);

  // Renumbering inside the model keeps the lookup right.
  const int freeId = m.GenerateId();
  const int before = moved->GetId();
  EXPECT_TRUE(moved->SetId(freeId));
  EXPECT_EQ(m.FindById(freeId), moved);
  EXPECT_EQ(m.FindById(before), nullptr);

  // ReleaseId frees only an id that maps to that very component.
  PolygonComponent stranger;
  stranger.SetId(a->GetId());
  EXPECT_FALSE(m.ReleaseId(&stranger));
  EXPECT_EQ(m.FindById(a->GetId()), a);

  // A component already in a tree is refused and stays where it is (not freed twice).
  PortComponent* port = PortOf(a, true);
  EXPECT_EQ(m.AddChild(std::unique_ptr<Component>(port)), nullptr);
  EXPECT_EQ(port->GetParent(), a);
  EXPECT_EQ(a->AddChild(std::make_unique<Model>()), nullptr);

  const int oldId = a->GetId();
  std::unique_ptr<Component> gone = m.RemoveChild(a);
  ASSERT_EQ(gone.get(), a);
  for (int id : ids) EXPECT_EQ(m.FindById(id), nullptr);
  EXPECT_GT(m.GenerateId(), oldId);
}

// Ids close together, far apart and renumbered across both: every component is found by its id, and
// nothing by an id it gave up, whichever way the ids came.
TEST(DiagramTree, LookupHoldsForIdsCloseTogetherAndFarApart) {
  Model m;
  std::vector<Component*> all;
  auto add = [&](int id) {
    auto c = std::make_unique<PolygonComponent>();
    if (id) c->SetId(id);
    all.push_back(m.AddChild(std::move(c)));
  };
  for (int i = 0; i < 10; ++i) add(0);                   // handed out from 1
  add(5000);                                             // chosen far above them
  for (int i = 0; i < 5000; ++i) add(0);                 // handed out after it, until they are many
  for (int id = 20000; id > 15000; id -= 7) add(id);     // chosen, from far above down towards them
  EXPECT_TRUE(all[1]->SetId(1 << 25));                   // renumbered far away, and back close
  EXPECT_TRUE(all[2]->SetId(Model::kMaxComponentId));
  EXPECT_TRUE(all[1]->SetId(3001));
  for (int i = 0; i < 500; ++i) add(0);                  // handed out after the top: the free ids
  std::vector<int> gone;
  for (std::size_t i = 5; i < all.size(); i += 3) {
    gone.push_back(all[i]->GetId());
    EXPECT_NE(m.RemoveChild(all[i]), nullptr);
    all[i] = nullptr;
  }
  std::set<int> ids;
  for (Component* c : all) {
    if (!c) continue;
    EXPECT_EQ(m.FindById(c->GetId()), c) << c->GetId();
    EXPECT_TRUE(ids.insert(c->GetId()).second) << c->GetId();
  }
  for (int id : gone) EXPECT_EQ(m.FindById(id), nullptr) << id;
  for (int id : {1 << 25, 0, -1, Model::kMaxComponentId - 1}) EXPECT_EQ(m.FindById(id), nullptr) << id;
  EXPECT_EQ(m.FindById(Model::kMaxComponentId), all[2]);
}

TEST(DiagramTree, RemovingInAnyOrderKeepsTheOrderOfTheRest) {
  // Last first (closing), first first, from the middle, after more were added, and after a load.
  Model m;
  std::vector<Component*> expected;
  auto add = [&] {
    auto c = std::make_unique<PolygonComponent>();
    c->SetName("c" + std::to_string(expected.size()));
    expected.push_back(m.AddChild(std::move(c)));
  };
  Model* from = &m;
  auto remove = [&](std::size_t i) {
    Component* c = expected[i];
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_NE(from->RemoveChild(c), nullptr) << i;
  };
  auto order = [](const Model& model) {
    std::vector<std::string> names;
    for (const auto& c : model.GetChildren()) names.push_back(c->GetName());
    return names;
  };
  auto names = [&] {
    std::vector<std::string> v;
    for (Component* c : expected) v.push_back(c->GetName());
    return v;
  };
  for (int i = 0; i < 40; ++i) add();
  for (int i = 0; i < 5; ++i) remove(expected.size() - 1);
  for (int i = 0; i < 5; ++i) remove(0);
  for (std::size_t i = 3; i < expected.size(); i += 4) remove(i);
  for (int i = 0; i < 6; ++i) add();
  remove(expected.size() - 3);
  remove(1);
  EXPECT_EQ(order(m), names());

  Model back;
  {
    const Bytes saved = Save(m);
    CArchive in(CArchive::load, saved);
    back.Serialize(in);
    ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  }
  from = &back;
  expected.clear();
  for (const auto& c : back.GetChildren()) expected.push_back(c.get());
  remove(expected.size() / 2);
  remove(0);
  remove(expected.size() - 1);
  EXPECT_EQ(order(back), names());
  // A component that is not a child is refused.
  PolygonComponent stranger;
  EXPECT_EQ(back.RemoveChild(&stranger), nullptr);
}

TEST(DiagramTree, HooksRunInOrderAndObserversHear) {
  RecordingModel m;
  Observer obs;
  m.AddObserver(&obs);
  m.SetModifiedFlag(false);
  auto s = std::make_unique<TestSymbol>();
  s->SetName("Mix");
  s->log = &m.log;
  TestSymbol* sym = m.Add(std::move(s));
  EXPECT_TRUE(m.IsModified());
  EXPECT_EQ(m.log, (std::vector<std::string>{"edit Mix", "joined Mix", "add Mix"}));
  ASSERT_EQ(obs.events.size(), 1u);
  EXPECT_EQ(obs.events[0], std::make_pair(ModelEvent::added, static_cast<Component*>(sym)));

  m.log.clear();
  m.RemoveChild(sym);
  EXPECT_EQ(m.log, (std::vector<std::string>{"remove Mix", "disconnect all Mix"}));
  EXPECT_EQ(obs.events.back().first, ModelEvent::removed);
  m.RemoveObserver(&obs);
  m.NotifyAll();
  EXPECT_EQ(obs.events.size(), 2u);
}

TEST(DiagramLinks, ConnectValidateDisconnectAndFollowMoves) {
  Model m;
  TestSymbol* a = AddModule(m, "A", {100, 100});
  TestSymbol* b = AddModule(m, "B", {300, 100});
  std::vector<std::string> log;
  b->log = &log;

  auto fresh = std::make_unique<TestLink>();
  LinkComponent* l = m.Add(std::move(fresh));
  EXPECT_FALSE(l->TryConnectEnd(LinkEnd::source, PortOf(a, false)));   // an input cannot start it
  EXPECT_TRUE(l->TryConnectEnd(LinkEnd::source, PortOf(a, true)));
  l->AddBendPoint({200, 50});
  EXPECT_TRUE(l->TryConnectEnd(LinkEnd::target, PortOf(b, false)));
  EXPECT_EQ(log, (std::vector<std::string>{"symbol connect MonoInput0"}));
  EXPECT_EQ(l->GetPoints(), (std::vector<Point>{{172, 124}, {200, 50}, {300, 124}}));
  EXPECT_EQ(PortOf(b, false)->GetConnectionCount(), 1u);

  b->MoveBy(10, 20);
  EXPECT_EQ(l->GetPoints().back(), (Point{310, 144}));

  // Removing a symbol leaves the link in the model with that end free.
  std::unique_ptr<Component> bGone = m.RemoveChild(b);
  EXPECT_EQ(l->GetTargetPort(), nullptr);
  EXPECT_EQ(l->GetSourcePort(), PortOf(a, true));
  EXPECT_EQ(log.back(), "symbol disconnect MonoInput0");

  // Destroying either side first leaves no dangling pointer (checked under ASan).
  LinkComponent* l2 = Wire(m, PortOf(a, true), PortOf(a, false));
  EXPECT_EQ(PortOf(a, true)->GetConnectionCount(), 2u);
  m.RemoveChild(a);   // dropped at once
  EXPECT_EQ(l2->GetSourcePort(), nullptr);
  EXPECT_EQ(l2->GetTargetPort(), nullptr);
}

TEST(DiagramGeometry, BoundsPositionsAndLabels) {
  Model m;
  TestSymbol* a = AddModule(m, "Gain", {100, 200});
  EXPECT_EQ(a->GetShapeBounds(), (Rect{0, 0, 72, 48}));
  LabelComponent* label = a->GetLabel(0);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetOrigin(), (Point{36, 50}));   // bottom-centre anchor + (0, 2)
  EXPECT_EQ(PortOf(a, true)->ToModel({0, 0}), (Point{172, 224}));
  EXPECT_EQ(a->PortAt({170, 226}, 3), PortOf(a, true));
  EXPECT_EQ(a->PortAt({160, 226}, 3), nullptr);
  const Rect b = a->GetBounds();
  EXPECT_EQ(b.left, 100 - PortComponent::kRadius);
  EXPECT_EQ(b.top, 200);
  EXPECT_GE(b.bottom, 250);
  EXPECT_EQ(m.ComponentsIn({0, 0, 101, 201}), std::vector<Component*>{a});
  EXPECT_TRUE(m.ComponentsIn({0, 0, 50, 50}).empty());
  EXPECT_EQ((Rect{}.Union({1, 2, 3, 4})), (Rect{1, 2, 3, 4}));
  EXPECT_EQ((Rect{0, 0, 5, 5}.Union({10, 10, 12, 12})), (Rect{0, 0, 12, 12}));

  EXPECT_TRUE(a->RemoveLabel(0));
  EXPECT_FALSE(a->RemoveLabel(0));
}

TEST(DiagramProperties, TypedReadsAndUniqueNames) {
  Component c;
  c.SetIntProperty(1, 1);
  c.SetBoolProperty(2, true);
  c.SetFloatProperty(3, 2.5f);
  c.SetStringProperty(4, "x");
  EXPECT_TRUE(c.GetBoolProperty(1));
  EXPECT_EQ(c.GetIntProperty(2), 1);
  EXPECT_EQ(c.GetFloatProperty(1), 1.0f);
  EXPECT_EQ(c.GetFloatProperty(3), 2.5f);
  EXPECT_EQ(c.GetIntProperty(4, -7), -7);
  EXPECT_EQ(c.GetStringProperty(9, "none"), "none");
  c.SetIntProperty(1, 2);
  EXPECT_FALSE(c.GetBoolProperty(1));

  Model m;
  for (const char* n : {"Gain1", "Gain2", "Mixer"}) {
    auto s = std::make_unique<SymbolComponent>();
    s->SetName(n);
    m.Add(std::move(s));
  }
  const Component* self = m.GetChild(0);
  struct Case {
    const char* name;
    const Component* who;
    const char* expected;
  } cases[] = {
      {"Gain1", self, "Gain1"},        // unique already
      {"Gain2", self, "Gain1"},        // taken by another: the first free number
      {"Gain2", nullptr, "Gain3"},
      {"Gain", nullptr, "Gain3"},
      {"My Mixer", nullptr, "Mixer1"}, // text after the last blank
      {"Delay", nullptr, "Delay1"},
  };
  for (const Case& t : cases) EXPECT_EQ(m.MakeUniqueName(t.who, t.name), t.expected) << t.name;
}

// The names a unique name must avoid are indexed and kept as the model changes: whatever road a child
// joins, leaves or is renamed by (its name set through SetName or as a property, of any type; a load
// replacing the tree; hooks that rename), the rule answers as a look at every child's name would.
TEST(DiagramProperties, UniqueNamesFollowEveryChangeOfTheChildren) {
  struct Renamer : SymbolComponent {
    void OnAddToModel(Model*) override { SetName(GetName() + "7"); }   // a hook that renames on joining
  };
  auto byLooking = [](const Model& m, const Component* who, std::string_view name) {
    auto taken = [&](const std::string& candidate) {
      for (const auto& c : m.GetChildren())
        if (c.get() != who && c->GetName() == candidate) return true;
      return false;
    };
    std::string_view base = name.substr(name.find_last_of(' ') == std::string_view::npos ? 0 : name.find_last_of(' ') + 1);
    std::size_t digits = base.size();
    while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
    if (digits < base.size() && !taken(std::string(base))) return std::string(base);
    for (unsigned n = 1;; ++n)
      if (std::string candidate = std::string(base.substr(0, digits)) + std::to_string(n); !taken(candidate))
        return candidate;
  };
  const char* pool[] = {"Gain", "Gain1", "Gain2", "Gain3", "Gain5", "Gain01", "Gain0", "My Gain2",
                        "Text", "Text1",  "",      "1",     "2",     "Gain 1", "Gain4294967297"};
  const char* probes[] = {"Gain", "Gain2", "Left Gain3", "Text", "Mixer", "Gain01", "3", "", "Gain4294967297"};

  RecordingModel m;
  Bytes saved;
  std::mt19937 rng(59);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int step = 0; step < 3000; ++step) {
    const std::size_t count = m.GetChildCount();
    Component* some = count ? m.GetChild(pick(count)) : nullptr;
    const std::string name = pool[pick(std::size(pool))];
    switch (pick(count < 4 ? 2 : 9)) {
      case 0: {   // a new symbol or text box
        std::unique_ptr<Component> c =
            pick(2) ? std::unique_ptr<Component>(std::make_unique<SymbolComponent>()) : std::make_unique<TextComponent>();
        c->SetName(name);
        m.AddChild(std::move(c));
        break;
      }
      case 1: {   // one that renames itself as it joins
        auto r = std::make_unique<Renamer>();
        r->SetName(name);
        m.AddChild(std::move(r));
        break;
      }
      case 2: some->SetName(name); break;
      case 3: some->SetStringProperty(kPropName, name); break;
      case 4: some->SetIntProperty(kPropName, 3); break;   // no longer a text: no name
      case 5: m.RemoveChild(some); break;
      case 6: some->SetName(m.MakeUniqueName(some, some->GetName())); break;   // as a model makes its names unique
      case 7: {   // renamed after leaving, then back
        std::unique_ptr<Component> out = m.RemoveChild(some);
        out->SetName(name);
        m.AddChild(std::move(out));
        break;
      }
      case 8:   // a load replaces the tree with one saved some steps before
        if (pick(10) == 0 && !saved.empty()) {
          CArchive in(CArchive::load, saved);
          m.Serialize(in);
          ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
        } else if (pick(10) == 0) {
          saved = Save(m);
        }
        break;
    }
    const Component* who = m.GetChildCount() ? m.GetChild(pick(m.GetChildCount())) : nullptr;
    for (const char* probe : probes) {
      ASSERT_EQ(m.MakeUniqueName(nullptr, probe), byLooking(m, nullptr, probe)) << "step " << step << " " << probe;
      ASSERT_EQ(m.MakeUniqueName(who, probe), byLooking(m, who, probe)) << "step " << step << " " << probe;
    }
  }
}

// A bag keeps its first few items inside the component and moves them all to the heap past that:
// every sequence of sets and removals, across that edge both ways, a copy, a move, a clear and a
// reserve, must read as an ordered map would, strings (longer than a short string keeps in place)
// included.
TEST(DiagramProperties, ABagReadsAsAnOrderedMapWhereverItsItemsLive) {
  std::map<int, PropertyValue> want;
  PropertyBag bag;
  auto same = [&](const PropertyBag& b, const char* step) {
    using Items = std::vector<std::pair<int, PropertyValue>>;
    EXPECT_EQ(Items(b.Items().begin(), b.Items().end()), Items(want.begin(), want.end())) << step;
    for (int id = 0; id < 12; ++id) {
      const PropertyValue* v = b.Find(id);
      ASSERT_EQ(v != nullptr, want.count(id) == 1) << step << " id " << id;
      if (v) {
        EXPECT_EQ(*v, want[id]) << step << " id " << id;
      }
    }
  };
  std::uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int step = 0; step < 4000; ++step) {
    const int id = static_cast<int>(next() % 12);
    switch (next() % 8) {
      case 0: case 1: case 2: {
        PropertyValue v;
        switch (next() % 4) {
          case 0: v = static_cast<std::int32_t>(next()); break;
          case 1: v = (next() & 1) != 0; break;
          case 2: v = static_cast<float>(next() % 100) / 4; break;
          default: v = std::string(next() % 40, static_cast<char>('a' + id));
        }
        bag.Set(id, v);
        want[id] = v;
        break;
      }
      case 3: case 4:
        EXPECT_EQ(bag.Remove(id), want.erase(id) == 1);
        break;
      case 5: {
        PropertyBag copy(bag);
        same(copy, "copy");
        PropertyBag moved(std::move(copy));
        same(moved, "move");
        bag = moved;
        break;
      }
      case 6:
        if (next() % 16 == 0) { bag.Clear(); want.clear(); }
        break;
      default:
        bag.Reserve(next() % 10);
    }
    same(bag, "step");
  }
}

TEST(DiagramSection, EmptyModelBytes) {
  Model m;
  m.SetSize(2200, 850);
  m.SetBackgroundColor(0xE2E2E2);
  m.SetIntProperty(65536, 48000);
  const Bytes expected = {
      1, 0, 0, 0,  0x98, 0x08, 0, 0,  0x52, 0x03, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0xE2, 0xE2, 0xE2, 0,
      // component record: version, id, origin, edit bits (all but read-only)
      1, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0x1F, 0, 0, 0,
      // line colour, width, pen, visible; fill colour, visible
      0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  1,  0xFF, 0xFF, 0xFF, 0,  0,
      // one property 65536 = int 48000; no children
      1, 0,  0, 0, 1, 0,  0,  0x80, 0xBB, 0, 0,  0, 0};
  EXPECT_EQ(Save(m), expected);
}

TEST(DiagramSection, RoundTripKeepsIdsPropertiesGeometryAndLinks) {
  RecordingModel m;
  m.SetSize(2200, 1700);
  m.SetPageOrigin({5, 6});
  m.SetBackgroundColor(0xE2E2E2);
  m.SetIntProperty(65536, 48000);
  m.trailer = 77;
  TestSymbol* a = AddModule(m, "Gain1", {100, 100});
  TestSymbol* b = AddModule(m, "Mix1", {300, 140});
  TestSymbol* c = AddModule(m, "Out1", {500, 100});
  a->GetLabel(0)->SetIntProperty(0x1006F, 42);
  a->SetStringProperty(340, "Gain");
  a->SetFloatProperty(65999, 0.1f);
  a->SetBoolProperty(240, true);
  a->Edit().canRotate = false;
  LinkComponent* l1 = Wire(m, PortOf(a, true), PortOf(b, false));
  LinkComponent* l2 = Wire(m, PortOf(a, true), PortOf(c, false));
  l1->AddBendPoint({250, 60});
  // Connection order on a port is its own, not the tree order of the links.
  l1->DisconnectEnd(LinkEnd::source);
  l1->ConnectEnd(LinkEnd::source, PortOf(a, true));
  auto free = std::make_unique<LinkComponent>();
  free->SetPoints({{1, 2}, {3, 4}});
  LinkComponent* l3 = m.Add(std::move(free));

  const Bytes saved = Save(m);
  RecordingModel back;
  CArchive in(CArchive::load, saved);
  back.Serialize(in);
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(back.trailer, 77);
  EXPECT_EQ(back.GetWidth(), 2200);
  EXPECT_EQ(back.GetHeight(), 1700);
  EXPECT_EQ(back.GetPageOrigin(), (Point{5, 6}));
  EXPECT_EQ(back.GetBackgroundColor(), 0xE2E2E2u);
  EXPECT_EQ(back.GetIntProperty(65536), 48000);
  EXPECT_TRUE(back.log.empty());   // loading runs no add hooks

  // Every component comes back with its id, class, properties, geometry and looks.
  m.ForEach([&](Component& orig) {
    if (&orig == &m) return;
    Component* copy = back.FindById(orig.GetId());
    ASSERT_NE(copy, nullptr) << orig.GetId();
    EXPECT_EQ(copy->GetRuntimeClass(), orig.GetRuntimeClass());
    EXPECT_TRUE(std::ranges::equal(copy->Properties().Items(), orig.Properties().Items()));
    EXPECT_EQ(copy->GetOrigin(), orig.GetOrigin());
    EXPECT_EQ(copy->GetModelBounds(), orig.GetModelBounds());
    EXPECT_EQ(copy->Edit(), orig.Edit());
    EXPECT_EQ(copy->Line(), orig.Line());
    EXPECT_EQ(copy->Fill(), orig.Fill());
    EXPECT_EQ(copy->GetChildCount(), orig.GetChildCount());
    if (auto* t = dynamic_cast<TextComponent*>(&orig)) {
      auto* u = static_cast<TextComponent*>(copy);
      EXPECT_EQ(u->GetText(), t->GetText());
      EXPECT_EQ(u->GetSize(), t->GetSize());
      EXPECT_EQ(u->m_fontFace, "Tahoma");
    }
    if (auto* p = dynamic_cast<PolygonComponent*>(&orig)) {
      EXPECT_EQ(static_cast<PolygonComponent*>(copy)->GetVertices(), p->GetVertices());
    }
    if (auto* s = dynamic_cast<TestSymbol*>(&orig)) {
      EXPECT_EQ(static_cast<TestSymbol*>(copy)->version, 2504);
      EXPECT_EQ(copy->GetName(), s->GetName());
    }
  });
  auto* b1 = static_cast<LinkComponent*>(back.FindById(l1->GetId()));
  auto* b2 = static_cast<LinkComponent*>(back.FindById(l2->GetId()));
  auto* b3 = static_cast<LinkComponent*>(back.FindById(l3->GetId()));
  EXPECT_EQ(b1->GetSourcePort()->GetId(), PortOf(a, true)->GetId());
  EXPECT_EQ(b1->GetTargetPort()->GetId(), PortOf(b, false)->GetId());
  EXPECT_EQ(b1->GetPoints(), l1->GetPoints());
  EXPECT_TRUE(b1->m_arrowAtTarget);
  EXPECT_EQ(b1->m_arrowWidth, 7);
  EXPECT_EQ(b3->GetSourcePort(), nullptr);
  EXPECT_EQ(b3->GetPoints(), l3->GetPoints());
  auto* outPort = static_cast<PortComponent*>(back.FindById(PortOf(a, true)->GetId()));
  ASSERT_EQ(outPort->GetConnectionCount(), 2u);
  EXPECT_EQ(outPort->GetConnections()[0].link, b2);
  EXPECT_EQ(outPort->GetConnections()[1].link, b1);
  EXPECT_EQ(outPort->GetOwner()->GetName(), "Gain1");

  // New ids after a load do not collide with loaded ones; a second save gives the same bytes.
  EXPECT_EQ(back.FindById(back.GenerateId()), nullptr);
  EXPECT_EQ(Save(back), saved);
}

TEST(DiagramSection, BrokenStreamsFailAndLeaveTheModelAsItWas) {
  Model m;
  TestSymbol* a = AddModule(m, "Gain1", {100, 100});
  TestSymbol* b = AddModule(m, "Mix1", {300, 100});
  Wire(m, PortOf(a, true), PortOf(b, false));
  const Bytes saved = Save(m);

  RecordingModel target;
  AddModule(target, "Keep", {0, 0});
  const Bytes before = Save(target);
  for (std::size_t cut = 0; cut < saved.size(); ++cut) {
    CArchive in(CArchive::load, Bytes(saved.begin(), saved.begin() + cut));
    target.Model::Serialize(in);
    ASSERT_TRUE(in.IsFailed()) << cut;
  }
  EXPECT_EQ(Save(target), before);

  // A child count far beyond the bytes left.
  Bytes absurd = saved;
  const std::size_t childCount = 24 + 38 + 2;   // page header, base record, no model properties
  ASSERT_EQ(absurd[childCount], 3);   // two symbols and a wire
  absurd[childCount] = 0xFF;
  absurd[childCount + 1] = 0xFF;
  absurd.insert(absurd.begin() + childCount + 2, {0xFF, 0xFF, 0xFF, 0x7F});
  CArchive in(CArchive::load, absurd);
  target.Model::Serialize(in);
  EXPECT_EQ(in.GetError(), ArchiveError::endOfFile);
  EXPECT_EQ(Save(target), before);

  // Coordinates beyond the layout's reach, which sums along the tree could overflow: the reader refuses
  // them, and the writer refuses to store them, so that no file is written that could not be read.
  a->MoveTo({kMaxCoordinate - 256, 0});
  Bytes edge = Save(m);
  const Bytes nearEdge = {0x00, 0xFF, 0x0F, 0x00};   // its x, little-endian
  auto x = std::search(edge.begin(), edge.end(), nearEdge.begin(), nearEdge.end());
  ASSERT_NE(x, edge.end());
  std::copy_n(Bytes{0x01, 0x00, 0x10, 0x00}.begin(), 4, x);   // kMaxCoordinate + 1
  CArchive far(CArchive::load, edge);
  target.Model::Serialize(far);
  EXPECT_EQ(far.GetError(), ArchiveError::badData);
  EXPECT_EQ(Save(target), before);
  for (Point beyond : {Point{kMaxCoordinate + 1, 0}, Point{0, -kMaxCoordinate - 1}}) {
    a->MoveTo(beyond);
    CArchive out(CArchive::store);
    m.Serialize(out);
    EXPECT_EQ(out.GetError(), ArchiveError::badData) << beyond.x << "," << beyond.y;
    EXPECT_FALSE(out.SaveToFile(::testing::TempDir() + "/never.bin", nullptr));
  }
}

TEST(DiagramSection, FitsStoredRangeCountsTheWholeComponent) {
  const Rect box{0, -10, 96, 48};
  const struct {
    Point at;
    bool fits;
  } cases[] = {
      {{0, 0}, true},
      {{kMaxCoordinate - 96, 10 - kMaxCoordinate}, true},
      {{kMaxCoordinate - 95, 0}, false},        // its right edge beyond
      {{0, -kMaxCoordinate}, false},            // its top beyond
      {{-kMaxCoordinate, kMaxCoordinate - 48}, true},
      {{2147483647, 0}, false},                 // no overflow on the way
      {{-2147483647 - 1, -2147483647 - 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsStoredRange(box, c.at), c.fits) << c.at.x << "," << c.at.y;
}

TEST(DiagramSection, DuplicateIdsRefusedAndMissingLinkEndsLeftFree) {
  // Two components claiming one id.
  Model m;
  TestSymbol* a = AddModule(m, "A", {0, 0});
  TestSymbol* b = AddModule(m, "B", {200, 0});
  LinkComponent* l = Wire(m, PortOf(a, true), PortOf(b, false));
  EXPECT_FALSE(b->SetId(a->GetId()));   // not inside a model
  EXPECT_FALSE(b->SetId(0));
  Bytes dup = Save(m);
  auto idBytes = [](int id) {
    return Bytes{1, 0, 0, 0, std::uint8_t(id), std::uint8_t(id >> 8), std::uint8_t(id >> 16), std::uint8_t(id >> 24)};
  };
  const Bytes from = idBytes(b->GetId()), to = idBytes(a->GetId());
  auto at = std::search(dup.begin(), dup.end(), from.begin(), from.end());
  ASSERT_NE(at, dup.end());
  std::copy(to.begin(), to.end(), at);
  Model target;
  CArchive in(CArchive::load, dup);
  target.Serialize(in);
  EXPECT_EQ(in.GetError(), ArchiveError::badData);
  EXPECT_NE(in.GetErrorText().find("duplicate"), std::string::npos);
  EXPECT_EQ(target.GetChildCount(), 0u);

  // A link whose target port is not part of the stream loads with that end free.
  SymbolComponent outside;
  auto* stray = outside.AddPort(std::make_unique<PortComponent>());
  stray->SetId(9999);
  l->ConnectEnd(LinkEnd::target, stray);
  Model back;
  CArchive in2(CArchive::load, Save(m));
  back.Serialize(in2);
  ASSERT_FALSE(in2.IsFailed()) << in2.GetErrorText();
  auto* bl = static_cast<LinkComponent*>(back.FindById(l->GetId()));
  EXPECT_EQ(bl->GetSourcePort()->GetId(), PortOf(a, true)->GetId());
  EXPECT_EQ(bl->GetTargetPort(), nullptr);
  l->DisconnectEnd(LinkEnd::target);
}

// A layout holding id 2147483647 loaded, the next id overflowed onto ids in use, and the saved file
// no longer opened ("duplicate component id"). Ids above the top are refused where they come in;
// at the top, new ids are free ones; what is saved always loads again.
TEST(DiagramSection, IdsNeverWrapAndSavedDiagramsLoadAgain) {
  constexpr int kTop = Model::kMaxComponentId;
  Model m;
  TestSymbol* a = AddModule(m, "A", {0, 0});
  EXPECT_FALSE(a->SetId(kTop + 1));
  EXPECT_FALSE(a->SetId(std::numeric_limits<int>::max()));
  ASSERT_TRUE(a->SetId(kTop));
  const Bytes atTop = Save(m);

  // The same file and clipboard data with the id one above the top, and at the end of the range.
  const Bytes clip = Model::CopyComponents({a}).Join();
  auto withId = [](Bytes bytes, int id) {
    const Bytes top{0xFF, 0xFF, 0xFF, 0x3F};
    auto at = std::search(bytes.begin(), bytes.end(), top.begin(), top.end());
    EXPECT_NE(at, bytes.end());
    for (int i = 0; at != bytes.end() && i < 4; ++i) at[i] = std::uint8_t(id >> (8 * i));
    return bytes;
  };
  for (const int hostile : {kTop + 1, std::numeric_limits<int>::max()}) {
    Model target;
    CArchive in(CArchive::load, withId(atTop, hostile));
    target.Serialize(in);
    EXPECT_EQ(in.GetError(), ArchiveError::badData) << hostile;
    EXPECT_NE(in.GetErrorText().find("invalid component id " + std::to_string(hostile)), std::string::npos)
        << in.GetErrorText();
    EXPECT_EQ(target.GetChildCount(), 0u);
    std::string error;
    EXPECT_TRUE(Model::PasteComponents(zt::archive::ArchiveBytes(withId(clip, hostile)), &error).empty());
    EXPECT_NE(error.find("invalid component id"), std::string::npos) << error;
  }

  // Loaded at the top, new components still get ids no one uses, and the result loads again.
  Model loaded;
  CArchive in(CArchive::load, atTop);
  loaded.Serialize(in);
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  TestSymbol* b = AddModule(loaded, "B", {200, 0});
  TestSymbol* c = AddModule(loaded, "C", {400, 0});
  Wire(loaded, PortOf(b, true), PortOf(c, false));
  std::set<int> ids;
  std::size_t count = 0;
  loaded.Walk([&](Component& x) {
    if (&x == &loaded) return;
    ++count;
    ids.insert(x.GetId());
    EXPECT_GT(x.GetId(), 0);
    EXPECT_LE(x.GetId(), kTop);
    EXPECT_EQ(loaded.FindById(x.GetId()), &x);
  });
  EXPECT_EQ(ids.size(), count);
  Model again;
  CArchive back(CArchive::load, Save(loaded));
  again.Serialize(back);
  EXPECT_FALSE(back.IsFailed()) << back.GetErrorText();
  EXPECT_EQ(again.GetChildCount(), 4u);
}

TEST(DiagramClipboard, PastedCopiesKeepTheirInnerLinksAndGetFreshIds) {
  Model m;
  TestSymbol* a = AddModule(m, "A", {0, 0});
  TestSymbol* b = AddModule(m, "B", {200, 0});
  TestSymbol* c = AddModule(m, "C", {400, 0});
  LinkComponent* inner = Wire(m, PortOf(a, true), PortOf(b, false));
  Wire(m, PortOf(b, true), PortOf(c, false));
  // A child listed beside its parent travels once, with the parent.
  const auto data = Model::CopyComponents({a, b, inner, PortOf(a, true)});

  std::string error;
  auto pasted = Model::PasteComponents(data, &error);
  ASSERT_EQ(pasted.size(), 3u) << error;
  auto* a2 = static_cast<TestSymbol*>(pasted[0].get());
  auto* b2 = static_cast<TestSymbol*>(pasted[1].get());
  auto* inner2 = static_cast<LinkComponent*>(pasted[2].get());
  EXPECT_EQ(inner2->GetSourcePort(), PortOf(a2, true));
  EXPECT_EQ(inner2->GetTargetPort(), PortOf(b2, false));
  EXPECT_EQ(PortOf(b2, true)->GetConnectionCount(), 0u);   // its wire to C stayed behind

  for (auto& p : pasted) m.AddChild(std::move(p));
  EXPECT_NE(a2->GetId(), a->GetId());
  EXPECT_EQ(m.FindById(a2->GetId()), a2);
  EXPECT_EQ(m.FindById(a->GetId()), a);
  EXPECT_EQ(inner2->GetTargetPort(), PortOf(b2, false));

  const Bytes whole = data.Join();
  for (std::size_t cut : {std::size_t(0), whole.size() / 2, whole.size() - 1}) {
    error.clear();
    EXPECT_TRUE(Model::PasteComponents(zt::archive::ArchiveBytes(Bytes(whole.begin(), whole.begin() + cut)), &error).empty());
    EXPECT_FALSE(error.empty());
  }
}
