// Binary archive in the byte layout of the program's system and layout files: little-endian
// integers and reals, length-prefixed 8-bit strings, 16/32-bit counts, and objects of registered
// classes written with class tags and back-references.
//
// Errors: the archive never throws across this interface. The first fault (a read past the end, a
// length or count larger than the bytes left, an unknown or unexpected class, a bad reference, a
// too deep nesting) puts it into a sticky failed state: every later read yields zero / empty /
// null and writes nothing, so a Serialize body may run to its end and the caller checks
// IsFailed() once (or wherever it needs to know how far the read got). Serialize bodies may call
// SetFailed themselves when they meet a value they cannot accept.
//
// Ownership on loading: ReadObject hands the caller every object it creates; a back-reference
// returns the object already handed out. An object whose own Serialize leaves the archive failed
// is deleted by the archive and ReadObject returns null, so a Serialize must own (and free in its
// destructor) whatever it has attached to itself, and must attach itself to others only after
// ReadObject has returned it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zt {
class FileSave;
class SaveGroup;
enum class LinkRule;
}

namespace zt::archive {

class CArchive;
class CObject;

// Set in a class's schema word when files of any schema of that class are accepted; the object's
// own record then carries its version and GetObjectSchema() tells the schema that was read.
constexpr std::uint32_t VERSIONABLE_SCHEMA = 0x80000000u;

// A serialisable class: its stored name, schema, factory and base class.
struct CRuntimeClass {
  using Factory = CObject* (*)();
  using BaseGetter = const CRuntimeClass* (*)();

  // Registers the class under its name (the first class registered under a name keeps it).
  CRuntimeClass(const char* name, std::uint32_t schema, Factory factory, BaseGetter base);

  const char* m_lpszClassName;
  std::uint32_t m_wSchema;       // schema number, ORed with VERSIONABLE_SCHEMA where it applies
  Factory m_pfnCreateObject;     // null for abstract classes
  BaseGetter m_pfnGetBaseClass;  // null for the root

  CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
  const CRuntimeClass* GetBaseClass() const { return m_pfnGetBaseClass ? m_pfnGetBaseClass() : nullptr; }
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  std::uint16_t GetSchema() const { return static_cast<std::uint16_t>(m_wSchema & 0xFFFFu); }
  bool IsVersionable() const { return (m_wSchema & VERSIONABLE_SCHEMA) != 0; }
};

// Registry of the classes that can be created by name when a stream is read.
void RegisterRuntimeClass(const CRuntimeClass* cls);
const CRuntimeClass* FindRuntimeClass(std::string_view name);

// Root of every class written with WriteObject.
class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual void Serialize(CArchive& ar);
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

  static const CRuntimeClass classCObject;
  static const CRuntimeClass* GetThisClass() { return &classCObject; }
};

// In the class body (public section follows):     ZT_DECLARE_SERIAL(CMyClass)
// In one source file:                              ZT_IMPLEMENT_SERIAL(CMyClass, CBase, 0 | VERSIONABLE_SCHEMA)
// A class stored under another name than its C++ name: ZT_IMPLEMENT_SERIAL_AS(CMyClass, CBase, schema, "Name")
// An abstract class (never created by name):       ZT_IMPLEMENT_ABSTRACT(CMyClass, CBase, "Name")
#define ZT_DECLARE_SERIAL(cls)                                                      \
 public:                                                                            \
  static const ::zt::archive::CRuntimeClass class##cls;                             \
  static const ::zt::archive::CRuntimeClass* GetThisClass() { return &class##cls; } \
  const ::zt::archive::CRuntimeClass* GetRuntimeClass() const override { return &class##cls; }

#define ZT_IMPLEMENT_SERIAL_AS(cls, base, schema, name)                                      \
  const ::zt::archive::CRuntimeClass cls::class##cls(                                        \
      name, (schema), []() -> ::zt::archive::CObject* { return new cls; }, &base::GetThisClass);

#define ZT_IMPLEMENT_SERIAL(cls, base, schema) ZT_IMPLEMENT_SERIAL_AS(cls, base, schema, #cls)

#define ZT_IMPLEMENT_ABSTRACT(cls, base, name) \
  const ::zt::archive::CRuntimeClass cls::class##cls(name, 0xFFFFu, nullptr, &base::GetThisClass);

#define ZT_RUNTIME_CLASS(cls) (cls::GetThisClass())

// The bytes a storing archive wrote, kept in the blocks it filled, in order, instead of joined into one
// piece: the copy of a whole large layout runs to tens of megabytes, and one allocation of that size
// is fresh memory from the kernel (zeroed page by page) every time it is made. A loading archive reads
// them where they lie, a value or a string split between two blocks as well as one inside a block.
class ArchiveBytes {
 public:
  ArchiveBytes() = default;
  explicit ArchiveBytes(std::vector<std::uint8_t> bytes);                 // one block
  explicit ArchiveBytes(std::vector<std::vector<std::uint8_t>> blocks);   // these blocks, in order

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const std::vector<std::vector<std::uint8_t>>& Blocks() const { return m_blocks; }   // none empty
  // The bytes in one piece, for a reader that needs them so (another program).
  std::vector<std::uint8_t> Join() const;
  // The same bytes, however they are split.
  friend bool operator==(const ArchiveBytes& a, const ArchiveBytes& b);

 private:
  std::vector<std::vector<std::uint8_t>> m_blocks;
  std::size_t m_size = 0;
};

enum class ArchiveError {
  none,
  endOfFile,   // a read past the end, or a length/count larger than the bytes left
  badIndex,    // a class or object reference to nothing read so far
  badClass,    // unknown class name, a class where another is expected, or an object tag where a class is due
  badSchema,   // schema differs from a non-versionable class's own
  tooDeep,     // objects nested deeper than kMaxObjectDepth
  badData,     // a value the reader cannot accept (set by Serialize bodies or unsupported encodings)
  wrongMode,   // a read on a storing archive or a write on a loading one
};

class CArchive {
 public:
  enum Mode { store, load };
  static constexpr int kMaxObjectDepth = 200;

  // A storing archive collects the bytes in memory (Buffer, SaveToFile).
  explicit CArchive(Mode mode);
  // A loading archive reads the given bytes.
  CArchive(Mode mode, std::vector<std::uint8_t> bytes);
  // A loading archive that reads the caller's bytes where they are, without a copy: they must stay
  // alive and unchanged for as long as the archive reads them.
  CArchive(Mode mode, std::span<const std::uint8_t> bytes);
  // A loading archive that reads the blocks where they are (the same terms as above).
  CArchive(Mode mode, const ArchiveBytes& bytes);
  CArchive(Mode mode, ArchiveBytes&& bytes) = delete;   // they would be gone before the first read
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  ~CArchive();

  bool IsStoring() const { return m_storing; }
  bool IsLoading() const { return !m_storing; }

  // Sticky error state (see top of file).
  bool IsFailed() const { return m_error != ArchiveError::none; }
  ArchiveError GetError() const { return m_error; }
  const std::string& GetErrorText() const { return m_errorText; }
  void SetFailed(ArchiveError error, std::string text);  // keeps the first error only

  // Loading: position and what remains.
  std::size_t GetPosition() const { return m_partStart + m_pos; }
  std::size_t BytesLeft() const { return m_size - GetPosition(); }
  // Storing: the bytes written so far.
  const std::vector<std::uint8_t>& Buffer() const;
  // Storing: the bytes written so far, handed over without a copy when they fit one block. The
  // archive is left holding none; later writes continue the stream in a new buffer.
  std::vector<std::uint8_t> TakeBuffer();
  // Storing: the bytes written so far in the blocks they were written in, never joined (a large
  // document needs no allocation of its whole size). The archive is left as TakeBuffer leaves it.
  ArchiveBytes TakeBlocks();

  // Opaque pointer for Serialize bodies (the document or model being read or written).
  void SetContext(void* context) { m_context = context; }
  void* GetContext() const { return m_context; }

  // Schema of the object being read, for versionable classes (as stored in its class tag).
  std::uint16_t GetObjectSchema() const { return m_objectSchema; }

  // Fixed-width values, little-endian. A Windows LONG is 4 bytes: the `long` overloads are
  // deleted so that a 64-bit long is never written by accident (cast to std::int32_t).
  CArchive& operator<<(std::int8_t v) { return PutLE(static_cast<std::uint8_t>(v), 1); }
  CArchive& operator<<(std::uint8_t v) { return PutLE(v, 1); }
  CArchive& operator<<(std::int16_t v) { return PutLE(static_cast<std::uint16_t>(v), 2); }
  CArchive& operator<<(std::uint16_t v) { return PutLE(v, 2); }
  CArchive& operator<<(std::int32_t v) { return PutLE(static_cast<std::uint32_t>(v), 4); }
  CArchive& operator<<(std::uint32_t v) { return PutLE(v, 4); }
  CArchive& operator<<(bool v) { return PutLE(v ? 1u : 0u, 1); }   // one byte, 0 or 1
  CArchive& operator<<(float v);
  CArchive& operator<<(double v);
  CArchive& operator<<(const std::string& s);   // length prefix 1 / 0xFF+2 / 0xFF,0xFFFF+4, then the bytes
  CArchive& operator<<(const char* s) { return *this << std::string(s ? s : ""); }
  CArchive& operator<<(long) = delete;
  CArchive& operator<<(unsigned long) = delete;

  CArchive& operator>>(std::int8_t& v);
  CArchive& operator>>(std::uint8_t& v);
  CArchive& operator>>(std::int16_t& v);
  CArchive& operator>>(std::uint16_t& v);
  CArchive& operator>>(std::int32_t& v);
  CArchive& operator>>(std::uint32_t& v);
  CArchive& operator>>(bool& v);                // any non-zero byte reads as true
  CArchive& operator>>(float& v);
  CArchive& operator>>(double& v);
  CArchive& operator>>(std::string& s);
  CArchive& operator>>(long&) = delete;
  CArchive& operator>>(unsigned long&) = delete;

  void WriteInt64(std::int64_t v);
  std::int64_t ReadInt64();

  // Element counts: 2 bytes below 0xFFFF, else 0xFFFF and 4 bytes. ReadCount fails (and returns 0)
  // when count * minBytesPerElement exceeds the bytes left, so a caller may reserve that many.
  void WriteCount(std::uint32_t count);
  std::uint32_t ReadCount(std::size_t minBytesPerElement = 1);

  // Raw bytes. Read fails and zero-fills when fewer than n bytes are left.
  void Write(const void* data, std::size_t n);
  bool Read(void* data, std::size_t n);

  // Objects: null, a back-reference to an object already written/read, or a class tag (new class
  // with schema and name on first use, else a class reference) followed by the object's record.
  // ReadObject refuses an object that is not of `expected` (when given) or of a registered class.
  void WriteObject(const CObject* obj);
  CObject* ReadObject(const CRuntimeClass* expected = nullptr);
  template <class T>
  T* ReadObjectAs() { return static_cast<T*>(ReadObject(T::GetThisClass())); }
  // For owned members (tree children, list elements): as ReadObject, but a back-reference is
  // refused, so a hostile stream cannot make one object the child of two owners or of itself.
  CObject* ReadOwnedObject(const CRuntimeClass* expected = nullptr);

  // Common list forms: count then 4-byte ints; count then strings.
  void SerializeIntArray(std::vector<std::int32_t>& values);
  void SerializeStringArray(std::vector<std::string>& values);
  void WriteStringArray(const std::vector<std::string>& values);   // what SerializeStringArray stores

  // Files. Reading takes the whole file (up to kMaxFileBytes), in blocks of kFileBlockBytes: the
  // blocks come from memory the program freed (a layout closed before), where one piece of a large
  // layout's size would be fresh pages from the kernel, faulted in one by one at every open. Saving
  // writes a temporary file in the same folder and renames it over the target, so a failed save
  // never harms the old file.
  static constexpr std::uintmax_t kMaxFileBytes = 1u << 30;
  static constexpr std::size_t kFileBlockBytes = std::size_t{1} << 20;
  static std::optional<ArchiveBytes> ReadFileBytes(const std::filesystem::path& path, std::string* error = nullptr);
  static bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                             std::string* error = nullptr);
  bool SaveToFile(const std::filesystem::path& path, std::string* error = nullptr) const;
  // Storing straight into a file: from here on the bytes go to a temporary file beside `path` as
  // each block fills (one block is reused, so a large document never sits in memory whole).
  // CommitFile renames it over the file; an archive that fails or is destroyed before that leaves
  // the file as it was. Buffer and TakeBuffer then hold only the bytes not written out yet. `rule`
  // and `root` are those of zt::FileSave::Begin (a file the program writes beside a system is never
  // written through a link out of its folder); without them a link is followed. Given a `group` (a
  // system's save), CommitFile hands the file to it and the group replaces it with the others;
  // without one the file is saved alone.
  bool StreamToFile(const std::filesystem::path& path, std::string* error = nullptr);
  bool StreamToFile(zt::SaveGroup* group, const std::filesystem::path& path, zt::LinkRule rule,
                    const std::string& root, std::string* error = nullptr);
  bool CommitFile(std::string* error = nullptr);

 private:
  struct LoadEntry {
    const CRuntimeClass* cls = nullptr;   // set for a class entry
    CObject* obj = nullptr;               // set for an object entry (null once freed after a failure)
    std::uint16_t schema = 0;             // schema stored with a class entry
  };

  CArchive& PutLE(std::uint32_t v, int bytes);
  void Append(const std::uint8_t* p, std::size_t n);
  bool GetLE(std::uint32_t& v, int bytes) {
    if (m_error == ArchiveError::none && !m_storing && m_in.size() - m_pos >= static_cast<std::size_t>(bytes)) {
      const std::uint8_t* p = m_in.data() + m_pos;
      v = 0;
      for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
      m_pos += static_cast<std::size_t>(bytes);
      return true;
    }
    return GetLESlow(v, bytes);
  }
  bool GetLESlow(std::uint32_t& v, int bytes);
  void TakeBytes(void* out, std::size_t n);   // n no more than BytesLeft(), across parts
  void SetParts(std::vector<std::span<const std::uint8_t>> parts);
  bool CanRead(const char* what);
  bool CanWrite();
  void WriteClass(const CRuntimeClass* cls);
  std::uint32_t NextIndex();
  static std::string StrOffset(const char* text, std::size_t offset);

  CObject* ReadObjectImpl(const CRuntimeClass* expected, bool owned);

  void JoinBlocks() const;
  void NextBlock();

  bool m_storing;
  // Loading: the bytes given to the archive (m_in reads them, or the caller's own bytes). Storing:
  // the block being filled; the filled blocks before it are in m_blocks, so that a large document is
  // never copied to make room (Buffer joins them, TakeBlocks does not).
  mutable std::vector<std::uint8_t> m_data;
  mutable std::vector<std::vector<std::uint8_t>> m_blocks;
  // Loading: the bytes read, in one part or in the blocks they were written in. m_in is the part
  // being read, m_pos the place in it, m_partStart the offset of its first byte in the whole.
  std::vector<std::span<const std::uint8_t>> m_parts;
  std::span<const std::uint8_t> m_in;
  std::size_t m_part = 0;
  std::size_t m_partStart = 0;
  std::size_t m_size = 0;
  std::unique_ptr<zt::FileSave> m_file;   // storing straight into a file
  std::string m_filePath;
  std::size_t m_pos = 0;
  ArchiveError m_error = ArchiveError::none;
  std::string m_errorText;
  void* m_context = nullptr;
  std::uint16_t m_objectSchema = 0;
  int m_depth = 0;
  std::uint32_t m_mapCount = 1;                           // shared class/object index, 0 is null
  // What was written so far, by address: open addressing in one array, so that a large document
  // costs no allocation per object written and one place in memory per look-up.
  class StoreIndex {
   public:
    const std::uint32_t* Find(const void* key) const;
    void Insert(const void* key, std::uint32_t index);   // a key not there yet, never null

   private:
    struct Slot {
      const void* key = nullptr;
      std::uint32_t index = 0;
    };
    std::size_t Home(const void* key) const;
    std::vector<Slot> m_slots;   // empty, or a power of two in size and never more than half full
    std::size_t m_count = 0;
    int m_shift = 64;
  };
  StoreIndex m_storeMap;
  std::vector<LoadEntry> m_loadArray;                     // index 0 is the null entry
};

}  // namespace zt::archive
