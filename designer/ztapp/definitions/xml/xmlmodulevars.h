// _RV: one variable declaration of a module definition (metaVariable, renderVariable or array) as the
// definition reader collects it before it becomes a module variable.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CModuleVariable;
using CModuleVariableList = std::vector<CModuleVariable*>;

struct _RV {
    std::string m_description;
    std::string m_name;
    int m_type = -1;   // no type element found yet
    int m_intMin = 0;
    bool m_intMinIsExpression = false;
    std::string m_intMinExpression;
    int m_intMax = 0;
    bool m_intMaxIsExpression = false;
    std::string m_intMaxExpression;
    int m_intDefault = 0;
    bool m_intDefaultIsExpression = false;
    std::string m_intDefaultExpression;
    double m_floatMin = 0;
    bool m_floatMinIsExpression = false;
    std::string m_floatMinExpression;
    double m_floatMax = 0;
    bool m_floatMaxIsExpression = false;
    std::string m_floatMaxExpression;
    double m_floatDefault = 0;
    bool m_floatDefaultIsExpression = false;
    std::string m_floatDefaultExpression;
    bool m_minModify = false;
    bool m_maxModify = false;
    int m_size = 0;
    bool m_sizeIsExpression = false;
    std::string m_sizeExpression;
    std::string m_ptrType;   // for a slavePtr the source text
    std::string m_ptrMemorySpace;
    std::string m_ptrPriority;
    std::string m_ptrAlloc;
    std::string m_usage;
    bool m_designSettable = false;
    bool m_tunable = false;
    std::string m_ctrlType;
    int m_alignment = 0;
    bool m_alignmentIsExpression = false;
    std::string m_alignmentExpression;
    // Default lists; a copy of the record shares them.
    std::shared_ptr<std::vector<double>> m_floatDefaults;
    std::shared_ptr<std::vector<int>> m_intDefaults;
};
