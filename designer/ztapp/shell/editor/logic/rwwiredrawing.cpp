/*
 * Holds one wire while it is being drawn, from the start pin through clicked bends to an end pin.
 * The wire is attached only at its source and serves to ask the pin rules; a successful end click
 * copies the result to m_finished and drops it. Each outcome but a bend returns the object to
 * idle.
 */
#include "ztapp/shell/editor/logic/rwwiredrawing.h"

#include "ztapp/model/layout/rwmoduleiopin.h"
#include "ztapp/model/layout/rwmodulelink.h"

using zt::diagram::LinkEnd;
using zt::diagram::Point;

CWireDrawing::CWireDrawing() = default;

CWireDrawing::~CWireDrawing() { _mDrop(); }

// Leaves m_refusal and m_finished alone, because mEndClick fills them just before calling this.
void CWireDrawing::_mDrop()
{
    if (m_wire) {
        // The start pin forgets the wire before the wire goes.
        m_wire->DisconnectEnd(LinkEnd::source);
        m_wire.reset();
    }
    m_bends.clear();
    m_type = -1;
}

bool CWireDrawing::mStart(CZtBasePort* pin)
{
    _mDrop();
    m_refusal.clear();
    m_finished = {};
    if (!pin)
        return false;
    auto wire = std::make_unique<CZtBaseLink>();
    wire->mCreate(pin->mRefreshPinType());
    // The wire's own check decides whether it may start here (outputs only).
    if (!wire->TryConnectEnd(LinkEnd::source, pin))
        return false;
    m_type = pin->mRefreshPinType();
    m_wire = std::move(wire);
    m_loose = pin->ToModel({0, 0});
    return true;
}

CZtBasePort* CWireDrawing::mGetStartPin() const { return m_wire ? m_wire->mGetSourcePort() : nullptr; }

CWireDrawing::Candidate CWireDrawing::mCandidate(CZtBasePort* pin)
{
    if (!m_wire || !pin)
        return Candidate::none;
    if (!m_wire->GetSourcePort())
        return Candidate::refused;
    // The same check that mEndClick makes, so the hover answer and the click agree.
    return m_wire->OnValidateEnd(LinkEnd::target, pin) ? Candidate::allowed : Candidate::refused;
}

CWireDrawing::End CWireDrawing::mEndClick(CZtBasePort* pin, Point p, bool doubleClick)
{
    m_refusal.clear();
    if (!m_wire)
        return End::discarded;
    // The start pin went away under the wire (its module was removed): nothing to finish.
    if (!m_wire->GetSourcePort()) {
        _mDrop();
        return End::discarded;
    }
    if (!pin) {
        if (doubleClick) {
            _mDrop();
            return End::discarded;
        }
        m_bends.push_back(p);
        // The loose end starts at the new bend, so the last piece of the line has no length until
        // m_loose changes.
        m_loose = p;
        return End::bend;
    }
    if (!m_wire->OnValidateEnd(LinkEnd::target, pin)) {
        // The reason is a global text, so it is copied before another check can replace it.
        m_refusal = "Can't connect: " + g_strLinkError;
        _mDrop();
        return End::refused;
    }
    // Copied before _mDrop, which disconnects the source and empties m_bends. The target pin is
    // only recorded, not connected.
    m_finished.from = m_wire->mGetSourcePort();
    m_finished.to = pin;
    m_finished.type = m_type;
    m_finished.bends = m_bends;
    _mDrop();
    return End::finished;
}

void CWireDrawing::mCancel() { _mDrop(); }

std::vector<Point> CWireDrawing::mGetLine() const
{
    std::vector<Point> line;
    if (!m_wire || !m_wire->GetSourcePort())
        return line;
    // The start is read from the pin on each call, so the line follows the pin if it moves, while
    // bends stay where they were clicked.
    line.push_back(m_wire->GetSourcePort()->ToModel({0, 0}));
    line.insert(line.end(), m_bends.begin(), m_bends.end());
    line.push_back(m_loose);
    return line;
}
