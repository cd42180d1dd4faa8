// CZTAutomation: the program's single automation object. Its 55 methods, in dispatch order 1 to 55,
// are what scripts reach over the session bus (automationbus.h maps them one to one). Each runs as
// one automation call: no message box is shown while it runs, the first error recorded deeper down is
// returned in place of success, and the state of any call it runs inside is kept (automationcall.h).
// Qt-free: it reaches the program through the frame services, the tuning host and IAutomationHost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services/wintypes.h"
#include "ztapp/automation/buslimits.h"
#include "ztapp/automation/funnelinterface.h"
#include "ztapp/tuning/host/zttuninghost.h"

// Turns each scripted request, received as plain C++ values, into an HRESULT, with any results
// written through output pointers. Callers work with layouts, modules, variables and presets by
// number or name, so no internal pointer is handed to a script. The object keeps little state
// itself: the active model is asked for through the funnel, and the render buffers are lent by the
// tuning host through the IZtAutomationBuffers side of the same object. The caller announces a
// script's call with mOnScriptCall before the method itself runs.
class IAutomationHost;

class CZTAutomation final : public IZtAutomationBuffers {
public:
    explicit CZTAutomation(IAutomationHost* host);
    ~CZTAutomation() override;
    // Copying is barred because a second object would hold the same borrowed buffer pointers and
    // miss later updates to them, while its flags drifted apart. Declaring these also leaves the
    // class without a move.
    CZTAutomation(const CZTAutomation&) = delete;
    CZTAutomation& operator=(const CZTAutomation&) = delete;

    // ---- lifetime and the tuning host's buffers
    void mSetStartedByUser(bool byUser) { m_bStartedByUser = byUser; }
    bool mIsStartedByUser() const { return m_bStartedByUser; }
    void mSetReleaseAllowed(bool allowed) { m_bReleaseAllowed = allowed; }
    bool mIsReleaseAllowed() const { return m_bReleaseAllowed; }
    // The demand-render buffers: created and deleted by the tuning host with the tuning library.
    void mSetInputBuffer(CTBuffer* buffer) override { m_pInputBuffer = buffer; }
    // Stores the pointer only; the buffer it replaces is not deleted here. The getters return
    // whatever was set last, so the pointer has to be replaced or set to null when the tuning host
    // deletes the buffer.
    void mSetOutputBuffer(CTBuffer* buffer) override { m_pOutputBuffer = buffer; }
    CTBuffer* mGetInputBuffer() override { return m_pInputBuffer; }
    CTBuffer* mGetOutputBuffer() override { return m_pOutputBuffer; }
    // Refers to the member itself, so the reference must not outlive this object.
    CFunnelInterface& mGetFunnel() { return m_funnel; }
    IAutomationHost* mGetHost() const { return m_pApp; }
    bool mIsDemandRenderMode() const { return m_bDemandRenderMode; }
    std::uint32_t mGetProcessingBufferAddress() const { return m_processingBufferAddress; }

    // A script's call is about to run. The loading that New and Open finished before has been handled
    // since; what this call changes is a change, so the document's modified flag is taken as set.
    void mOnScriptCall();

    // ---- the methods, by dispatch id
    HRESULT CreateSystem();                                                                        // 1
    // The trailing numbers are plain comments that the compiler does not check. Scripts depend on
    // the ids, so a method inserted in the middle would shift those after it and break the
    // one-to-one match with automationbus.h.
    HRESULT OpenSystem(const std::string& path);                                                   // 2
    HRESULT SaveSystem(const std::string& path, std::uint8_t overwrite);                           // 3
    HRESULT GenerateCode();                                                                        // 4
    HRESULT CloseSystem();                                                                         // 5
    HRESULT BeginMessage(std::uint8_t disableInterrupts);                                          // 6
    // Takes no argument, so it cannot be told which section to close. This class has no field that
    // counts open sections either; GetOpenAtomicSectionCount has to get its number from elsewhere.
    HRESULT EndMessage();                                                                          // 7
    HRESULT GetOpenAtomicSectionCount(std::int32_t* count);                                        // 8
    // The mode arrives as a byte, which can hold 0 to 255, while the field behind
    // mIsDemandRenderMode is a bool, so the exact number cannot be read back from that getter.
    HRESULT SetDemandRenderMode(std::uint8_t mode);                                                // 9
    // Null arrays stand for missing arguments.
    HRESULT DemandRender(std::int32_t count, const std::vector<double>* in, std::vector<double>* out);   // 10
    HRESULT GetSystemInfo(std::string* name, std::string* folder, std::int16_t* toolMode, std::string* platformName,
                          std::string* platformFile);                                              // 11
    HRESULT GetEnvVariable(std::int16_t id, double* value);                                        // 12
    HRESULT SetEnvVariable(std::int16_t id, double value);                                         // 13
    HRESULT SetToolMode(std::int16_t toolMode);                                                    // 14
    HRESULT GetListOfTickSizes(std::vector<double>* sizes);                                        // 15
    HRESULT GetLayoutCount(std::int16_t* count);                                                   // 16
    HRESULT GetLayoutInfo(std::int16_t layout, std::string* name, std::vector<double>* sampleRates);   // 17
    // The names of each side come back in one string, not in a vector as GetListOfClassNames gives
    // them, so a caller has to split the text.
    HRESULT GetLayoutIOPinInfo(std::int16_t layout, std::int32_t* inputCount, std::string* inputNames,
                               std::int32_t* outputCount, std::string* outputNames);               // 18
    // The index has the same 16-bit type as the layout parameter of the other methods.
    HRESULT GetActiveLayout(std::string* name, std::int16_t* index);                               // 19
    HRESULT SetActiveLayout(std::int16_t layout);                                                  // 20
    HRESULT RefreshModulesFromXML(std::int16_t layout);                                            // 21
    HRESULT GetListOfClassNames(std::vector<std::string>* names);                                  // 22
    HRESULT GetModuleCount(std::int32_t* count);                                                   // 23
    HRESULT GetModuleInfoByIndex(std::int32_t index, std::string* instanceName, std::string* className,
                                 std::string* browserName, std::int16_t* status, std::string* version,
                                 std::int32_t* highLevelVars, std::int32_t* lowLevelVars, std::int32_t* inputGroups,
                                 std::int32_t* outputGroups);                                      // 24
    HRESULT GetModuleInfoByName(const std::string& instanceName, std::string* className, std::string* browserName,
                                std::int16_t* status, std::string* version, std::int32_t* highLevelVars,
                                std::int32_t* lowLevelVars, std::int32_t* inputGroups,
                                std::int32_t* outputGroups);                                       // 25
    HRESULT GetModuleInputGroupInfo(const std::string& instanceName, std::int32_t index, std::string* groupName,
                                    std::int32_t* pins, std::int32_t* pinType, std::int32_t* minCount,
                                    std::int32_t* maxCount, std::uint8_t* isFixed);                // 26
    HRESULT GetModuleOutputGroupInfo(const std::string& instanceName, std::int32_t index, std::string* groupName,
                                     std::int32_t* pins, std::int32_t* pinType, std::int32_t* minCount,
                                     std::int32_t* maxCount, std::uint8_t* isFixed);               // 27
    HRESULT SetModuleStatus(const std::string& instanceName, std::int16_t status);                 // 28
    // Hands back both a name and an index because later calls differ in what they need: wiring and
    // variable access go by instance name, while RemoveModuleFromLayout takes the index.
    HRESULT AddModuleToLayout(std::int16_t layout, const std::string& moduleClass, std::int32_t x, std::int32_t y,
                              std::string* instanceName, std::int32_t* index);                     // 29
    // The index is paired with a layout here, whereas GetModuleInfoByIndex takes an index alone.
    // Do not assume that a number from one numbering fits the other.
    HRESULT RemoveModuleFromLayout(std::int16_t layout, std::int32_t index);                       // 30
    // The destination comes before the source. Both ends have the same types, so swapped ends
    // still compile and would describe the opposite connection.
    HRESULT WireModulesInLayout(std::int16_t layout, const std::string& destInstance, std::int16_t destPin,
                                const std::string& sourceInstance, std::int16_t sourcePin);        // 31
    // Both ends are named because one pin can have several connections, as the count and vectors
    // of GetModuleWiringInfo show.
    HRESULT UnwireModuleInLayout(std::int16_t layout, const std::string& destInstance, std::int16_t destPin,
                                 const std::string& sourceInstance, std::int16_t sourcePin);       // 32
    HRESULT GetModuleWiringInfo(std::int16_t layout, const std::string& instanceName, std::int16_t pin,
                                std::int16_t* connectionCount, std::vector<std::string>* instances,
                                std::vector<std::int16_t>* pins);                                  // 33
    HRESULT GetModuleOnScreenLocation(std::int16_t layout, const std::string& instanceName, std::int32_t* x,
                                      std::int32_t* y);                                            // 34
    // Needs a mode besides the index, unlike the lookup by name, so keep an index together with
    // the mode it was used with.
    HRESULT GetVariableInfoByIndex(const std::string& instanceName, std::int32_t index, std::uint8_t mode,
                                   std::string* variableName, std::int32_t* type, double* min, double* max);   // 35
    HRESULT GetVariableInfoByName(const std::string& instanceName, const std::string& variable, std::int32_t* type,
                                  double* min, double* max);                                       // 36
    // Values cross as double whatever the variable's type is. Every 32-bit integer is held
    // exactly; whole numbers above 2^53 may be rounded.
    HRESULT GetVariableValue(const std::string& instanceName, const std::string& variable, std::uint8_t mode,
                             double* value);                                                       // 37
    HRESULT GetVariableArraySize(const std::string& instanceName, const std::string& variable,
                                 std::int32_t* size);                                              // 38
    HRESULT GetVariableArrayElement(const std::string& instanceName, const std::string& variable, std::int32_t index,
                                    std::uint8_t mode, double* value);                             // 39
    HRESULT GetVariableArray(const std::string& instanceName, const std::string& variable, std::int32_t start,
                             std::int32_t count, std::uint8_t mode, std::uint8_t atomicRead,
                             std::vector<double>* values);                                         // 40
    HRESULT SetVariableValue(const std::string& instanceName, const std::string& variable, double value,
                             std::uint8_t mode);                                                   // 41
    HRESULT SetVariableRange(const std::string& instanceName, const std::string& variable, double min,
                             double max);                                                          // 42
    // The value comes before the index, the reverse of GetVariableArrayElement. Both convert
    // silently: passing 3, 0.5 in the belief that the index is first writes the value 3 at index
    // 0, since 0.5 is cut to 0.
    HRESULT SetVariableArrayElement(const std::string& instanceName, const std::string& variable, double value,
                                    std::int32_t index, std::uint8_t mode);                        // 43
    // The count travels apart from the vector's own length, so the two can disagree: a call can
    // name count 4 and bring three values. A pointer is used so that a missing array can be told
    // from an empty one.
    HRESULT SetVariableArray(const std::string& instanceName, const std::string& variable, std::int32_t start,
                             std::int32_t count, const std::vector<double>* values, std::uint8_t mode);   // 44
    HRESULT CreatePreset(std::int16_t layout, const std::string& instanceList, std::uint8_t isDefault,
                         std::uint8_t inBuild, const std::string& name);                           // 45
    HRESULT ApplyPreset(std::int16_t layout, const std::string& name);                             // 46
    HRESULT DeletePreset(std::int16_t layout, const std::string& name);                            // 47
    HRESULT GetPresetList(std::int16_t layout, std::string* names);                                // 48
    HRESULT GetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t* isDefault,
                                std::uint8_t* inBuild);                                            // 49
    // Takes both flags at once, so changing one means reading the other first. To make a preset
    // with flags 0 and 1 the default, pass 1 and 1, not 1 and 0.
    HRESULT SetPresetAttributes(std::int16_t layout, const std::string& name, std::uint8_t isDefault,
                                std::uint8_t inBuild);                                             // 50
    // The code to describe is the argument; the returned HRESULT reports on the lookup itself.
    HRESULT GetErrorDescription(std::int32_t code, std::string* text);                             // 51
    // Six 16-bit numbers follow the name, the input three and then the output three, so the
    // compiler cannot catch a swapped pair.
    HRESULT SetModuleIOPinCount(std::int16_t layout, const std::string& instanceName, std::int16_t inputGroup,
                                std::int16_t inputCount, std::int16_t inIndexToModify, std::int16_t outputGroup,
                                std::int16_t outputCount, std::int16_t outIndexToModify);          // 52
    HRESULT SetModuleInstanceName(std::int16_t layout, const std::string& instanceName,
                                  const std::string& newName);                                     // 53
    HRESULT GetActiveSession(std::string* platformFile);                                           // 54
    HRESULT SetActiveSession(const std::string& platformFile);                                     // 55

    // The most samples DemandRender hands back in one call: what one array of a bus message carries.
    static constexpr std::int64_t kMaxRenderOutput = static_cast<std::int64_t>(kZtBusMaxDoubles);

private:
    // Asks the funnel each time instead of keeping a pointer here, so this class has no copy of
    // its own to refresh when the active model changes.
    CZtModel* mGetActiveModel() const { return m_funnel.mGetActiveModel(); }

    IAutomationHost* m_pApp;
    // Held by value, so it is built and destroyed with this object. Members are initialised in
    // declaration order, which makes m_pApp ready before it.
    CFunnelInterface m_funnel;
    bool m_bDemandRenderMode = false;
    // A plain 32-bit number, too narrow to hold a pointer in a 64-bit build, so it must not be
    // treated as one. It is 0 until a method of this class sets it.
    std::uint32_t m_processingBufferAddress = 0;
    CTBuffer* m_pInputBuffer = nullptr;
    CTBuffer* m_pOutputBuffer = nullptr;
    bool m_bStartedByUser = true;
    bool m_bReleaseAllowed = false;
};

// Whether a regular file at path can be opened for reading (never blocks on a FIFO).
bool ZtCanReadFile(const std::string& path);
