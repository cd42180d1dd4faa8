// A scratch folder and a file reader for the tests of the save rules.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace savetest {

// Gives each test its own folder under /tmp, which lives exactly as long as the object. Put fills
// it, Names lists it, and Slurp reads any file back byte for byte for comparison.
struct TempDir {
    std::string path;
    TempDir()
    {
        // A writable array, since mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/zt_fileio_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Without owner rights on the folder, remove_all could not empty it; ec keeps both calls
        // from throwing in the destructor.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Writes name (folders made as needed) and answers its path.
    std::string Put(const std::string& name, const std::string& text) const
    {
        const std::string p = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The temporary stream closes at the end of this statement, so the text is flushed before
        // the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified. Only the top level is listed: "a/b.txt" shows as "a".
        std::sort(out.begin(), out.end());
        return out;
    }
};

// A file that cannot be opened reads as "", just like an empty one.
inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace savetest
