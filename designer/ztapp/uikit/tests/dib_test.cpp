// The DIB image: packed bitmaps of every depth built byte by byte here, compressed ones decoded or
// refused, refusals, grey-scale tables, the .bmp file written byte for byte and read back, stretched
// drawing, and the pixel editor.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdint>
#include <set>
#include <vector>

#include "ztapp/uikit/dib.h"
#include "ztapp/uikit/tests/qtestapp.h"
#include "ztapp/uikit/ztkit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// A 40-byte information header.
Bytes Header(int width, int height, int bits, std::uint32_t compression = 0)
{
    Bytes b;
    Put32(b, 40);
    Put32(b, std::uint32_t(width));
    Put32(b, std::uint32_t(height));
    Put16(b, 1);
    Put16(b, std::uint16_t(bits));
    Put32(b, compression);
    for (int i = 0; i < 5; ++i) Put32(b, 0);
    return b;
}

void Append(Bytes& b, std::initializer_list<int> bytes)
{
    for (int v : bytes) b.push_back(std::uint8_t(v));
}

class DibTest : public ::testing::Test {
protected:
    void SetUp() override { ZtTestApp(); }
};

}  // namespace

TEST_F(DibTest, PackedBitmapsOfEveryDepth)
{
    // 3 x 2 images, rows stored bottom-up: bottom row first. Each case gives the top row's colours.
    struct Row {
        const char* name;
        Bytes packed;
        QRgb topLeft, topRight, bottomLeft;
    };
    std::vector<Row> rows;
    {   // 1 bit: table black, white; bottom row 101, top row 010.
        Bytes b = Header(3, 2, 1);
        Append(b, {0, 0, 0, 0, 255, 255, 255, 0});
        Append(b, {0xA0, 0, 0, 0, 0x40, 0, 0, 0});
        rows.push_back({"1 bit", b, qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    {   // 4 bits: 16-entry table with entry i = (i*16, 0, 0) red; bottom 1 2 3, top 15 0 9.
        Bytes b = Header(3, 2, 4);
        for (int i = 0; i < 16; ++i) Append(b, {0, 0, i * 16, 0});
        Append(b, {0x12, 0x30, 0, 0, 0xF0, 0x90, 0, 0});
        rows.push_back({"4 bits", b, qRgb(240, 0, 0), qRgb(144, 0, 0), qRgb(16, 0, 0)});
    }
    {   // 8 bits with a shorter table (colours used = 3).
        Bytes b = Header(3, 2, 8);
        b[32] = 3;
        Append(b, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});
        Append(b, {0, 1, 2, 0, 2, 2, 1, 0});
        rows.push_back({"8 bits", b, qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    }
    {   // 24 bits, blue-green-red bytes, rows padded to 12 bytes.
        Bytes b = Header(3, 2, 24);
        Append(b, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
        Append(b, {10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0});
        rows.push_back({"24 bits", b, qRgb(30, 20, 10), qRgb(90, 80, 70), qRgb(3, 2, 1)});
    }
    {   // 32 bits, top-down (negative height).
        Bytes b = Header(3, -2, 32);
        Append(b, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0});
        Append(b, {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0});
        rows.push_back({"32 bits top-down", b, qRgb(3, 2, 1), qRgb(9, 8, 7), qRgb(30, 20, 10)});
    }
    {   // 16 bits, 5-5-5: top row pure red, pure blue, white.
        Bytes b = Header(3, 2, 16);
        Append(b, {0, 0, 0, 0, 0, 0, 0, 0});
        Append(b, {0x00, 0x7C, 0x1F, 0x00, 0xFF, 0x7F, 0, 0});
        rows.push_back({"16 bits", b, qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(0, 0, 0)});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDIB dib;
        ASSERT_EQ(dib.mCreateFromPackedDib(r.packed.data(), r.packed.size()), S_OK) << dib.mGetLastError();
        EXPECT_EQ(dib.mGetRect(), QRect(0, 0, 3, 2));
        const QImage img = dib.mGetImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(img.pixel(0, 0), r.topLeft);
        EXPECT_EQ(img.pixel(2, 0), r.topRight);
        EXPECT_EQ(img.pixel(0, 1), r.bottomLeft);

        // Written as a .bmp and read back: the same pixels and depth.
        QTemporaryDir dir;
        const std::string path = (dir.path() + QStringLiteral("/x.bmp")).toStdString();
        ASSERT_EQ(dib.mSaveToFile(path.c_str()), S_OK);
        CDIB back;
        ASSERT_EQ(back.mLoadFromFile(path.c_str()), S_OK) << back.mGetLastError();
        EXPECT_EQ(back.mGetBitsPerPixel(), dib.mGetBitsPerPixel());
        EXPECT_EQ(back.mGetImage().convertToFormat(QImage::Format_RGB32), img);
    }
}

// Compressed packed bitmaps that the platform's reader decodes (run-length 8 and 4 bit, bit fields with
// their masks after the header) become 32-bit images of their pixels, from memory and from a file.
TEST_F(DibTest, CompressedPackedBitmapsAreDecoded)
{
    const QRgb c0 = qRgb(255, 0, 0), c1 = qRgb(0, 128, 0), c2 = qRgb(0, 0, 255);
    const auto palette = [](Bytes& b) { Append(b, {0, 0, 255, 0, 0, 128, 0, 0, 255, 0, 0, 0}); };
    struct Case {
        const char* name;
        Bytes packed;
        std::vector<QRgb> top, bottom;   // 4 x 2 pixels
    };
    std::vector<Case> cases;
    {   // Bottom row a run of 4 x colour 1; top row a run of 1 x colour 0, then 1, 2, 2 as they are
        // (odd: padded to a word); end of bitmap.
        Bytes b = Header(4, 2, 8, 1);
        b[32] = 3;
        palette(b);
        Append(b, {4, 1, 0, 0, 1, 0, 0, 3, 1, 2, 2, 0, 0, 0, 0, 1});
        cases.push_back({"run-length 8 bit", b, {c0, c1, c2, c2}, {c1, c1, c1, c1}});
    }
    {   // Bottom row a run of 4 alternating colours 1 and 2; top row 0, 1, 2, 2 as they are.
        Bytes b = Header(4, 2, 4, 2);
        b[32] = 3;
        palette(b);
        Append(b, {4, 0x12, 0, 0, 0, 4, 0x01, 0x22, 0, 0, 0, 1});
        cases.push_back({"run-length 4 bit", b, {c0, c1, c2, c2}, {c1, c2, c1, c2}});
    }
    {   // 32 bits with red in the low byte and blue in the third: the masks, not the usual order, decide.
        Bytes b = Header(4, 2, 32, 3);
        Put32(b, 0x000000FF);
        Put32(b, 0x0000FF00);
        Put32(b, 0x00FF0000);
        for (std::uint32_t px : {0x00FF0000u, 0x00FF0000u, 0x00FF0000u, 0x0000FF00u})   // bottom
            Put32(b, px);
        for (std::uint32_t px : {0x000000FFu, 0x00008000u, 0x00FF0000u, 0x00FF0000u})   // top
            Put32(b, px);
        cases.push_back({"bit fields", b, {c0, c1, c2, c2}, {c2, c2, c2, qRgb(0, 255, 0)}});
    }
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIB fromFile;
        // The same block as a .bmp file: a file header pointing past the table (and masks).
        Bytes file;
        Put16(file, 0x4D42);
        Put32(file, std::uint32_t(14 + c.packed.size()));
        Put32(file, 0);
        const std::size_t table = c.packed[16] == 3 ? 12 : 3 * 4;
        Put32(file, std::uint32_t(14 + 40 + table));
        file.insert(file.end(), c.packed.begin(), c.packed.end());
        const QString path = dir.path() + "/" + c.name + ".bmp";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
        f.close();

        CDIB dib;
        ASSERT_EQ(dib.mCreateFromPackedDib(c.packed.data(), c.packed.size()), S_OK) << dib.mGetLastError();
        ASSERT_EQ(fromFile.mLoadFromFile(path.toUtf8().constData()), S_OK) << fromFile.mGetLastError();
        for (const CDIB* d : {&dib, &fromFile}) {
            EXPECT_EQ(d->mGetRect(), QRect(0, 0, 4, 2));
            EXPECT_EQ(d->mGetBitsPerPixel(), 32);
            const QImage& img = d->mGetImage();
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(img.pixel(x, 0), c.top[std::size_t(x)]) << "top " << x;
                EXPECT_EQ(img.pixel(x, 1), c.bottom[std::size_t(x)]) << "bottom " << x;
            }
        }
    }
}

// A compression that no decoder here reads is refused, and so is a damaged bitmap of a compression it
// reads, each saying so (a damaged one what is wrong and where); the empty 32-bit image of the bitmap's
// size that the decoding was to fill stays.
TEST_F(DibTest, ACompressedBitmapNotReadLeavesTheEmptyImageAndSaysWhy)
{
    const auto unread = [](int bits, std::uint32_t compression) {
        Bytes b = Header(3, 2, bits, compression);
        b.resize(b.size() + 64 + 1024, 0x5A);
        return b;
    };
    // 3 colours, then the run-length data.
    const auto runLength = [](int bits, std::uint32_t compression, std::initializer_list<int> data) {
        Bytes b = Header(3, 2, bits, compression);
        b[32] = 3;
        Append(b, {0, 0, 255, 0, 0, 128, 0, 0, 255, 0, 0, 0});
        Append(b, data);
        return b;
    };
    Bytes tableCut = runLength(8, 1, {});
    tableCut.resize(40 + 8);
    Bytes masksCut = Header(3, 2, 16, 3);
    Put32(masksCut, 0xF800);
    Put32(masksCut, 0x07E0);
    const std::string damaged = "The compressed bitmap is damaged: ";
    struct Case {
        const char* name;
        Bytes packed;
        std::string reason;
    } cases[] = {
        {"JPEG in a bitmap", unread(0, 4),
         "No decoder reads this compressed bitmap (compression 4, 0 bits per pixel)."},
        {"PNG in a bitmap", unread(0, 5),
         "No decoder reads this compressed bitmap (compression 5, 0 bits per pixel)."},
        {"a video codec's code", unread(16, 0x32595559),
         "No decoder reads this compressed bitmap (compression 844715353, 16 bits per pixel)."},
        {"run-length 8 bit at 4 bits", unread(4, 1),
         "No decoder reads this compressed bitmap (compression 1, 4 bits per pixel)."},
        {"run-length 4 bit at 8 bits", unread(8, 2),
         "No decoder reads this compressed bitmap (compression 2, 8 bits per pixel)."},
        {"bit fields at 24 bits", unread(24, 3),
         "No decoder reads this compressed bitmap (compression 3, 24 bits per pixel)."},
        // A run of 3 pixels as they are, cut after the first.
        {"run-length 8 bit cut inside a run", runLength(8, 1, {3, 1, 0, 0, 0, 3, 2}),
         damaged + "its run-length data ends inside a run of 3 pixels, at byte 4 of 7 (compression 1, 8 bits per "
                   "pixel)."},
        // A run past the end of its row, which the reader would clip, then the cut that refuses the bitmap.
        {"run-length 8 bit past its row, then cut", runLength(8, 1, {9, 1, 0, 0, 0, 3, 2}),
         damaged + "its run-length data ends inside a run of 3 pixels, at byte 4 of 7 (compression 1, 8 bits per "
                   "pixel)."},
        {"run-length 8 bit without data", runLength(8, 1, {}),
         damaged + "its run-length data is missing (compression 1, 8 bits per pixel)."},
        {"run-length 4 bit without data", runLength(4, 2, {}),
         damaged + "its run-length data is missing (compression 2, 4 bits per pixel)."},
        {"run-length 8 bit, colour table cut", tableCut,
         damaged + "its colour table is cut short (compression 1, 8 bits per pixel)."},
        {"bit fields, masks cut", masksCut,
         damaged + "its colour masks are cut short (compression 3, 16 bits per pixel)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIB dib;
        EXPECT_EQ(dib.mCreateFromPackedDib(c.packed.data(), c.packed.size()), E_FAIL);
        EXPECT_EQ(dib.mGetLastError(), c.reason);
        EXPECT_EQ(dib.mGetRect(), QRect(0, 0, 3, 2));
        EXPECT_EQ(dib.mGetBitsPerPixel(), 32);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(dib.mGetImage().pixel(x, y), qRgb(0, 0, 0));
        // It holds that image: a later creation is refused as into any image.
        EXPECT_EQ(dib.mCreateFromPackedDib(c.packed.data(), c.packed.size()), E_FAIL);
    }
    // A compressed bitmap without pixels makes no image at all.
    Bytes none = Header(0, 2, 8, 1);
    CDIB dib;
    EXPECT_EQ(dib.mCreateFromPackedDib(none.data(), none.size()), E_FAIL);
    EXPECT_TRUE(dib.mIsEmpty());
}

TEST_F(DibTest, RefusalsLeaveTheImageAsItWas)
{
    Bytes shortRows = Header(4, 4, 24);
    Append(shortRows, {1, 2, 3});
    Bytes badBits = Header(2, 2, 7);
    badBits.resize(200);
    struct Row {
        const char* name;
        Bytes packed;
        const char* reason;
    } rows[] = {
        {"rows missing", shortRows, "shorter than its pixel rows"},
        {"7 bits", badBits, "7 bits per pixel"},
        {"header only part", Bytes(20, 0), "shorter than its header"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDIB dib;
        EXPECT_EQ(dib.mCreateFromPackedDib(r.packed.data(), r.packed.size()), E_FAIL);
        EXPECT_NE(dib.mGetLastError().find(r.reason), std::string::npos) << dib.mGetLastError();
        EXPECT_TRUE(dib.mIsEmpty());
        EXPECT_EQ(dib.mGetRect(), QRect()) << "an empty image has an all-zero rectangle";
    }
    // Creating into an image that holds a bitmap fails and keeps it.
    CDIB dib;
    ASSERT_EQ(dib.mCreateGrey(4, 3, 8), S_OK);
    Bytes ok = Header(1, 1, 24);
    Append(ok, {0, 0, 0, 0});
    EXPECT_EQ(dib.mCreateFromPackedDib(ok.data(), ok.size()), E_FAIL);
    EXPECT_EQ(dib.mCreateGrey(1, 1, 1), E_FAIL);
    EXPECT_EQ(dib.mGetRect(), QRect(0, 0, 4, 3));
    EXPECT_EQ(dib.mLoadFromFile("/nonexistent/file.bmp"), E_FAIL);
    EXPECT_EQ(dib.mGetRect(), QRect(0, 0, 4, 3));

    CDIB empty;
    EXPECT_EQ(empty.mSaveToFile("/tmp/never-written.bmp"), E_FAIL);
    EXPECT_EQ(empty.mLoadFromResource(424242), E_FAIL);
    EXPECT_EQ(empty.mCreateGrey(0, 5, 8), E_FAIL);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never-written.bmp")));
}

TEST_F(DibTest, GreyScaleTablesAndTheFileBytes)
{
    CDIB one;
    ASSERT_EQ(one.mCreateGrey(9, 2, 1), S_OK);
    EXPECT_EQ(one.mGetImage().colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
    CDIB eight;
    ASSERT_EQ(eight.mCreateGrey(2, 2, 8), S_OK);
    const QList<QRgb> table = eight.mGetImage().colorTable();
    ASSERT_EQ(table.size(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], qRgb(i, i, i));

    // A 9 x 2 one-bit image with the top row's first pixel white: the exact file.
    one.mGetImage().setPixel(0, 0, 1);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/one.bmp");
    ASSERT_EQ(one.mSaveToFile(path.toUtf8().constData()), S_OK);
    Bytes expected;
    Put16(expected, 0x4D42);
    Put32(expected, 14 + 40 + 8 + 2 * 4);
    Put32(expected, 0);
    Put32(expected, 14 + 40 + 8);
    Bytes h = Header(9, 2, 1);
    expected.insert(expected.end(), h.begin(), h.end());
    Append(expected, {0, 0, 0, 0, 255, 255, 255, 0});
    Append(expected, {0, 0, 0, 0, 0x80, 0, 0, 0});   // bottom row, then top row
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    EXPECT_EQ(Bytes(got.begin(), got.end()), expected);
}

TEST_F(DibTest, StretchedDrawingHalftoneOnlyForCopies)
{
    // Black and white side by side, stretched eight times: a copy blends, an OR does not.
    CDIB dib;
    Bytes b = Header(2, 1, 24);
    Append(b, {0, 0, 0, 255, 255, 255, 0, 0});
    ASSERT_EQ(dib.mCreateFromPackedDib(b.data(), b.size()), S_OK);
    auto draw = [&](std::uint32_t rop, bool smoothBefore) {
        QImage target(16, 1, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smoothBefore);
        const QRect dest(0, 0, 16, 1);
        EXPECT_TRUE(dib.mDraw(&p, &dest, rop, nullptr));
        EXPECT_EQ(p.testRenderHint(QPainter::SmoothPixmapTransform), smoothBefore) << "mode restored";
        p.end();
        std::set<int> greys;
        for (int x = 0; x < 16; ++x) greys.insert(qRed(target.pixel(x, 0)));
        return greys;
    };
    EXPECT_GT(draw(SRCCOPY, false).size(), 2u) << "halftone stretching gives in-between greys";
    EXPECT_EQ(draw(SRCPAINT, false), (std::set<int>{0, 255})) << "another operation keeps the painter's mode";
    EXPECT_FALSE(dib.mDraw(nullptr, nullptr, SRCCOPY, nullptr));
}

TEST_F(DibTest, EditorRowsFlipMirrorAndAreas)
{
    CDIB dib;
    ASSERT_EQ(dib.mCreateGrey(3, 3, 8), S_OK);
    CDIBEditor ed;
    CDIB thirtyTwo;
    ASSERT_EQ(thirtyTwo.mCreateGrey(2, 2, 32), S_OK);
    EXPECT_EQ(ed.mAttach8(&thirtyTwo), E_FAIL);
    ASSERT_EQ(ed.mAttach8(&dib), S_OK);
    const std::uint8_t rows[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(ed.mSetPixels8(rows, nullptr), S_OK);
    EXPECT_EQ(ed.mGetRow(3), nullptr);
    EXPECT_EQ(ed.mGetRow(-1), nullptr);

    ed.mFlipVertical();
    std::uint8_t out[9];
    ASSERT_EQ(ed.mGetPixels8(out, nullptr), S_OK);
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{7, 8, 9, 4, 5, 6, 1, 2, 3})) << "an odd height keeps its middle row";
    ed.mMirror8();
    ASSERT_EQ(ed.mGetPixels8(out, nullptr), S_OK);
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}));

    const ZtPixelArea inner{1, 1, 3, 3};
    std::uint8_t four[4];
    ASSERT_EQ(ed.mGetPixels8(four, &inner), S_OK);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{5, 4, 2, 1}));
    for (ZtPixelArea bad : {ZtPixelArea{-1, 0, 2, 2}, ZtPixelArea{0, -1, 2, 2}, ZtPixelArea{1, 1, 4, 3},
                            ZtPixelArea{0, 0, 3, 4}})
        EXPECT_EQ(ed.mGetPixels8(four, &bad), E_FAIL);

    CDIBEditor ed32;
    ASSERT_EQ(ed32.mAttach32(&thirtyTwo), S_OK);
    const std::uint32_t px[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    ASSERT_EQ(ed32.mSetPixels32(px, nullptr), S_OK);
    ed32.mMirror32();
    std::uint32_t got[4];
    ASSERT_EQ(ed32.mGetPixels32(got, nullptr), S_OK);
    EXPECT_EQ(got[0], 0xFF000002u);
    EXPECT_EQ(got[3], 0xFF000003u);
}
