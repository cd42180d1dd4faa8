// CCtrlIOModeHeader: an owner-drawn column header that shows an image, a bitmap and a text in each
// column, with options for the spacing and a taller bordered form.
#pragma once

#include <QHeaderView>
#include <QImage>
#include <QVector>

#include <map>

#include "platform/services/wintypes.h"

class CCtrlIOModeHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit CCtrlIOModeHeader(QWidget* parent = nullptr);

    // 1 space, 2 the two layout values (low and high 16 bits), 3 border, 4 a stored value; FALSE otherwise.
    BOOL mSetOption(int option, int value);
    // The image list: its images' size comes from image 0.
    void mSetImageList(const QVector<QImage>& images);
    void mSetColumnImage(int column, int image);
    void mSetColumnBitmap(int column, const QImage& bitmap);
    void mSetColumnOwnerDraw(int column, bool ownerDraw);

    int mGetSpace() const { return m_space; }
    bool mHasBorder() const { return m_border != 0; }
    int mGetOption4() const { return m_option4; }
    QSize mGetImageSize() const { return QSize(m_imageWidth, m_imageHeight); }
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void _mTakeSystemColors();

    int m_doubleBuffered = 1;
    int m_space = 6;
    int m_imageWidth = 0, m_imageHeight = 0;
    int m_layout1 = 8, m_layout2 = 8;
    int m_border = 0;
    int m_option4 = 0;
    COLORREF m_highlight = 0, m_shadow = 0, m_face = 0, m_text = 0;
    QVector<QImage> m_images;
    std::map<int, int> m_columnImages;
    std::map<int, QImage> m_columnBitmaps;
    std::map<int, bool> m_ownerDraw;
};
