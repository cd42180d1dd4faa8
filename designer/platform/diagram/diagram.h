// Headless diagram model: a tree of components with stable integer ids, typed property bags,
// symbols carrying child shapes, labels and ports, links between ports, geometry in layout units,
// observers, and the model's own section of the layout file. The shell's canvas draws and edits it.
//
// Ownership: every component owns its children. A link refers to the ports at its ends and each
// port lists the links attached to it; both sides are kept in step by ConnectEnd/DisconnectEnd, by
// removal from the tree and by destruction, so no pointer ever outlives what it points at.
//
// Coordinates: a component's origin is in its parent's coordinates (a symbol's children are
// placed relative to the symbol's origin); a link's points are in its own coordinates (its origin
// stays (0, 0) unless the link itself is moved). Model coordinates are those of the model's direct
// children.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <unordered_map>

#include "platform/archive/archive.h"
#include "platform/diagram/boundsgrid.h"
#include "platform/diagram/nameindex.h"

namespace zt::diagram {

using zt::archive::CArchive;

// Coordinates and sizes that a stored diagram may hold (layout units, either sign).
constexpr int kMaxCoordinate = 1 << 20;

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int cx = 0, cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Left/top inclusive, right/bottom exclusive; an empty rect (right <= left or bottom <= top) is the
// neutral element of Union.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Inflate(int d) const { return {left - d, top - d, right + d, bottom + d}; }
  Rect Union(const Rect& o) const;
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool Intersects(const Rect& o) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Property ids of the diagram layer itself; the system's own ids (0x10000 and up) share the bag.
constexpr int kPropHorzAlign = 210;   // int: 0 left, 1 centred, 2 right
constexpr int kPropWordbreak = 230;   // bool
constexpr int kPropMultiline = 240;   // bool
constexpr int kPropType = 340;        // string
constexpr int kPropName = 350;        // string

using PropertyValue = std::variant<std::int32_t, bool, float, std::string>;

// Int-keyed bag of typed values, kept sorted by id (small, fast to walk and to save). A component
// carries two to five of them, so the first kInline live inside the component itself and a close
// frees no block of its own for them; a bag that grows past that moves them all to the heap.
class PropertyBag {
 public:
  using Item = std::pair<int, PropertyValue>;
  static constexpr std::size_t kInline = 5;

  void Set(int id, PropertyValue value);
  const PropertyValue* Find(int id) const;
  bool Has(int id) const { return Find(id) != nullptr; }
  bool Remove(int id);
  void Clear();
  void Reserve(std::size_t n);
  std::span<const Item> Items() const {
    return m_onHeap ? std::span<const Item>(m_heap) : std::span<const Item>(m_inline.data(), m_count);
  }

 private:
  std::span<Item> Mutable() { return m_onHeap ? std::span<Item>(m_heap) : std::span<Item>(m_inline.data(), m_count); }
  void MoveToHeap(std::size_t capacity);

  // Slots at and past m_count hold a default item (an int): nothing to free, nothing to copy.
  std::array<Item, kInline> m_inline{};
  std::uint8_t m_count = 0;   // items in m_inline while !m_onHeap
  bool m_onHeap = false;      // every item is in m_heap
  std::vector<Item> m_heap;
};

struct EditProperties {
  bool canSelect = true, canMove = true, canRotate = true, canScale = true, canStretch = true;
  bool readOnly = false;
  std::uint32_t ToBits() const;
  static EditProperties FromBits(std::uint32_t bits);
  friend bool operator==(const EditProperties&, const EditProperties&) = default;
};

// Pen styles of a line: 0 solid, 1 dashed, 2 dotted. Colours are 0x00BBGGRR.
struct LineStyle {
  std::uint32_t color = 0;
  int width = 1;
  int penStyle = 0;
  bool visible = true;
  friend bool operator==(const LineStyle&, const LineStyle&) = default;
};

struct FillStyle {
  std::uint32_t color = 0xFFFFFF;
  bool visible = false;
  friend bool operator==(const FillStyle&, const FillStyle&) = default;
};

class Model;
class SymbolComponent;
class Component;

// Component ids to components. Ids a model hands out run from 1 upwards, so they are kept in a
// table indexed by id (one look into memory, and the children of one symbol share it); an id far
// above the others (a file may hold any id up to the top) goes to a hash map instead, so the
// table never grows far beyond the number of components.
class IdIndex {
 public:
  Component* Find(int id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < m_table.size()) return m_table[static_cast<std::size_t>(id)];
    if (m_far.empty()) return nullptr;
    auto it = m_far.find(id);
    return it == m_far.end() ? nullptr : it->second;
  }
  bool Contains(int id) const { return Find(id) != nullptr; }
  void Set(int id, Component* component);   // a null component erases
  void Erase(int id);
  void Clear();

 private:
  std::vector<Component*> m_table;                // every id below its size lives here
  std::unordered_map<int, Component*> m_far;      // the rest
  int m_farLow = 0;                               // no id in m_far is below it
  std::size_t m_count = 0;
};
class PortComponent;
class LinkComponent;

enum class LinkEnd { source = 0, target = 1 };

// One end of a link attached to one port; handed to the OnConnect/OnDisconnect hooks.
struct Connection {
  LinkComponent* link = nullptr;
  LinkEnd end = LinkEnd::source;
  PortComponent* port = nullptr;
};

class Component : public zt::archive::CObject {
  ZT_DECLARE_SERIAL(Component)
 public:
  Component() = default;
  ~Component() override;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Identity. Ids are given by the model when a component joins it (see Model::AddChild).
  int GetId() const { return m_id; }
  // Inside a model the new id must be above 0, at most Model::kMaxComponentId and free; false (id
  // unchanged) otherwise.
  bool SetId(int id);
  std::string GetName() const { return GetStringProperty(kPropName); }
  virtual void SetName(const std::string& name) { SetStringProperty(kPropName, name); }
  std::string GetType() const { return GetStringProperty(kPropType); }
  void SetType(const std::string& type) { SetStringProperty(kPropType, type); }

  // Typed properties. A missing property reads as the default; an int reads as a bool when it is
  // 1, a bool reads as 1/0, an int reads as a float. Every change goes through the setters, which
  // tell the model of a change of name.
  const PropertyBag& Properties() const { return m_props; }
  void SetIntProperty(int id, std::int32_t v) { SetProperty(id, v); }
  void SetBoolProperty(int id, bool v) { SetProperty(id, v); }
  void SetFloatProperty(int id, float v) { SetProperty(id, v); }
  void SetStringProperty(int id, std::string v) { SetProperty(id, std::move(v)); }
  std::int32_t GetIntProperty(int id, std::int32_t def = 0) const;
  bool GetBoolProperty(int id, bool def = false) const;
  float GetFloatProperty(int id, float def = 0.0f) const;
  std::string GetStringProperty(int id, const std::string& def = {}) const;
  bool HasProperty(int id) const { return m_props.Has(id); }
  // Any property but the name, which the model keeps an index of; false when there was none.
  bool RemoveProperty(int id) { return id != kPropName && m_props.Remove(id); }

  EditProperties& Edit() { return m_edit; }
  const EditProperties& Edit() const { return m_edit; }
  LineStyle& Line() { return m_line; }
  const LineStyle& Line() const { return m_line; }
  FillStyle& Fill() { return m_fill; }
  const FillStyle& Fill() const { return m_fill; }

  // Cheap kind queries (the tree is walked often).
  virtual PortComponent* AsPort() { return nullptr; }
  virtual LinkComponent* AsLink() { return nullptr; }
  virtual SymbolComponent* AsSymbol() { return nullptr; }
  virtual Model* AsModel() { return nullptr; }

  // Tree.
  Component* GetParent() const { return m_parent; }
  Model* GetModel() const;   // the model at the root of the tree, or null
  const std::vector<std::unique_ptr<Component>>& GetChildren() const { return m_children; }
  std::size_t GetChildCount() const { return m_children.size(); }
  Component* GetChild(std::size_t i) const { return i < m_children.size() ? m_children[i].get() : nullptr; }
  // Appends a child. Inside a model the child and its subtree get ids (see Model::AddChild).
  // Refused (null): a model, or a component already in a tree, which is left where it is.
  Component* AddChild(std::unique_ptr<Component> child);
  template <class T>
  T* Add(std::unique_ptr<T> child) { return static_cast<T*>(AddChild(std::move(child))); }
  // Takes a child out: its links to the rest of the tree are disconnected, its ids released.
  // Returns it (null when it is not a child of this component).
  std::unique_ptr<Component> RemoveChild(Component* child);
  void ForEach(const std::function<void(Component&)>& fn);   // this and its subtree, pre-order
  template <class F>
  void Walk(F&& fn) {
    fn(*this);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->Walk(fn);
  }

  // Geometry. The origin is the component's position in its parent's coordinates.
  Point GetOrigin() const { return m_origin; }
  virtual void MoveTo(Point p);
  void MoveBy(int dx, int dy) { MoveTo({m_origin.x + dx, m_origin.y + dy}); }
  virtual Rect GetLocalBounds() const;   // in own coordinates; default: union of the children
  Rect GetBounds() const { return GetLocalBounds().Offset(m_origin.x, m_origin.y); }
  Rect GetModelBounds() const;
  Point ToModel(Point local) const;   // own coordinates to model coordinates
  // Links on the ports of this subtree re-attach their end points after a move.
  void FollowLinks();
  // This component's bounds in its parent changed (its origin, its own shape, or its children): the
  // model it belongs to measures the direct child holding it again before it next answers
  // Model::ComponentsIn. Every setter of a position, a size, vertices, points or the children says so.
  void BoundsChanged();

  bool IsTracking() const { return m_tracking; }   // set by the view while the user drags
  void SetTracking(bool on) { m_tracking = on; }

  // Tells the model's observers that this component changed.
  void NotifyChanged();

  // Hooks of the system's classes.
  virtual Connection* OnConnect(Connection* c) { return c; }
  virtual Connection* OnDisconnect(Connection* c) { return c; }
  virtual int OnShowProperties() { return 0; }   // non-zero: handled, show nothing else
  virtual void OnAddToModel(Model*) {}
  // Called before the component leaves the model. Default: every link on its ports is
  // detached at that end (the links stay in the model).
  virtual void DisconnectAll(Model* model);

  void Serialize(CArchive& ar) override;

 protected:
  // Called by AddChild/RemoveChild; the model runs its hooks here.
  virtual void ChildAdded(Component*) {}
  virtual void ChildRemoving(Component*) {}
  virtual void ChildRemoved(Component*) {}
  void SetOriginRaw(Point p) {
    m_origin = p;
    BoundsChanged();
  }
  void DestroyChildren();

 private:
  friend class Model;
  // Where a child is in its parent's list, found from the place it was last seen (children are only
  // appended and removed, so a child only moves towards the front); the end when it is not there.
  std::vector<std::unique_ptr<Component>>::iterator FindChild(Component* child);
  void SetProperty(int id, PropertyValue value) {
    if (id == kPropName && m_parent) SetNameOfChild(std::move(value));
    else m_props.Set(id, std::move(value));
  }
  void SetNameOfChild(PropertyValue value);
  int m_id = 0;
  Component* m_parent = nullptr;
  std::size_t m_slot = 0;   // index in the parent's list when last seen
  std::vector<std::unique_ptr<Component>> m_children;
  PropertyBag m_props;
  EditProperties m_edit;
  LineStyle m_line;
  FillStyle m_fill;
  Point m_origin;
  bool m_tracking = false;
  std::uint32_t m_place = 0;   // a direct child's place in its model's bounds grid, while the model keeps one
};

// Text in a box: a body, a label, a pin name.
class TextComponent : public Component {
  ZT_DECLARE_SERIAL(TextComponent)
 public:
  TextComponent();
  const std::string& GetText() const { return m_text; }
  void SetText(std::string text) { m_text = std::move(text); }
  Size GetSize() const { return m_size; }
  void SetSize(Size s) {
    m_size = s;
    BoundsChanged();
  }
  void SetRect(const Rect& r);   // in parent coordinates
  Rect GetLocalBounds() const override { return {0, 0, m_size.cx, m_size.cy}; }

  std::string m_fontFace = "Tahoma";
  int m_fontPointSize = 8;
  int m_fontWeight = 400;
  std::uint32_t m_textColor = 0;

  // Sizes the box to its text (wrapped at wrapWidth when above 0), through the text measurer.
  void FitToText(int wrapWidth = 0);

  void Serialize(CArchive& ar) override;

 private:
  std::string m_text;
  Size m_size{72, 48};
};

// A symbol's text label, placed at an anchor of the symbol's shape plus an offset.
// Anchors: 0 top-left, 1 top-centre, 2 top-right, 3 middle-left, 4 centre, 5 middle-right,
// 6 bottom-left, 7 bottom-centre, 8 bottom-right.
class LabelComponent : public TextComponent {
  ZT_DECLARE_SERIAL(LabelComponent)
 public:
  int m_labelPosition = 0;
  Point m_offset;
  void Serialize(CArchive& ar) override;
};

class PolygonComponent : public Component {
  ZT_DECLARE_SERIAL(PolygonComponent)
 public:
  const std::vector<Point>& GetVertices() const { return m_vertices; }
  void SetVertices(std::vector<Point> v) {
    m_vertices = std::move(v);
    BoundsChanged();
  }
  void AddVertex(Point p) {
    m_vertices.push_back(p);
    BoundsChanged();
  }
  Rect GetLocalBounds() const override;
  void Serialize(CArchive& ar) override;

 private:
  std::vector<Point> m_vertices;
};

// A point on a symbol where links attach. Its origin is its centre.
class PortComponent : public Component {
  ZT_DECLARE_SERIAL(PortComponent)
 public:
  static constexpr int kRadius = 3;
  ~PortComponent() override;
  PortComponent* AsPort() override { return this; }
  SymbolComponent* GetOwner() const;
  const std::vector<Connection>& GetConnections() const { return m_connections; }
  std::size_t GetConnectionCount() const { return m_connections.size(); }
  Rect GetLocalBounds() const override { return {-kRadius, -kRadius, kRadius + 1, kRadius + 1}; }
  void MoveTo(Point p) override;
  void Serialize(CArchive& ar) override;

 private:
  friend class LinkComponent;
  friend class Model;
  std::vector<Connection> m_connections;   // in the order they were made
  std::vector<std::int32_t> m_loadedLinkIds;
};

// A shape with child shapes, labels and ports: a module box, a layout pin.
class SymbolComponent : public Component {
  ZT_DECLARE_SERIAL(SymbolComponent)
 public:
  SymbolComponent* AsSymbol() override { return this; }
  std::vector<PortComponent*> GetPorts() const;
  PortComponent* AddPort(std::unique_ptr<PortComponent> port) { return Add(std::move(port)); }
  // The port whose centre lies within `tolerance` of a point in model coordinates.
  PortComponent* PortAt(Point modelPoint, int tolerance) const;

  std::vector<LabelComponent*> GetLabels() const;
  LabelComponent* GetLabel(std::size_t i) const;
  LabelComponent* AddLabel(std::string text, int labelPosition, Point offset);
  bool RemoveLabel(std::size_t i);
  void PlaceLabel(LabelComponent* label) const;   // from its anchor and offset
  Rect GetShapeBounds() const;                    // children without labels and ports

  void Serialize(CArchive& ar) override;
};

// A line between two ports, source end first, with bend points and an optional arrow at the target.
class LinkComponent : public Component {
  ZT_DECLARE_SERIAL(LinkComponent)
 public:
  ~LinkComponent() override;
  LinkComponent* AsLink() override { return this; }
  PortComponent* GetPort(LinkEnd end) const { return m_ends[static_cast<int>(end)]; }
  PortComponent* GetSourcePort() const { return GetPort(LinkEnd::source); }
  PortComponent* GetTargetPort() const { return GetPort(LinkEnd::target); }

  // Attaches an end without asking OnValidateEnd (program-made links); an end already attached
  // elsewhere is disconnected first. Runs OnConnect on the link, then on the port's owner.
  bool ConnectEnd(LinkEnd end, PortComponent* port);
  // The editor's way: asks OnValidateEnd first, attaches only when it allows.
  bool TryConnectEnd(LinkEnd end, PortComponent* port);
  // Runs OnDisconnect on the link and the port's owner, then detaches; false when the end is free.
  bool DisconnectEnd(LinkEnd end);
  // Both ends.
  void DisconnectAll(Model* model) override;

  // 1 allows, 0 refuses an end on a candidate port. Default: allows any port.
  virtual int OnValidateEnd(LinkEnd end, PortComponent* candidate);

  const std::vector<Point>& GetPoints() const { return m_points; }
  void SetPoints(std::vector<Point> points) {
    m_points = std::move(points);
    BoundsChanged();
  }
  void AddBendPoint(Point p);   // before the target end
  // First and last point follow the attached ports (two points at least once any end is attached).
  void UpdateRoute();
  Rect GetLocalBounds() const override;

  bool m_arrowAtTarget = false;
  int m_arrowLength = 0;
  int m_arrowWidth = 0;

  void Serialize(CArchive& ar) override;

 private:
  friend class PortComponent;
  friend class Model;
  void Attach(LinkEnd end, PortComponent* port);
  void Detach(LinkEnd end);
  PortComponent* m_ends[2] = {nullptr, nullptr};
  std::int32_t m_loadedEnds[2] = {0, 0};
  std::vector<Point> m_points;
};

// Observers of the model ("component changed"); the view and the panels listen here.
enum class ModelEvent { added, removed, changed, all };
class ModelObserver {
 public:
  virtual ~ModelObserver() = default;
  virtual void OnModelEvent(ModelEvent event, Component* component) = 0;   // component null for `all`
};

// The diagram itself: the root container, its page, id generator, hooks and observers.
class Model : public Component {
  ZT_DECLARE_SERIAL(Model)
 public:
  Model();
  ~Model() override;
  Model* AsModel() override { return this; }

  // Page in layout units.
  int GetWidth() const { return m_pageSize.cx; }
  int GetHeight() const { return m_pageSize.cy; }
  void SetSize(int width, int height) { m_pageSize = {width, height}; }
  Point GetPageOrigin() const { return m_pageOrigin; }
  void SetPageOrigin(Point p) { m_pageOrigin = p; }
  std::uint32_t GetBackgroundColor() const { return m_background; }
  void SetBackgroundColor(std::uint32_t c) { m_background = c; }
  bool IsReadOnly() const { return Edit().readOnly; }
  void SetReadOnly(bool on) { Edit().readOnly = on; }

  virtual void SetModifiedFlag(bool modified) { m_modified = modified; }
  bool IsModified() const { return m_modified; }

  // Ids: never reused within a model's life. GenerateId reserves the next id (to be given to a
  // component before it is added); FindById is constant time. Every id stays at or below
  // kMaxComponentId: a file or clipboard holding a larger id is refused, SetId refuses one, a
  // component added with one gets a new id, so the next id never wraps around onto ids in use and
  // every saved diagram loads again. Once the top is reached, ids no longer in use are handed out.
  static constexpr int kMaxComponentId = (1 << 30) - 1;
  int GenerateId();
  Component* FindById(int id) const;
  // Frees a component's id when the id is registered to that very component.
  virtual bool ReleaseId(Component* component);

  // Hooks run when a direct child joins or leaves: on AddChild, after ids are given,
  // SetChildEditProperties, then OnAddToModel of the child, then OnAddChild, then the model is
  // marked modified and observers hear `added`. On RemoveChild, OnRemoveChild and then the
  // child's DisconnectAll run first; observers hear `removed` last.
  virtual void SetChildEditProperties(Component*) {}
  virtual void OnAddChild(Component*) {}
  virtual void OnRemoveChild(Component*) {}
  // Removes every child, last first, through RemoveChild.
  void RemoveAllChildren();
  // A fresh empty diagram: every child removed, not modified. Layouts add their own page set-up.
  virtual void Initialize();

  // Unique names: the text after the name's last blank, its trailing digits dropped, followed by
  // the smallest number from 1 that no other direct child uses; a name that already ends in a
  // number and is unique is kept. The one rule for every new name (an add, a drop, a paste): the
  // names in use are indexed once it is first asked and kept as children join, leave and are
  // renamed, so its cost does not grow with the layout.
  std::string MakeUniqueName(const Component* component, std::string_view name) const;

  void AddObserver(ModelObserver* o);
  void RemoveObserver(ModelObserver* o);
  void NotifyObservers(ModelEvent event, Component* component);
  void NotifyAll() { NotifyObservers(ModelEvent::all, nullptr); }

  // Direct children whose bounds meet a rect in model coordinates, in tree order. From the first call
  // on, the model keeps its direct children's bounds in a grid (a spatial index, BoundsGrid), kept as
  // children join and leave; a child whose bounds changed (Component::BoundsChanged) is measured again
  // at the next call, so a call near the mouse costs what lies near it, not the whole layout. A load, a
  // close and Initialize drop the grid (they pay nothing for it).
  std::vector<Component*> ComponentsIn(const Rect& r) const;
  Rect GetChildrenBounds() const { return Component::GetLocalBounds(); }

  // Clipboard and drag data: components with their subtrees and the links among them. Copy keeps
  // a link's end only when its port is copied too. Paste gives the components back detached, links
  // among them rejoined, ids as copied (AddChild renews those that clash); null with `error` set
  // when the data is damaged. The data stays in the blocks the archive wrote (a whole large layout
  // runs to tens of megabytes).
  static zt::archive::ArchiveBytes CopyComponents(const std::vector<Component*>& components);
  static std::vector<std::unique_ptr<Component>> PasteComponents(const zt::archive::ArchiveBytes& data,
                                                                 std::string* error = nullptr);

  // The diagram section: page, the model's properties and the component tree (each component as
  // an archived object). Loading replaces the tree only when the whole section was read; ids are
  // kept, add/remove hooks do not run, link ends are rejoined by port id.
  void Serialize(CArchive& ar) override;

 protected:
  void ChildAdded(Component* child) override;
  void ChildRemoving(Component* child) override;
  void ChildRemoved(Component* child) override;

 private:
  friend class Component;
  // A component a load has read, with what joining the tree needs of it, noted as it is read: a
  // second walk over a large tree afterwards would find each component cold in memory.
  struct Loaded {
    Component* component = nullptr;
    PortComponent* port = nullptr;
    LinkComponent* link = nullptr;
    int id = 0;
  };
  // Where a load in progress on this thread notes what it reads (null outside one), in document
  // order: each component before its children. Only the read loops add children while loading.
  static thread_local std::vector<Loaded>* s_loading;
  // Checks the ids of freshly read components (above 0, unique), indexes them and joins their links
  // and ports by id.
  static std::string JoinLoaded(const std::vector<Loaded>& loaded, IdIndex& ids, int& maxId);
  bool ChangeId(Component* c, int id);
  void ChildRenamed(const std::string& oldName, const Component& child);
  void ForgetNames();
  // The bounds grid: a direct child joins, leaves, or changed its bounds; dropped whole.
  void PlaceChild(Component* child) const;
  void UnplaceChild(Component* child);
  void ChildBoundsChanged(Component* child);
  void ForgetBounds();
  void RegisterSubtree(Component* c);
  void ReleaseSubtree(Component* c);

  Size m_pageSize{1100, 850};
  Point m_pageOrigin;
  std::uint32_t m_background = 0xFFFFFF;
  bool m_modified = false;
  int m_nextId = 1;
  int m_freeCursor = 0;   // where the search for a free id goes on once m_nextId reached the top
  IdIndex m_ids;
  // The direct children's names, kept from the first MakeUniqueName on (a load or a close pays
  // nothing for them).
  mutable NameIndex m_names;
  mutable bool m_namesKept = false;
  // The direct children's bounds as the grid holds them, by place (Component::m_place); kept from the
  // first ComponentsIn on.
  struct Placed {
    Component* component = nullptr;   // null: a free place
    std::uint64_t order = 0;          // tree order (children are only appended)
    Rect bounds;                      // as held by the grid, while inGrid
    bool inGrid = false;
    bool stale = false;               // measured again before the next query
  };
  mutable BoundsGrid m_grid;
  mutable std::vector<Placed> m_placed;
  mutable std::vector<std::uint32_t> m_freePlaces;
  mutable std::vector<std::uint32_t> m_stalePlaces;
  mutable std::uint64_t m_nextOrder = 0;
  mutable bool m_boundsKept = false;
  std::vector<ModelObserver*> m_observers;
};

// Text measurement: the shell installs one backed by real fonts; the default estimates from the
// point size (average glyph width half the em, line height 1.25 em, at 96 dots per inch).
using TextMeasurer = std::function<Size(const TextComponent& style, std::string_view text, int wrapWidth)>;
void SetTextMeasurer(TextMeasurer measurer);   // empty restores the default
Size MeasureText(const TextComponent& style, std::string_view text, int wrapWidth = 0);

}  // namespace zt::diagram
