// The wire being drawn. A wire starts only at an output pin (a module output or the pin of a layout
// input pin); while it is drawn, every pin under the mouse is judged by the wire's own check
// (CZtBaseLink::OnValidateEnd) so the view can show whether it may end there; a click on a pin ends it
// there or refuses it with the reason, a click on empty canvas adds a bend point, a double click on
// empty canvas discards it. Nothing of the wire joins the layout here: a finished wire is handed to
// the caller, who makes it in the model; a refused or cancelled one leaves no trace.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/diagram/diagram.h"

class CZtBaseLink;
class CZtBasePort;

class CWireDrawing {
public:
    enum class Candidate { none, allowed, refused };
    enum class End {
        bend,        // empty canvas: a bend point was added, drawing goes on
        finished,    // the wire may end on the pin: mGetFinished() tells what to make
        refused,     // the pin refused the wire: the wire is gone, mGetRefusal() says why
        discarded,   // a double click on empty canvas, or the start pin is gone
    };
    struct Finished {
        CZtBasePort* from = nullptr;
        CZtBasePort* to = nullptr;
        int type = -1;
        std::vector<zt::diagram::Point> bends;   // model coordinates
    };

    CWireDrawing();
    ~CWireDrawing();
    CWireDrawing(const CWireDrawing&) = delete;
    CWireDrawing& operator=(const CWireDrawing&) = delete;

    bool mIsDrawing() const { return m_wire != nullptr; }
    // Starts a wire at a pin; false (no wire) unless the pin is an output pin. The reason of a refusal
    // is in g_strLinkError.
    bool mStart(CZtBasePort* pin);
    // Judges a pin under the mouse as an end of the wire (none: no pin).
    Candidate mCandidate(CZtBasePort* pin);
    // The loose end follows the mouse (model coordinates).
    void mTrack(zt::diagram::Point p) { m_loose = p; }
    // A click: on a pin (or null for empty canvas); doubleClick ends the wire on empty canvas.
    End mEndClick(CZtBasePort* pin, zt::diagram::Point p, bool doubleClick = false);
    // Drops the wire (Escape, a right click, the layout becoming read-only).
    void mCancel();

    // The line as drawn so far: start pin, bend points, the loose end (model coordinates).
    std::vector<zt::diagram::Point> mGetLine() const;
    int mGetType() const { return m_type; }
    CZtBasePort* mGetStartPin() const;
    const Finished& mGetFinished() const { return m_finished; }
    // "Can't connect: <reason>".
    const std::string& mGetRefusal() const { return m_refusal; }

private:
    void _mDrop();

    std::unique_ptr<CZtBaseLink> m_wire;   // detached from the layout; only its start is attached
    int m_type = -1;
    std::vector<zt::diagram::Point> m_bends;
    zt::diagram::Point m_loose;
    Finished m_finished;
    std::string m_refusal;
};
