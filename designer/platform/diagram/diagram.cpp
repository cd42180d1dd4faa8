// Diagram model: properties, geometry, the component tree, ports and links, the model's ids,
// hooks and observers, and text measurement.
#include "platform/diagram/diagram.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zt::diagram {

// ---- small types -----------------------------------------------------------------------------

Rect Rect::Union(const Rect& o) const {
  // A rectangle without area adds nothing, so a union built up from a default Rect is not
  // stretched to that Rect's corner.
  if (o.IsEmpty()) return *this;
  if (IsEmpty()) return o;
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

// The comparisons are strict, so rectangles that share just an edge do not intersect.
bool Rect::Intersects(const Rect& o) const {
  return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
}

namespace {

// Relies on the items being sorted by id; gives the first one whose id is not below the one asked
// for, which is also where a new item belongs.
template <class Items>
auto LowerBound(Items&& items, int id) {
  return std::lower_bound(items.begin(), items.end(), id, [](const auto& item, int key) { return item.first < key; });
}

}  // namespace

// Replaces the value in place when the id is there; otherwise inserts at the sorted position,
// which Find and Remove depend on. Items stay in the inline array until it is full, then all of
// them live in the heap vector.
void PropertyBag::Set(int id, PropertyValue value) {
  std::span<Item> items = Mutable();
  auto it = LowerBound(items, id);
  if (it != items.end() && it->first == id) {
    it->second = std::move(value);
    return;
  }
  if (m_onHeap) {
    m_heap.emplace(m_heap.begin() + (it - items.begin()), id, std::move(value));
    return;
  }
  if (m_count == kInline) {
    // The position is kept as an index because MoveToHeap empties the inline array that the
    // iterator points into.
    const auto at = it - items.begin();
    MoveToHeap(2 * kInline);
    m_heap.emplace(m_heap.begin() + at, id, std::move(value));
    return;
  }
  // One slot more, the items from the insertion point on shifted up into it.
  std::move_backward(it, items.end(), m_inline.begin() + m_count + 1);
  *it = Item(id, std::move(value));
  ++m_count;
}

// The pointer leads into the bag's own storage, so it must not be held across a later Set, Remove,
// Clear or Reserve.
const PropertyValue* PropertyBag::Find(int id) const {
  std::span<const Item> items = Items();
  auto it = LowerBound(items, id);
  return it != items.end() && it->first == id ? &it->second : nullptr;
}

bool PropertyBag::Remove(int id) {
  std::span<Item> items = Mutable();
  auto it = LowerBound(items, id);
  if (it == items.end() || it->first != id) return false;
  // A bag on the heap stays there however few items remain; Clear is what takes it back to the
  // inline array.
  if (m_onHeap) {
    m_heap.erase(m_heap.begin() + (it - items.begin()));
  } else {
    // Closes the gap by shifting the later items down, then resets the freed last slot so that it
    // holds on to no old value.
    std::move(it + 1, items.end(), it);
    m_inline[--m_count] = Item();
  }
  return true;
}

void PropertyBag::Clear() {
  for (std::size_t i = 0; i < m_count; ++i) m_inline[i] = Item();
  m_count = 0;
  m_heap.clear();
  m_onHeap = false;
}

void PropertyBag::Reserve(std::size_t n) {
  if (m_onHeap) m_heap.reserve(n);
  else if (n > kInline) MoveToHeap(n);
}

// Moves the items over in order, so they stay sorted. From here on m_count is 0 and the vector's
// own size counts.
void PropertyBag::MoveToHeap(std::size_t capacity) {
  m_heap.reserve(std::max<std::size_t>(capacity, m_count));
  for (std::size_t i = 0; i < m_count; ++i) {
    m_heap.push_back(std::move(m_inline[i]));
    m_inline[i] = Item();
  }
  m_count = 0;
  m_onHeap = true;
}

// The bit positions have to match FromBits: canSelect and canMove alone give 3, and readOnly adds
// 32.
std::uint32_t EditProperties::ToBits() const {
  return (canSelect ? 1u : 0u) | (canMove ? 2u : 0u) | (canRotate ? 4u : 0u) | (canScale ? 8u : 0u) |
         (canStretch ? 16u : 0u) | (readOnly ? 32u : 0u);
}

// Bits above the sixth are ignored.
EditProperties EditProperties::FromBits(std::uint32_t b) {
  EditProperties e;
  e.canSelect = b & 1u;
  e.canMove = b & 2u;
  e.canRotate = b & 4u;
  e.canScale = b & 8u;
  e.canStretch = b & 16u;
  e.readOnly = b & 32u;
  return e;
}

// ---- text measurement ------------------------------------------------------------------------

namespace {

// A static inside a function is built on first use, so a measurer can be set even while other
// globals are still being constructed.
TextMeasurer& CustomMeasurer() {
  static TextMeasurer measurer;
  return measurer;
}

Size DefaultMeasure(const TextComponent& style, std::string_view text, int wrapWidth) {
  const double em = style.m_fontPointSize * 96.0 / 72.0;
  const int charWidth = std::max(1, static_cast<int>(std::lround(em * 0.5)));
  const int lineHeight = std::max(1, static_cast<int>(std::lround(em * 1.25)));
  const int perLine = wrapWidth > 0 ? std::max(1, wrapWidth / charWidth) : 0;
  int lines = 0, widest = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    int n = static_cast<int>(line.size());
    if (perLine > 0 && n > perLine) {
      lines += (n + perLine - 1) / perLine;
      widest = std::max(widest, perLine * charWidth);
    } else {
      ++lines;
      widest = std::max(widest, n * charWidth);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
    // A carriage return followed by a line feed is one break, not two.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return {widest, lines * lineHeight};
}

}  // namespace

// Setting an empty measurer brings the built-in estimate back.
void SetTextMeasurer(TextMeasurer measurer) { CustomMeasurer() = std::move(measurer); }

Size MeasureText(const TextComponent& style, std::string_view text, int wrapWidth) {
  if (CustomMeasurer()) return CustomMeasurer()(style, text, wrapWidth);
  return DefaultMeasure(style, text, wrapWidth);
}

// ---- component -------------------------------------------------------------------------------

Component::~Component() { DestroyChildren(); }

void Component::DestroyChildren() {
  // Last first, each one out of the list and without a parent before it goes, so that nothing a
  // child's destructor does can reach a half-torn tree.
  while (!m_children.empty()) {
    std::unique_ptr<Component> last = std::move(m_children.back());
    m_children.pop_back();
    last->m_parent = nullptr;
  }
}

// A bool reads as 1 or 0; a value of another type gives the default, just as a missing one does.
std::int32_t Component::GetIntProperty(int id, std::int32_t def) const {
  const PropertyValue* v = m_props.Find(id);
  if (!v) return def;
  if (auto* i = std::get_if<std::int32_t>(v)) return *i;
  if (auto* b = std::get_if<bool>(v)) return *b ? 1 : 0;
  return def;
}

bool Component::GetBoolProperty(int id, bool def) const {
  const PropertyValue* v = m_props.Find(id);
  if (!v) return def;
  if (auto* b = std::get_if<bool>(v)) return *b;
  // Just 1 counts as true; an integer 2 reads as false, not as the default.
  if (auto* i = std::get_if<std::int32_t>(v)) return *i == 1;
  return def;
}

float Component::GetFloatProperty(int id, float def) const {
  const PropertyValue* v = m_props.Find(id);
  if (!v) return def;
  if (auto* f = std::get_if<float>(v)) return *f;
  if (auto* i = std::get_if<std::int32_t>(v)) return static_cast<float>(*i);
  return def;
}

std::string Component::GetStringProperty(int id, const std::string& def) const {
  const PropertyValue* v = m_props.Find(id);
  if (!v) return def;
  if (auto* s = std::get_if<std::string>(v)) return *s;
  return def;
}

// Needs a parent, which it reads without a check. Under a model that keeps a name index, the old
// name is read before it is overwritten, since the index must drop that one and count the new one.
void Component::SetNameOfChild(PropertyValue value) {
  Model* model = m_parent->AsModel();
  if (!model || !model->m_namesKept) {
    m_props.Set(kPropName, std::move(value));
    return;
  }
  const std::string old = GetName();
  m_props.Set(kPropName, std::move(value));
  model->ChildRenamed(old, *this);
}

// Outside a model an id is stored unchecked, and RegisterSubtree sorts out bad or taken ones when
// the component joins. The model's own id is likewise stored as given. Inside a model ChangeId may
// refuse, and the old id then stays.
bool Component::SetId(int id) {
  Model* m = GetModel();
  if (!m || m == this) {
    m_id = id;
    return true;
  }
  return m->ChangeId(this, id);
}

// Climbs to the root and asks it, so a component in a tree whose root is no model gets null.
Model* Component::GetModel() const {
  const Component* c = this;
  while (c->m_parent) c = c->m_parent;
  return const_cast<Component*>(c)->AsModel();
}

Component* Component::AddChild(std::unique_ptr<Component> child) {
  if (!child || child->AsModel()) return nullptr;
  // A component that is already in a tree (or is this one's root) belongs elsewhere: leave it
  // there rather than free it.
  bool owned = child->m_parent != nullptr;
  // Looks up the chain of parents as well: taking in its own ancestor would close the tree into a
  // loop.
  for (Component* p = this; p && !owned; p = p->m_parent) owned = p == child.get();
  if (owned) {
    (void)child.release();
    return nullptr;
  }
  Component* c = child.get();
  c->m_parent = this;
  c->m_slot = m_children.size();
  m_children.push_back(std::move(child));
  // Ids are settled before ChildAdded runs, so the hooks and observers it calls find the whole
  // subtree by id.
  if (Model* m = GetModel()) m->RegisterSubtree(c);
  BoundsChanged();
  ChildAdded(c);
  return c;
}

namespace {

bool IsInside(const Component* c, const Component* root) {
  for (; c; c = c->GetParent())
    if (c == root) return true;
  return false;
}

}  // namespace

// m_slot is a hint, not the truth: removing earlier siblings shifts a child down without updating
// it. The search therefore goes down from the hint first: a child added at 5 that lost two earlier
// siblings is found at 3 on the third look. The upward pass covers the remaining positions.
std::vector<std::unique_ptr<Component>>::iterator Component::FindChild(Component* child) {
  const std::size_t n = m_children.size();
  if (n == 0) return m_children.end();
  // Removing the last child (closing, undo) finds it at once; removing from the front costs as many
  // steps as children went before it.
  std::size_t i = std::min(child->m_slot, n - 1);
  for (std::size_t k = i + 1; k-- > 0;)
    if (m_children[k].get() == child) {
      child->m_slot = k;
      return m_children.begin() + static_cast<std::ptrdiff_t>(k);
    }
  for (std::size_t k = i + 1; k < n; ++k)
    if (m_children[k].get() == child) {
      child->m_slot = k;
      return m_children.begin() + static_cast<std::ptrdiff_t>(k);
    }
  return m_children.end();
}

// Hands the child to the caller, who destroys it by dropping the result. The order matters: hooks
// run while it is still in the tree, then links are cut, ids released, and the parent cleared
// last. Gives null when the child is not directly under this component or a hook took it out
// first.
std::unique_ptr<Component> Component::RemoveChild(Component* child) {
  if (!child || child->m_parent != this) return nullptr;
  ChildRemoving(child);
  // The hooks may have taken it out already.
  if (FindChild(child) == m_children.end()) return nullptr;

  // Cut every link between the subtree and the rest of the tree.
  std::vector<std::pair<LinkComponent*, LinkEnd>> cut;
  // The ends are gathered first because DisconnectEnd edits the connection lists walked here. The
  // two branches cannot find the same end twice: one takes links outside the subtree, the other
  // links inside it.
  child->Walk([&](Component& c) {
    if (auto* port = c.AsPort()) {
      for (const Connection& conn : port->GetConnections())
        if (!IsInside(conn.link, child)) cut.emplace_back(conn.link, conn.end);
    } else if (auto* link = c.AsLink()) {
      for (LinkEnd e : {LinkEnd::source, LinkEnd::target})
        if (link->GetPort(e) && !IsInside(link->GetPort(e), child)) cut.emplace_back(link, e);
    }
  });
  for (auto& [link, end] : cut) link->DisconnectEnd(end);

  // Must come while the child's parent is still set and the subtree whole, as ReleaseSubtree walks
  // it.
  if (Model* m = GetModel()) m->ReleaseSubtree(child);
  // Searched again because the disconnect hooks above may have changed the list or taken the child
  // out.
  auto it = FindChild(child);
  if (it == m_children.end()) return nullptr;
  std::unique_ptr<Component> out = std::move(*it);
  m_children.erase(it);
  out->m_parent = nullptr;
  BoundsChanged();
  ChildRemoved(out.get());
  return out;
}

void Component::ForEach(const std::function<void(Component&)>& fn) {
  fn(*this);
  // Goes by index and reads the size again each round, so fn may append children without breaking
  // the loop.
  for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->ForEach(fn);
}

void Component::MoveTo(Point p) {
  m_origin = p;
  BoundsChanged();
  FollowLinks();
}

Rect Component::GetLocalBounds() const {
  Rect r;
  for (const auto& c : m_children) r = r.Union(c->GetBounds());
  return r;
}

// Adds up the origins from this component to just below the root, whose own origin is left out.
// The point (0,0) of a port at (5,5) in a symbol at (100,40) becomes (105,45).
Point Component::ToModel(Point local) const {
  for (const Component* c = this; c && c->m_parent; c = c->m_parent) {
    local.x += c->m_origin.x;
    local.y += c->m_origin.y;
  }
  return local;
}

Rect Component::GetModelBounds() const {
  Rect r = GetLocalBounds();
  Point o = ToModel({0, 0});
  return r.Offset(o.x, o.y);
}

// Walks the whole subtree, so moving a group also pulls along the links on ports nested deep
// inside it.
void Component::FollowLinks() {
  Walk([](Component& c) {
    if (auto* port = c.AsPort())
      for (const Connection& conn : port->GetConnections()) conn.link->UpdateRoute();
  });
}

// The model's grid holds just its direct children, so a change deep inside a symbol marks the
// whole symbol. A component without a parent has nobody to tell.
void Component::BoundsChanged() {
  if (!m_parent) return;
  // The direct child of the root that holds this component; the root tells whether it is a model.
  Component* c = this;
  while (c->m_parent->m_parent) c = c->m_parent;
  if (Model* m = c->m_parent->AsModel()) m->ChildBoundsChanged(c);
}

void Component::NotifyChanged() {
  if (Model* m = GetModel()) m->NotifyObservers(ModelEvent::changed, this);
}

// Collects the ends before cutting, since DisconnectEnd erases from the lists being read. Unlike
// the cut in RemoveChild, this also opens links that run between two ports of the same subtree.
void Component::DisconnectAll(Model*) {
  std::vector<std::pair<LinkComponent*, LinkEnd>> ends;
  Walk([&](Component& c) {
    if (auto* port = c.AsPort())
      for (const Connection& conn : port->GetConnections()) ends.emplace_back(conn.link, conn.end);
  });
  for (auto& [link, end] : ends) link->DisconnectEnd(end);
}

// ---- text, polygon ---------------------------------------------------------------------------

TextComponent::TextComponent() {
  Line().visible = false;
  Fill().visible = false;
}

// A rectangle turned inside out gets size 0 in that direction and keeps its given left and top.
void TextComponent::SetRect(const Rect& r) {
  m_size = {std::max(0, r.Width()), std::max(0, r.Height())};
  SetOriginRaw({r.left, r.top});
}

void TextComponent::FitToText(int wrapWidth) {
  m_size = MeasureText(*this, m_text, wrapWidth);
  BoundsChanged();
}

Rect PolygonComponent::GetLocalBounds() const {
  // The outline runs through the vertices: a triangle (0,0) (9,4) (0,9) is 9 wide.
  if (m_vertices.empty()) return {};
  // Starts from the first vertex, not an empty Rect, so a shape away from the origin is not
  // stretched to (0,0). Union would not do here, as it skips a single point for having no area.
  Rect r{m_vertices[0].x, m_vertices[0].y, m_vertices[0].x, m_vertices[0].y};
  for (Point p : m_vertices) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

// ---- ports and links -------------------------------------------------------------------------

PortComponent::~PortComponent() {
  // Clears the links' pointers directly: Detach would erase from the very list being walked. No
  // disconnect hooks run.
  for (const Connection& c : m_connections) c.link->m_ends[static_cast<int>(c.end)] = nullptr;
}

SymbolComponent* PortComponent::GetOwner() const { return GetParent() ? GetParent()->AsSymbol() : nullptr; }

void PortComponent::MoveTo(Point p) {
  SetOriginRaw(p);
  for (const Connection& c : m_connections) c.link->UpdateRoute();
}

// Takes the link out of its ports' lists. With the port's destructor doing the reverse, either
// side may go first without leaving a dangling pointer.
LinkComponent::~LinkComponent() {
  Detach(LinkEnd::source);
  Detach(LinkEnd::target);
}

// Records the connection on both sides. The end must be free, or its former port would keep an
// entry for this link; ConnectEnd sees to that.
void LinkComponent::Attach(LinkEnd end, PortComponent* port) {
  m_ends[static_cast<int>(end)] = port;
  port->m_connections.push_back({this, end, port});
}

void LinkComponent::Detach(LinkEnd end) {
  PortComponent*& port = m_ends[static_cast<int>(end)];
  if (!port) return;
  auto& list = port->m_connections;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Connection& c) { return c.link == this && c.end == end; }),
             list.end());
  port = nullptr;
}

// Connects without asking OnValidateEnd; TryConnectEnd is the way in that asks. An end already on
// this port is a success and runs no hooks. Otherwise the old port is let go first, and the
// connect hooks run once the new port is attached and the route updated.
bool LinkComponent::ConnectEnd(LinkEnd end, PortComponent* port) {
  if (!port) return false;
  if (GetPort(end) == port) return true;
  if (GetPort(end)) DisconnectEnd(end);
  Attach(end, port);
  UpdateRoute();
  Connection conn{this, end, port};
  OnConnect(&conn);
  if (SymbolComponent* owner = port->GetOwner()) owner->OnConnect(&conn);
  if (Model* m = GetModel()) m->SetModifiedFlag(true);
  return true;
}

bool LinkComponent::TryConnectEnd(LinkEnd end, PortComponent* port) {
  if (!port || !OnValidateEnd(end, port)) return false;
  return ConnectEnd(end, port);
}

bool LinkComponent::DisconnectEnd(LinkEnd end) {
  PortComponent* port = GetPort(end);
  if (!port) return false;
  // The hooks get a pointer to this local, so it is good just for the length of the call. They run
  // before Detach so that the link still knows its port.
  Connection conn{this, end, port};
  OnDisconnect(&conn);
  if (SymbolComponent* owner = port->GetOwner()) owner->OnDisconnect(&conn);
  Detach(end);   // the hooks leave the end to us; detaching twice is harmless
  if (Model* m = GetModel()) m->SetModifiedFlag(true);
  return true;
}

void LinkComponent::DisconnectAll(Model*) {
  DisconnectEnd(LinkEnd::source);
  DisconnectEnd(LinkEnd::target);
}

int LinkComponent::OnValidateEnd(LinkEnd, PortComponent*) { return 1; }

void LinkComponent::AddBendPoint(Point p) {
  // The first and last points belong to the two ends, so a bend goes in before the last: A, B plus
  // P becomes A, P, B. With fewer than two points it is simply appended.
  if (m_points.size() < 2) m_points.push_back(p);
  else m_points.insert(m_points.end() - 1, p);
  BoundsChanged();
}

// Puts the first and last points on their ports; bends and an unconnected end stay where they
// were. Ports are located in model coordinates and brought into the link's own: with the link at
// (10,10), a port at (110,60) gives (100,50).
void LinkComponent::UpdateRoute() {
  if (!m_ends[0] && !m_ends[1]) return;
  // Two points at least, so that front and back are different points.
  if (m_points.size() < 2) m_points.resize(2);
  const Point self = ToModel({0, 0});
  auto local = [&](PortComponent* port) {
    Point p = port->ToModel({0, 0});
    return Point{p.x - self.x, p.y - self.y};
  };
  if (m_ends[0]) m_points.front() = local(m_ends[0]);
  if (m_ends[1]) m_points.back() = local(m_ends[1]);
  BoundsChanged();
}

Rect LinkComponent::GetLocalBounds() const {
  Rect r;
  // A point counts as a 1 by 1 square, since Union skips what has no area. A flat line from (0,0)
  // to (50,0) is thus 51 wide and 1 high.
  for (Point p : m_points) r = r.Union({p.x, p.y, p.x + 1, p.y + 1});
  return r;
}

// ---- symbols ---------------------------------------------------------------------------------

std::vector<PortComponent*> SymbolComponent::GetPorts() const {
  std::vector<PortComponent*> out;
  for (const auto& c : GetChildren())
    if (auto* p = c->AsPort()) out.push_back(p);
  return out;
}

// Tests a square around the port's origin, limits included: with tolerance 3, a port at x 100 is
// hit from 97 to 103. Where ports overlap, the first in child order wins.
PortComponent* SymbolComponent::PortAt(Point modelPoint, int tolerance) const {
  for (PortComponent* p : GetPorts()) {
    Point c = p->ToModel({0, 0});
    if (std::abs(c.x - modelPoint.x) <= tolerance && std::abs(c.y - modelPoint.y) <= tolerance) return p;
  }
  return nullptr;
}

std::vector<LabelComponent*> SymbolComponent::GetLabels() const {
  std::vector<LabelComponent*> out;
  for (const auto& c : GetChildren())
    if (auto* l = dynamic_cast<LabelComponent*>(c.get())) out.push_back(l);
  return out;
}

// The index counts labels in child order, so removing one shifts those after it down.
LabelComponent* SymbolComponent::GetLabel(std::size_t i) const {
  auto labels = GetLabels();
  return i < labels.size() ? labels[i] : nullptr;
}

LabelComponent* SymbolComponent::AddLabel(std::string text, int labelPosition, Point offset) {
  auto label = std::make_unique<LabelComponent>();
  label->SetText(std::move(text));
  label->m_labelPosition = labelPosition;
  label->m_offset = offset;
  label->FitToText();
  LabelComponent* l = Add(std::move(label));
  // Reads the position and offset set above, and the bounds of the symbol the label has just
  // joined.
  PlaceLabel(l);
  return l;
}

bool SymbolComponent::RemoveLabel(std::size_t i) {
  LabelComponent* l = GetLabel(i);
  // The removed label is destroyed here, as the returned owner is dropped; pointers to it go bad.
  return l && RemoveChild(l) != nullptr;
}

// Labels are left out so that placing one cannot shift the bounds it is placed by; ports are left
// out as well.
Rect SymbolComponent::GetShapeBounds() const {
  Rect r;
  for (const auto& c : GetChildren())
    if (!dynamic_cast<LabelComponent*>(c.get()) && !c->AsPort())
      r = r.Union(c->GetBounds());
  return r;
}

// Positions number a 3 by 3 pattern row by row: 0 is the top left, 4 the centre, 8 the bottom
// right. For bounds (0,0) to (80,40), position 5 with offset (4,0) has column 2 and row 1, and
// lands at (84,20).
void SymbolComponent::PlaceLabel(LabelComponent* label) const {
  const Rect b = GetShapeBounds();
  const int col = label->m_labelPosition % 3, row = (label->m_labelPosition / 3) % 3;
  const int x = col == 0 ? b.left : col == 1 ? b.left + b.Width() / 2 : b.right;
  const int y = row == 0 ? b.top : row == 1 ? b.top + b.Height() / 2 : b.bottom;
  label->MoveTo({x + label->m_offset.x, y + label->m_offset.y});
}

// ---- model -----------------------------------------------------------------------------------

Model::Model() = default;

// The children are still there at this point; they go later, in the base class destructor, when
// the model's own members no longer exist.
Model::~Model() {
  m_observers.clear();
  m_ids.Clear();
  ForgetBounds();
}

// Low ids sit in a directly indexed table, the rest, negative ones included, in a map. m_count
// covers both, and a null component erases the id.
void IdIndex::Set(int id, Component* component) {
  if (!component) {
    Erase(id);
    return;
  }
  if (id >= 0 && static_cast<std::size_t>(id) >= m_table.size()) {
    // The table grows while it stays within about twice the number of components (and a slack
    // for a small diagram); the ids it now covers move into it from the map.
    const std::size_t limit = 2 * (m_count + 1) + 1024;
    if (static_cast<std::size_t>(id) < limit) {
      // At least doubles, so that ids arriving in a row do not resize the table each time, but
      // stops at the limit. With no components the limit is 1026: id 1025 still grows the table,
      // 1026 goes to the map.
      m_table.resize(std::min(limit, std::max(static_cast<std::size_t>(id) + 1, 2 * m_table.size())), nullptr);
      // m_farLow lets the scan be skipped when no mapped id can fit the table. A negative low says
      // nothing about the other ids, so the map is then scanned. Moved entries were counted
      // before, so m_count stays.
      if (!m_far.empty() && (m_farLow < 0 || static_cast<std::size_t>(m_farLow) < m_table.size())) {
        int low = std::numeric_limits<int>::max();
        for (auto it = m_far.begin(); it != m_far.end();) {
          if (it->first >= 0 && static_cast<std::size_t>(it->first) < m_table.size()) {
            m_table[static_cast<std::size_t>(it->first)] = it->second;
            it = m_far.erase(it);
          } else {
            low = std::min(low, it->first);
            ++it;
          }
        }
        m_farLow = low;
      }
    }
  }
  if (id >= 0 && static_cast<std::size_t>(id) < m_table.size()) {
    Component*& slot = m_table[static_cast<std::size_t>(id)];
    if (!slot) ++m_count;
    slot = component;
    return;
  }
  // An emptied map leaves an old low behind, hence the first test. Erase does not raise the low
  // either, which costs at most a needless scan.
  if (m_far.empty() || id < m_farLow) m_farLow = id;
  if (m_far.insert_or_assign(id, component).second) ++m_count;
}

void IdIndex::Erase(int id) {
  if (id >= 0 && static_cast<std::size_t>(id) < m_table.size()) {
    Component*& slot = m_table[static_cast<std::size_t>(id)];
    if (slot) --m_count;
    slot = nullptr;
  } else if (m_far.erase(id)) {
    --m_count;
  }
}

void IdIndex::Clear() {
  m_table.clear();
  m_far.clear();
  m_count = 0;
}

Component* Model::FindById(int id) const { return m_ids.Find(id); }

// Releases the id just when the index maps it to this very component, so a component with a
// duplicate number cannot evict the real holder. The component keeps its number and can get it
// back on rejoining if it is still free.
bool Model::ReleaseId(Component* component) {
  if (!component || m_ids.Find(component->GetId()) != component) return false;
  m_ids.Erase(component->GetId());
  return true;
}

int Model::GenerateId() {
  if (m_nextId <= kMaxComponentId) return m_nextId++;
  // Every id up to the top is spent: go round the free ones, so no id above the top (which a
  // later load would refuse) and none in use is ever given.
  for (;;) {
    // Runs through 1 to kMaxComponentId and back to 1; the loop ends only if some id in that range
    // is free.
    m_freeCursor = m_freeCursor % kMaxComponentId + 1;
    if (!m_ids.Contains(m_freeCursor)) return m_freeCursor;
  }
}

// Refuses an id out of range or held by another component; asking for the one already held
// succeeds.
bool Model::ChangeId(Component* c, int id) {
  if (id <= 0 || id > kMaxComponentId) return false;
  if (Component* holder = m_ids.Find(id)) return holder == c;
  // Must come before m_id changes, because ReleaseId looks the component up by its current id.
  ReleaseId(c);
  c->m_id = id;
  m_ids.Set(id, c);
  // m_nextId stays above each id registered, which is why GenerateId can hand it out without
  // looking in the index.
  if (id >= m_nextId) m_nextId = id + 1;
  return true;
}

// A component keeps its id when it is in range and free, and gets a new one otherwise. If two in
// the subtree both carry a free 7, the first one walked keeps it.
void Model::RegisterSubtree(Component* root) {
  root->Walk([this](Component& c) {
    if (c.m_id <= 0 || c.m_id > kMaxComponentId) {
      c.m_id = GenerateId();
    } else if (Component* holder = m_ids.Find(c.m_id); holder && holder != &c) {
      c.m_id = GenerateId();
    }
    m_ids.Set(c.m_id, &c);
    if (c.m_id >= m_nextId) m_nextId = c.m_id + 1;
  });
}

void Model::ReleaseSubtree(Component* root) {
  root->Walk([this](Component& c) { ReleaseId(&c); });
}

// The grid and name index are updated, if they have been built, before the hooks run, so a hook
// that asks for a unique name finds the new child counted. Observers hear last.
void Model::ChildAdded(Component* child) {
  if (m_boundsKept) PlaceChild(child);
  if (m_namesKept) m_names.Add(child->GetName());
  SetChildEditProperties(child);
  child->OnAddToModel(this);
  OnAddChild(child);
  SetModifiedFlag(true);
  NotifyObservers(ModelEvent::added, child);
}

void Model::ChildRemoving(Component* child) {
  OnRemoveChild(child);
  // The hook may have taken the child out itself. It is read again here, so the hook must not
  // destroy it.
  if (child->GetParent() == this) child->DisconnectAll(this);
}

// The child has left the tree but still has its name and place, which is what the indexes need to
// drop it.
void Model::ChildRemoved(Component* child) {
  if (m_boundsKept) UnplaceChild(child);
  if (m_namesKept) m_names.Remove(child->GetName());
  SetModifiedFlag(true);
  NotifyObservers(ModelEvent::removed, child);
}

// Removes from the end, where FindChild succeeds at the first look. Hooks and observers still run
// for the children one by one.
void Model::RemoveAllChildren() {
  // Everything goes: the grid is not kept up to date child by child.
  ForgetBounds();
  while (Component* last = GetChild(GetChildCount() - 1)) {
    if (!RemoveChild(last)) break;   // a hook refused to let it go: stop rather than spin
  }
}

void Model::Initialize() {
  RemoveAllChildren();
  // Comes last because removing children sets the flag.
  SetModifiedFlag(false);
}

// Gives the last word of the name if it ends in digits and is free, otherwise its stem with a
// number. "Voltage Source3" is tried as Source3, then as Source plus a number; a word without
// digits gets a number even when it is free. The name index is built at the first call and kept up
// to date from then on.
std::string Model::MakeUniqueName(const Component* component, std::string_view name) const {
  if (!m_namesKept) {
    m_names.Clear();
    for (const auto& c : GetChildren()) m_names.Add(c->GetName());
    m_namesKept = true;
  }
  // The component's own name does not count against it.
  const bool counted = component && component->GetParent() == this;
  const std::string own = counted ? component->GetName() : std::string();
  auto taken = [&](std::string_view candidate) {
    return m_names.Count(candidate) > (counted && own == candidate ? 1u : 0u);
  };
  std::string_view base = name;
  if (auto blank = base.find_last_of(' '); blank != std::string_view::npos) base = base.substr(blank + 1);
  std::size_t digits = base.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(base[digits - 1]))) --digits;
  if (digits < base.size() && !taken(base)) return std::string(base);
  const std::string_view stem = base.substr(0, digits);
  unsigned number = m_names.LowestFreeNumber(stem);
  // A number the component alone uses is free for it.
  std::string_view ownStem;
  unsigned ownNumber = 0;
  // The index counts the component's own name as used. If Gain2 is asked for a new Gain name and
  // the index offers 3, it gets its 2 back, unless another child is also called Gain2.
  if (counted && NameIndex::SplitNumber(own, ownStem, ownNumber) && ownStem == stem && ownNumber < number &&
      m_names.Count(own) == 1)
    number = ownNumber;
  return std::string(stem) + std::to_string(number);
}

// Runs after the new name is stored, so the old one has to be passed in. Without an index there is
// nothing to do: it is built from the names of the day.
void Model::ChildRenamed(const std::string& oldName, const Component& child) {
  if (!m_namesKept) return;
  m_names.Remove(oldName);
  m_names.Add(child.GetName());
}

void Model::ForgetNames() {
  m_names.Clear();
  m_namesKept = false;
}

void Model::AddObserver(ModelObserver* o) {
  // An observer added twice is still told once; null is ignored.
  if (o && std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end()) m_observers.push_back(o);
}

void Model::RemoveObserver(ModelObserver* o) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
}

void Model::NotifyObservers(ModelEvent event, Component* component) {
  // A copy: an observer may remove itself while being told.
  const std::vector<ModelObserver*> observers = m_observers;
  for (ModelObserver* o : observers)
    if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end()) o->OnModelEvent(event, component);
}

// The place is the child's key in the grid and is reused after a removal. The order number is not:
// it keeps rising, so a child given an old place still sorts after its elder siblings.
void Model::PlaceChild(Component* child) const {
  std::uint32_t place;
  if (!m_freePlaces.empty()) {
    place = m_freePlaces.back();
    m_freePlaces.pop_back();
  } else {
    place = static_cast<std::uint32_t>(m_placed.size());
    m_placed.emplace_back();
  }
  // Measured at the next query: what joins is often placed and shaped right after it joined.
  m_placed[place] = Placed{child, m_nextOrder++, Rect{}, false, true};
  m_stalePlaces.push_back(place);
  child->m_place = place;
}

void Model::UnplaceChild(Component* child) {
  const std::uint32_t place = child->m_place;
  if (place >= m_placed.size() || m_placed[place].component != child) {
    ForgetBounds();   // not where the grid has it: built again when next asked
    return;
  }
  Placed& p = m_placed[place];
  // Uses the bounds the grid was given, not the child's present ones, as the grid finds an entry
  // by its exact rectangle.
  if (p.inGrid) m_grid.Remove(place, p.bounds);
  p = Placed{};
  // The place may still be in the stale list; ComponentsIn passes over it there.
  m_freePlaces.push_back(place);
}

// Just marks the child, so a long drag costs one measurement at the next query instead of one per
// step. The flag keeps a place from being listed again while it waits.
void Model::ChildBoundsChanged(Component* child) {
  if (!m_boundsKept) return;
  const std::uint32_t place = child->m_place;
  if (place >= m_placed.size() || m_placed[place].component != child) {
    ForgetBounds();
    return;
  }
  Placed& p = m_placed[place];
  if (!p.stale) {
    p.stale = true;
    m_stalePlaces.push_back(place);
  }
}

// Children keep their old place numbers; the check against m_placed in ChildBoundsChanged and
// UnplaceChild catches those that no longer fit.
void Model::ForgetBounds() {
  m_grid.Clear();
  m_placed.clear();
  m_freePlaces.clear();
  m_stalePlaces.clear();
  m_boundsKept = false;
}

// Answers in child order by either way. The grid is built at the first query worth it, and stale
// children are measured again before it is read, so a const call does change the cached state.
std::vector<Component*> Model::ComponentsIn(const Rect& r) const {
  std::vector<Component*> out;
  const auto& children = GetChildren();
  // A rect without area, or one over more cells than there are children, is answered by a walk.
  if (r.IsEmpty() || BoundsGrid::CellsCovered(r) > static_cast<std::int64_t>(children.size())) {
    for (const auto& c : children)
      if (c->GetBounds().Intersects(r)) out.push_back(c.get());
    return out;
  }
  if (!m_boundsKept) {
    m_placed.reserve(children.size());
    for (const auto& c : children) PlaceChild(c.get());
    m_boundsKept = true;
  }
  for (std::uint32_t place : m_stalePlaces) {
    Placed& p = m_placed[place];
    if (!p.component || !p.stale) continue;   // gone, or placed again and measured already
    // Has to go before the bounds are overwritten, since Remove needs the old rectangle.
    if (p.inGrid) m_grid.Remove(place, p.bounds);
    p.bounds = p.component->GetBounds();
    m_grid.Insert(place, p.bounds);
    p.inGrid = true;
    p.stale = false;
  }
  m_stalePlaces.clear();

  std::vector<std::uint32_t> places;
  m_grid.Query(r, places);
  // The grid reports in no fixed order; sorting by join order gives the same sequence as the walk
  // above.
  std::sort(places.begin(), places.end(),
            [this](std::uint32_t a, std::uint32_t b) { return m_placed[a].order < m_placed[b].order; });
  out.reserve(places.size());
  for (std::uint32_t place : places) out.push_back(m_placed[place].component);
  return out;
}

}  // namespace zt::diagram
