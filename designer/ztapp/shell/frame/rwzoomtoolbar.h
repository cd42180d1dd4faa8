// The zoom toolbar beside the main toolbar: zoom out, the zoom in percent (a step chosen from the list
// or a number typed), zoom in, 100% and the whole drawing in view. The list follows the view's zoom
// however it changes (menu, wheel, buttons).
#pragma once

#include <QToolBar>

#include <map>

class QAction;
class QComboBox;
class CZTView;

class CRWZoomToolBar : public QToolBar {
    Q_OBJECT
public:
    // actions: the frame's actions by command id (the buttons reuse them).
    CRWZoomToolBar(QWidget* parent, const std::map<int, QAction*>& actions);
    ~CRWZoomToolBar() override;
    // The view whose zoom the box shows and sets.
    void mSetView(CZTView* view);
    QComboBox* mGetPercentBox() const { return m_percent; }

private:
    void mShowPercent(int percent);
    void mApplyText();

    CZTView* m_view = nullptr;
    QComboBox* m_percent;
};
