/*
 * Reads, makes, draws, edits and saves Windows bitmaps, holding the pixels in a QImage together
 * with the bit depth they have in a file. File loading strips the file header and passes on the
 * packed form, which is either unpacked row by row here or, when compressed, wrapped in a new file
 * header and decoded by Qt. An object has to be empty before it is filled, so mDelete comes before
 * any second load or creation. Failures return E_FAIL through one helper that keeps the reason as
 * text. The editor works directly on the rows of an attached bitmap, which it does not own, and
 * the button paints a bitmap it holds.
 */
#include "ztapp/uikit/dib.h"

#include <QByteArray>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services/fileio.h"
#include "ztapp/uikit/ztkit.h"

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kBitFields = 3;
// Larger images are refused before anything is allocated.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 does not fit a signed int.
std::uint32_t Get32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Entries of a packed bitmap's colour table: the colours used when fewer, none above 8 bits.
std::size_t ColourEntries(int bits, std::uint32_t colorsUsed)
{
    if (bits <= 0 || bits > 8)
        return 0;
    // A count of 0 or one beyond the depth means the full table: at 8 bits, 16 gives 16 entries,
    // while 0 and 1000 both give 256.
    const std::size_t entries = std::size_t(1) << bits;
    return colorsUsed != 0 && colorsUsed < entries ? colorsUsed : entries;
}

// Bytes between the information header and the pixel rows: the colour table, and the three colour masks
// of a bit-field bitmap whose 40-byte header does not hold them.
std::size_t TableBytes(const std::uint8_t* header)
{
    // Reads up to byte 36 of the header, so callers must have checked that 40 bytes are there. A
    // 16-bit bit-field bitmap with a 40-byte header yields 12 bytes of masks; an 8-bit one with no
    // colour count yields 4 * 256 = 1024 bytes of table.
    const bool masks = Get32(header + 16) == kBitFields && Get32(header) == kInfoHeaderSize;
    return 4 * ColourEntries(Get16(header + 14), Get32(header + 32)) + (masks ? 12 : 0);
}

// The pixels of a compressed packed bitmap as the platform's bitmap reader decodes them: it reads a whole
// .bmp file, so the packed bitmap gets the file header that points at its rows. A null image when it
// does not read that compression.
QImage DecodeCompressed(const std::uint8_t* packed, std::size_t size)
{
    QByteArray file;
    const auto put32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file.append(static_cast<char>(v >> (8 * i)));
    };
    file.append("BM", 2);
    put32(static_cast<std::uint32_t>(kFileHeaderSize + size));
    // One zero word covers the two reserved 16-bit fields of the file header.
    put32(0);
    // The rows start after file header, information header and table: with a 40-byte header and 16
    // colours that is 14 + 40 + 64 = 118.
    put32(static_cast<std::uint32_t>(kFileHeaderSize + Get32(packed) + TableBytes(packed)));
    // The position where the information header will start in the file, needed below to patch its
    // colour count at offset 32.
    const qsizetype header = file.size();
    file.append(reinterpret_cast<const char*>(packed), qsizetype(size));
    // The reader takes as many colours as the header says even beyond the depth's table: give it the
    // count the rows are placed after.
    const std::size_t entries = ColourEntries(Get16(packed + 14), Get32(packed + 32));
    // Only the copy in the file is patched, low byte first. A count of 0 at 8 bits becomes 256,
    // and so does 1000, which agrees with the row offset written above.
    if (entries != 0)
        for (int i = 0; i < 4; ++i) file[header + 32 + i] = static_cast<char>(entries >> (8 * i));
    return QImage::fromData(file, "BMP");
}

// The compressions the platform's bitmap reader decodes, each at its own depths: run length 8 bit (1)
// and 4 bit (2), bit fields (3) of 16 and 32 bits.
bool DecoderReads(std::uint32_t compression, int bits)
{
    return (compression == 1 && bits == 8) || (compression == 2 && bits == 4) ||
           (compression == 3 && (bits == 16 || bits == 32));
}

// Where run-length data of a width x height bitmap is damaged, in words ("" when nothing is found). Data
// that ends early is told before a run or a jump past its row or the image, which the reader clips.
std::string RunLengthDamage(const std::uint8_t* data, std::size_t n, int bits, int width, int height)
{
    if (n == 0)
        return "its run-length data is missing";
    const auto at = [n](std::size_t i) { return ", at byte " + std::to_string(i) + " of " + std::to_string(n); };
    std::string clipped;
    // Keeps the first clipped spot only, since later ones often follow from it; a premature end
    // returns at once and so wins over it.
    const auto clip = [&clipped](std::string what) {
        if (clipped.empty())
            clipped = std::move(what);
    };
    // Both positions are 64-bit, so adding up runs and jumps from a long damaged stream cannot
    // overflow.
    std::int64_t x = 0, row = 0;   // rows as stored, from the bottom
    for (std::size_t i = 0; i < n;) {
        const std::size_t start = i;
        if (n - i < 2)
            return "its run-length data ends inside a run" + at(start);
        // Data comes in byte pairs: a count above 0 repeats the value, and a count of 0 makes the
        // value a command or the length of a literal run.
        const int count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // In a bitmap 10 wide, a run of 5 at x 8 would end at 13 and is noted; the scan goes
            // on to look for a premature end.
            if (x + count > width)
                clip("a run goes past the end of row " + std::to_string(row) + " from the bottom" + at(start));
            x += count;
            continue;
        }
        // Command 0 ends the row, 1 ends the bitmap, and 2 jumps right and up by the next two
        // bytes. Values from 3 on are literal runs.
        if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (n - i < 2)
                return "its run-length data ends inside a jump" + at(start);
            x += data[i];
            row += data[i + 1];
            i += 2;
            if (x > width || row >= height)
                clip("a jump goes past the image" + at(start));
        } else {
            // That many pixels as they are, in bytes padded to a 16-bit word.
            const std::size_t bytes = bits == 8 ? std::size_t(value) : (std::size_t(value) + 1) / 2;
            // Five literal pixels take 5 bytes at 8 bits and 3 bytes at 4 bits. Padding is not
            // counted here, so data that lacks only its last pad byte is not reported as cut
            // short.
            if (n - i < bytes)
                return "its run-length data ends inside a run of " + std::to_string(value) + " pixels" + at(start);
            if (x + value > width)
                clip("a run goes past the end of row " + std::to_string(row) + " from the bottom" + at(start));
            x += value;
            // An odd byte count skips one pad byte, 3 becoming 4; the minimum keeps i from passing
            // n when that pad byte is absent.
            i += std::min(n - i, bytes + (bytes & 1));
        }
        if (row >= height && i < n)
            clip("its run-length data goes on past the last row" + at(i));
    }
    return clipped;
}

// Why the reader refused a bitmap of a compression it reads: the damage, in words.
std::string CompressedDamage(const std::uint8_t* packed, std::size_t size, std::uint32_t compression, int bits,
                             int width, int height)
{
    // The caller has checked that the header itself fits. The comparison below has to come before
    // the run-length scan, because size - pixels is unsigned and would wrap to a huge length.
    const std::size_t pixels = Get32(packed) + TableBytes(packed);
    if (pixels > size)
        return compression == 3 ? "its colour masks are cut short" : "its colour table is cut short";
    std::string where;
    // Bit-field pixels are not run-length coded, so for them only the general wording is left.
    if (compression != 3)
        where = RunLengthDamage(packed + pixels, size - pixels, bits, width, height);
    return where.empty() ? "its pixels cannot be decoded" : where;
}

bool ValidBits(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }
// Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 = 4
// words, or 16 bytes.
std::size_t RowSize(int bits, int width) { return ((std::size_t(bits) * std::size_t(width) + 31) / 32) * 4; }

// Picks formats whose memory layout matches the stored rows, so most depths can be copied
// bytewise. The exception is 4 bits, kept as one index per byte, which is why the depth has to be
// remembered beside the image.
QImage::Format FormatFor(int bits)
{
    switch (bits) {
    case 1: return QImage::Format_Mono;
    case 4:
    case 8: return QImage::Format_Indexed8;
    case 16: return QImage::Format_RGB555;
    case 24: return QImage::Format_BGR888;
    default: return QImage::Format_RGB32;
    }
}

// Never answers 4, because a 4-bit bitmap cannot be told from an 8-bit one by its format. The
// answer 0 tells the caller to convert the image first.
int BitsOf(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Mono: return 1;
    case QImage::Format_Indexed8: return 8;
    case QImage::Format_RGB555: return 16;
    case QImage::Format_BGR888: return 24;
    case QImage::Format_RGB32: return 32;
    default: return 0;
    }
}

// Bytes of one image row as the packed form stores them (4-bit indices packed two to a byte).
void PackRow(const QImage& image, int bits, int y, std::uint8_t* out, std::size_t rowSize)
{
    // Clearing first matters twice: 4-bit pixels are ORed into their bytes, and the padding at the
    // row's end must not carry over from the previous row.
    std::memset(out, 0, rowSize);
    const uchar* line = image.constScanLine(y);
    const int w = image.width();
    switch (bits) {
    case 4:
        // The left pixel of each pair goes into the high half: indices 0xA and 0xB become the byte
        // 0xAB.
        for (int x = 0; x < w; ++x) out[x / 2] |= static_cast<std::uint8_t>((line[x] & 0x0F) << ((x % 2) ? 0 : 4));
        break;
    case 32:
        for (int x = 0; x < w; ++x) {
            std::memcpy(out + 4 * x, line + 4 * x, 3);
            out[4 * x + 3] = 0;   // reserved byte
        }
        break;
    default:
        // Copies only the bytes that hold pixels, so 10 pixels at 1 bit copy 2 bytes and the other
        // 2 of the 4-byte row stay 0.
        std::memcpy(out, line, std::min<std::size_t>(rowSize, (std::size_t(bits) * w + 7) / 8));
        break;
    }
}

void UnpackRow(QImage& image, int bits, int y, const std::uint8_t* in, std::size_t rowSize)
{
    // The non-const scanLine gives writable memory and detaches the image from any other QImage
    // sharing its pixels.
    uchar* line = image.scanLine(y);
    const int w = image.width();
    switch (bits) {
    case 4:
        for (int x = 0; x < w; ++x) line[x] = (in[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
        break;
    case 32:
        std::memcpy(line, in, std::min<std::size_t>(rowSize, std::size_t(image.bytesPerLine())));
        for (int x = 0; x < w; ++x) line[4 * x + 3] = 0xFF;   // Qt keeps RGB32 opaque
        break;
    default:
        std::memcpy(line, in, std::min<std::size_t>(rowSize, std::size_t(image.bytesPerLine())));
        break;
    }
}

}  // namespace

// Lets a failing method record its reason and return in one statement. It is const, as mSaveToFile
// is, so m_lastError must stay writable in const methods.
HRESULT CDIB::_mFail(std::string reason) const
{
    m_lastError = std::move(reason);
    return E_FAIL;
}

QRect CDIB::mGetRect() const { return m_image.isNull() ? QRect() : QRect(0, 0, m_image.width(), m_image.height()); }

// Makes the object fillable again, since each method that creates or loads an image refuses while
// one is held. The last error text is left as it was.
void CDIB::mDelete()
{
    m_image = QImage();
    m_bits = 0;
}

BOOL CDIB::mDraw(QPainter* target, const QRect* destination, std::uint32_t rasterOp, const QRect* source) const
{
    if (!target)
        return FALSE;
    const QRect src = source ? *source : mGetRect();
    // Without a destination the source rectangle serves for both, so the part is drawn unscaled at
    // its own coordinates.
    const QRect dst = destination ? *destination : src;
    // An empty bitmap counts as drawn; only a missing painter gives FALSE.
    if (m_image.isNull())
        return TRUE;
    // Save and restore enclose the hint and the composition mode, so neither leaks into the
    // caller's later drawing.
    target->save();
    switch (rasterOp) {
    case SRCCOPY:
        // Halftone stretching for the copy only; the painter gets its own mode back afterwards.
        target->setRenderHint(QPainter::SmoothPixmapTransform, true);
        target->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case SRCPAINT: target->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCAND: target->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCINVERT: target->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case NOTSRCCOPY: target->setCompositionMode(QPainter::RasterOp_NotSource); break;
    // Any other operation is drawn in whatever composition mode the painter already has.
    default: break;
    }
    target->drawImage(dst, m_image, src);
    target->restore();
    return TRUE;
}

BOOL CDIB::mDrawAt(QPainter* target, int x, int y, std::uint32_t rasterOp) const
{
    const QRect r = mGetRect().translated(x, y);
    return mDraw(target, &r, rasterOp, nullptr);
}

BOOL CDIB::mDrawTransparent(QPainter* target, int x, int y, COLORREF key) const
{
    if (!target)
        return FALSE;
    // The keyed copy is built anew on each call and drawn unscaled; the held image keeps its own
    // pixels.
    if (!m_image.isNull())
        target->drawImage(QPoint(x, y), ZtTransparentImage(m_image, key));
    return TRUE;
}

HRESULT CDIB::mCreateFromPackedDib(const void* packed, std::size_t size)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    if (!packed || size < kInfoHeaderSize)
        return _mFail("The packed bitmap is missing or shorter than its header.");
    const auto* p = static_cast<const std::uint8_t*>(packed);
    const std::uint32_t headerSize = Get32(p);
    const std::int32_t width = static_cast<std::int32_t>(Get32(p + 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Get32(p + 8));
    const int planes = Get16(p + 12);
    const int bits = Get16(p + 14);
    const std::uint32_t compression = Get32(p + 16);
    const std::uint32_t colorsUsed = Get32(p + 32);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return _mFail("The packed bitmap's header size is wrong.");
    // A negative height marks rows stored from the top down. INT32_MIN is refused here because the
    // negation below cannot represent its positive value.
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN)
        return _mFail("The packed bitmap has no pixels.");
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // Multiplied in 64 bits so that large sides cannot overflow: 16384 x 16384 is exactly the
    // limit and passes, 16385 x 16384 does not.
    if (std::int64_t(width) * height > kMaxPixels)
        return _mFail("The packed bitmap is too large.");
    if (compression != 0) {
        // Decoded into a 32-bit image made first; when nothing here reads the compression it stays empty.
        const HRESULT made = mCreateGrey(width, height, 32);
        if (FAILED(made))
            return made;
        // Header and table must fit before the decoder is tried; otherwise the null image leads to
        // the damage report below.
        const QImage decoded = headerSize + TableBytes(p) <= size ? DecodeCompressed(p, size) : QImage();
        // A decoded image of another size is refused as well. Failing here leaves the blank 32-bit
        // image in place, so mDelete is needed before another attempt.
        if (decoded.isNull() || decoded.size() != m_image.size()) {
            const std::string what = "(compression " + std::to_string(compression) + ", " + std::to_string(bits) +
                                     " bits per pixel).";
            // Tells a kind of bitmap that is not supported from a supported one whose data is
            // broken.
            if (!DecoderReads(compression, bits))
                return _mFail("No decoder reads this compressed bitmap " + what);
            return _mFail("The compressed bitmap is damaged: " +
                          CompressedDamage(p, size, compression, bits, width, height) + " " + what);
        }
        // The format has to agree with the depth of 32 that mCreateGrey has already stored.
        m_image = decoded.convertToFormat(QImage::Format_RGB32);
        m_lastError.clear();
        return S_OK;
    }
    if (planes != 1 || !ValidBits(bits))
        return _mFail("The packed bitmap has " + std::to_string(bits) + " bits per pixel in " + std::to_string(planes) +
                      " planes; 1, 4, 8, 16, 24 or 32 bits in one plane are supported.");
    const std::size_t entries = ColourEntries(bits, colorsUsed);
    const std::size_t tableEnd = std::size_t(headerSize) + entries * 4;
    const std::size_t rowSize = RowSize(bits, width);
    // Dividing avoids a product of row size and height that might overflow, and the first test
    // keeps size - tableEnd from wrapping. The row size is at least 4, as width and depth are
    // above 0 by now.
    if (tableEnd > size || (size - tableEnd) / rowSize < std::size_t(height))
        return _mFail("The packed bitmap is shorter than its pixel rows.");

    QImage image(width, height, FormatFor(bits));
    if (image.isNull())
        return _mFail("No memory for the bitmap.");
    if (bits <= 8) {
        // The table always has the depth's full length, filled with black, so a pixel index beyond
        // the stored colours still finds an entry.
        QList<QRgb> table(int(std::size_t(1) << bits), qRgb(0, 0, 0));
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* e = p + headerSize + 4 * i;
            // Stored entries run blue, green, red and a reserved byte, hence the reversed order.
            table[int(i)] = qRgb(e[2], e[1], e[0]);
        }
        image.setColorTable(table);
    }
    const std::uint8_t* rows = p + tableEnd;
    // With a height of 3 the first stored row lands in y 2, with -3 in y 0. The image itself is
    // always top-down.
    for (int r = 0; r < height; ++r) {
        // Stored bottom-up unless the height is negative.
        const int y = rawHeight > 0 ? height - 1 - r : r;
        UnpackRow(image, bits, y, rows + std::size_t(r) * rowSize, rowSize);
    }
    // The member is set only after all rows are unpacked, so the failures of the uncompressed path
    // leave the object empty.
    m_image = std::move(image);
    m_bits = bits;
    m_lastError.clear();
    return S_OK;
}

HRESULT CDIB::mCreateCopy(const CDIB& source)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    if (source.m_image.isNull())
        return _mFail("The bitmap to copy is empty.");
    // A deep copy, so later edits to either bitmap do not show in the other.
    m_image = source.m_image.copy();
    m_bits = source.m_bits;
    m_lastError.clear();
    return S_OK;
}

HRESULT CDIB::mCreateCopy(const QImage& source)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    if (source.isNull())
        return _mFail("The bitmap to copy is empty.");
    int bits = BitsOf(source);
    // A format with no matching depth becomes 32-bit RGB, which drops any alpha channel.
    m_image = bits ? source.copy() : source.convertToFormat(QImage::Format_RGB32);
    m_bits = bits ? bits : 32;
    m_lastError.clear();
    return S_OK;
}

HRESULT CDIB::mCreateGrey(int width, int height, int bitsPerPixel)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0)
        return _mFail("An empty image needs a width, a height and bits per pixel above 0.");
    if (!ValidBits(bitsPerPixel))
        return _mFail("Images have 1, 4, 8, 16, 24 or 32 bits per pixel.");
    if (std::int64_t(width) * height > kMaxPixels)
        return _mFail("The image is too large.");
    QImage image(width, height, FormatFor(bitsPerPixel));
    if (image.isNull())
        return _mFail("No memory for the image.");
    if (bitsPerPixel <= 8) {
        const int entries = 1 << bitsPerPixel;
        QList<QRgb> table(entries);
        for (int i = 0; i < entries; ++i) {
            // Spreads the entries evenly from black to white: at 4 bits entry 8 is 8 * 255 / 15 =
            // 136, and at 1 bit the two entries are 0 and 255.
            const int grey = i * 255 / (entries - 1);
            table[i] = qRgb(grey, grey, grey);
        }
        image.setColorTable(table);
    }
    // QImage leaves new pixels uninitialised; 0 is black at each depth, through table entry 0 or
    // directly.
    image.fill(0);
    m_image = std::move(image);
    m_bits = bitsPerPixel;
    m_lastError.clear();
    return S_OK;
}

HRESULT CDIB::mLoadFromResource(unsigned id)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    const QImage image = ZtLoadBitmapResource(id);
    if (image.isNull())
        return _mFail("There is no bitmap resource " + std::to_string(id) + ".");
    // The depth follows from the format of the loaded image, not from the resource's own header.
    return mCreateCopy(image);
}

HRESULT CDIB::mLoadFromFile(const char* path)
{
    if (!m_image.isNull())
        return _mFail("The bitmap already holds an image.");
    if (!path || !*path)
        return _mFail("No file name.");
    // Only a regular file is read: a FIFO or a device of that name is refused, never waited on.
    std::vector<std::uint8_t> bytes;
    zt::ReadFault fault = zt::ReadFault::none;
    if (!zt::ReadRegularFile(path, kMaxFileBytes, bytes, &fault))
        return _mFail(fault == zt::ReadFault::tooLarge ? std::string(path) + " is too large for a bitmap."
                                                       : std::string("Cannot open ") + path + ".");
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    // Requires 54 bytes, which covers the header fields read below and those TableBytes reads.
    if (n < kFileHeaderSize + kInfoHeaderSize || p[0] != 'B' || p[1] != 'M')
        return _mFail(std::string(path) + " is not a .bmp file.");
    const std::uint32_t pixelOffset = Get32(p + 10);
    const std::uint32_t headerSize = Get32(p + kFileHeaderSize);
    // An offset that is past the header and still within the file also proves that the whole
    // header is in the file.
    if (pixelOffset < kFileHeaderSize + headerSize || pixelOffset > n)
        return _mFail(std::string(path) + " has a wrong pixel offset.");
    // The packed form wants the rows right after the colour table: rebuild it when the file leaves a gap.
    const std::size_t tableEnd = kFileHeaderSize + headerSize + TableBytes(p + kFileHeaderSize);
    if (tableEnd > pixelOffset)
        return _mFail(std::string(path) + " has a colour table that overlaps its pixels.");
    QByteArray packed(reinterpret_cast<const char*>(p) + kFileHeaderSize, qsizetype(tableEnd - kFileHeaderSize));
    // An 8-bit file with a full table has its rows at 14 + 40 + 1024 = 1078. If it names 1080
    // instead, the two bytes between are left out here.
    packed.append(reinterpret_cast<const char*>(p) + pixelOffset, qsizetype(n - pixelOffset));
    const HRESULT hr = mCreateFromPackedDib(packed.constData(), std::size_t(packed.size()));
    // The packed-form message does not know the file, so the path is put in front of it.
    if (FAILED(hr))
        m_lastError = std::string(path) + ": " + m_lastError;
    return hr;
}

HRESULT CDIB::mSaveToFile(const char* path) const
{
    if (m_image.isNull())
        return _mFail("There is no image to save.");
    if (!path || !*path)
        return _mFail("No file name.");
    const int bits = m_bits;
    // Indexed images are written with their full table, 16 entries at 4 bits, which fits the
    // colour count of 0 in the header below.
    const std::size_t entries = bits <= 8 ? (std::size_t(1) << bits) : 0;
    const std::size_t headerAndTable = kInfoHeaderSize + entries * 4;
    const std::size_t rowSize = RowSize(bits, m_image.width());
    const std::size_t fileSize = kFileHeaderSize + headerAndTable + rowSize * std::size_t(m_image.height());

    std::vector<std::uint8_t> out;
    out.reserve(fileSize);
    // Written low byte first, this gives the letters "BM".
    Put16(out, 0x4D42);
    Put32(out, static_cast<std::uint32_t>(fileSize));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, static_cast<std::uint32_t>(kFileHeaderSize + headerAndTable));
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(m_image.width()));
    // A positive height declares rows stored from the bottom up, which the row loop below has to
    // match.
    Put32(out, static_cast<std::uint32_t>(m_image.height()));
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(bits));
    // Compression, image size, both resolutions and the two colour counts; 0 is valid in each for
    // an uncompressed bitmap.
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    const QList<QRgb> table = m_image.colorTable();
    for (std::size_t i = 0; i < entries; ++i) {
        // A table shorter than the depth allows is filled up with black, so the rows start where
        // the header says.
        const QRgb c = i < std::size_t(table.size()) ? table[qsizetype(i)] : qRgb(0, 0, 0);
        out.push_back(static_cast<std::uint8_t>(qBlue(c)));
        out.push_back(static_cast<std::uint8_t>(qGreen(c)));
        out.push_back(static_cast<std::uint8_t>(qRed(c)));
        out.push_back(0);
    }
    std::vector<std::uint8_t> row(rowSize);
    for (int y = m_image.height() - 1; y >= 0; --y) {
        PackRow(m_image, bits, y, row.data(), rowSize);
        out.insert(out.end(), row.begin(), row.end());
    }

    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly))
        return _mFail(std::string("Cannot write ") + path + ".");
    if (file.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) != qint64(out.size()) ||
        !file.commit())
        return _mFail(std::string("Cannot write ") + path + ".");
    m_lastError.clear();
    return S_OK;
}

QImage ZtTransparentImage(const QImage& image, COLORREF key)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // A COLORREF has red in its low byte and blue in its third, unlike QRgb, so the channels are
    // taken apart and put together again. qRgb also sets alpha to 0xFF, which is why the
    // comparison below forces the pixel's alpha the same way.
    const QRgb k = qRgb(key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000u) == k) line[x] = 0;
    }
    return out;
}

// ---- CDIBEditor -----------------------------------------------------------------------------------------

HRESULT CDIBEditor::mAttach(CDIB* dib)
{
    // A refused attach returns before any member changes, so an earlier attachment stays in force.
    if (!dib || dib->mIsEmpty())
        return E_FAIL;
    // Only the pointer is kept, along with a snapshot of the sizes. The bitmap must outlive its
    // use here and has to be attached again once its image is replaced or deleted.
    m_dib = dib;
    QImage& image = dib->mGetImage();
    m_width = image.width();
    m_height = image.height();
    m_bytesPerRow = int(image.bytesPerLine());
    m_bits = dib->mGetBitsPerPixel();
    return S_OK;
}

HRESULT CDIBEditor::mAttach8(CDIB* dib) { return dib && dib->mGetBitsPerPixel() == 8 ? mAttach(dib) : E_FAIL; }
HRESULT CDIBEditor::mAttach32(CDIB* dib) { return dib && dib->mGetBitsPerPixel() == 32 ? mAttach(dib) : E_FAIL; }

// Returns null for a row outside the image. The methods below use the result unchecked because
// their own loops or _mArea keep y in range.
std::uint8_t* CDIBEditor::mGetRow(int y)
{
    if (!m_dib || y < 0 || y >= m_height)
        return nullptr;
    return m_dib->mGetImage().scanLine(y);
}

void CDIBEditor::mFlipVertical()
{
    if (!m_dib)
        return;
    std::vector<std::uint8_t> tmp(static_cast<std::size_t>(m_bytesPerRow));
    // Swaps rows from the outside in; with 5 rows the pairs are 0/4 and 1/3, and row 2 stays.
    // Whole rows are moved, padding included, so this works at any depth.
    for (int i = 0; i < m_height / 2; ++i) {
        std::uint8_t* a = mGetRow(i);
        std::uint8_t* b = mGetRow(m_height - 1 - i);
        std::memcpy(tmp.data(), a, tmp.size());
        std::memcpy(a, b, tmp.size());
        std::memcpy(b, tmp.data(), tmp.size());
    }
}

void CDIBEditor::mMirror8()
{
    if (!m_dib || m_bits != 8)
        return;
    // Reverses m_width bytes rather than the whole row, which would pull padding into the picture.
    for (int y = 0; y < m_height; ++y) std::reverse(mGetRow(y), mGetRow(y) + m_width);
}

void CDIBEditor::mMirror32()
{
    if (!m_dib || m_bits != 32)
        return;
    for (int y = 0; y < m_height; ++y) {
        // Whole 32-bit pixels are reversed, so the channel order inside each one is kept.
        auto* row = reinterpret_cast<std::uint32_t*>(mGetRow(y));
        std::reverse(row, row + m_width);
    }
}

bool CDIBEditor::_mArea(const ZtPixelArea* area, ZtPixelArea& out) const
{
    if (!m_dib)
        return false;
    // No area means the whole image. Right and bottom are exclusive: at width 10 a right of 10
    // passes and 11 is refused, not clipped. An empty area passes and copies nothing.
    out = area ? *area : ZtPixelArea{0, 0, m_width, m_height};
    return out.left >= 0 && out.top >= 0 && out.right <= m_width && out.bottom <= m_height && out.left <= out.right &&
           out.top <= out.bottom;
}

HRESULT CDIBEditor::mGetPixels8(std::uint8_t* buffer, const ZtPixelArea* area)
{
    ZtPixelArea a;
    if (!buffer || m_bits != 8 || !_mArea(area, a))
        return E_FAIL;
    // The caller's buffer holds the area's rows without padding, so it needs width times height
    // bytes.
    const int w = a.right - a.left;
    for (int y = a.top; y < a.bottom; ++y, buffer += w) std::memcpy(buffer, mGetRow(y) + a.left, std::size_t(w));
    return S_OK;
}

HRESULT CDIBEditor::mSetPixels8(const std::uint8_t* buffer, const ZtPixelArea* area)
{
    ZtPixelArea a;
    if (!buffer || m_bits != 8 || !_mArea(area, a))
        return E_FAIL;
    const int w = a.right - a.left;
    for (int y = a.top; y < a.bottom; ++y, buffer += w) std::memcpy(mGetRow(y) + a.left, buffer, std::size_t(w));
    return S_OK;
}

HRESULT CDIBEditor::mGetPixels32(std::uint32_t* buffer, const ZtPixelArea* area)
{
    ZtPixelArea a;
    if (!buffer || m_bits != 32 || !_mArea(area, a))
        return E_FAIL;
    const int w = a.right - a.left;
    // The buffer advances by w pixels, as it points to 32-bit values, while the row pointer counts
    // bytes and needs left * 4.
    for (int y = a.top; y < a.bottom; ++y, buffer += w)
        std::memcpy(buffer, mGetRow(y) + 4 * a.left, 4 * std::size_t(w));
    return S_OK;
}

HRESULT CDIBEditor::mSetPixels32(const std::uint32_t* buffer, const ZtPixelArea* area)
{
    ZtPixelArea a;
    if (!buffer || m_bits != 32 || !_mArea(area, a))
        return E_FAIL;
    const int w = a.right - a.left;
    for (int y = a.top; y < a.bottom; ++y, buffer += w)
        std::memcpy(mGetRow(y) + 4 * a.left, buffer, 4 * std::size_t(w));
    return S_OK;
}

// ---- CDIBButton ------------------------------------------------------------------------------------------

void CDIBButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect client = rect();
    const QRect own = m_dib.mGetRect();
    // White is needed only where the image leaves part of the button uncovered: a 32 x 32 image on
    // a 40 x 24 button is too narrow, so the background is filled first.
    if (m_dib.mIsEmpty() || (!m_stretch && (own.width() < client.width() || own.height() < client.height())))
        p.fillRect(client, Qt::white);
    if (m_dib.mIsEmpty())
        return;
    // Stretching fills the button without keeping the proportions; otherwise the image sits at the
    // top left in its own size and the widget clips what sticks out.
    if (m_stretch)
        m_dib.mDraw(&p, &client, SRCCOPY, nullptr);
    else
        m_dib.mDraw(&p, &own, SRCCOPY, nullptr);
}
