// The main toolbar: the frame's command buttons and the two lists of the open layout, the tick size
// (control 32863) and the assumed sampling rate (control 283), both filled from the platform's lists.
#pragma once

#include <QToolBar>

#include <functional>
#include <map>

class QComboBox;
class QAction;
class CZtModel;

class CRWToolBar : public QToolBar {
    Q_OBJECT
public:
    // actions: the frame's actions by command id (the toolbar's buttons reuse them).
    CRWToolBar(QWidget* parent, const std::map<int, QAction*>& actions);

    void mSetToolMode(int mode);
    // 0, or -1 without a layout or platform rates (the box then stays empty).
    int mFillSampleRateCombo();
    // 0 when the layout's tick size was in the platform's list, else -1.
    int mFillTickSizeCombo();
    bool mSelectSampleRate(int hz);

    QComboBox* mGetSampleRateBox() const { return m_sampleRate; }
    QComboBox* mGetTickSizeBox() const { return m_tickSize; }

    // The frame's active layout, and the frame's hand-over of a rate to the layout.
    std::function<CZtModel*()> m_activeModel;
    std::function<void(float)> m_setSamplingRate;

    // Runs once each time the sample-rate list closes, whether a choice was made or it was dismissed.
    void OnSelectSampleRate();
    void OnSelectTickSize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* m_tickSize;
    QComboBox* m_sampleRate;
    QWidget* m_sampleRateList;           // the box's drop-down list
    bool m_sampleRateListClosing = false;   // closed; its choice is read once the event loop is back
    int m_toolMode = 0;
    const std::map<int, QAction*>& m_actions;
};
