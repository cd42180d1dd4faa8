/*
 * Builds the main toolbar from the frame's shared actions and two combo boxes, and moves tick size
 * and sampling rate between those boxes and the active layout. The fill methods run from layout to
 * box: they load the system manager's list, show the layout's value, and put the first entry in
 * the layout if its value is not supported. The OnSelect handlers run from box to layout. Both ask
 * m_activeModel for the layout on each call, and nothing here refills a box by itself, so the
 * owner has to call the fill methods.
 */
#include "ztapp/shell/frame/rwtoolbar.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include <cmath>

#include "platform/services/trace.h"
#include "ztapp/definitions/util/ztutility.h"
#include "ztapp/model/layout/rwlayout.h"
#include "ztapp/model/layout/rwmodulesymbol.h"
#include "ztapp/model/system/systemmgr.h"
#include "ztapp/shell/core/ztcommands.h"
#include "ztapp/shell/core/ztmenulists.h"

namespace {

void Trace(const char* text) { ZtTrace(text); }

}  // namespace

// The action map is held by reference and searched again on every mode change, so it must outlive
// the toolbar.
CRWToolBar::CRWToolBar(QWidget* parent, const std::map<int, QAction*>& actions)
    : QToolBar("Toolbar", parent), m_actions(actions)
{
    using namespace ztcmd;
    setObjectName("MainToolBar");
    setAllowedAreas(Qt::TopToolBarArea);
    setMovable(false);
    setIconSize(QSize(20, 20));
    // An id with no action in the map is skipped, which leaves the bar one button short instead of
    // failing.
    auto add = [&](int id) {
        auto it = actions.find(id);
        if (it != actions.end())
            addAction(it->second);
    };
    add(New);
    add(Open);
    add(Save);
    add(SystemProperties);
    addSeparator();
    auto* tickLabel = new QLabel(" Tick ", this);
    addWidget(tickLabel);
    m_tickSize = new QComboBox(this);
    m_tickSize->setObjectName("TickSizeBox");
    m_tickSize->setMinimumWidth(70);
    m_tickSize->setToolTip("Tick size in samples");
    addWidget(m_tickSize);
    add(CapturePreset);
    add(EditPresets);
    add(ApplyPreset);
    auto* rateLabel = new QLabel(" Rate ", this);
    addWidget(rateLabel);
    m_sampleRate = new QComboBox(this);
    m_sampleRate->setObjectName("SampleRateBox");
    m_sampleRate->setMinimumWidth(96);
    m_sampleRate->setToolTip("Assumed sampling rate in Hz");
    addWidget(m_sampleRate);
    addSeparator();
    add(GenerateCode);
    addSeparator();
    add(Design);
    add(Tuning);
    addSeparator();
    add(ProfileModules);
    addSeparator();
    add(TextTool);
    addSeparator();
    add(SelectTool);
    add(Zoom100);

    // The rate is applied whenever the list closes, whether a choice was made or not. The box tells of a
    // choice only, so its list's closing is watched; a choice made in the list arrives after the close and
    // is applied by it. A choice made on the closed box (arrow keys, wheel) has no list to close and is
    // applied at once.
    m_sampleRateList = m_sampleRate->view()->window();
    m_sampleRateList->installEventFilter(this);
    // While the flag is up, a queued read is still to come and will pick up this choice; applying
    // it here as well would run the handler twice.
    connect(m_sampleRate, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        if (!m_sampleRateListClosing)
            OnSelectSampleRate();
    });
    connect(m_tickSize, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnSelectTickSize(); });
    // Comes last because it enables or disables both boxes, which must exist by then.
    mSetToolMode(0);
}

bool CRWToolBar::eventFilter(QObject* watched, QEvent* event)
{
    // Testing the flag here keeps a second hide, arriving before the queued read, from queuing
    // another one.
    if (watched == m_sampleRateList && event->type() == QEvent::Hide && !m_sampleRateListClosing) {
        // The box takes a choice from its list only after the list has gone: read it once the box has.
        m_sampleRateListClosing = true;
        // The toolbar is the context object, so Qt drops the pending call if the toolbar is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_sampleRateListClosing = false;
                OnSelectSampleRate();
            },
            Qt::QueuedConnection);
    }
    // The event is only observed and passed on, so the list still hides as usual.
    return QToolBar::eventFilter(watched, event);
}

// ZtToolbarModeState decides per id and mode. An unchanged enable state or an absent checked value
// leaves that side of the action as it was, so the result can depend on the mode before.
void CRWToolBar::mSetToolMode(int mode)
{
    using namespace ztcmd;
    // The list also names actions this bar does not show, such as Monitor and BuildSystem; since
    // actions are shared, they change wherever else they appear. SelectTool and Zoom100 are on the
    // bar but not listed, so the mode leaves them alone.
    for (int id : {New, Open, Save, SystemProperties, LayoutProperties, CapturePreset, EditPresets, ApplyPreset,
                   DecoderInspector, GenerateCode, BuildSystem, Design, Monitor, Tuning, ProfileInterrupts,
                   ProfileModules, TextTool}) {
        auto it = m_actions.find(id);
        if (it == m_actions.end())
            continue;
        const ZtToolbarState st = ZtToolbarModeState(id, mode);
        if (st.enable != ZtItemState::unchanged)
            it->second->setEnabled(st.enable == ZtItemState::enabled);
        // Emits toggled but not triggered, so a command connected to triggered does not run.
        if (st.checked)
            it->second->setChecked(*st.checked);
    }
    const ZtToolbarState tick = ZtToolbarModeState(TickSizeBox, mode);
    if (tick.enable != ZtItemState::unchanged)
        m_tickSize->setEnabled(tick.enable == ZtItemState::enabled);
    const ZtToolbarState rate = ZtToolbarModeState(SampleRateBox, mode);
    if (rate.enable != ZtItemState::unchanged)
        m_sampleRate->setEnabled(rate.enable == ZtItemState::enabled);
    m_toolMode = mode;
}

int CRWToolBar::mFillSampleRateCombo()
{
    m_sampleRate->clear();
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!model || !sys || sys->mGetSampleRates().empty())
        return -1;
    const std::vector<int> rates = sys->mGetSampleRates();
    const ZtComboEntries e = ZtSampleRateEntries(rates, model->mGetAssumedSamplingRate());
    // The number is stored as item data beside the text: mSelectSampleRate searches the data,
    // while OnSelectSampleRate parses the text, so the text must stay a plain number.
    for (std::size_t i = 0; i < e.texts.size(); ++i)
        m_sampleRate->addItem(QString::fromStdString(e.texts[i]), e.values[i]);
    float rate = 0.0f;
    // Example: with rates 48000 and 96000 and a layout at 44100 that gets no selection, the box
    // shows entry 0 and the layout receives 48000. This relies on the entries keeping the order of
    // the rates.
    if (e.selected < 0) {
        AppMessageBox("The current assumed sampling rate is not supported for this platform. Please select a valid "
                      "sampling rate from the Sampling Rate combo box.\n                                     "
                      "Defaulting to the first entry in the list of sampling rates...",
                      MB_OK | MB_ICONERROR);
        m_sampleRate->setCurrentIndex(0);
        rate = static_cast<float>(rates.front());
        model->mSetAssumedSamplingRate(rate);
    } else {
        m_sampleRate->setCurrentIndex(e.selected);
        rate = static_cast<float>(e.values[static_cast<std::size_t>(e.selected)]);
    }
    // Runs on both paths, so the frame hands the rate over even when the layout's own rate was
    // found.
    if (m_setSamplingRate)
        m_setSamplingRate(rate);
    return 0;
}

// A result of -1 covers two cases: an empty box, or a filled one whose first entry has just
// replaced the layout's tick size.
int CRWToolBar::mFillTickSizeCombo()
{
    m_tickSize->clear();
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    CSystemMgr* sys = CSystemMgr::mGetInstance();
    if (!model || !sys || sys->mGetTickSizes().empty())
        return -1;
    const std::vector<int> sizes = sys->mGetTickSizes();
    const ZtComboEntries e = ZtTickSizeEntries(sizes, model->mGetTickSize());
    for (std::size_t i = 0; i < e.texts.size(); ++i)
        m_tickSize->addItem(QString::fromStdString(e.texts[i]), e.values[i]);
    if (e.selected >= 0) {
        m_tickSize->setCurrentIndex(e.selected);
        return 0;
    }
    AppMessageBox("The current tick size is not supported for this platform. Please select a valid tick size from "
                  "the Tick Size combo box.\n                                     Defaulting to the first entry in "
                  "the list of tick sizes...",
                  MB_OK | MB_ICONERROR);
    // Setting the index in code does not emit activated, so OnSelectTickSize does not run; the
    // layout and its modules are updated by hand below.
    m_tickSize->setCurrentIndex(0);
    model->mSetTickSize(sizes.front());
    // The modules are told after the layout holds the new size, because mUpdateTickSize is given
    // no value. Null modules are skipped.
    for (int i = 0; i < model->mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = model->mGetModule(i))
            s->mUpdateTickSize();
    return -1;
}

// Moves the box only, and leaves it as it was when the rate is not listed. No activated signal
// follows, so the layout changes only once OnSelectSampleRate is called.
bool CRWToolBar::mSelectSampleRate(int hz)
{
    const int index = m_sampleRate->findData(hz);
    if (index < 0)
        return false;
    m_sampleRate->setCurrentIndex(index);
    return true;
}

void CRWToolBar::OnSelectSampleRate()
{
    if (m_sampleRate->currentIndex() < 0)
        return;
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    if (!model) {
        Trace("ERROR: NULL pointer access in CRWToolBar::OnSelectSampleRate()");
        return;
    }
    const float rate = m_sampleRate->currentText().toFloat();
    // The list applies its rate each time it closes: only another rate than the layout holds is a
    // change its next save writes.
    const bool changes = ZtSampleRateChoiceChanges(static_cast<int>(std::lround(rate)),
                                                   model->mGetAssumedSamplingRate(), model->mGetSamplingRateProperty());
    // The comparison above has to come before these calls; afterwards the layout would already
    // hold the new rate and no change would be seen.
    if (m_setSamplingRate)
        m_setSamplingRate(rate);
    model->mSetAssumedSamplingRate(rate);
    if (changes)
        model->SetModifiedFlag(true);
}

void CRWToolBar::OnSelectTickSize()
{
    if (m_tickSize->currentIndex() < 0)
        return;
    CZtModel* model = m_activeModel ? m_activeModel() : nullptr;
    if (!model) {
        Trace("ERROR: NULL pointer access in CRWToolBar::OnSelectTickSize()");
        return;
    }
    // The layout file holds the tick size: another one is a change its next save writes.
    const int tickSize = m_tickSize->currentText().toInt();
    // Compared before the new size is stored, since the two would be equal afterwards. Choosing
    // the same size again still updates the modules but does not mark the layout as modified.
    const bool changes = tickSize != model->mGetTickSize();
    model->mSetTickSize(tickSize);
    for (int i = 0; i < model->mGetModuleCount(); ++i)
        if (CZtBaseSymbol* s = model->mGetModule(i))
            s->mUpdateTickSize();
    if (changes)
        model->SetModifiedFlag(true);
}
