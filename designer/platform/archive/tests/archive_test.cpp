// Byte layouts of the archive's encodings, object tags and back-references, and clean failure on
// truncated or hostile streams.
#include "platform/archive/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>

using namespace zt::archive;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A node with a value and an optional owned or shared link to another node.
class CTestNode : public CObject {
  ZT_DECLARE_SERIAL(CTestNode)
  std::int32_t m_value = 0;
  CObject* m_link = nullptr;   // not owned: tests keep the objects alive
  bool m_ownsLink = false;
  ~CTestNode() override {
    if (m_ownsLink) delete m_link;
  }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << m_value;
      ar.WriteObject(m_link);
    } else {
      ar >> m_value;
      m_link = ar.ReadObject();
      m_ownsLink = true;
    }
  }
};
ZT_IMPLEMENT_SERIAL(CTestNode, CObject, 1)

// Its link is always a back-reference, never owned.
class CTestLeaf : public CTestNode {
  ZT_DECLARE_SERIAL(CTestLeaf)
  void Serialize(CArchive& ar) override {
    CTestNode::Serialize(ar);
    m_ownsLink = false;
  }
};
ZT_IMPLEMENT_SERIAL(CTestLeaf, CTestNode, 0 | VERSIONABLE_SCHEMA)

class CTestOther : public CObject {
  ZT_DECLARE_SERIAL(CTestOther)
  std::uint16_t m_seenSchema = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsLoading()) m_seenSchema = ar.GetObjectSchema();
  }
};
ZT_IMPLEMENT_SERIAL_AS(CTestOther, CObject, 3 | VERSIONABLE_SCHEMA, "OtherName")

// Owns its one child.
class CTestTree : public CObject {
  ZT_DECLARE_SERIAL(CTestTree)
  std::unique_ptr<CObject> m_child;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar.WriteObject(m_child.get());
    else m_child.reset(ar.ReadOwnedObject());
  }
};
ZT_IMPLEMENT_SERIAL(CTestTree, CObject, 0)

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes cut into blocks: at the given offsets, or every `size` bytes.
ArchiveBytes CutAt(const Bytes& whole, std::vector<std::size_t> cuts) {
  std::vector<Bytes> blocks;
  std::size_t from = 0;
  cuts.push_back(whole.size());
  for (std::size_t to : cuts) {
    blocks.emplace_back(whole.begin() + static_cast<std::ptrdiff_t>(from), whole.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  return ArchiveBytes(std::move(blocks));
}
ArchiveBytes CutEvery(const Bytes& whole, std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = size; at < whole.size(); at += size) cuts.push_back(at);
  return CutAt(whole, std::move(cuts));
}

}  // namespace

TEST(ArchivePrimitives, LittleEndianLayoutAndRoundTrip) {
  CArchive out(CArchive::store);
  out << std::int32_t(-2) << std::uint16_t(0x1234) << std::uint8_t(7) << true << false << 1.5f << -0.25
      << std::int16_t(-1) << std::int8_t(-3);
  out.WriteInt64(0x0102030405060708LL);
  const Bytes expected = {0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x07, 0x01, 0x00, 0x00, 0x00, 0xC0, 0x3F,
                          0,    0,    0,    0,    0,    0,    0xD0, 0xBF, 0xFF, 0xFF, 0xFD, 8,    7,
                          6,    5,    4,    3,    2,    1};
  EXPECT_EQ(out.Buffer(), expected);

  CArchive in(CArchive::load, expected);
  std::int32_t i;
  std::uint16_t w;
  std::uint8_t b;
  bool t, f;
  float fl;
  double d;
  std::int16_t s;
  std::int8_t c;
  in >> i >> w >> b >> t >> f >> fl >> d >> s >> c;
  EXPECT_EQ(in.ReadInt64(), 0x0102030405060708LL);
  EXPECT_FALSE(in.IsFailed());
  EXPECT_EQ(i, -2);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(b, 7);
  EXPECT_TRUE(t);
  EXPECT_FALSE(f);
  EXPECT_EQ(fl, 1.5f);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(c, -3);
  EXPECT_EQ(in.BytesLeft(), 0u);
}

TEST(ArchiveEncoding, StringLengthPrefixesAtEveryBoundary) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  } cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'a');
    if (!text.empty()) text.back() = 'z';
    CArchive out(CArchive::store);
    out << text;
    EXPECT_EQ(out.Buffer(), Concat({c.prefix, Text(text)}));

    CArchive in(CArchive::load, out.Buffer());
    std::string back;
    in >> back;
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(back, text);
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
}

TEST(ArchiveEncoding, CountsAtTheirBoundaryAndTheCommonLists) {
  struct Case {
    std::uint32_t count;
    Bytes bytes;
  } cases[] = {
      {0, {0x00, 0x00}},
      {0xFFFE, {0xFE, 0xFF}},
      {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {0x00012345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    CArchive out(CArchive::store);
    out.WriteCount(c.count);
    EXPECT_EQ(out.Buffer(), c.bytes);
    Bytes padded = c.bytes;
    padded.resize(padded.size() + c.count, 0);   // room for one byte per element
    CArchive in(CArchive::load, padded);
    EXPECT_EQ(in.ReadCount(), c.count);
    EXPECT_FALSE(in.IsFailed());
  }

  std::vector<std::int32_t> ints = {1, -1, 0x7FFFFFFF};
  std::vector<std::string> strings = {"", "ab", std::string(300, 'x')};
  CArchive out(CArchive::store);
  out.SerializeIntArray(ints);
  out.SerializeStringArray(strings);
  EXPECT_EQ(Bytes(out.Buffer().begin(), out.Buffer().begin() + 14),
            (Bytes{3, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  CArchive in(CArchive::load, out.Buffer());
  std::vector<std::int32_t> ints2 = {9};
  std::vector<std::string> strings2;
  in.SerializeIntArray(ints2);
  in.SerializeStringArray(strings2);
  EXPECT_FALSE(in.IsFailed());
  EXPECT_EQ(ints2, ints);
  EXPECT_EQ(strings2, strings);
}

TEST(ArchiveObjects, ClassTagsAndBackReferencesShareOneIndex) {
  CTestNode a, b;
  a.m_value = 5;
  b.m_value = 6;
  b.m_link = &a;   // refers back to an object already written
  CArchive out(CArchive::store);
  out.WriteObject(&a);
  out.WriteObject(&b);
  out.WriteObject(&a);
  out.WriteObject(nullptr);
  // index 1: class CTestNode, 2: a, 3: b
  const Bytes expected = Concat({{0xFF, 0xFF, 0x01, 0x00, 9, 0}, Text("CTestNode"), {5, 0, 0, 0, 0, 0},
                                 {0x01, 0x80, 6, 0, 0, 0, 0x02, 0x00},
                                 {0x02, 0x00},
                                 {0x00, 0x00}});
  EXPECT_EQ(out.Buffer(), expected);

  CArchive in(CArchive::load, expected);
  std::unique_ptr<CObject> a2(in.ReadObject(ZT_RUNTIME_CLASS(CTestNode)));
  auto* b2 = in.ReadObjectAs<CTestNode>();
  CObject* a3 = in.ReadObject();
  CObject* none = in.ReadObject();
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  ASSERT_NE(b2, nullptr);
  static_cast<CTestNode*>(a2.get())->m_ownsLink = false;
  b2->m_ownsLink = false;
  std::unique_ptr<CObject> b2owner(b2);
  EXPECT_EQ(static_cast<CTestNode*>(a2.get())->m_value, 5);
  EXPECT_EQ(b2->m_value, 6);
  EXPECT_EQ(b2->m_link, a2.get());
  EXPECT_EQ(a3, a2.get());
  EXPECT_EQ(none, nullptr);
}

TEST(ArchiveObjects, BigTagsPastTheSmallIndexRange) {
  // Objects 2..0x7FFF take every small index; the next class and object need the big forms.
  std::vector<CTestNode> many(0x7FFE);
  CTestOther first, second;
  CArchive out(CArchive::store);
  for (CTestNode& n : many) out.WriteObject(&n);
  const std::size_t mark = out.Buffer().size();
  out.WriteObject(&first);    // new class (index 0x8000), object 0x8001
  out.WriteObject(&second);   // class reference, big form
  out.WriteObject(&first);    // object reference, big form
  out.WriteObject(&many.back());
  const Bytes tail(out.Buffer().begin() + mark, out.Buffer().end());
  EXPECT_EQ(tail, Concat({{0xFF, 0xFF, 0x03, 0x00, 9, 0}, Text("OtherName"),
                          {0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80},
                          {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00},
                          {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00}}));

  CArchive in(CArchive::load, out.Buffer());
  std::vector<std::unique_ptr<CObject>> owned;
  for (std::size_t i = 0; i < many.size(); ++i) owned.emplace_back(in.ReadObject());
  std::unique_ptr<CObject> f(in.ReadObject()), s(in.ReadObject());
  CObject* fAgain = in.ReadObject();
  CObject* lastAgain = in.ReadObject();
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  EXPECT_EQ(fAgain, f.get());
  EXPECT_EQ(lastAgain, owned.back().get());
  ASSERT_TRUE(s->IsKindOf(ZT_RUNTIME_CLASS(CTestOther)));
  EXPECT_EQ(static_cast<CTestOther*>(s.get())->m_seenSchema, 3);
}

TEST(ArchiveObjects, RefusedStreams) {
  const Bytes nodeClass = Concat({{0xFF, 0xFF, 0x01, 0x00, 9, 0}, Text("CTestNode")});
  struct Case {
    const char* what;
    Bytes bytes;
    const CRuntimeClass* expected;
    ArchiveError error;
  } cases[] = {
      {"base class where a derived one is expected", Concat({nodeClass, {1, 0, 0, 0, 0, 0}}),
       ZT_RUNTIME_CLASS(CTestLeaf), ArchiveError::badClass},
      {"unrelated class", Concat({{0xFF, 0xFF, 0x03, 0x00, 9, 0}, Text("OtherName")}),
       ZT_RUNTIME_CLASS(CTestNode), ArchiveError::badClass},
      {"unknown class", Concat({{0xFF, 0xFF, 0x00, 0x00, 7, 0}, Text("CNobody")}), nullptr,
       ArchiveError::badClass},
      {"abstract root by name", Concat({{0xFF, 0xFF, 0x00, 0x00, 7, 0}, Text("CObject")}), nullptr,
       ArchiveError::badClass},
      {"schema of a non-versionable class", Concat({{0xFF, 0xFF, 0x02, 0x00, 9, 0}, Text("CTestNode")}), nullptr,
       ArchiveError::badSchema},
      {"class name too long", Concat({{0xFF, 0xFF, 0x00, 0x00, 64, 0}, Bytes(64, 'A')}), nullptr,
       ArchiveError::badClass},
      {"object reference to nothing", {0x05, 0x00}, nullptr, ArchiveError::badIndex},
      {"class reference to nothing", {0x01, 0x80}, nullptr, ArchiveError::badIndex},
      {"object reference to a class", Concat({nodeClass, {1, 0, 0, 0, 0x01, 0x00}}), nullptr,
       ArchiveError::badIndex},
      {"big object reference to nothing", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, nullptr, ArchiveError::badIndex},
  };
  // An owned child that refers back to its own parent would make a cycle of owners.
  CArchive in(CArchive::load, Concat({{0xFF, 0xFF, 0x00, 0x00, 9, 0}, Text("CTestTree"), {0x02, 0x00}}));
  EXPECT_EQ(in.ReadOwnedObject(), nullptr);
  EXPECT_EQ(in.GetError(), ArchiveError::badIndex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CArchive in(CArchive::load, c.bytes);
    EXPECT_EQ(in.ReadObject(c.expected), nullptr);
    EXPECT_EQ(in.GetError(), c.error) << in.GetErrorText();
  }
}

TEST(ArchiveObjects, TruncatedAtEveryOffsetFailsCleanly) {
  CTestNode a, b;
  CTestLeaf leaf;
  a.m_link = &b;
  b.m_link = &leaf;
  leaf.m_link = &a;
  a.m_value = 41;
  CArchive out(CArchive::store);
  out << std::string("header") << std::int32_t(2504);
  out.WriteObject(&a);
  const std::size_t objectEnd = out.Buffer().size();
  std::vector<std::string> names = {"x", std::string(400, 'y')};
  out.SerializeStringArray(names);
  const Bytes& full = out.Buffer();
  // Each cut as bytes of its own, read in place from the front of the whole stream (an archive
  // reading the caller's bytes stops at the end it was given, not at the end of the memory), and in
  // blocks of three bytes.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    const ArchiveBytes blocks = CutEvery(part, 3);
    for (const char* form : {"copied", "in place", "in blocks"}) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " " << form);
      const std::string how = form;
      std::unique_ptr<CArchive> in =
          how == "in place" ? std::make_unique<CArchive>(CArchive::load, std::span<const std::uint8_t>(full).first(cut))
          : how == "copied" ? std::make_unique<CArchive>(CArchive::load, part)
                            : std::make_unique<CArchive>(CArchive::load, blocks);
      std::string head;
      std::int32_t version;
      *in >> head >> version;
      std::unique_ptr<CObject> root(in->ReadObject());
      std::vector<std::string> back;
      in->SerializeStringArray(back);
      if (cut == full.size()) {
        ASSERT_FALSE(in->IsFailed()) << in->GetErrorText();
        EXPECT_EQ(head, "header");
        EXPECT_EQ(version, 2504);
        EXPECT_EQ(static_cast<CTestNode*>(root.get())->m_value, a.m_value);
        EXPECT_EQ(back, names);
        EXPECT_EQ(in->BytesLeft(), 0u);
        continue;
      }
      EXPECT_TRUE(in->IsFailed());
      EXPECT_EQ(in->GetError(), ArchiveError::endOfFile);
      if (cut < objectEnd) {
        EXPECT_EQ(root, nullptr);   // a partly read object is freed by the archive
      }
    }
  }
}

TEST(ArchiveObjects, AbsurdLengthsCountsAndNestingFailWithoutAllocating) {
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"4-byte string length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
      {"2-byte string length", {0xFF, 0xFD, 0xFF, 'a'}},
      {"count of ints", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CArchive in(CArchive::load, c.bytes);
    std::string s;
    std::vector<std::int32_t> ints;
    if (c.bytes[0] == 0xFF && c.bytes.size() != 9) in >> s;
    else in.SerializeIntArray(ints);
    EXPECT_EQ(in.GetError(), ArchiveError::endOfFile);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(ints.empty());
  }

  // Four ints cannot fit in 15 bytes.
  CArchive in(CArchive::load, Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(in.ReadCount(4), 0u);
  EXPECT_TRUE(in.IsFailed());

  // A chain of nodes, each the link of the one before, deeper than the archive allows.
  Bytes deep = Concat({{0xFF, 0xFF, 0x01, 0x00, 9, 0}, Text("CTestNode"), {0, 0, 0, 0}});
  for (int i = 0; i < CArchive::kMaxObjectDepth + 5; ++i) deep.insert(deep.end(), {0x01, 0x80, 0, 0, 0, 0});
  CArchive nested(CArchive::load, deep);
  EXPECT_EQ(nested.ReadObject(), nullptr);
  EXPECT_EQ(nested.GetError(), ArchiveError::tooDeep);
}

TEST(ArchiveState, StickyErrorAndWrongMode) {
  CArchive in(CArchive::load, Bytes{1, 0});
  std::int32_t v = 77;
  in >> v;
  EXPECT_EQ(v, 0);
  EXPECT_EQ(in.GetError(), ArchiveError::endOfFile);
  in.SetFailed(ArchiveError::badData, "later");
  EXPECT_EQ(in.GetError(), ArchiveError::endOfFile);   // the first fault is the one reported
  std::uint8_t b = 9;
  in >> b;   // the byte is there, but the archive stays failed
  EXPECT_EQ(b, 0);

  CArchive out(CArchive::store);
  out >> v;
  EXPECT_EQ(out.GetError(), ArchiveError::wrongMode);
  EXPECT_FALSE(out.SaveToFile("/nonexistent/never"));
}

TEST(ArchiveFiles, LargeArchivesKeepEveryByteInOrder) {
  // Tens of megabytes of numbers and raw runs larger than any block, saved before and after the
  // bytes are asked for in one piece, and written on after that.
  CArchive out(CArchive::store);
  Bytes expected;
  std::uint32_t x = 1;
  for (int i = 0; i < 400000; ++i) {
    x = x * 1664525u + 1013904223u;
    out << x;
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(x >> (8 * b)));
    if (i % 50000 == 0) {
      const Bytes run(4u << 20, static_cast<std::uint8_t>(i / 50000 + 1));
      out.Write(run.data(), run.size());
      expected.insert(expected.end(), run.begin(), run.end());
    }
  }
  const auto dir = std::filesystem::temp_directory_path() / ("zt_archive_large_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string err;
  ASSERT_TRUE(out.SaveToFile(dir / "big.bin", &err)) << err;
  // Read back in blocks of at most kFileBlockBytes, never in one piece of the file's size; an
  // archive reads them across their edges.
  const auto read = CArchive::ReadFileBytes(dir / "big.bin");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->Join() == expected);
  EXPECT_EQ(read->Blocks().size(), (expected.size() + CArchive::kFileBlockBytes - 1) / CArchive::kFileBlockBytes);
  for (const auto& block : read->Blocks()) EXPECT_LE(block.size(), CArchive::kFileBlockBytes);
  {
    CArchive in(CArchive::load, *read);
    std::uint32_t first = 0;
    in >> first;
    EXPECT_EQ(first, 1u * 1664525u + 1013904223u);
  }
  EXPECT_TRUE(out.Buffer() == expected);
  out << std::uint16_t(0xBEEF);
  expected.push_back(0xEF);
  expected.push_back(0xBE);
  EXPECT_TRUE(out.Buffer() == expected);
  ASSERT_TRUE(out.SaveToFile(dir / "big.bin", &err)) << err;
  EXPECT_TRUE(CArchive::ReadFileBytes(dir / "big.bin")->Join() == expected);
  std::filesystem::remove_all(dir);

  // Taken in blocks and in one piece; the archive is left empty and writes on into a new buffer.
  out << std::uint8_t(7);
  expected.push_back(7);
  EXPECT_TRUE(out.TakeBuffer() == expected);
  EXPECT_TRUE(out.Buffer().empty());
  EXPECT_TRUE(out.TakeBuffer().empty());
  out << std::uint16_t(0x1234);
  const std::uint8_t* inPlace = out.Buffer().data();
  const Bytes small = out.TakeBuffer();
  EXPECT_EQ(small, (Bytes{0x34, 0x12}));
  EXPECT_EQ(small.data(), inPlace);   // one block is handed over, not copied
  EXPECT_FALSE(out.IsFailed());
}

namespace {

// Every kind of value the archive reads, in one stream (about 66 KB, most of it one long string).
void WriteEveryKind(CArchive& ar, CTestNode& node) {
  ar << std::uint8_t(0xA5) << std::int16_t(-2) << std::int32_t(0x01020304) << 1.5f << -0.25;
  ar.WriteInt64(0x0102030405060708LL);
  ar << std::string("short") << std::string(300, 'm');
  ar.WriteCount(3);
  ar.WriteCount(0xFFFF);   // the long form: the long string is room enough for one byte an element
  ar << std::string(0xFFFE, 'l');
  ar.WriteObject(&node);   // new class tag with its name
  ar.WriteObject(&node);   // back-reference
  const std::uint8_t raw[] = {9, 8, 7, 6, 5};
  ar.Write(raw, sizeof raw);
}

// Reads what WriteEveryKind wrote.
void ExpectEveryKind(CArchive& in, std::int32_t nodeValue) {
  std::uint8_t b = 0;
  std::int16_t s = 0;
  std::int32_t i = 0;
  float f = 0;
  double d = 0;
  std::string shortText, medium, longText;
  in >> b >> s >> i >> f >> d;
  const std::int64_t big = in.ReadInt64();
  in >> shortText >> medium;
  const std::uint32_t small = in.ReadCount(), large = in.ReadCount();
  in >> longText;
  std::unique_ptr<CObject> node(in.ReadObject(ZT_RUNTIME_CLASS(CTestNode)));
  CObject* again = in.ReadObject();
  std::uint8_t raw[5] = {};
  in.Read(raw, sizeof raw);
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  EXPECT_EQ(b, 0xA5);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -0.25);
  EXPECT_EQ(big, 0x0102030405060708LL);
  EXPECT_EQ(shortText, "short");
  EXPECT_EQ(medium, std::string(300, 'm'));
  EXPECT_EQ(longText, std::string(0xFFFE, 'l'));
  EXPECT_EQ(small, 3u);
  EXPECT_EQ(large, 0xFFFFu);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(static_cast<CTestNode*>(node.get())->m_value, nodeValue);
  EXPECT_EQ(again, node.get());
  EXPECT_EQ(Bytes(raw, raw + 5), (Bytes{9, 8, 7, 6, 5}));
  EXPECT_EQ(in.BytesLeft(), 0u);
}

}  // namespace

TEST(ArchiveBlocks, ValuesSplitBetweenBlocksReadAsInOnePiece) {
  CTestNode node;
  node.m_value = 77;
  CArchive out(CArchive::store);
  WriteEveryKind(out, node);
  const Bytes whole = out.Buffer();
  // Where the stream is cut: inside each value, between a string's length and its bytes, inside a
  // length prefix, a class name and the raw run; then blocks of every small size.
  const std::size_t mixedEnd = 1 + 2 + 4 + 4 + 8 + 8 + 6 + 3 + 300;   // where the counts begin
  const std::size_t countsEnd = mixedEnd + 2 + 6;                      // where the long string begins
  const std::size_t longEnd = countsEnd + 7 + 0xFFFE;                  // where the objects begin
  ASSERT_EQ(whole.size(), longEnd + 15 + 6 + 2 + 5);
  struct Case {
    const char* what;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"inside a 16-bit number", {2}},
      {"inside a 32-bit number", {5}},
      {"inside a float", {9}},
      {"inside a double", {13}},
      {"inside a double, between its words", {15}},
      {"inside a 64-bit number", {24}},
      {"between a string's length and its bytes", {28}},
      {"inside a string", {31}},
      {"after a long length prefix's mark", {34}},
      {"inside a long length prefix", {35}},
      {"before a count", {mixedEnd}},
      {"inside a large count", {mixedEnd + 5}},
      {"inside the longest prefix's mark", {countsEnd + 2}},
      {"inside the longest prefix's length", {countsEnd + 5}},
      {"inside a long string", {countsEnd + 1000}},
      {"before an object", {longEnd}},
      {"inside a class tag", {longEnd + 1}},
      {"inside a class name", {longEnd + 10}},
      {"inside a back-reference", {whole.size() - 6}},
      {"inside the raw bytes", {whole.size() - 2}},
      {"empty blocks among them", {0, 0, 7, 7, whole.size()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveBytes blocks = CutAt(whole, c.cuts);
    CArchive in(CArchive::load, blocks);
    ExpectEveryKind(in, 77);
  }
  for (std::size_t size : {1u, 2u, 3u, 5u, 7u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << size);
    const ArchiveBytes blocks = CutEvery(whole, size);
    CArchive in(CArchive::load, blocks);
    ExpectEveryKind(in, 77);
  }
  // Two blocks cut at every offset of the values before the long string's bytes.
  for (std::size_t cut = 0; cut <= countsEnd + 8; ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    const ArchiveBytes blocks = CutAt(whole, {cut});
    CArchive in(CArchive::load, blocks);
    ExpectEveryKind(in, 77);
  }
}

TEST(ArchiveBlocks, TakenInTheBlocksWrittenWithoutAJoin) {
  // A stream of several megabytes: taken as blocks, none larger than a writer's block, the same
  // bytes as the stream in one piece; a raw run larger than a block is split between blocks too.
  auto write = [](CArchive& ar) {
    for (std::uint32_t i = 0; i < 500000; ++i) ar << i;
    const Bytes run(3u << 20, 0x5A);
    ar.Write(run.data(), run.size());
    ar << std::string("tail");
  };
  CArchive joined(CArchive::store), kept(CArchive::store);
  write(joined);
  write(kept);
  const ArchiveBytes blocks = kept.TakeBlocks();
  ASSERT_GT(blocks.Blocks().size(), 4u);
  for (const Bytes& b : blocks.Blocks()) EXPECT_LE(b.size(), std::size_t{1} << 20);
  EXPECT_TRUE(blocks.Join() == joined.Buffer());
  EXPECT_TRUE(blocks == ArchiveBytes(joined.Buffer()));
  Bytes changed = joined.Buffer();
  changed[changed.size() / 2] ^= 1;
  EXPECT_FALSE(blocks == ArchiveBytes(changed));
  EXPECT_TRUE(kept.Buffer().empty());
  EXPECT_TRUE(kept.TakeBlocks().empty());

  CArchive in(CArchive::load, blocks);
  for (std::uint32_t i = 0; i < 500000; ++i) {
    std::uint32_t v = 0;
    in >> v;
    if (v != i) FAIL() << "number " << i << " read as " << v;
  }
  Bytes run(3u << 20);
  in.Read(run.data(), run.size());
  std::string tail;
  in >> tail;
  ASSERT_FALSE(in.IsFailed()) << in.GetErrorText();
  EXPECT_EQ(run, Bytes(3u << 20, 0x5A));
  EXPECT_EQ(tail, "tail");
  EXPECT_EQ(in.GetPosition(), blocks.size());
}

TEST(ArchiveFiles, SaveReplacesAtomicallyAndKeepsTheOldFileOnFailure) {
  const auto dir = std::filesystem::temp_directory_path() / ("zt_archive_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "a.bin";
  CArchive out(CArchive::store);
  out << std::int32_t(2504) << std::string("body");
  std::string err;
  ASSERT_TRUE(out.SaveToFile(file, &err)) << err;
  auto bytes = CArchive::ReadFileBytes(file, &err);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->Join(), out.Buffer());

  // Replacing keeps the file's mode; a folder is not a file to read.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(out.SaveToFile(file, &err)) << err;
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(CArchive::ReadFileBytes(dir, &err));

  // A save into a folder that does not exist fails and leaves nothing behind.
  EXPECT_FALSE(out.SaveToFile(dir / "missing" / "b.bin", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(CArchive::ReadFileBytes(dir / "none.bin"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1u);

  // A read-only file is refused, not replaced; a link is written through and stays a link; a FIFO
  // is no file to read.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  CArchive other(CArchive::store);
  other << std::int32_t(7);
  EXPECT_FALSE(other.SaveToFile(file, &err));
  EXPECT_EQ(err, "read-only: " + file.string());
  EXPECT_EQ(CArchive::ReadFileBytes(file)->Join(), out.Buffer());
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::create_symlink("a.bin", dir / "link.bin");
  ASSERT_TRUE(other.SaveToFile(dir / "link.bin", &err)) << err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.bin"));
  EXPECT_EQ(CArchive::ReadFileBytes(file)->Join(), other.Buffer());
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  EXPECT_FALSE(CArchive::ReadFileBytes(dir / "fifo.bin", &err));
  EXPECT_EQ(err, "not a file: " + (dir / "fifo.bin").string());
  std::filesystem::remove_all(dir);
}

TEST(ArchiveFiles, StreamingIntoAFileWritesWhatABufferWouldHold) {
  const auto dir = std::filesystem::temp_directory_path() / ("zt_archive_stream_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "s.bin";
  auto entries = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  };
  // The same stream written in memory and into the file: bytes before the file was begun, many
  // blocks of small writes, and a raw run larger than a block.
  auto write = [](CArchive& ar) {
    ar << std::string("head");
    for (std::uint32_t i = 0; i < 700000; ++i) ar << i;
    const Bytes run(4u << 20, 0x5A);
    ar.Write(run.data(), run.size());
    ar << std::string("tail");
  };
  CArchive memory(CArchive::store);
  write(memory);
  std::string err;
  {
    CArchive out(CArchive::store);
    out << std::string("head");
    ASSERT_TRUE(out.StreamToFile(file, &err)) << err;
    for (std::uint32_t i = 0; i < 700000; ++i) out << i;
    const Bytes run(4u << 20, 0x5A);
    out.Write(run.data(), run.size());
    out << std::string("tail");
    EXPECT_LT(out.Buffer().size(), std::size_t{2} << 20);   // the document is not held whole
    EXPECT_FALSE(out.SaveToFile(dir / "other.bin", &err));
    ASSERT_TRUE(out.CommitFile(&err)) << err;
    EXPECT_FALSE(out.CommitFile(&err));
  }
  EXPECT_TRUE(CArchive::ReadFileBytes(file)->Join() == memory.Buffer());

  // Given up before the commit, or failed on the way: the file keeps its bytes, no temporary file is left.
  {
    CArchive dropped(CArchive::store);
    ASSERT_TRUE(dropped.StreamToFile(file, &err)) << err;
    write(dropped);
  }
  CArchive failed(CArchive::store);
  ASSERT_TRUE(failed.StreamToFile(file, &err)) << err;
  write(failed);
  failed.SetFailed(ArchiveError::badData, "a value the file cannot hold");
  EXPECT_FALSE(failed.CommitFile(&err));
  EXPECT_EQ(err, "a value the file cannot hold");
  EXPECT_TRUE(CArchive::ReadFileBytes(file)->Join() == memory.Buffer());
  EXPECT_EQ(entries(), 1u);

  // A file that cannot be written is refused before anything is serialised.
  CArchive refused(CArchive::store);
  EXPECT_FALSE(refused.StreamToFile(dir / "missing" / "b.bin", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(entries(), 1u);
  std::filesystem::remove_all(dir);
}
