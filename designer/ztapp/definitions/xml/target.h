// One processor a module is built for, with the library and object files it links for it. Read
// from a module definition (CXMLModule); a target never changes once read, so every instance placed
// from the definition shares the definition's (TargetList) instead of keeping copies of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CTarget {
public:
    std::string m_processor;                  // processor model name as platforms give it
    std::vector<std::string> m_libraryFiles;  // klbFile texts, in document order
    std::vector<std::string> m_objectFiles;   // kobFile texts, in document order

    bool operator==(const CTarget&) const = default;
};

using TargetList = std::vector<std::shared_ptr<const CTarget>>;
