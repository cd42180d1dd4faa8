// Why an automation call failed, in the words GetErrorDescription gives for its result: what the call
// named and did not find, and where ("no module instance named "Nope" in the layout"), or which of its
// arguments could not be taken and why. Each road that refuses a call says it once; the first reason
// of a call wins, so that a deeper one (an error line, a file that could not be saved) is not replaced
// by the road that only passes its failure on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/services/wintypes.h"
#include "ztapp/automation/automationcall.h"

class CZtModel;

// hr, with reason kept as the running call's when hr is a failure.
HRESULT ZtFailWith(HRESULT hr, const std::string& reason);

namespace zt::why {

// Which variables of an instance a name may name: the access modes' (0 those that are not meta
// variables, 1 the settable ones), or these.
constexpr int kAnyVariable = -1;         // any variable of the instance
constexpr int kSettableOrVisible = -2;   // a settable one, else one that is not a meta variable

// What a call names.
struct Subject {
    const std::string* instance = nullptr;
    const std::string* variable = nullptr;
    int which = kAnyVariable;
};

std::string Quoted(const std::string& text);
std::string Instance(const std::string& name);                                  // module instance "G1"
std::string Variable(const std::string& instance, const std::string& variable); // variable "v" of module instance "G1"

std::string NoSystem();
std::string NoWindow();
std::string NoInstance(const std::string& name);
std::string NoInstanceAt(int index, int count);
std::string NoVariable(const std::string& instance, const std::string& variable, int which);
std::string NoMode(int mode);
std::string NoLayout(int index);
std::string NoPreset(const std::string& name);
std::string NoArray(const std::string& instance, const std::string& variable);
std::string NoSingleValue(const std::string& instance, const std::string& variable);
std::string NotFinite(const char* what);
std::string CannotHold(const std::string& instance, const std::string& variable, double value);
std::string NotTunable(const std::string& instance, const std::string& variable);
std::string NotRead(const std::string& instance, const std::string& variable);      // ... from the DSP
std::string NotWritten(const std::string& instance, const std::string& variable);   // ... to the DSP
std::string Elements(const std::string& instance, const std::string& variable, std::int64_t start,
                     std::int64_t count, int size);
std::string NotTuning();
std::string ToolMode();

// What of the subject the model lacks, looked for as its finders look: the instance, then (for an
// access mode) the mode, then the variable. Empty when all is there.
std::string Missing(CZtModel* model, const Subject& subject);

// The reason of a failure whose cause is one for every method: the tool mode, tuning, no system (whose
// code says it all: nothing to add), an instance or a variable the subject names that is not there.
// None when the method itself has to say.
std::optional<std::string> Common(HRESULT hr, CZtModel* model, const Subject& subject);

// The end of a call that failed with hr for reason (CAutomationCallScope::Apply).
inline HRESULT Refuse(HRESULT hr, const std::string& reason)
{
    return CAutomationCallScope::Apply(ZtFailWith(hr, reason));
}

// The end of a call whose work answered hr: S_OK or the recorded error, or the failure with its reason,
// the common one for the subject, else what otherwise() says.
template <typename F>
HRESULT Ends(HRESULT hr, CZtModel* model, const Subject& subject, F otherwise)
{
    if (FAILED(hr)) {
        const std::optional<std::string> common = Common(hr, model, subject);
        ZtFailWith(hr, common ? *common : otherwise());
    }
    return CAutomationCallScope::Apply(hr);
}

}  // namespace zt::why
