// One variable of a module instance: its type, value or elements, bounds and default (numbers or
// expressions), pointer information and aux data, the names the expression engine and the
// development environment know it by, its DSP address, and what it writes into generated code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/services/wintypes.h"

class CGExprEvaluator;
class CModuleVariable;
class CodeText;
struct MxeValue;
struct MxeArrayView;
struct CGValueRef;

using CModuleVariableList = std::vector<CModuleVariable*>;

enum ModuleVariableType : int {
    intType = 0,
    floatType = 1,
    intArrayType = 2,
    floatArrayType = 3,
    ptrType = 4,
    slavePtrType = 5,
    userPtrType = 6,
    floatReadType = 7,
    intReadType = 8,
    fract16Type = 9,
    fract32Type = 10,
    fract16ArrayType = 11,
    fract32ArrayType = 12,
    int16Type = 13,
    int16ArrayType = 14,
};

// "intType" ... "int16ArrayType"; "unknown" for any other code.
const char* GetVariableTypeName(int type);

bool IsIntScalarType(int type);     // 0, 13
bool IsFloatScalarType(int type);   // 1, 9, 10
bool IsIntArrayType(int type);      // 2, 14
bool IsFloatArrayType(int type);    // 3, 11, 12
bool IsArrayType(int type);         // 2, 3, 11, 12, 14
bool IsPointerType(int type);       // 4, 5, 6
bool Is16BitType(int type);         // 9, 11, 13, 14

// Whether a variable of the type can hold the number as its value. floatType and floatArrayType go to
// the DSP as floats: a value beyond float's range (from halfway between the largest float and 2^128
// on, it rounds to infinity), an infinity or NaN is one they cannot hold. Every other type answers
// true: its roads truncate, clamp or clip what they are given.
bool ZtTypeHolds(int type, double value);

// The roads a number takes to the value of a variable.
enum class ZtValueRoad : std::uint8_t {
    kDsp,        // written to the DSP alone (automation's mode 0): taken as given
    kDesign,     // stored as the design value (and sent on while tuning): held to the range first
    kComputed,   // an expression's result: as a design value, held to the bounds the definition gives
                 // as numbers (a bound that is itself computed may be computed after it)
};

// The one rule for a number given to a variable of an integer or real kind (scalar or array element),
// whatever brings it: automation, an inspector, an expression. Answers the value the road stores or
// writes in *out: an integer variable's truncated toward zero, then (but on the DSP road) lowered to
// the maximum and raised to the minimum. False, *out untouched, for a number that is not finite and
// for a result the variable's type cannot hold (ZtTypeHolds).
bool ZtTakeValue(const CModuleVariable& v, double value, ZtValueRoad road, double* out);

// The cells of a variable that an expression may give: its value, bounds, size and alignment.
enum ExpressionNameKind { kExprValue, kExprMin, kExprMax, kExprSize, kExprAlignment };

// What the type word of a control-type text (the text before its colon; compared without regard to
// case) says about who writes the variable's value. The inspector panels choose their controls by the
// same words; a healed tuning link gives the DSP only what the program writes.
enum class ZtCtrlWord : std::uint8_t {
    kWrites,     // any other word: a control writes what the user sets (or there is none)
    kTrigger,    // "trigger": writes only when its button is pressed, even the value it holds
    kMeter,      // "meter", "meter100dB": reads a level the DSP computes
    kDisplay,    // "display", "numericDisplay": reads a value the DSP computes
    kPeakHold,   // "peakhold": reads a level and the peak the DSP holds
};
ZtCtrlWord ZtClassifyCtrlWord(const std::string& typeWord);
// The control only reads what the DSP keeps for itself.
inline bool ZtIsDspOwned(ZtCtrlWord w)
{
    return w == ZtCtrlWord::kMeter || w == ZtCtrlWord::kDisplay || w == ZtCtrlWord::kPeakHold;
}

// The inspector control a variable pushes its value into. The tuning panels implement it; the class
// name tells which control it is ("CCtrlMinMaxFloat", "CCtrlMinMaxInt", "CCtrlToggle",
// "CCtrlTrigger", "CDlgMinMaxArray", "CDlgArrayText").
class IVariableControl {
public:
    virtual ~IVariableControl() = default;
    virtual const char* mGetControlClass() const = 0;
    virtual bool mSetFloatValue(double) { return false; }
    virtual bool mSetIntValue(int) { return false; }
    virtual bool mRefreshElement(int) { return false; }   // CDlgMinMaxArray
    virtual bool mRefreshValues(int) { return false; }    // CDlgArrayText
};

// What a variable asks of the system manager and of its module instance. The model installs one;
// without it the family is word-addressed, changes are not recorded and address lookups fail.
class IModuleVariableEnv {
public:
    virtual ~IModuleVariableEnv() = default;
    // The byte-addressed fixed-point family (CSystemMgr::mIsFixedPointProcessor).
    virtual bool mIsFixedPointProcessor() { return false; }
    // The module instances record changes for the preset tables (CZtBaseSymbol::mIsRecordingChanges).
    virtual bool mIsRecordingChanges() { return false; }
    // The development environment's value of an address expression; 0 when it answered.
    virtual int mEvaluateExpressionToLong(const std::string& expression, long* out)
    {
        (void)expression;
        (void)out;
        return -1;
    }
    // A bound of v was computed anew; the instance owning evaluator is told (VariableRangeDidChange).
    virtual void VariableRangeDidChange(CGExprEvaluator* evaluator, CModuleVariable* v, double min, double max)
    {
        (void)evaluator;
        (void)v;
        (void)min;
        (void)max;
    }
    // The name of the module instance owning evaluator, as the output window names it; empty when unknown.
    virtual std::string mInstanceNameOf(CGExprEvaluator* evaluator)
    {
        (void)evaluator;
        return {};
    }
};

extern IModuleVariableEnv* g_pModuleVariableEnv;

// Atomic message groups opened by variable writes and not yet closed; never below 0.
extern int g_nAtomicVariableGroups;

class CModuleVariable : public zt::archive::CObject {
    ZT_DECLARE_SERIAL(CModuleVariable)

    explicit CModuleVariable(int type = -1);
    ~CModuleVariable() override;
    CModuleVariable& operator=(const CModuleVariable&) = delete;
    // A copy of every field, with copies of its own members and pointee (a new variable to own).
    CModuleVariable* mClone() const;

    // The layout file record: version 2504 with its fields when storing; any version read, fields by
    // version. A record of version 2505 (written by earlier programs) ends with the set mark
    // (m_setByProgram); now the instance keeps the marks beside its records (ZtSetMarks).
    void Serialize(zt::archive::CArchive& ar) override;
    static constexpr int kRecordVersion = 2504;
    static constexpr int kRecordVersionWithSetMark = 2505;
    // Pointees are stored inline, so their depth is bounded on loading.
    static constexpr int kMaxPointeeDepth = 16;
    // No array of a module reaches this many elements; larger sizes from definitions or
    // expressions are refused rather than allocated.
    static constexpr int kMaxArrayElements = 1 << 24;
    // A stored array short of its elements is padded with its default, but only this far.
    static constexpr size_t kMaxPaddedElements = 1u << 20;

    void mSetType(int type) { m_type = type; }

    // Setters of the definition reader. A control text (ignored when null) sets the control word and
    // what follows from it (m_ctrlWord, m_alwaysWrite).
    bool mSetAttributes(const std::string& name, const std::string& description, const std::string& usage,
                        bool designSettable, bool tunable, const char* ctrlType);
    bool mSetIntRange(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max, bool maxIsExpr,
                      const std::string& maxExpr, bool maxModify, int def, bool defIsExpr, const std::string& defExpr);
    bool mSetIntReadRange(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max,
                          bool maxIsExpr, const std::string& maxExpr, bool maxModify, double def, bool defIsExpr,
                          const std::string& defExpr);
    bool mSetFloatRange(double min, bool minIsExpr, const std::string& minExpr, bool minModify, double max,
                        bool maxIsExpr, const std::string& maxExpr, bool maxModify, double def, bool defIsExpr,
                        const std::string& defExpr);
    bool mSetIntArrayRange(int size, bool sizeIsExpr, const std::string& sizeExpr, int min, bool minIsExpr,
                           const std::string& minExpr, int max, bool maxIsExpr, const std::string& maxExpr,
                           const std::vector<int>* defaults, bool defIsExpr, const std::string& defExpr);
    bool mSetIntArrayRangeAligned(int size, bool sizeIsExpr, const std::string& sizeExpr, int min, bool minIsExpr,
                                  const std::string& minExpr, int max, bool maxIsExpr, const std::string& maxExpr,
                                  const std::vector<int>* defaults, bool defIsExpr, const std::string& defExpr,
                                  int alignment, bool alignmentIsExpr, const std::string& alignmentExpr);
    bool mSetFloatArrayRange(int size, bool sizeIsExpr, const std::string& sizeExpr, double min, bool minIsExpr,
                             const std::string& minExpr, double max, bool maxIsExpr, const std::string& maxExpr,
                             const std::vector<double>* defaults, bool defIsExpr, const std::string& defExpr);
    bool mSetFloatArrayRangeAligned(int size, bool sizeIsExpr, const std::string& sizeExpr, double min,
                                    bool minIsExpr, const std::string& minExpr, double max, bool maxIsExpr,
                                    const std::string& maxExpr, const std::vector<double>* defaults, bool defIsExpr,
                                    const std::string& defExpr, int alignment, bool alignmentIsExpr,
                                    const std::string& alignmentExpr);
    bool mSetPointerInfo(const std::string& ptrTypeText, const std::string& memorySpace, const std::string& priority,
                         const std::string& alloc);

    // Names for code and tools.
    void mSetSymbolNames(const std::string& className, const std::string& instanceName);
    void mSetDecoderSymbolNames(const std::string& decoderName, const std::string& instanceName);

    // Inspectable and listed items.
    bool mIsInspectable() const;
    int mGetInspectableCount() const;
    CModuleVariable* mGetInspectable(int i);
    // Appends every inspectable (mGetInspectable(0), (1), ...) to out.
    void mAppendInspectables(std::vector<CModuleVariable*>& out);
    int mGetItemCount() const;
    CModuleVariable* mGetItem(int i);

    // Expressions.
    int mRegisterExpressions(CGExprEvaluator* evaluator);
    int _mAddToEvaluator(CGExprEvaluator* evaluator);
    int mGetExpressionValue(const char* name, MxeValue* out, int index);
    int mSetExpressionValue(const char* name, const MxeValue& value, int index);
    // Where mGetExpressionValue finds the value of name: 0, or non-zero when it has no fixed place.
    int mBindExpressionValue(const char* name, CGValueRef* out);
    // The elements of the array handle mGetExpressionValue hands out, in one piece.
    static int mExpressionArrayView(void* handle, MxeArrayView* out);
    int _mEvaluateDependents(const std::string& name);
    void mSetIntMin(int v);
    void mSetFloatMin(double v);
    void mSetIntMax(int v);
    void mSetFloatMax(double v);

    // Access on the DSP.
    bool _mBeginMessage();
    void _mEndMessage(bool atomic);
    bool mSetIntValue(int value, bool force);
    bool mSetFloatValue(double value, bool force);
    bool mSetIntArrayElement(int value, int index, bool force);
    bool mSetFloatArrayElement(double value, int index, bool force);
    bool _mSetIntValue(int value, bool force);
    bool _mSetFloatValue(double value, bool force);
    bool _mSetIntArrayElement(int value, int index, bool force);
    bool _mSetFloatArrayElement(double value, int index, bool force);

    bool mWriteIntValue(int value);
    bool mWriteFloatValue(double value);
    bool mWriteIntArrayElement(int value, int index);
    bool mWriteFloatArrayElement(double value, int index);

    // Outcome of one read: refused (meta, address 0, or a type the read does not take), a type
    // the read passes over, the host's read failed, or read.
    enum ReadOutcome { kReadRefused, kReadPassed, kReadFailed, kReadDone };

    // Reads with a status make one attempt; the caller learns of a failed read through the status
    // (and the automation error), so they answer true whenever the type is handled. The reads
    // without one let the tuning host ask Retry/Cancel and answer false when the read failed. No
    // read is made for a meta variable or an unresolved address (0): false.
    bool mReadIntValueWithStatus(int* out, int* status, bool atomic);
    bool mReadFloatValueWithStatus(double* out, int* status, bool atomic);
    bool mReadIntArrayElementWithStatus(int* out, int index, int* status, bool atomic);
    bool mReadFloatArrayElementWithStatus(double* out, int index, int* status, bool atomic);
    bool mReadFloatArrayWithStatus(int count, double* values, int* status, bool atomic);
    bool mReadIntArrayWithStatus(int count, int* values, int* status, bool atomic);
    bool mReadIntValue(int* out, bool atomic = false);
    bool mReadFloatValue(double* out, bool atomic = false);
    bool mReadIntArrayElement(int* out, int index, bool atomic = false);
    bool mReadFloatArrayElement(double* out, int index, bool atomic = false);
    bool mReadFloatArray(int count, double* values, bool atomic = false);
    bool mReadIntArray(int count, int* values, bool atomic = false);

    // The attached control (not owned; null detaches).
    void mSetControl(IVariableControl* control) { m_control = control; }
    bool mUpdateControl();
    bool mUpdateArrayControl(int index);

    HRESULT mLookUpAddress();
    HRESULT mLookUpAddressFromMap(const std::map<std::string, std::uint32_t>& map);
    HRESULT mWriteSymbolMapLines(std::FILE* file);
    HRESULT mWriteAddressDefines(std::FILE* file);

    // Code generation.
    bool mWriteInitializer(std::FILE* file);
    bool mWriteAuxDefinition(std::FILE* file);
    void mWriteExternDeclaration(std::FILE* file);
    // The same, added to text a caller gathers.
    void mWriteInitializer(CodeText& text);
    void mWriteAuxDefinition(CodeText& text);
    void mWriteExternDeclaration(CodeText& text);
    int mWritePointerSettings(std::FILE* file, int* wordCount);
    void mWriteSettingValues(std::FILE* file, int* wordCount, bool* pendingHalf);
    void mClearModified();

    // Fields. Those every generation reads (or clears) for each variable come first, so one or two
    // cache lines of a variable serve the writers; right after them those a preset capture reads
    // besides (whether the variable is settable, its bounds, its expression name), so a capture of a
    // whole layout reads the first four cache lines of each variable and no others; the others follow
    // in the order of the record.
    int m_type;
    bool m_isMeta = false;
    bool m_isStructPointer = false;
    bool m_modified = false;
    bool m_modifiedInAtomicGroup = false;
    int m_arraySize = 0;
    int m_intValue = 0;
    double m_floatValue = 0;
    std::string m_name;
    std::vector<int> m_intArray;
    std::vector<double> m_floatArray;
    CModuleVariable* m_pointee = nullptr;   // owned
    CModuleVariableList m_members;          // owned

    // What mIsInspectable and a capture ask (each belongs with the record fields further down).
    bool m_designSettable = false;
    bool m_tunable = false;
    bool m_intDefaultIsExpression = false;
    bool m_floatDefaultIsExpression = false;
    bool m_minModify = false;
    bool m_maxModify = false;
    bool m_customDefault = false;
    int m_intMin = 0;
    int m_intMax = 0;
    double m_floatMin = 0;
    double m_floatMax = 0;
    std::string m_evalName;

    std::string m_description;
    std::string m_usage;
    std::string m_ctrlType;
    std::string m_className;
    std::string m_instanceName;
    std::string m_symbolExpression;

    bool m_intMinIsExpression = false;
    std::string m_intMinExpression;
    bool m_intMaxIsExpression = false;
    std::string m_intMaxExpression;
    int m_intDefault = 0;
    std::string m_intDefaultExpression;

    bool m_floatMinIsExpression = false;
    std::string m_floatMinExpression;
    bool m_floatMaxIsExpression = false;
    std::string m_floatMaxExpression;
    double m_floatDefault = 0;
    std::string m_floatDefaultExpression;

    bool m_arraySizeIsExpression = false;
    std::string m_arraySizeExpression;
    int m_alignment = 0;
    bool m_alignmentIsExpression = false;
    std::string m_alignmentExpression;

    std::string m_ptrType;
    std::string m_memorySpace;
    std::string m_priority;
    std::string m_alloc;
    std::string m_structTypeName;

    std::string m_evalMinName;
    std::string m_evalMaxName;
    std::string m_evalSizeName;
    std::string m_evalAlignmentName;
    CGExprEvaluator* m_evaluator = nullptr;

    IVariableControl* m_control = nullptr;
    int m_dspAddress = 0;
    // The control word of m_ctrlType, classified whenever the text is set or read from a layout file.
    ZtCtrlWord m_ctrlWord = ZtCtrlWord::kWrites;
    // A trigger or a peak hold: writes go out even when the value does not change.
    bool m_alwaysWrite = false;
    // A value of the program's own has been stored (an edit, a preset, automation, or an expression
    // over them) since the instance was made; the layout file keeps the mark beside the records
    // (ZtSetMarks). What the DSP computes for itself never is: a healed link gives back only variables
    // the user can set in design or has set.
    bool m_setByProgram = false;
    // The output window has been told that an expression gave the variable a value out of its reach
    // (said once for each variable).
    bool m_outOfReachTold = false;
    // The cells but the value (a bit for each ExpressionNameKind) whose expression gave no number, of
    // which the output window has been told; a cell's bit goes when it is given a number again.
    unsigned m_cellRefusalsTold = 0;

private:
    // Every field as it is, the owned members and pointee shared: only mClone uses it.
    CModuleVariable(const CModuleVariable&) = default;
    void mSetMemberSymbolNames(const std::string& className, const std::string& instanceName,
                               const std::string& parentName);
    void mApplyCustomRule(bool& defIsExpr, const std::string& defExpr);
    void _mSetIntBounds(int min, bool minIsExpr, const std::string& minExpr, bool minModify, int max,
                        bool maxIsExpr, const std::string& maxExpr, bool maxModify);
    bool mIsValueComputed() const;
    // An expression's result as the value: what the rule of every road to a value makes of it (in
    // *out), false when it refuses it; what the rule changed or refused is said once for the variable.
    bool _mTakeComputed(double result, double* out);
    void _mTellOutOfReach(double result, bool held, double used);
    // A minimum, maximum, size or alignment whose expression gives no number (or infinity): the cell
    // keeps what it has, and the output window hears of it once until the cell takes a number again.
    void _mRefuseCell(ExpressionNameKind kind, double result);
    HRESULT mLookUpChildren(bool fromMap, const std::map<std::string, std::uint32_t>* map);
    HRESULT mWriteAddressLines(std::FILE* file, bool header);
    void mSetExpressionNames(const std::string& scope);
    void mSerializeRecord(zt::archive::CArchive& ar, int depth);
    void mClassifyCtrlType();

    ReadOutcome _mReadInt(int* out, int* status, bool atomic);
    ReadOutcome _mReadFloat(double* out, int* status, bool atomic);
    ReadOutcome _mReadIntElement(int* out, int index, int* status, bool atomic);
    ReadOutcome _mReadFloatElement(double* out, int index, int* status, bool atomic);
    ReadOutcome _mReadFloatArray(int count, double* values, int* status, bool atomic);
    ReadOutcome _mReadIntArray(int count, int* values, int* status, bool atomic);
};

// The set marks (m_setByProgram) of a list of variables as text, which the layout file keeps beside
// their records: one character for each variable in the order the records are written (a variable,
// then its members, then its pointee, each followed by its own), '1' for a marked one and '0' for the
// others, with no '0' at the end; empty when none is marked.
std::string ZtSetMarks(const CModuleVariableList& variables);
// Marks the variables whose character in such a text is '1'; the others, and those past its end, keep
// the mark their records gave them.
void ZtApplySetMarks(const CModuleVariableList& variables, const std::string& marks);

// Structured settings of a list of variables laid out one after the other from startOffset (in
// 32-bit words); returns the number of entries written.
int WriteStructuredSettingRuns(std::FILE* file, const CModuleVariableList& list, const std::string& symbol,
                               int startOffset, int* wordCount);
// One entry of count elements: the variables from firstIndex up to (not including) endIndex.
int WriteStructuredSettingRun(std::FILE* file, const CModuleVariableList& list, const std::string& symbol, int count,
                              std::uint32_t skipMask, int firstIndex, int startAddress, int endIndex, int* wordCount,
                              bool atomic, int width);

// What an evaluator name of a variable stands for, by its suffix.
ExpressionNameKind GetExpressionNameKind(const char* name);

// Fixed-point conversions with the variable's clipping warnings.
int VariableToFract16(double value, const std::string& name);
int VariableToFract32(double value, const std::string& name);
