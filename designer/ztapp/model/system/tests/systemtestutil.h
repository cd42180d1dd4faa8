// Helpers of the system manager tests: a recording layout-model link, a stand-in model pointer, and
// writers of the old system-file records, so each test builds the bytes it reads.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/fakes/fakes.h"
#include "platform/services/fileio.h"
#include "platform/services/strutil.h"
#include "ztapp/model/system/systemmgr.h"

// Lets system manager tests see what reaches the layout model and feed in files built field by
// field. RecordingModelLink takes over the global link while it lives and logs every call but the
// two getters, in order. For input, a test adjusts a fixture struct and passes it to OldFileBytes
// or CurrentFileBytes, which return the finished bytes. The old form nests blocks, decoders and
// parameter objects, and one ObjectIndex is handed down through all of them so that object numbers
// run on across the file. TempFolder and ReadBytes serve tests that go through the disk.
class RecordingModelLink : public ISystemModelLink {
public:
    // The initializer reads the global before the body replaces it, so m_prev holds the earlier
    // link. Nested recorders must therefore end in reverse order of their creation.
    RecordingModelLink() : m_prev(g_pSystemModelLink) { g_pSystemModelLink = this; }
    ~RecordingModelLink() override { g_pSystemModelLink = m_prev; }

    int mGetTickSize(CZtModel*) override { return tickSize; }
    void mSetTickSize(CZtModel*, int t) override
    {
        tickSize = t;
        log.push_back(zt::StrPrintf("tick %d", t));
    }
    float mGetAssumedSamplingRate(CZtModel*) override { return rate; }
    void mSetAssumedSamplingRate(CZtModel*, float hz) override
    {
        rate = hz;
        log.push_back("rate " + zt::FormatDouble(hz));
    }
    // Only logged: unlike mSetAssumedSamplingRate it leaves rate as it was, so a later
    // mGetAssumedSamplingRate still gives the old value.
    bool mApplyAssumedSamplingRate(CZtModel*, int hz) override
    {
        log.push_back(zt::StrPrintf("apply %d", hz));
        return true;
    }
    void mSetMaxSamplingRate(CZtModel*, int hz) override { log.push_back(zt::StrPrintf("max %d", hz)); }
    void mSetFFTSize(CZtModel*, int n) override { log.push_back(zt::StrPrintf("fft %d", n)); }
    void mSetTicksPerHop(CZtModel*, int n) override { log.push_back(zt::StrPrintf("hop %d", n)); }
    void mSetSinglePage(CZtModel*) override { log.push_back("single page"); }
    void mDeleteAllPresets(CZtModel*) override { log.push_back("delete presets"); }
    // One entry per call in call order, such as "tick 64" then "fft 256", so a test can compare
    // both values and sequence.
    std::vector<std::string> log;
    int tickSize = 32;    // what the model holds
    float rate = 48000;

private:
    ISystemModelLink* m_prev;
};

// A model pointer for the fake frame: the system manager only passes it on.
inline CZtModel* StandInModel()
{
    // Static, so every call gives the same non-null address. It points to an int, not a model, and
    // must never be dereferenced.
    static int token;
    return reinterpret_cast<CZtModel*>(&token);
}

// A fresh folder below the temporary directory, removed with its content.
struct TempFolder {
    TempFolder()
    {
        // mkdtemp overwrites the six X characters in place, so they must stay last and the string
        // must be writable.
        std::string pattern = (std::filesystem::temp_directory_path() / "zt-system-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder()
    {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    std::string path;
};

// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using zt::archive::CArchive;

// The parameter type fixes the field at 32 bits, whatever integer type the caller passes.
inline void PutInt(CArchive& ar, std::int32_t v) { ar << v; }

// A decoder object as the old files hold it. The writer keeps the stream's class index so that a
// second decoder refers to the class already written.
struct DecoderFixture {
    // Written as a field inside the object; the class name in front of it stays CZtDecoderData
    // even when a test changes this tag.
    std::string tag = "CZtDecoderData";
    std::int32_t version = 10;
    std::string name = "dec", label = "Decoder";
    std::int32_t maxChannels = 6;
    // Needs a decoder written earlier in the same stream, since firstDecoder is 0 until then.
    bool backReference = false;   // only a reference to the first decoder written
    std::vector<zt::archive::CObject*> parameters;   // written as new objects of their class (not owned)
};

// Classes and objects draw numbers from the same counter. A first decoder with two parameters
// takes 1 for its class and 2 for itself, then 3 for the parameter class and 4 and 5 for the
// parameters. Zero in the other fields means not written yet, which is why next starts at 1.
struct ObjectIndex {
    std::uint32_t next = 1;
    std::uint32_t decoderClass = 0;
    std::uint32_t firstDecoder = 0;
    std::uint32_t parameterClass = 0;
};

// A new object of a registered class, tagged by hand so that it shares the stream's index count.
inline void WriteTaggedObject(CArchive& ar, ObjectIndex& index, zt::archive::CObject& obj)
{
    const zt::archive::CRuntimeClass* cls = obj.GetRuntimeClass();
    // There is one slot for the parameter class, so all parameters in a stream must be of the same
    // class: a second class would be tagged as the first.
    if (index.parameterClass == 0) {
        ar << std::uint16_t(0xFFFF) << cls->GetSchema();
        const std::string name = cls->m_lpszClassName;
        ar << static_cast<std::uint16_t>(name.size());
        ar.Write(name.data(), name.size());
        index.parameterClass = index.next++;
    } else {
        // The high bit marks a class reference, with the class number in the low 15 bits: class 3
        // gives 0x8003 and a new object follows.
        ar << static_cast<std::uint16_t>(0x8000 | index.parameterClass);
    }
    index.next++;
    obj.Serialize(ar);
}

inline void WriteDecoder(CArchive& ar, ObjectIndex& index, const DecoderFixture& d)
{
    if (d.backReference) {
        // A plain object number without the high bit; no fields follow and no new number is used
        // up.
        ar << static_cast<std::uint16_t>(index.firstDecoder);
        return;
    }
    if (index.decoderClass == 0) {
        ar << std::uint16_t(0xFFFF) << std::uint16_t(0);
        const std::string cls = "CZtDecoderData";
        ar << static_cast<std::uint16_t>(cls.size());
        ar.Write(cls.data(), cls.size());
        index.decoderClass = index.next++;
    } else {
        ar << static_cast<std::uint16_t>(0x8000 | index.decoderClass);
    }
    if (index.firstDecoder == 0)
        index.firstDecoder = index.next;
    // Counted before the fields are written, because the parameters further down take the numbers
    // after this one.
    index.next++;   // the object itself
    ar << d.tag << d.version;
    // Version 10 is the last one written in full; lower versions get the same fields as 10.
    if (d.tag != "CZtDecoderData" || d.version > 10)
        return;   // a refused record stops after its header
    ar << d.name << d.label << std::string("desc") << std::int32_t(1) << std::int32_t(2) << std::string("help")
       << std::int32_t(3);
    std::vector<std::string> none, libs{"a.lib"};
    ar.SerializeStringArray(libs);
    for (int i = 0; i < 4; ++i)
        ar.SerializeStringArray(none);
    ar << std::string("dec.h");
    ar.WriteCount(static_cast<std::uint32_t>(d.parameters.size()));
    for (zt::archive::CObject* p : d.parameters)
        WriteTaggedObject(ar, index, *p);
    std::vector<std::int32_t> rates{48000};
    ar.SerializeIntArray(rates);
    ar << std::int32_t(256) << d.maxChannels;
    // The same list fills two separate array fields, one after the other.
    std::vector<std::int32_t> blocks{16, 32};
    ar.SerializeIntArray(blocks);
    ar.SerializeIntArray(blocks);
}

struct BlockFixture {
    std::string tag = "CZTLayoutData";
    std::int32_t version = 13;
    std::string name = "OldLayout";
    std::int32_t tickSize = 64;
    // 48000.5 has an exact float value, so a reader that drops the fraction can be told from one
    // that keeps it.
    std::vector<float> rates{44100.0f, 48000.5f};
    std::int32_t rateIndex = 1;
    std::vector<DecoderFixture> decoders;
    int modes = 1;
};

inline void WriteBlock(CArchive& ar, ObjectIndex& index, const BlockFixture& b)
{
    ar << b.tag << b.version;
    // The caller still writes whatever comes after this block, directly behind the short header.
    if (b.tag != "CZTLayoutData" || b.version > 1800)
        return;
    ar << b.name << true << b.tickSize;
    ar.WriteCount(static_cast<std::uint32_t>(b.modes));
    for (int i = 0; i < b.modes; ++i)
        ar << std::string("mode") << std::string("") << true << std::int32_t(2) << std::int32_t(0) << false
           << std::int32_t(0) << std::int32_t(0);
    // The count must match the two integers that follow.
    ar.WriteCount(2);
    ar << std::int32_t(7) << std::int32_t(8);
    ar.WriteCount(static_cast<std::uint32_t>(b.rates.size()));
    for (float r : b.rates)
        ar << r;
    ar << b.rateIndex << std::int32_t(0);
    // Each step adds to the one before: version 11 ends with the decoders, 12 adds three integers
    // and 13 one more. At version 10 the decoders of the fixture are left out.
    if (b.version > 10) {
        ar.WriteCount(static_cast<std::uint32_t>(b.decoders.size()));
        for (const DecoderFixture& d : b.decoders)
            WriteDecoder(ar, index, d);
    }
    if (b.version > 11)
        ar << std::int32_t(0) << std::int32_t(0) << std::int32_t(0);
    if (b.version > 12)
        ar << std::int32_t(128);
}

struct OldFileFixture {
    std::int32_t version = 15;
    std::string systemName = "OldSys";
    std::vector<BlockFixture> blocks{BlockFixture{}};
    std::int32_t bufferSize = 48, maxMessage = 40, fwMax = 24;
    std::string processor = "GW-2100";
    std::string dll = "zt_tuning_spi.dll";
    std::int32_t supportCode = 0x1F;
    std::vector<std::string> inputs{"L", "R"}, outputs{"Out"};
    std::int32_t tickSize = 32;
    double clock = 266.5;
};

inline std::vector<std::uint8_t> OldFileBytes(const OldFileFixture& f)
{
    CArchive ar(CArchive::store);
    // One index for the whole file: a decoder in the second block refers to the class written in
    // the first.
    ObjectIndex index;
    std::vector<std::string> none;
    ar << std::string("CProjectMgr") << f.version;
    // The block count is a plain 32-bit integer, while the lists inside a block go through
    // WriteCount.
    ar << f.systemName << std::string("x") << std::string("y") << static_cast<std::int32_t>(f.blocks.size());
    for (const BlockFixture& b : f.blocks)
        WriteBlock(ar, index, b);
    ar << std::int32_t(0) << std::int32_t(0) << f.bufferSize << f.maxMessage << f.fwMax;
    ar << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::string("s");
    ar.SerializeStringArray(none);
    ar.SerializeStringArray(none);
    ar << f.processor << false << std::int32_t(1);
    ar << std::string("mem") << std::int32_t(4) << std::string("seg");   // one CMem
    ar << std::string("a") << std::string("b") << std::string("c") << f.dll << std::int32_t(1);
    ar << std::string("m") << std::string("") << true << std::int32_t(2) << std::int32_t(0) << false << std::int32_t(0)
       << std::int32_t(0);   // one CMode
    ar << f.supportCode;
    std::vector<std::string> in = f.inputs, out = f.outputs;
    ar.SerializeStringArray(in);
    ar.SerializeStringArray(out);
    ar.SerializeStringArray(none);
    // The tail depends on the version: 10 has none of it, 11 only the tick size. Versions 12 and
    // 13 add the clock as an integer, so 266.5 is written as 266; from 14 it is a double. The two
    // closing integers belong to 15 alone.
    if (f.version >= 11)
        ar << f.tickSize;
    if (f.version == 12 || f.version == 13)
        ar << static_cast<std::int32_t>(f.clock);
    else if (f.version >= 14)
        ar << f.clock;
    if (f.version == 15)
        ar << std::int32_t(0) << std::int32_t(0);
    return ar.Buffer();
}

// A current-form file: tag, version and then the fields that version carries.
struct CurrentFileFixture {
    std::string tag = "CProjectMgr";
    std::int32_t version = 2000;
    std::vector<std::string> folders{"$(ZTInstallPath)/Modules"};
    std::string initString = "init";
    std::int32_t bufferSize = 64, maxMessage = 50;
    std::string layoutName = "FileLayout";
    std::string compilerOptions = "-O3";
    std::int32_t fftSize = 256, ticksPerHop = 4;
};

inline std::vector<std::uint8_t> CurrentFileBytes(const CurrentFileFixture& f)
{
    CArchive ar(CArchive::store);
    ar << f.tag << f.version;
    // Outside 16 to 2000 the file is just tag and version.
    if (f.tag != "CProjectMgr" || f.version < 16 || f.version > 2000)
        return ar.Buffer();
    std::vector<std::string> folders = f.folders;
    ar.SerializeStringArray(folders);
    ar << f.initString << f.bufferSize << f.maxMessage << f.layoutName;
    // Version 1899 stops at the layout name, 1900 adds the compiler options and 2000 also the FFT
    // size and ticks per hop.
    if (f.version >= 1900)
        ar << f.compilerOptions;
    if (f.version >= 2000)
        ar << f.fftSize << f.ticksPerHop;
    return ar.Buffer();
}
