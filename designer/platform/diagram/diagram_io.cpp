// The diagram section of the layout file: the records of the diagram classes (see
// docs/diagram-section.md) and the model's load, which swaps the tree in only when it was all read.
#include <algorithm>
#include <utility>
#include <unordered_set>

#include "platform/diagram/diagram.h"

namespace zt::diagram {

using zt::archive::ArchiveError;
using zt::archive::VERSIONABLE_SCHEMA;

// Reads and writes the diagram tree as nested records. A subclass writes its base record first and
// its own fields after it, so a component's whole subtree lies ahead of the subclass's fields.
// Links and ports refer to each other by id; while loading, those ids are parked in the
// components, which are noted in the list behind Model::s_loading. JoinLoaded then checks the ids
// and turns them into pointers, once everything has been read. Model::Serialize and
// PasteComponents both follow that order: install the list, read, stop on failure, join.
ZT_IMPLEMENT_SERIAL_AS(Component, zt::archive::CObject, 1 | VERSIONABLE_SCHEMA, "ZtDiagramComponent")
ZT_IMPLEMENT_SERIAL_AS(TextComponent, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramText")
ZT_IMPLEMENT_SERIAL_AS(LabelComponent, TextComponent, 1 | VERSIONABLE_SCHEMA, "ZtDiagramLabel")
ZT_IMPLEMENT_SERIAL_AS(PolygonComponent, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramPolygon")
ZT_IMPLEMENT_SERIAL_AS(PortComponent, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramPort")
ZT_IMPLEMENT_SERIAL_AS(SymbolComponent, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramSymbol")
ZT_IMPLEMENT_SERIAL_AS(LinkComponent, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramLink")
ZT_IMPLEMENT_SERIAL_AS(Model, Component, 1 | VERSIONABLE_SCHEMA, "ZtDiagramModel")

namespace {

// Written at the head of their records. CheckVersion accepts 1 up to these numbers, so after
// raising one the reading code must still handle the older layouts.
constexpr std::int32_t kComponentVersion = 1;
constexpr std::int32_t kModelVersion = 1;
constexpr std::int32_t kClipboardVersion = 1;

// These values are stored as the byte before each property's value, so renumbering them would make
// existing files read wrongly.
enum PropertyKind : std::uint8_t { kInt = 0, kBool = 1, kFloat = 2, kString = 3 };

// Coordinates and sizes beyond the layout's reach are refused, so that sums along the tree
// (a child's origin plus its parents') can never overflow. A diagram holding one is not stored either:
// a file the reader would refuse is never written.
bool InRange(CArchive& ar, std::initializer_list<std::int32_t> values, bool nonNegative = false) {
  // Both limits are inclusive; sizes pass nonNegative, which lifts the lower limit to 0.
  for (std::int32_t v : values) {
    if (v > kMaxCoordinate || v < (nonNegative ? 0 : -kMaxCoordinate)) {
      // An archive that has already failed keeps its first error, which is closer to the cause.
      if (!ar.IsFailed()) ar.SetFailed(ArchiveError::badData, "coordinate out of range: " + std::to_string(v));
      return false;
    }
  }
  return true;
}

void SerializePoints(CArchive& ar, std::vector<Point>& points) {
  if (ar.IsStoring()) {
    // The points are checked before the count goes out, so a refused list leaves no half-written
    // array.
    for (Point p : points)
      if (!InRange(ar, {p.x, p.y})) return;
    ar.WriteCount(static_cast<std::uint32_t>(points.size()));
    for (Point p : points) ar << std::int32_t(p.x) << std::int32_t(p.y);
    return;
  }
  points.clear();
  // 8 is the stored size of one point, two 32-bit values.
  const std::uint32_t n = ar.ReadCount(8);
  points.reserve(n);
  for (std::uint32_t i = 0; i < n && !ar.IsFailed(); ++i) {
    std::int32_t x = 0, y = 0;
    ar >> x >> y;
    if (!InRange(ar, {x, y})) break;
    points.push_back({x, y});
  }
}

bool CheckVersion(CArchive& ar, std::int32_t version, std::int32_t newest, const char* what) {
  // After a failed read the version means nothing, so the read error is kept instead of being
  // replaced by a version error.
  if (ar.IsFailed()) return false;
  if (version < 1 || version > newest) {
    ar.SetFailed(ArchiveError::badData, std::string("unsupported ") + what + " record version " + std::to_string(version));
    return false;
  }
  return true;
}

}  // namespace

void Component::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    if (!InRange(ar, {m_origin.x, m_origin.y})) return;
    // The fixed part takes 38 bytes: 20 up to the edit bits, 13 for the line and 5 for the fill.
    // Reading must follow exactly this order, since no field is tagged.
    ar << kComponentVersion << std::int32_t(m_id) << std::int32_t(m_origin.x) << std::int32_t(m_origin.y)
       << m_edit.ToBits();
    ar << m_line.color << std::int32_t(m_line.width) << std::int32_t(m_line.penStyle) << m_line.visible;
    ar << m_fill.color << m_fill.visible;
    ar.WriteCount(static_cast<std::uint32_t>(m_props.Items().size()));
    for (const auto& [id, value] : m_props.Items()) {
      ar << std::int32_t(id);
      // The kind byte tells the reader which type follows. Property 65536 holding the integer
      // 48000 is stored as 00 00 01 00, then 00, then 80 BB 00 00. The last branch takes whatever
      // is left to be a string, so a new value type needs its own kind and branch here and in the
      // reader.
      if (auto* i = std::get_if<std::int32_t>(&value)) ar << std::uint8_t(kInt) << *i;
      else if (auto* b = std::get_if<bool>(&value)) ar << std::uint8_t(kBool) << *b;
      else if (auto* f = std::get_if<float>(&value)) ar << std::uint8_t(kFloat) << *f;
      else ar << std::uint8_t(kString) << std::get<std::string>(value);
    }
    ar.WriteCount(static_cast<std::uint32_t>(m_children.size()));
    for (const auto& c : m_children) ar.WriteObject(c.get());
    return;
  }

  std::int32_t version = 0, id = 0, x = 0, y = 0, lineWidth = 1, penStyle = 0;
  std::uint32_t edit = 0;
  ar >> version;
  if (!CheckVersion(ar, version, kComponentVersion, "diagram component")) return;
  ar >> id >> x >> y >> edit;
  if (!InRange(ar, {x, y})) return;
  ar >> m_line.color >> lineWidth >> penStyle >> m_line.visible;
  ar >> m_fill.color >> m_fill.visible;
  // The id is taken as it stands; its range and uniqueness are checked in JoinLoaded, when all the
  // ids are known.
  m_id = id;
  m_origin = {x, y};
  m_edit = EditProperties::FromBits(edit);
  m_line.width = lineWidth;
  m_line.penStyle = penStyle;

  m_props.Clear();
  // 6 bytes is the smallest property: 4 for the id, 1 for the kind and 1 for a bool.
  const std::uint32_t nProps = ar.ReadCount(6);
  m_props.Reserve(nProps);
  for (std::uint32_t i = 0; i < nProps && !ar.IsFailed(); ++i) {
    std::int32_t pid = 0;
    std::uint8_t kind = 0;
    ar >> pid >> kind;
    switch (kind) {
      case kInt: { std::int32_t v = 0; ar >> v; m_props.Set(pid, v); break; }
      case kBool: { bool v = false; ar >> v; m_props.Set(pid, v); break; }
      case kFloat: { float v = 0; ar >> v; m_props.Set(pid, v); break; }
      case kString: { std::string v; ar >> v; m_props.Set(pid, std::move(v)); break; }
      default:
        // The length of an unknown kind's value is unknown too, so nothing after it could be read.
        ar.SetFailed(ArchiveError::badData, "unknown property kind " + std::to_string(kind));
    }
  }

  const std::uint32_t nChildren = ar.ReadCount(2);
  // Null when neither a model load nor a paste is running on this thread; the components are then
  // read without being noted.
  std::vector<Model::Loaded>* loading = Model::s_loading;
  for (std::uint32_t i = 0; i < nChildren && !ar.IsFailed(); ++i) {
    // The child's entry is placed before the child is read, so it comes before its children's.
    const std::size_t entry = loading ? loading->size() : 0;
    // The entry is remembered by index, because reading the child appends its descendants and may
    // reallocate the list. A symbol at entry 0 with two childless children gets them at 1 and 2,
    // and entry 0 is filled in last.
    if (loading) loading->emplace_back();
    std::unique_ptr<zt::archive::CObject> obj(ar.ReadOwnedObject(Component::GetThisClass()));
    if (ar.IsFailed()) break;
    auto* child = static_cast<Component*>(obj.get());
    if (!child || child->AsModel()) {
      ar.SetFailed(ArchiveError::badData, child ? "a diagram model inside a diagram" : "missing diagram component");
      break;
    }
    // Ownership passes from obj to m_children. The slot is the index the child is about to take,
    // so it is set before the child is appended.
    obj.release();
    child->m_parent = this;
    child->m_slot = m_children.size();
    m_children.emplace_back(child);
    if (loading) (*loading)[entry] = {child, child->AsPort(), child->AsLink(), child->m_id};
  }
  // Read into a component already in a model (the subclasses' shapes follow; the model measures later).
  BoundsChanged();
}

void TextComponent::Serialize(CArchive& ar) {
  Component::Serialize(ar);
  if (ar.IsStoring()) {
    if (!InRange(ar, {m_size.cx, m_size.cy}, true)) return;
    ar << std::int32_t(m_size.cx) << std::int32_t(m_size.cy) << m_text << m_fontFace << std::int32_t(m_fontPointSize)
       << std::int32_t(m_fontWeight) << m_textColor;
    return;
  }
  std::int32_t cx = 0, cy = 0, pt = 0, weight = 0;
  ar >> cx >> cy >> m_text >> m_fontFace >> pt >> weight >> m_textColor;
  // The size is checked before it is stored, and unlike a label's offset it may not be negative.
  if (!InRange(ar, {cx, cy}, true)) return;
  m_size = {cx, cy};
  m_fontPointSize = pt;
  m_fontWeight = weight;
}

void LabelComponent::Serialize(CArchive& ar) {
  TextComponent::Serialize(ar);
  if (ar.IsStoring()) {
    if (!InRange(ar, {m_offset.x, m_offset.y})) return;
    ar << std::int32_t(m_labelPosition) << std::int32_t(m_offset.x) << std::int32_t(m_offset.y);
    return;
  }
  std::int32_t pos = 0, x = 0, y = 0;
  ar >> pos >> x >> y;
  if (!InRange(ar, {x, y})) return;
  m_labelPosition = pos;
  m_offset = {x, y};
}

void PolygonComponent::Serialize(CArchive& ar) {
  Component::Serialize(ar);
  // One call serves both directions, as SerializePoints asks the archive which way it runs.
  SerializePoints(ar, m_vertices);
}

void PortComponent::Serialize(CArchive& ar) {
  Component::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(m_connections.size()));
    // The links store their ends as well; this list adds the order of the connections on the port,
    // which can differ from the order of the links in the tree.
    for (const Connection& c : m_connections) ar << std::int32_t(c.link->GetId());
    return;
  }
  // The links may not have been read yet, so only their ids are kept until JoinLoaded looks them
  // up.
  m_loadedLinkIds.clear();
  const std::uint32_t n = ar.ReadCount(4);
  m_loadedLinkIds.reserve(n);
  for (std::uint32_t i = 0; i < n && !ar.IsFailed(); ++i) {
    std::int32_t id = 0;
    ar >> id;
    m_loadedLinkIds.push_back(id);
  }
}

void SymbolComponent::Serialize(CArchive& ar) { Component::Serialize(ar); }

void LinkComponent::Serialize(CArchive& ar) {
  Component::Serialize(ar);
  if (ar.IsStoring()) {
    // 0 marks a free end; it cannot clash with a component, since JoinLoaded refuses ids below 1.
    for (PortComponent* p : m_ends) ar << std::int32_t(p ? p->GetId() : 0);
    SerializePoints(ar, m_points);
    ar << m_arrowAtTarget << std::int32_t(m_arrowLength) << std::int32_t(m_arrowWidth);
    return;
  }
  ar >> m_loadedEnds[0] >> m_loadedEnds[1];
  SerializePoints(ar, m_points);
  std::int32_t len = 0, width = 0;
  ar >> m_arrowAtTarget >> len >> width;
  m_arrowLength = len;
  m_arrowWidth = width;
}

// One pointer per thread, so loads running on different threads do not note components in each
// other's lists.
thread_local std::vector<Model::Loaded>* Model::s_loading = nullptr;

namespace {

// Makes `list` the place where the components read on this thread are noted, while it lives.
template <class List>
class NoteLoaded {
 public:
  // The previous list is remembered and put back by the destructor, so a nested load does not end
  // the noting of the outer one, and an early exit leaves no pointer to a dead list.
  NoteLoaded(List*& slot, List& list) : m_slot(slot), m_outer(std::exchange(slot, &list)) {}
  ~NoteLoaded() { m_slot = m_outer; }
  NoteLoaded(const NoteLoaded&) = delete;
  NoteLoaded& operator=(const NoteLoaded&) = delete;

 private:
  List*& m_slot;
  List* m_outer;
};

}  // namespace

// Returns an empty string on success, otherwise the fault. The first loop indexes every component
// before any end is resolved, because a port may name a link that comes later and the other way
// round. On a fault ids and maxId are only partly filled, so callers must drop them.
std::string Model::JoinLoaded(const std::vector<Loaded>& loaded, IdIndex& ids, int& maxId) {
  std::vector<PortComponent*> ports;
  for (const Loaded& l : loaded) {
    if (!l.component) return "missing diagram component";   // only a failed read leaves one out
    if (l.id <= 0 || l.id > kMaxComponentId || ids.Contains(l.id))
      return (l.id <= 0 || l.id > kMaxComponentId ? "invalid component id " : "duplicate component id ") +
             std::to_string(l.id);
    ids.Set(l.id, l.component);
    maxId = std::max(maxId, l.id);
    if (l.port) ports.push_back(l.port);
  }

  // First in each port's own order, then any end the ports did not list. An end naming a missing
  // component or a non-port is left free.
  for (PortComponent* port : ports) {
    port->m_connections.reserve(port->m_connections.size() + port->m_loadedLinkIds.size());
    for (std::int32_t linkId : port->m_loadedLinkIds) {
      Component* c = ids.Find(linkId);
      LinkComponent* link = c ? c->AsLink() : nullptr;
      // Happens when a port was copied without one of its wires: the id is in the list but the
      // link did not travel.
      if (!link) continue;
      for (LinkEnd e : {LinkEnd::source, LinkEnd::target}) {
        const int end = static_cast<int>(e);
        // The link's own record decides: a port's list cannot attach a link that does not name
        // that port. Each listing takes one end, so a link with both ends on the same port is
        // listed twice, the first taking the source and the second, finding it taken, the target.
        if (link->m_loadedEnds[end] == port->m_id && !link->m_ends[end]) {
          link->Attach(e, port);
          break;
        }
      }
    }
    port->m_loadedLinkIds.clear();
  }
  for (const Loaded& l : loaded) {
    LinkComponent* link = l.link;
    if (!link) continue;
    for (LinkEnd e : {LinkEnd::source, LinkEnd::target}) {
      const int i = static_cast<int>(e);
      if (!link->m_ends[i] && link->m_loadedEnds[i] != 0) {
        Component* c = ids.Find(link->m_loadedEnds[i]);
        if (PortComponent* port = c ? c->AsPort() : nullptr) link->Attach(e, port);
      }
      // Cleared even if no port was found, so no stale id remains for a later join.
      link->m_loadedEnds[i] = 0;
    }
  }
  return {};
}

zt::archive::ArchiveBytes Model::CopyComponents(const std::vector<Component*>& components) {
  // A component inside another one of the set travels with it. (Sets: a whole layout may be copied.)
  const std::unordered_set<const Component*> set(components.begin(), components.end(), components.size());
  std::unordered_set<const Component*> taken;
  std::vector<Component*> roots;
  taken.reserve(components.size());
  roots.reserve(components.size());
  for (Component* c : components) {
    bool nested = !c;
    // All ancestors are looked at, not just the parent, so a deeply nested component is recognised
    // too. A null entry counts as nested, which also keeps it from being dereferenced below. Given
    // A, B, their wire and a port of A, three roots remain, in the order given.
    for (Component* p = c ? c->GetParent() : nullptr; p && !nested; p = p->GetParent()) nested = set.count(p) != 0;
    if (!nested && !c->AsModel() && taken.insert(c).second) roots.push_back(c);
  }
  CArchive ar(CArchive::store);
  ar << kClipboardVersion;
  ar.WriteCount(static_cast<std::uint32_t>(roots.size()));
  for (Component* c : roots) ar.WriteObject(c);
  return ar.TakeBlocks();
}

// The components returned have no parent and still carry their stored ids, with the links among
// them attached. An empty result is also what an empty but valid clipboard gives, and error is
// then left untouched, so a caller must look at error to tell the two apart.
std::vector<std::unique_ptr<Component>> Model::PasteComponents(const zt::archive::ArchiveBytes& data,
                                                               std::string* error) {
  // Read in place: the components read keep nothing of the bytes.
  CArchive ar(CArchive::load, data);
  std::int32_t version = 0;
  ar >> version;
  std::vector<std::unique_ptr<Component>> out;
  std::vector<Loaded> loaded;
  if (CheckVersion(ar, version, kClipboardVersion, "clipboard")) {
    NoteLoaded note(s_loading, loaded);
    const std::uint32_t n = ar.ReadCount(2);
    for (std::uint32_t i = 0; i < n && !ar.IsFailed(); ++i) {
      const std::size_t entry = loaded.size();
      loaded.emplace_back();
      std::unique_ptr<zt::archive::CObject> obj(ar.ReadOwnedObject(Component::GetThisClass()));
      if (ar.IsFailed()) break;
      auto* c = static_cast<Component*>(obj.get());
      if (!c || c->AsModel()) {
        ar.SetFailed(ArchiveError::badData, "not a diagram component");
        break;
      }
      obj.release();
      out.emplace_back(c);
      loaded[entry] = {c, c->AsPort(), c->AsLink(), c->m_id};
    }
  }
  // Serves the join alone and is dropped afterwards; the pasted components enter a model's index
  // when they are added to one.
  IdIndex ids;
  int maxId = 0;
  if (!ar.IsFailed())
    if (std::string fault = JoinLoaded(loaded, ids, maxId); !fault.empty()) ar.SetFailed(ArchiveError::badData, fault);
  if (ar.IsFailed()) {
    if (error) *error = ar.GetErrorText();
    out.clear();
  }
  return out;
}

void Model::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Checked before anything is written. The page header that follows is six 32-bit values, 24
    // bytes, ahead of the model's component record.
    if (!InRange(ar, {m_pageSize.cx, m_pageSize.cy}, true) || !InRange(ar, {m_pageOrigin.x, m_pageOrigin.y})) return;
    ar << kModelVersion << std::int32_t(m_pageSize.cx) << std::int32_t(m_pageSize.cy) << std::int32_t(m_pageOrigin.x)
       << std::int32_t(m_pageOrigin.y) << m_background;
    Component::Serialize(ar);
    return;
  }

  // Everything is read beside the model first, so a broken section leaves the model as it was.
  std::int32_t version = 0, cx = 0, cy = 0, ox = 0, oy = 0;
  std::uint32_t background = 0;
  ar >> version;
  if (!CheckVersion(ar, version, kModelVersion, "diagram")) return;
  ar >> cx >> cy >> ox >> oy >> background;
  if (!InRange(ar, {cx, cy}, true) || !InRange(ar, {ox, oy})) return;
  // A plain component can stand in for the model, because the model's tree is stored as an
  // ordinary component record. On an early return it takes all that was read with it.
  Component staging;
  std::vector<Loaded> loaded;
  {
    NoteLoaded note(s_loading, loaded);
    staging.Component::Serialize(ar);
  }
  // Must come before the join, since a failed read can leave an entry without its component.
  if (ar.IsFailed()) return;

  IdIndex ids;
  int maxId = 0;
  if (std::string fault = JoinLoaded(loaded, ids, maxId); !fault.empty()) {
    ar.SetFailed(ArchiveError::badData, fault);
    return;
  }

  // Commit: the old tree goes without hooks (a load replaces the layout as a whole).
  m_ids.Clear();
  ForgetNames();
  ForgetBounds();
  DestroyChildren();
  m_pageSize = {cx, cy};
  m_pageOrigin = {ox, oy};
  m_background = background;
  m_id = staging.m_id;
  m_origin = staging.m_origin;
  m_props = std::move(staging.m_props);
  m_edit = staging.m_edit;
  m_line = staging.m_line;
  m_fill = staging.m_fill;
  m_children = std::move(staging.m_children);
  // The children still point to staging as their parent, which dies at the end of this function.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    m_children[i]->m_parent = this;
    m_children[i]->m_slot = i;
  }
  // Still valid after the move above: the index points to the components, and only their owning
  // pointers changed place.
  m_ids = std::move(ids);
  // Never goes down, so ids handed out before the load are not given again: with 12 next and 7 the
  // highest loaded it stays 12, with 40 loaded it becomes 41.
  m_nextId = std::max(m_nextId, maxId + 1);
  // Comes last, so observers see the finished tree and index.
  NotifyAll();
}

}  // namespace zt::diagram
