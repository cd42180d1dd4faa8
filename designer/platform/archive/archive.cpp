// Binary archive: primitives, strings, counts, class/object tags, the class registry and file I/O.
#include "platform/archive/archive.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/services/fileio.h"

namespace zt::archive {

namespace {

// Object and class tags of the stream.
constexpr std::uint16_t kNullTag = 0;
// An object index below 0x7FFF is its own two-byte tag, and a class index below 0x7FFF is ORed
// with 0x8000. The highest short class tag is therefore 0xFFFE, and 0xFFFF stays free to announce
// a new class.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kClassTag = 0x8000;
// Escape value: the real index follows in four bytes, with bit 31 telling a class from an object.
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000u;
// Keeps every index clear of bit 31, which kBigClassTag needs for itself.
constexpr std::uint32_t kMaxMapCount = 0x3FFFFFFEu;
// Exclusive limit, held by writer and reader alike: 63 characters pass, 64 are refused.
constexpr std::uint16_t kMaxClassNameLength = 64;

// Classes by stored name, guarded by the mutex. The transparent std::less<> lets a string_view be
// looked up without building a std::string.
struct Registry {
  std::mutex mutex;
  std::map<std::string, const CRuntimeClass*, std::less<>> byName;
};

// Built on first use, because the static CRuntimeClass objects of other source files register
// themselves during static initialisation, whose order between files is not fixed.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// ---- classes ---------------------------------------------------------------------------------

CRuntimeClass::CRuntimeClass(const char* name, std::uint32_t schema, Factory factory, BaseGetter base)
    : m_lpszClassName(name), m_wSchema(schema), m_pfnCreateObject(factory), m_pfnGetBaseClass(base) {
  // A class without a factory stays out of the registry. The registry keeps this pointer, so a
  // class description must live as long as streams are read.
  if (factory) RegisterRuntimeClass(this);
}

// Walks from this class itself up to the root, so a class counts as derived from itself.
// Descriptions are compared by address, not by name; a null base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->GetBaseClass())
    if (c == base) return true;
  return false;
}

void RegisterRuntimeClass(const CRuntimeClass* cls) {
  if (!cls || !cls->m_lpszClassName) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so a second class under the same name is ignored
  // without notice.
  r.byName.emplace(cls->m_lpszClassName, cls);
}

// The result is used after the lock is released. That works because entries are added but never
// removed or replaced.
const CRuntimeClass* FindRuntimeClass(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

// With no factory it is not registered, and WriteObject refuses a plain CObject: a derived class
// must bring its own description to be stored.
const CRuntimeClass CObject::classCObject("CObject", 0xFFFFu, nullptr, nullptr);

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

// ---- state -----------------------------------------------------------------------------------

ArchiveBytes::ArchiveBytes(std::vector<std::uint8_t> bytes) {
  // The size is taken before the move empties the vector. An empty vector adds no block, which
  // keeps the promise that no block is empty.
  m_size = bytes.size();
  if (!bytes.empty()) m_blocks.push_back(std::move(bytes));
}

// Empty blocks are dropped here, so TakeBlocks may hand over an unused last block without checking
// it.
ArchiveBytes::ArchiveBytes(std::vector<std::vector<std::uint8_t>> blocks) {
  for (auto& b : blocks) {
    m_size += b.size();
    if (!b.empty()) m_blocks.push_back(std::move(b));
  }
}

std::vector<std::uint8_t> ArchiveBytes::Join() const {
  std::vector<std::uint8_t> all;
  all.reserve(m_size);
  for (const auto& b : m_blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Blocks of 3+5 bytes against 4+4 are compared in runs of 3, 1 and 4. Since no block is empty,
// each run has at least one byte and the loop moves on.
bool operator==(const ArchiveBytes& a, const ArchiveBytes& b) {
  if (a.m_size != b.m_size) return false;
  // Compared run by run, wherever either side's blocks end.
  std::size_t ia = 0, ib = 0, pa = 0, pb = 0;
  while (ia < a.m_blocks.size() && ib < b.m_blocks.size()) {
    const auto& x = a.m_blocks[ia];
    const auto& y = b.m_blocks[ib];
    const std::size_t n = std::min(x.size() - pa, y.size() - pb);
    if (std::memcmp(x.data() + pa, y.data() + pb, n) != 0) return false;
    pa += n;
    pb += n;
    if (pa == x.size()) ++ia, pa = 0;
    if (pb == y.size()) ++ib, pb = 0;
  }
  // With equal totals and no empty blocks, both sides run out together, so nothing is left
  // uncompared.
  return true;
}

// Slot 0 of the load array stands for the null object, so that slots and the indexes counted from
// 1 by m_mapCount agree.
CArchive::CArchive(Mode mode) : m_storing(mode == store) { m_loadArray.resize(1); }

CArchive::CArchive(Mode mode, std::vector<std::uint8_t> bytes) : m_storing(mode == store) {
  if (!m_storing) {
    // The bytes move in first and the span is taken from m_data afterwards. While loading, m_data
    // must not change, because m_in points into it.
    m_data = std::move(bytes);
    SetParts({std::span<const std::uint8_t>(m_data)});
  }
  m_loadArray.resize(1);
}

CArchive::CArchive(Mode mode, std::span<const std::uint8_t> bytes) : m_storing(mode == store) {
  if (!m_storing) SetParts({bytes});
  m_loadArray.resize(1);
}

CArchive::CArchive(Mode mode, const ArchiveBytes& bytes) : m_storing(mode == store) {
  if (!m_storing) {
    std::vector<std::span<const std::uint8_t>> parts;
    parts.reserve(bytes.Blocks().size());
    // Only views are collected: the blocks remain the caller's.
    for (const auto& b : bytes.Blocks()) parts.emplace_back(b);
    SetParts(std::move(parts));
  }
  m_loadArray.resize(1);
}

// Leaves m_part, m_pos and m_partStart alone and counts on their initial zeros, so it is for
// constructors, not for giving a used archive new bytes.
void CArchive::SetParts(std::vector<std::span<const std::uint8_t>> parts) {
  m_parts = std::move(parts);
  m_size = 0;
  for (const auto& p : m_parts) m_size += p.size();
  m_in = m_parts.empty() ? std::span<const std::uint8_t>() : m_parts.front();
}

CArchive::~CArchive() = default;   // an unfinished file save is abandoned by its own destructor

// Later faults are mostly results of the first, so only the first is kept. Passing none still
// fails the archive, as badData, so a caller cannot leave it unfailed by mistake.
void CArchive::SetFailed(ArchiveError error, std::string text) {
  if (m_error != ArchiveError::none) return;
  m_error = error == ArchiveError::none ? ArchiveError::badData : error;
  m_errorText = std::move(text);
}

// Gate of the read methods. The mode fault is sticky like any other, so one read on a storing
// archive also stops all later writes.
bool CArchive::CanRead(const char* what) {
  if (IsFailed()) return false;
  if (m_storing) {
    SetFailed(ArchiveError::wrongMode, std::string("read of ") + what + " on a storing archive");
    return false;
  }
  return true;
}

bool CArchive::CanWrite() {
  if (IsFailed()) return false;
  if (!m_storing) {
    SetFailed(ArchiveError::wrongMode, "write on a loading archive");
    return false;
  }
  return true;
}

// ---- primitives ------------------------------------------------------------------------------

void CArchive::Append(const std::uint8_t* p, std::size_t n) {
  // A write that does not fit fills the block and goes on in the next: blocks stay small whatever is
  // written, and a reader finds values split between them.
  while (n > 0) {
    // The capacity is the block's size. A new archive has size and capacity 0, so its first write
    // comes through here to get its first block.
    if (m_data.size() == m_data.capacity()) NextBlock();
    // Never more than the free capacity, so the insert below does not reallocate and copy the
    // block.
    const std::size_t k = std::min(n, m_data.capacity() - m_data.size());
    m_data.insert(m_data.end(), p, p + k);
    p += k;
    n -= k;
  }
}

void CArchive::NextBlock() {
  constexpr std::size_t kFirstBlock = 4096, kLargestBlock = std::size_t{1} << 20;
  if (m_file) {
    // The full block goes to the file and is filled again; a write fault is reported by CommitFile.
    m_file->Write({reinterpret_cast<const char*>(m_data.data()), m_data.size()});
    // clear keeps the allocation, so the same memory serves block after block.
    m_data.clear();
    m_data.reserve(kLargestBlock);
    return;
  }
  // Blocks double from 4 KiB to 1 MiB: small archives stay small, large ones are never copied.
  const std::size_t block = std::clamp(m_data.capacity() * 2, kFirstBlock, kLargestBlock);
  // The new size had to be worked out before this move, which takes the old capacity along. From
  // an empty archive the sizes run 4096, 8192, 16384 and so on up to 1 MiB.
  if (!m_data.empty()) m_blocks.push_back(std::move(m_data));
  m_data = {};
  m_data.reserve(block);
}

// Const for its callers, yet it rebuilds the mutable members. References and views into the old
// blocks end here, and two threads may not call Buffer on one archive at once.
void CArchive::JoinBlocks() const {
  if (m_blocks.empty()) return;
  std::size_t total = m_data.size();
  for (const auto& b : m_blocks) total += b.size();
  std::vector<std::uint8_t> all;
  all.reserve(total);
  for (const auto& b : m_blocks) all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), m_data.begin(), m_data.end());
  m_blocks.clear();
  m_data = std::move(all);
}

// When storing, the reference holds good only until the next write or take. When loading, it shows
// the bytes the archive owns, which are none if it reads the caller's.
const std::vector<std::uint8_t>& CArchive::Buffer() const {
  if (m_storing) JoinBlocks();
  return m_data;
}

// Only the bytes leave: the store map and the index counter stay. Later writes may therefore refer
// back to objects in the part already taken, and the pieces must be read as one stream.
std::vector<std::uint8_t> CArchive::TakeBuffer() {
  if (!m_storing) return {};
  JoinBlocks();
  std::vector<std::uint8_t> out = std::move(m_data);
  m_data = {};   // a moved-from vector is only valid; this one is empty
  return out;
}

ArchiveBytes CArchive::TakeBlocks() {
  if (!m_storing) return {};
  std::vector<std::vector<std::uint8_t>> blocks = std::move(m_blocks);
  m_blocks = {};
  blocks.push_back(std::move(m_data));
  m_data = {};
  return ArchiveBytes(std::move(blocks));
}

// Takes one to four bytes, lowest first: 0x1234 in two bytes is written as 34 12. Higher bits of v
// are dropped.
CArchive& CArchive::PutLE(std::uint32_t v, int bytes) {
  if (!CanWrite()) return *this;
  std::uint8_t b[4];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  Append(b, static_cast<std::size_t>(bytes));
  return *this;
}

// GetLE comes here when its quick path does not apply: the archive has failed, is storing, is at
// its end, or the value is split between two parts. Clearing v first is what gives every failed
// read its zero.
bool CArchive::GetLESlow(std::uint32_t& v, int bytes) {
  v = 0;
  if (!CanRead("a number")) return false;
  if (BytesLeft() < static_cast<std::size_t>(bytes)) {
    SetFailed(ArchiveError::endOfFile, StrOffset("unexpected end of file", GetPosition()));
    return false;
  }
  std::uint8_t b[4];
  TakeBytes(b, static_cast<std::size_t>(bytes));
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  return true;
}

// Has no bounds check of its own: callers compare n with BytesLeft first, or ++m_part would run
// past the last part. With parts of 10 and 6 bytes and position 9, a read of 4 copies 1 byte, sets
// m_partStart to 10 and copies 3 more, ending at position 13.
void CArchive::TakeBytes(void* out, std::size_t n) {
  auto* to = static_cast<std::uint8_t*>(out);
  while (n > 0) {
    // The next part is opened only when another byte is wanted, so reading up to the very end does
    // not step beyond the last part.
    if (m_pos == m_in.size()) {
      m_partStart += m_in.size();
      m_in = m_parts[++m_part];
      m_pos = 0;
      continue;
    }
    const std::size_t k = std::min(n, m_in.size() - m_pos);
    std::memcpy(to, m_in.data() + m_pos, k);
    to += k;
    n -= k;
    m_pos += k;
  }
}

std::string CArchive::StrOffset(const char* text, std::size_t offset) {
  return std::string(text) + " at offset " + std::to_string(offset);
}

// The bit pattern is copied, not the value converted, so a NaN or a negative zero is stored as it
// is.
CArchive& CArchive::operator<<(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return PutLE(bits, 4);
}

CArchive& CArchive::operator<<(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  WriteInt64(static_cast<std::int64_t>(bits));
  return *this;
}

// The low half goes first, which makes the eight bytes one little-endian number. The double
// operators rely on this pair too.
void CArchive::WriteInt64(std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  PutLE(static_cast<std::uint32_t>(u), 4);
  PutLE(static_cast<std::uint32_t>(u >> 32), 4);
}

std::int64_t CArchive::ReadInt64() {
  std::uint32_t lo = 0, hi = 0;
  // If only the low half is there, the result is 0 rather than half a number, and the archive has
  // failed.
  if (!GetLE(lo, 4) || !GetLE(hi, 4)) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(hi) << 32) | lo);
}

// The result of GetLE is ignored here and in the operators below: on failure it has set u to 0, so
// the target becomes zero and the caller learns of the fault from IsFailed.
CArchive& CArchive::operator>>(std::int8_t& v) {
  std::uint32_t u;
  GetLE(u, 1);
  v = static_cast<std::int8_t>(static_cast<std::uint8_t>(u));
  return *this;
}
CArchive& CArchive::operator>>(std::uint8_t& v) {
  std::uint32_t u;
  GetLE(u, 1);
  v = static_cast<std::uint8_t>(u);
  return *this;
}
CArchive& CArchive::operator>>(std::int16_t& v) {
  std::uint32_t u;
  GetLE(u, 2);
  v = static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
  return *this;
}
CArchive& CArchive::operator>>(std::uint16_t& v) {
  std::uint32_t u;
  GetLE(u, 2);
  v = static_cast<std::uint16_t>(u);
  return *this;
}
CArchive& CArchive::operator>>(std::int32_t& v) {
  std::uint32_t u;
  GetLE(u, 4);
  v = static_cast<std::int32_t>(u);
  return *this;
}
CArchive& CArchive::operator>>(std::uint32_t& v) {
  GetLE(v, 4);
  return *this;
}
CArchive& CArchive::operator>>(bool& v) {
  std::uint32_t u;
  GetLE(u, 1);
  v = u != 0;
  return *this;
}
CArchive& CArchive::operator>>(float& v) {
  std::uint32_t u;
  GetLE(u, 4);
  std::memcpy(&v, &u, 4);
  return *this;
}
CArchive& CArchive::operator>>(double& v) {
  auto u = static_cast<std::uint64_t>(ReadInt64());
  std::memcpy(&v, &u, 8);
  return *this;
}

// ---- strings and counts ----------------------------------------------------------------------

CArchive& CArchive::operator<<(const std::string& s) {
  if (!CanWrite()) return *this;
  const std::size_t n = s.size();
  if (n > 0xFFFFFFFEu) {
    SetFailed(ArchiveError::badData, "string too long for the archive");
    return *this;
  }
  // Length 5 is written as 05, 300 as FF 2C 01, and 70000 as FF FF FF 70 11 01 00.
  if (n < 0xFF) {
    PutLE(static_cast<std::uint32_t>(n), 1);
  } else if (n < 0xFFFE) {
    PutLE(0xFF, 1);
    PutLE(static_cast<std::uint32_t>(n), 2);
  } else {
    // Lengths 0xFFFE and 0xFFFF also take this form, since as two-byte lengths they mean a
    // wide-character string and a longer length.
    PutLE(0xFF, 1);
    PutLE(0xFFFF, 2);
    PutLE(static_cast<std::uint32_t>(n), 4);
  }
  Write(s.data(), n);
  return *this;
}

CArchive& CArchive::operator>>(std::string& s) {
  s.clear();
  if (!CanRead("a string")) return *this;
  // Faults below report where the string began, not how far its length prefix was read.
  const std::size_t start = GetPosition();
  std::uint32_t n = 0;
  if (!GetLE(n, 1)) return *this;
  if (n == 0xFF) {
    if (!GetLE(n, 2)) return *this;
    if (n == 0xFFFE) {
      // Wide-character strings are never written by this program.
      SetFailed(ArchiveError::badData, StrOffset("wide-character string not supported", start));
      return *this;
    }
    if (n == 0xFFFF && !GetLE(n, 4)) return *this;
  }
  // Checked before any memory is asked for, so a damaged length cannot cause a huge allocation.
  // The string stays empty.
  if (n > BytesLeft()) {
    SetFailed(ArchiveError::endOfFile, StrOffset("string longer than the rest of the file", start));
    return *this;
  }
  // A string within one part is copied straight from it; one split between parts is gathered by
  // TakeBytes.
  if (n <= m_in.size() - m_pos) {
    s.assign(reinterpret_cast<const char*>(m_in.data() + m_pos), n);
    m_pos += n;
  } else {
    s.resize(n);
    TakeBytes(s.data(), n);
  }
  return *this;
}

// 0xFFFF marks the long form, so a count of exactly 65535 needs it too and is written as FF FF FF
// FF 00 00.
void CArchive::WriteCount(std::uint32_t count) {
  if (count < 0xFFFF) {
    PutLE(count, 2);
  } else {
    PutLE(0xFFFF, 2);
    PutLE(count, 4);
  }
}

std::uint32_t CArchive::ReadCount(std::size_t minBytesPerElement) {
  if (!CanRead("a count")) return 0;
  const std::size_t start = GetPosition();
  std::uint32_t n = 0;
  if (!GetLE(n, 2)) return 0;
  if (n == 0xFFFF && !GetLE(n, 4)) return 0;
  // Zero is taken as one, which avoids a division by zero below.
  const std::size_t perElement = minBytesPerElement ? minBytesPerElement : 1;
  // Dividing the bytes left cannot overflow as multiplying the count could. With 12 bytes left and
  // 4 per element, a count of 3 passes and 4 fails.
  if (n > BytesLeft() / perElement) {
    SetFailed(ArchiveError::endOfFile, StrOffset("count larger than the rest of the file", start));
    return 0;
  }
  return n;
}

void CArchive::Write(const void* data, std::size_t n) {
  if (!CanWrite() || n == 0) return;
  Append(static_cast<const std::uint8_t*>(data), n);
}

bool CArchive::Read(void* data, std::size_t n) {
  if (!CanRead("bytes") || BytesLeft() < n) {
    // CanRead may already have recorded a fault; only a plain shortage of bytes is reported here.
    // The position does not move in either case.
    if (!IsFailed()) SetFailed(ArchiveError::endOfFile, StrOffset("unexpected end of file", GetPosition()));
    if (n) std::memset(data, 0, n);
    return false;
  }
  TakeBytes(data, n);
  return true;
}

void CArchive::SerializeIntArray(std::vector<std::int32_t>& values) {
  if (m_storing) {
    WriteCount(static_cast<std::uint32_t>(values.size()));
    for (std::int32_t v : values) *this << v;
    return;
  }
  values.clear();
  // Four bytes per value bounds the reserve below by what the stream can really hold.
  std::uint32_t n = ReadCount(4);
  values.reserve(n);
  for (std::uint32_t i = 0; i < n && !IsFailed(); ++i) {
    std::int32_t v = 0;
    *this >> v;
    values.push_back(v);
  }
}

void CArchive::WriteStringArray(const std::vector<std::string>& values) {
  WriteCount(static_cast<std::uint32_t>(values.size()));
  for (const std::string& s : values) *this << s;
}

void CArchive::SerializeStringArray(std::vector<std::string>& values) {
  if (m_storing) {
    WriteStringArray(values);
    return;
  }
  values.clear();
  // One byte is the least a string takes, namely the length byte of an empty one.
  std::uint32_t n = ReadCount(1);
  values.reserve(n);
  // A fault ends the loop early. The list then holds the strings read so far and an empty one for
  // the string that failed.
  for (std::uint32_t i = 0; i < n && !IsFailed(); ++i) {
    std::string s;
    *this >> s;
    values.push_back(std::move(s));
  }
}

// ---- objects ---------------------------------------------------------------------------------

std::size_t CArchive::StoreIndex::Home(const void* key) const {
  // Fibonacci hashing: addresses differ in their middle bits, the product's top bits mix them all.
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
}

// Linear probing from the key's home slot, wrapping round at the end. The table is at most half
// full, so an empty slot always stops the search. The key must not be null, as null would match an
// empty slot, and the pointer returned lasts only until the next Insert.
const std::uint32_t* CArchive::StoreIndex::Find(const void* key) const {
  // Must come before Home: until the first Insert m_shift is 64, and shifting a 64-bit value by 64
  // is undefined.
  if (m_slots.empty()) return nullptr;
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    const Slot& s = m_slots[i];
    if (s.key == key) return &s.index;
    if (!s.key) return nullptr;
  }
}

void CArchive::StoreIndex::Insert(const void* key, std::uint32_t index) {
  // Growth keeps at least half the slots empty: 64 slots take 32 entries, and the 33rd doubles the
  // table to 128.
  if (2 * (m_count + 1) > m_slots.size()) {
    std::vector<Slot> old = std::move(m_slots);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    m_slots.assign(size, Slot{});
    // Leaves as many top bits of the product as an index needs: 64 slots give a shift of 58, so 6
    // bits.
    m_shift = 64 - std::countr_zero(size);
    // Each entry is inserted afresh, since its home changes with the shift, and is counted again.
    // The doubled table has room for all of them, so these calls do not grow it again.
    m_count = 0;
    for (const Slot& s : old)
      if (s.key) Insert(s.key, s.index);
  }
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = Home(key);
  while (m_slots[i].key) i = (i + 1) & mask;
  m_slots[i] = {key, index};
  ++m_count;
}

// Classes and objects draw from one sequence, and writer and reader must draw in the same order or
// every later reference goes wrong. 0 reports failure, as real indexes start at 1.
std::uint32_t CArchive::NextIndex() {
  if (m_mapCount >= kMaxMapCount) {
    SetFailed(ArchiveError::badIndex, "too many objects in one archive");
    return 0;
  }
  return m_mapCount++;
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
  if (const std::uint32_t* index = m_storeMap.Find(cls)) {
    // Class 5 becomes 0x8005. From index 0x7FFF on, the escape tag and a four-byte index with bit
    // 31 set are written instead.
    if (*index < kBigObjectTag) {
      PutLE(kClassTag | *index, 2);
    } else {
      PutLE(kBigObjectTag, 2);
      PutLE(kBigClassTag | *index, 4);
    }
    return;
  }
  const std::size_t len = std::strlen(cls->m_lpszClassName);
  PutLE(kNewClassTag, 2);
  // Only the low 16 bits are stored; the versionable flag is not part of the stream.
  PutLE(cls->GetSchema(), 2);
  PutLE(static_cast<std::uint32_t>(len), 2);
  Write(cls->m_lpszClassName, len);
  // The class takes its index before its object does. The first object written has class 1 and
  // object 2; another of that class is tagged 0x8001 and becomes 3; the first one written again is
  // just 0002.
  m_storeMap.Insert(cls, NextIndex());
}

void CArchive::WriteObject(const CObject* obj) {
  if (!CanWrite()) return;
  if (!obj) {
    PutLE(kNullTag, 2);
    return;
  }
  // Objects are known by address. One already written must therefore stay alive while the archive
  // is storing, or a new object at the same address would be stored as a reference to the old one.
  if (const std::uint32_t* index = m_storeMap.Find(obj)) {
    if (*index < kBigObjectTag) {
      PutLE(*index, 2);
    } else {
      PutLE(kBigObjectTag, 2);
      PutLE(*index, 4);
    }
    return;
  }
  const CRuntimeClass* cls = obj->GetRuntimeClass();
  if (!cls->m_pfnCreateObject || std::strlen(cls->m_lpszClassName) >= kMaxClassNameLength) {
    // A class the reader could not create: refuse rather than write an unreadable file.
    SetFailed(ArchiveError::badClass, std::string("class ") + cls->m_lpszClassName + " is not serialisable");
    return;
  }
  WriteClass(cls);
  // Entered before Serialize runs, so a record that leads back to this object writes a reference
  // instead of recursing without end.
  m_storeMap.Insert(obj, NextIndex());
  if (m_depth >= kMaxObjectDepth) {
    SetFailed(ArchiveError::tooDeep, "objects nested too deeply");
    return;
  }
  ++m_depth;
  // Serialize is not const because the same method also loads; for a storing archive it is
  // expected to leave the object as it is.
  const_cast<CObject*>(obj)->Serialize(*this);
  --m_depth;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) { return ReadObjectImpl(expected, false); }

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* expected) { return ReadObjectImpl(expected, true); }

// Reads a tag, settles the class from a new class record or a class reference, then creates the
// object and lets it read its record. Null means either a stored null or a failure, and only
// IsFailed tells them apart.
CObject* CArchive::ReadObjectImpl(const CRuntimeClass* expected, bool owned) {
  if (!CanRead("an object")) return nullptr;
  const std::size_t start = GetPosition();
  std::uint32_t tag = 0;
  if (!GetLE(tag, 2)) return nullptr;
  std::uint32_t obTag;
  if (tag == kBigObjectTag) {
    if (!GetLE(obTag, 4)) return nullptr;
  } else {
    // Brings a short tag into the four-byte form, so the checks below handle one layout: 0x8005
    // becomes 0x80000005, class 5.
    obTag = ((tag & kClassTag) << 16) | (tag & ~static_cast<std::uint32_t>(kClassTag));
  }

  const CRuntimeClass* cls = nullptr;
  std::uint16_t schema = 0;
  // Tested before the class bit, which 0xFFFF has set as well.
  if (tag == kNewClassTag) {
    std::uint32_t fileSchema = 0, len = 0;
    if (!GetLE(fileSchema, 2) || !GetLE(len, 2)) return nullptr;
    if (len >= kMaxClassNameLength) {
      SetFailed(ArchiveError::badClass, StrOffset("bad class name", start));
      return nullptr;
    }
    if (len > BytesLeft()) {
      SetFailed(ArchiveError::endOfFile, StrOffset("unexpected end of file in a class name", start));
      return nullptr;
    }
    std::string name(len, '\0');
    TakeBytes(name.data(), len);
    cls = FindRuntimeClass(name);
    if (!cls || !cls->m_pfnCreateObject) {
      SetFailed(ArchiveError::badClass, StrOffset(("unknown class " + name).c_str(), start));
      return nullptr;
    }
    schema = static_cast<std::uint16_t>(fileSchema);
    // A versionable class takes any schema here, and its Serialize can ask GetObjectSchema which
    // one it got.
    if (!cls->IsVersionable() && schema != cls->GetSchema()) {
      SetFailed(ArchiveError::badSchema, StrOffset(("unsupported schema of class " + name).c_str(), start));
      return nullptr;
    }
    LoadEntry e;
    e.cls = cls;
    e.schema = schema;
    // Counter and load array grow together, so the index drawn is the slot the entry is pushed
    // into.
    if (NextIndex() == 0) return nullptr;
    m_loadArray.push_back(e);
  } else if (obTag & kBigClassTag) {
    const std::uint32_t index = obTag & ~kBigClassTag;
    // The last test turns away an index that belongs to an object entry.
    if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].cls) {
      SetFailed(ArchiveError::badIndex, StrOffset("bad class reference", start));
      return nullptr;
    }
    cls = m_loadArray[index].cls;
    schema = m_loadArray[index].schema;
  } else {
    // A stored null is accepted even where an owned object or a certain class is expected, so
    // callers must be ready for it.
    if (obTag == 0) return nullptr;   // null object
    // A null obj means a class entry or an object freed after a failure. An object whose Serialize
    // is still running is found, so a reference back to a parent may return it half loaded.
    if (obTag >= m_loadArray.size() || !m_loadArray[obTag].obj) {
      SetFailed(ArchiveError::badIndex, StrOffset("bad object reference", start));
      return nullptr;
    }
    CObject* obj = m_loadArray[obTag].obj;
    if (owned) {
      SetFailed(ArchiveError::badIndex, StrOffset("shared object where an owned one is expected", start));
      return nullptr;
    }
    if (expected && !obj->IsKindOf(expected)) {
      SetFailed(ArchiveError::badClass, StrOffset("object of an unexpected class", start));
      return nullptr;
    }
    return obj;
  }

  // Checked before creation, so no object of an unexpected class is ever constructed.
  if (expected && !cls->IsDerivedFrom(expected)) {
    SetFailed(ArchiveError::badClass,
              StrOffset((std::string("class ") + cls->m_lpszClassName + " where " + expected->m_lpszClassName +
                         " is expected").c_str(),
                        start));
    return nullptr;
  }
  if (m_depth >= kMaxObjectDepth) {
    SetFailed(ArchiveError::tooDeep, StrOffset("objects nested too deeply", start));
    return nullptr;
  }
  if (NextIndex() == 0) return nullptr;
  CObject* obj = cls->CreateObject();
  if (!obj) {
    SetFailed(ArchiveError::badClass, StrOffset("class cannot be created", start));
    return nullptr;
  }
  const std::size_t slot = m_loadArray.size();
  LoadEntry e;
  e.obj = obj;
  // Entered before Serialize, as the writer does, so that indexes match and the record may refer
  // back to its own object.
  m_loadArray.push_back(e);

  // Nested objects set their own schema. Restoring the outer one lets a Serialize body still ask
  // GetObjectSchema after it has read a child.
  const std::uint16_t outerSchema = m_objectSchema;
  m_objectSchema = schema;
  ++m_depth;
  obj->Serialize(*this);
  --m_depth;
  m_objectSchema = outerSchema;
  if (IsFailed()) {
    // The slot is cleared first so that the table keeps no pointer to a deleted object. It is
    // reached by index because nested reads may have moved the array. The failure is sticky, so
    // each enclosing object is deleted in its turn.
    m_loadArray[slot].obj = nullptr;
    delete obj;
    return nullptr;
  }
  return obj;
}

// ---- files -----------------------------------------------------------------------------------

std::optional<ArchiveBytes> CArchive::ReadFileBytes(const std::filesystem::path& path, std::string* error) {
  std::vector<std::vector<std::uint8_t>> blocks;
  zt::ReadFault fault = zt::ReadFault::none;
  std::string reason;
  if (!zt::ReadRegularFile(path.string(), kMaxFileBytes, kFileBlockBytes, blocks, &fault, &reason)) {
    if (error) {
      switch (fault) {
        case zt::ReadFault::notRegular: *error = "not a file: " + path.string(); break;
        case zt::ReadFault::tooLarge: *error = "file too large: " + path.string(); break;
        default: *error = reason; break;   // the file and the system's reason
      }
    }
    return std::nullopt;
  }
  return ArchiveBytes(std::move(blocks));
}

namespace {

// Why a save through the shared save routine failed, for the user.
void DescribeSaveFault(const zt::FileSave& save, const std::filesystem::path& path, std::string* error) {
  // The error text is optional: with a null pointer the caller learns only that the save failed.
  if (error) {
    const std::string why = save.Error();
    switch (save.Fault()) {
      case zt::SaveFault::notWritable: *error = "read-only: " + path.string(); break;
      case zt::SaveFault::notRegular: *error = "not a file: " + path.string(); break;
      case zt::SaveFault::cannotCreate: *error = "cannot create " + path.string(); break;
      case zt::SaveFault::cannotReplace: *error = "cannot replace " + path.string() + " (" + why + ")"; break;
      case zt::SaveFault::linkLeadsOut: *error = why; break;
      default: *error = "cannot write " + path.string(); break;
    }
  }
}

// Writes the parts one after the other through the shared save routine (temporary file, rename).
bool WriteFileParts(const std::filesystem::path& path, const std::vector<std::string_view>& parts,
                    std::string* error) {
  zt::FileSave save;
  bool ok = save.Begin(zt::SaveAlone, path.string());
  // The first part that fails ends the writing, and Commit is then not reached.
  for (std::size_t i = 0; ok && i < parts.size(); ++i) ok = save.Write(parts[i]);
  ok = ok && save.Commit();
  if (ok) return true;
  save.Abandon();
  // Fault and reason are read after Abandon, so this depends on the save object keeping them.
  DescribeSaveFault(save, path, error);
  return false;
}

// A view, not a copy: the vector must stay alive and unchanged while it is in use.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool CArchive::WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                              std::string* error) {
  return WriteFileParts(path, {AsText(bytes)}, error);
}

bool CArchive::StreamToFile(const std::filesystem::path& path, std::string* error) {
  return StreamToFile(nullptr, path, zt::LinkRule::follow, std::string(), error);
}

bool CArchive::StreamToFile(zt::SaveGroup* group, const std::filesystem::path& path, zt::LinkRule rule,
                            const std::string& root, std::string* error) {
  if (!m_storing || IsFailed() || m_file) {
    if (error) *error = IsFailed() ? m_errorText : m_file ? "already saving to a file" : "not a storing archive";
    return false;
  }
  auto save = std::make_unique<zt::FileSave>();
  // If this fails m_file stays unset, so the archive goes on collecting in memory and can still be
  // saved another way.
  if (!save->Begin(group, path.string(), rule, root)) {
    DescribeSaveFault(*save, path, error);
    return false;
  }
  // What was written before goes first; then one block of the largest size is filled and written.
  JoinBlocks();
  save->Write(AsText(m_data));
  m_data.clear();
  m_data.reserve(std::size_t{1} << 20);
  // Set last: from here on NextBlock writes full blocks to the file instead of keeping them.
  m_file = std::move(save);
  m_filePath = path.string();
  return true;
}

bool CArchive::CommitFile(std::string* error) {
  if (!m_file) {
    if (error) *error = "not saving to a file";
    return false;
  }
  // Taken out of the member at once, so whatever the outcome the archive is no longer saving and a
  // second CommitFile is refused.
  std::unique_ptr<zt::FileSave> save = std::move(m_file);
  if (IsFailed()) {
    save->Abandon();
    if (error) *error = m_errorText;
    return false;
  }
  // Writes the last, partly filled block, which NextBlock has not sent yet.
  if (save->Write(AsText(m_data)) && save->Commit()) {
    m_data.clear();
    return true;
  }
  save->Abandon();
  DescribeSaveFault(*save, m_filePath, error);
  return false;
}

bool CArchive::SaveToFile(const std::filesystem::path& path, std::string* error) const {
  // While streaming, memory holds only the unwritten tail, so a second file made from it would be
  // incomplete.
  if (m_file) {
    if (error) *error = "already saving to a file";
    return false;
  }
  if (!m_storing || IsFailed()) {
    if (error) *error = IsFailed() ? m_errorText : "not a storing archive";
    return false;
  }
  // Views of the blocks in writing order, with the block still being filled last; nothing is
  // joined, so saving needs no copy of the document.
  std::vector<std::string_view> parts;
  parts.reserve(m_blocks.size() + 1);
  for (const auto& b : m_blocks) parts.push_back(AsText(b));
  parts.push_back(AsText(m_data));
  return WriteFileParts(path, parts, error);
}

}  // namespace zt::archive
