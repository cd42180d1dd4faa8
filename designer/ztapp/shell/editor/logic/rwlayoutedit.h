// The layout editor's operations on the layout model, each one whole: a wire made through the pin
// rules, components removed with every wire on them and put back exactly (ids, wires, list order),
// the clipboard form of a selection and the checks a paste passes before anything joins the layout,
// moves with the wires that belong to the moved group, and the arithmetic of alignment, snapping and
// keeping a move inside the layout. The undo commands of the viewport call these; the model never
// knows that a command called it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/diagram/diagram.h"

class CZtModel;
class CZtBasePort;
class CZtBaseLink;

// Where a wire end sits, by owner and pin number, so it can be found again after the owner's pins
// were rebuilt (their component ids then change). Layout pins have one pin, number 0.
struct ZtPinAddress {
    int owner = 0;
    bool output = false;
    int index = 0;
    bool operator==(const ZtPinAddress&) const = default;
};
bool ZtAddressOf(const CZtBasePort* pin, ZtPinAddress* out);
CZtBasePort* ZtPinAt(const CZtModel& model, const ZtPinAddress& address);

// Everything needed to make a wire again as it was.
struct ZtWireRecord {
    int id = 0;
    ZtPinAddress from, to;
    int type = 0;
    std::string name;                         // the "Patch Cord" name
    zt::diagram::Point origin;
    std::vector<zt::diagram::Point> points;   // the wire's own coordinates, ends included
};
bool ZtRecordWire(const CZtBaseLink& wire, ZtWireRecord* out);
// Makes the recorded wire again (its id when free); null, leaving nothing behind, when an end cannot be
// found or the pin rules refuse it.
CZtBaseLink* ZtRestoreWire(CZtModel& model, const ZtWireRecord& record);

// A new wire from an output pin to an input pin through bend points (model coordinates): each end
// goes through the wire's own check. Null, leaving nothing in the model, when either end is refused
// (the reason is in g_strLinkError).
CZtBaseLink* ZtConnectWire(CZtModel& model, CZtBasePort* from, CZtBasePort* to,
                           const std::vector<zt::diagram::Point>& bends = {});

// What a removal took away.
struct ZtRemoval {
    // A removed instance's entry in one of the layout's presets (the layout drops them with it).
    struct PresetEntry {
        std::string preset, module, text;   // the entry as the preset file writes it
    };
    zt::archive::ArchiveBytes data;     // the removed module instances and text boxes
    std::vector<ZtWireRecord> wires;    // every removed wire, on them or selected on its own
    std::vector<PresetEntry> presetEntries;
    std::vector<std::pair<int, int>> moduleOrder;   // id, index in the model's module list
    std::vector<std::pair<int, int>> wireOrder;     // id, index in the model's wire list
    bool IsEmpty() const { return data.empty() && wires.empty(); }
};
// Removes the components (module instances, text boxes, wires; layout pins stay) with every wire on
// their pins.
ZtRemoval ZtRemoveComponents(CZtModel& model, const std::vector<int>& ids);
// Puts back what a removal took: the same ids, the wires on the same pins, the same places in the
// model's lists, the instances' entries in the presets that still exist. Ids of everything put back,
// components first.
std::vector<int> ZtRestoreComponents(CZtModel& model, const ZtRemoval& removal);

// The clipboard form of a selection: its module instances and text boxes, and every wire whose both
// ends are on them (selected or not). Empty when nothing can be copied.
zt::archive::ArchiveBytes ZtCopyForClipboard(const CZtModel& model, const std::vector<int>& ids);
// Reads clipboard or drop data and checks every part before anything joins a layout: only module
// instances, wires and text boxes; instance names that are C identifiers; wires with both ends on the
// parts, allowed by the wires' own rules (output to input, same type, one wire per input). Wires with
// a free end are dropped. False with a reason, and nothing out, when the data does not pass.
bool ZtParseLayoutClip(const zt::archive::ArchiveBytes& data, std::vector<std::unique_ptr<zt::diagram::Component>>& out,
                       std::string& error);
// Adds checked parts to the layout moved by (dx, dy), instance names made unique by the model's rule
// (Model::MakeUniqueName, as an add or a drop names one); ids in the order added (components first,
// then wires).
std::vector<int> ZtInsertComponents(CZtModel& model, std::vector<std::unique_ptr<zt::diagram::Component>> parts,
                                    int dx, int dy);

// The components a move takes: the movable ones of ids (module instances, text boxes, wires) and the
// wires whose both ends are on moved components.
std::vector<int> ZtMoveSet(const CZtModel& model, const std::vector<int>& ids);
// Moves them; wires on their pins follow, wires of the set keep their shape.
void ZtMoveComponents(CZtModel& model, const std::vector<int>& ids, int dx, int dy);
// Union of the bounds of the components (model coordinates); wires by their points.
zt::diagram::Rect ZtBoundsOf(const CZtModel& model, const std::vector<int>& ids);
// A move of (dx, dy) cut so that the bounds stay inside the layout (0, 0, width, height); bounds
// already outside may not go further out.
zt::diagram::Point ZtClampMove(const zt::diagram::Rect& bounds, int dx, int dy, int width, int height);

// Alignment of the selection's boxes to the first (the anchor): the offset of each box.
enum ZtAlignCommand {
    kZtAlignBottom = 44500,
    kZtAlignCenter = 44501,   // horizontal centres on one vertical line
    kZtAlignLeft = 44502,
    kZtAlignMiddle = 44503,   // vertical centres on one horizontal line
    kZtAlignRight = 44504,
    kZtAlignTop = 44505,
};
std::vector<zt::diagram::Point> ZtAlignOffsets(int command, const std::vector<zt::diagram::Rect>& boxes);

// Grid snapping: the nearest multiple of the spacing; the move that brings a point onto the grid.
int ZtSnapValue(int value, int spacing);
zt::diagram::Point ZtSnapMove(zt::diagram::Point origin, int dx, int dy, int gridX, int gridY);
