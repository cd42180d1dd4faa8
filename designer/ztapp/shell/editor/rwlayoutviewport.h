// CRWLayoutViewport: the layout view made an editor. It creates and owns the layout controller, hands
// it the view's mouse, keyboard, wheel and drop events, scrolls while something is dragged near its
// edge, zooms with Ctrl+wheel, paints the selection, the wire being drawn, the rubber band and the
// outlines of a move over the layout, and prints the layout page by page. The drawn layout is kept
// between frames: a frame that changes only what is drawn over it (the selection, a rubber band, a
// hovered pin) copies the layout instead of drawing every module and wire again.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QTransform>

#include <memory>
#include <string>

#include "ztapp/shell/view/ztview.h"

class QPrinter;
class CRWLayoutController;

class CRWLayoutViewport : public CZTView {
    Q_OBJECT
public:
    explicit CRWLayoutViewport(QWidget* parent = nullptr);
    ~CRWLayoutViewport() override;

    CRWLayoutController& mGetController() { return *m_controller; }

    // ---- CZTView
    void mAttach(CZtModel* model, CZtDocumentState* document) override;
    bool mOnCommand(int id) override;
    bool mIsChecked(int id) const override;
    bool mHandles(int id) const override;
    std::optional<bool> mIsEnabled(int id) const override;
    std::vector<int> mGetSelection() const override;
    void mClearSelection() override;
    void mOnTimer(int id) override;

    // Zoom steps of the wheel (percent), kept within 25 and 400.
    void mZoomBy(double factor, const QPoint& viewportAnchor);

    // Printing: every page of the layout on its own sheet, scaled to fit; no selection.
    void mPrint(QPrinter* printer);
    // The printer and page settings of the session (landscape until the user chooses otherwise): Page
    // Setup and Print Setup change them, Print and Print Preview print with them.
    QPrinter& mGetPrinter();
    // Print and Print Preview write a PDF file, with the session's page settings, instead of asking for
    // a printer while this is set.
    std::string m_printToFile;

    // Starts or stops the drag-scrolling timer (50 ms).
    void mSetScrolling(bool on);
    bool mIsScrolling() const { return m_scrollTimer.isActive(); }
    // The grid properties dialog's values.
    bool mRunGridProperties();

    // Whether the drawn layout is kept between frames (on by default); off, every frame draws it.
    void mSetLayerKept(bool on);
    bool mIsLayerKept() const { return m_layerKept; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void paintEvent(QPaintEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    std::unique_ptr<CRWLayoutController> m_controller;
    std::unique_ptr<QPrinter> m_printer;
    QTimer m_scrollTimer;

    // The layout as drawn (background and items, without what is drawn over them), in device pixels
    // of the viewport, for the transform it was drawn with; m_layerStale is what of it no longer shows
    // the layout (viewport coordinates).
    void mRefreshLayer(const QRegion& exposed);
    void mDrawLayer(const QRegion& area);
    void mOnDrawingChanged();
    bool m_layerKept = true;
    QImage m_layer;
    QImage::Format m_layerFormat = QImage::Format_RGB32;
    QTransform m_layerTransform;
    QRegion m_layerStale;
};
