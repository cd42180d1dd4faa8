// CDIB: the program's bitmap, a device-independent image on QImage. It is created from a packed bitmap
// in memory (information header, colour table, pixel rows), as a copy, as an empty grey-scale image, from
// a bitmap resource or a .bmp file; it is saved as a .bmp file, tells its rectangle and draws itself
// stretched with a raster operation or with one colour transparent.
//
// A compressed packed bitmap becomes a 32-bit image: an empty one of its size first, into which the
// platform's bitmap reader decodes the pixels (run-length 8 and 4 bit, bit fields). A compression that
// no decoder here reads, and one it reads whose data it cannot decode (a damaged bitmap: what is wrong
// and where), fail with the reason in mGetLastError, and the empty 32-bit image stays. Every creating
// operation fails when the object already holds an image and leaves that image as it was.
//
// CDIBEditor edits the pixels of an 8-bit or 32-bit CDIB in place; CDIBButton is a push button showing one.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/services/wintypes.h"

class QPainter;

// Raster operations of the drawing calls.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCPAINT = 0x00EE0086;
constexpr std::uint32_t SRCAND = 0x008800C6;
constexpr std::uint32_t SRCINVERT = 0x00660046;
constexpr std::uint32_t NOTSRCCOPY = 0x00330008;
// The colour the program's bitmaps use as transparent.
constexpr COLORREF kZtTransparentMagenta = 0xFF00FF;

class CDIB {
public:
    CDIB() = default;

    bool mIsEmpty() const { return m_image.isNull(); }
    const QImage& mGetImage() const { return m_image; }
    QImage& mGetImage() { return m_image; }
    int mGetBitsPerPixel() const { return m_image.isNull() ? 0 : m_bits; }
    // (0, 0, width, height), or all zero without an image.
    QRect mGetRect() const;
    // Drops the image.
    void mDelete();

    // FALSE without a target. source: the whole image when null; destination: the source when null.
    // SRCCOPY stretches smoothly; other raster operations keep the painter's transform mode.
    BOOL mDraw(QPainter* target, const QRect* destination, std::uint32_t rasterOp, const QRect* source) const;
    BOOL mDrawAt(QPainter* target, int x, int y, std::uint32_t rasterOp) const;
    // Draws at its own size with every pixel of the key colour left out.
    BOOL mDrawTransparent(QPainter* target, int x, int y, COLORREF key = kZtTransparentMagenta) const;

    // A packed bitmap of size bytes: the information header, the colour table (and the colour masks of
    // a bit-field bitmap), the rows.
    HRESULT mCreateFromPackedDib(const void* packed, std::size_t size);
    HRESULT mCreateFromGlobal(const QByteArray& memory) { return mCreateFromPackedDib(memory.constData(), memory.size()); }
    HRESULT mCreateCopy(const CDIB& source);
    HRESULT mCreateCopy(const QImage& source);
    // Bits per pixel 1, 4, 8, 16, 24 or 32; 8 bits or fewer get a grey colour table.
    HRESULT mCreateGrey(int width, int height, int bitsPerPixel);
    HRESULT mLoadFromResource(unsigned id);
    HRESULT mLoadFromFile(const char* path);
    // Written through a temporary file that replaces the old one only when complete.
    HRESULT mSaveToFile(const char* path) const;

    // Why the last operation failed ("" after a success).
    const std::string& mGetLastError() const { return m_lastError; }

private:
    HRESULT _mFail(std::string reason) const;

    QImage m_image;
    int m_bits = 0;   // bits per pixel of the image as created (4-bit images are held as 8-bit indices)
    mutable std::string m_lastError;
};

// The image with every pixel of the key colour transparent (32-bit with alpha).
QImage ZtTransparentImage(const QImage& image, COLORREF key = kZtTransparentMagenta);

// A rectangle of pixels: left, top, right and bottom (right and bottom exclusive).
struct ZtPixelArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CDIBEditor {
public:
    HRESULT mAttach(CDIB* dib);
    HRESULT mAttach8(CDIB* dib);
    HRESULT mAttach32(CDIB* dib);
    void mDetach() { m_dib = nullptr; }

    int mGetWidth() const { return m_width; }
    int mGetHeight() const { return m_height; }
    int mGetBytesPerRow() const { return m_bytesPerRow; }
    int mGetBitsPerPixel() const { return m_bits; }

    // Row y counted from the top; null outside the image or with nothing attached.
    std::uint8_t* mGetRow(int y);
    void mFlipVertical();
    void mMirror8();
    void mMirror32();
    // Pixels of an area (the whole image when null) out of or into a tightly packed buffer.
    HRESULT mGetPixels8(std::uint8_t* buffer, const ZtPixelArea* area);
    HRESULT mSetPixels8(const std::uint8_t* buffer, const ZtPixelArea* area);
    HRESULT mGetPixels32(std::uint32_t* buffer, const ZtPixelArea* area);
    HRESULT mSetPixels32(const std::uint32_t* buffer, const ZtPixelArea* area);

private:
    bool _mArea(const ZtPixelArea* area, ZtPixelArea& out) const;

    CDIB* m_dib = nullptr;
    int m_width = 0, m_height = 0, m_bytesPerRow = 0, m_bits = 0;
};

// A push button that shows a CDIB, stretched over it (the default) or at its own size on white.
class CDIBButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CDIBButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
    CDIB& mGetDIB() { return m_dib; }
    void mSetStretch(BOOL stretch) { m_stretch = stretch; update(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CDIB m_dib;
    BOOL m_stretch = 1;
};
