/*
 * Parameter objects convert host values between normalised 0..1, plain values and display text,
 * and a container owns them in creation order and looks them up by id. EditController answers the
 * host's parameter queries through that container. It forwards edit gestures to the host's
 * component handler through a shared HandlerCalls record that is swapped atomically, and a call on
 * it is queued while the plug-in's own work is deferring. EditorView reports its attach, remove
 * and destroy events so the controller's list of attached editors stays current. EditControllerEx1
 * adds units and program lists that it owns, with program lists found by id through an index map.
 */
#include "platform/vst3/editcontroller.h"
#include "platform/vst3/guarded.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Steinberg {
namespace Vst {

namespace {

// Normalised values: NaN counts as 0, the rest is limited to 0..1.
double clamp01(double v) {
    // Every comparison with NaN is false, so the negated test catches NaN and negative values
    // alike.
    if (!(v >= 0.0))
        return 0.0;
    return v > 1.0 ? 1.0 : v;
}

// A String128 holds 128 units, so at most 127 characters fit before the terminator; longer text is
// cut. Each byte is widened as unsigned, so only ASCII input gives meaningful text.
void writeAscii(String128 string, const char* text, size_t len) {
    size_t n = std::min<size_t>(len, 127);
    for (size_t i = 0; i < n; ++i)
        string[i] = char16(uint8(text[i]));
    string[n] = 0;
}

void printFloat(String128 string, double value, int32 precision) {
    // The largest double in fixed notation has 309 integer digits; with a sign, a point and the 16
    // decimals setPrecision allows, that stays under 400.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, precision);
    // If to_chars fails, the result is an empty string rather than partial text.
    if (r.ec != std::errc())
        string[0] = 0;
    else
        writeAscii(string, buf, size_t(r.ptr - buf));
}

void printInt(String128 string, int64 value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    // Any int64 needs at most 20 characters, so 32 bytes always suffice.
    writeAscii(string, buf, size_t(r.ptr - buf));
}

// The leading number of a text (after blanks, with an optional sign); text
// after the number, such as a unit, is ignored. Independent of the C locale.
bool scanFloat(const TChar* string, double& value) {
    if (!string)
        return false;
    std::string ascii;
    // At most 128 units are read, and reading stops at the first non-ASCII unit, so only the ASCII
    // prefix is parsed.
    for (int32 i = 0; string[i] && i < 128; ++i) {
        if (string[i] > 0x7F)
            break;
        ascii += char(string[i]);
    }
    size_t p = 0;
    while (p < ascii.size() && (ascii[p] == ' ' || ascii[p] == '\t'))
        ++p;
    // from_chars accepts '-' but not '+', so a leading plus is skipped here.
    if (p < ascii.size() && ascii[p] == '+')
        ++p;
    double v = 0.0;
    auto r = std::from_chars(ascii.data() + p, ascii.data() + ascii.size(), v);
    // Text with no leading number fails here, and so does a value outside the double range or an
    // infinity; the output is left untouched on failure.
    if (r.ec != std::errc() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool equalsIgnoreCase(const TChar* a, const char* b) {
    if (!a)
        return false;
    size_t i = 0;
    // The walk is driven by b, which is ASCII and lower-case at the call sites; a must end exactly
    // where b ends, so "onx" does not match "on".
    for (; b[i]; ++i) {
        char16 c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = char16(c - 'A' + 'a');
        char16 d = char16(uint8(b[i]));
        if (d >= 'A' && d <= 'Z')
            d = char16(d - 'A' + 'a');
        if (c != d)
            return false;
    }
    return a[i] == 0;
}

// "On" or "Off" (any case) as 1 or 0, the texts of a one-step parameter;
// false for any other text.
bool onOffFromString(const TChar* string, double& normalized) {
    if (equalsIgnoreCase(string, "on")) {
        normalized = 1.0;
        return true;
    }
    if (equalsIgnoreCase(string, "off")) {
        normalized = 0.0;
        return true;
    }
    return false;
}

// The index of a normalised value among stepCount + 1 discrete steps.
int32 stepIndex(double normalized, int32 stepCount) {
    const double v = clamp01(normalized);
    // Scaling by stepCount + 1 splits 0..1 into equal bins. For example, with stepCount 3, 0.5
    // gives int(2.0) = 2, and 1.0 gives 4, which is pulled back to 3 so the top value lands on the
    // last step.
    const int32 index = int32(v * double(stepCount + 1));
    return index > stepCount ? stepCount : index;
}

} // namespace

// ---- Parameter -----------------------------------------------------------------------

Parameter::Parameter() = default;

Parameter::Parameter(const ParameterInfo& i) : info(i) {
    // Host-supplied info is forced to end with a terminator at its last element, so the texts can
    // be read as strings.
    info.title[127] = info.shortTitle[127] = info.units[127] = 0;
    info.defaultNormalizedValue = clamp01(info.defaultNormalizedValue);
    valueNormalized = info.defaultNormalizedValue;
}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle) {
    info.id = tag;
    copyToString128(info.title, title);
    copyToString128(info.shortTitle, shortTitle);
    copyToString128(info.units, units);
    // A negative step count is stored as 0, which means continuous.
    info.stepCount = stepCount < 0 ? 0 : stepCount;
    info.defaultNormalizedValue = clamp01(defaultValueNormalized);
    info.unitId = unitID;
    info.flags = flags;
    valueNormalized = info.defaultNormalizedValue;
}

bool Parameter::setNormalized(ParamValue v) {
    if (std::isnan(v))
        return false;
    // Only a real change notifies dependents through changed(). Setting the current value again,
    // or passing NaN, returns false and notifies nobody.
    v = clamp01(v) + 0.0; // + 0.0 turns -0.0 into 0.0
    if (v == valueNormalized)
        return false;
    valueNormalized = v;
    changed();
    return true;
}

void Parameter::toString(ParamValue normValue, String128 string) const {
    if (!string)
        return;
    // The test is strictly above 0.5, so a value of exactly 0.5 reads "Off".
    if (info.stepCount == 1) {
        copyToString128(string, normValue > 0.5 ? u"On" : u"Off");
        return;
    }
    printFloat(string, normValue, precision);
}

bool Parameter::fromString(const TChar* string, ParamValue& normValue) const {
    // For a one-step parameter, "On"/"Off" is tried before any number; "1" and "0" still parse as
    // numbers.
    if (info.stepCount == 1 && onOffFromString(string, normValue))
        return true;
    double v;
    if (!scanFloat(string, v))
        return false;
    normValue = clamp01(v);
    return true;
}

// ---- RangeParameter ------------------------------------------------------------------

RangeParameter::RangeParameter(const TChar* title, ParamID tag, const TChar* units, ParamValue minValue,
                               ParamValue maxValue, ParamValue defaultValuePlain, int32 stepCount, int32 flags,
                               UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., stepCount, flags, unitID, shortTitle), minPlain(minValue), maxPlain(maxValue) {
    // The base constructor cannot call this class's toNormalized, and min/max are set only after
    // it runs, so the default is normalised here. For example, with min 0, max 10 and default 5,
    // this gives 0.5.
    info.defaultNormalizedValue = valueNormalized = toNormalized(defaultValuePlain);
}

RangeParameter::RangeParameter(const ParameterInfo& paramInfo, ParamValue min, ParamValue max)
    : Parameter(paramInfo), minPlain(min), maxPlain(max) {}

ParamValue RangeParameter::toPlain(ParamValue normalized) const {
    // A stepped range counts whole steps from min and never looks at max. For example, with min
    // 10, stepCount 4 and 0.6: int(0.6 * 5) = 3, so the plain value is 13.
    if (info.stepCount > 1)
        return double(stepIndex(normalized, info.stepCount)) + minPlain;
    return clamp01(normalized) * (maxPlain - minPlain) + minPlain;
}

ParamValue RangeParameter::toNormalized(ParamValue plainValue) const {
    if (std::isnan(plainValue))
        return 0.0;
    // This is the inverse of the stepped toPlain: 13 gives (13 - 10) / 4 = 0.75, and toPlain(0.75)
    // gives int(3.75) = 3, which is 13 again.
    if (info.stepCount > 1)
        return clamp01((plainValue - minPlain) / double(info.stepCount));
    // An empty range (min equal to max) maps to 0 instead of dividing by zero.
    if (maxPlain == minPlain)
        return 0.0;
    return clamp01((plainValue - minPlain) / (maxPlain - minPlain));
}

void RangeParameter::toString(ParamValue normalized, String128 string) const {
    if (!string)
        return;
    if (info.stepCount > 1) {
        // The cast to int64 truncates, matching the whole-number steps.
        printInt(string, int64(toPlain(normalized)));
        return;
    }
    // Continuous and one-step parameters use the base's text but with the plain value in place of
    // the normalised one.
    Parameter::toString(toPlain(normalized), string);
}

bool RangeParameter::fromString(const TChar* string, ParamValue& normalized) const {
    if (info.stepCount == 1 && onOffFromString(string, normalized)) // shown as "On"/"Off"
        return true;
    double plain;
    if (!scanFloat(string, plain))
        return false;
    // Stepped values are cut toward zero, so "12.7" becomes 12.
    if (info.stepCount > 1)
        plain = std::trunc(plain);
    // std::clamp needs lo <= hi, so a reversed min/max is ordered first.
    const double lo = std::min(minPlain, maxPlain);
    const double hi = std::max(minPlain, maxPlain);
    plain = std::clamp(plain, lo, hi);
    normalized = toNormalized(plain);
    return true;
}

// ---- StringListParameter -------------------------------------------------------------

StringListParameter::StringListParameter(const TChar* title, ParamID tag, const TChar* units, int32 flags,
                                         UnitID unitID, const TChar* shortTitle)
    : Parameter(title, tag, units, 0., 0, flags, unitID, shortTitle) {}

StringListParameter::StringListParameter(const ParameterInfo& paramInfo) : Parameter(paramInfo) {
    // The list starts empty whatever the host info says; appendString rebuilds stepCount.
    info.stepCount = 0;
}

void StringListParameter::appendString(const TChar* string) {
    strings.emplace_back(string ? string : u"");
    // stepCount is entries - 1: one entry gives 0 and three entries give 2.
    info.stepCount = int32(strings.size()) - 1;
}

bool StringListParameter::replaceString(int32 index, const TChar* string) {
    if (index < 0 || index >= int32(strings.size()))
        return false;
    // Replacing an entry leaves stepCount alone because the count does not change.
    strings[size_t(index)] = string ? string : u"";
    return true;
}

const TChar* StringListParameter::getString(int32 index) const {
    if (index < 0 || index >= int32(strings.size()))
        return nullptr;
    return strings[size_t(index)].c_str();
}

void StringListParameter::toString(ParamValue normalized, String128 string) const {
    if (!string)
        return;
    // With no entries, getString(0) returns nullptr and the text becomes empty.
    const TChar* text = getString(int32(toPlain(normalized)));
    copyToString128(string, text ? text : u"");
}

bool StringListParameter::fromString(const TChar* string, ParamValue& normalized) const {
    if (!string)
        return false;
    // The comparison is exact and case-sensitive; with duplicate entries the first one wins.
    for (size_t i = 0; i < strings.size(); ++i) {
        if (strcmp16(strings[i].c_str(), string) == 0) {
            // For example, with three entries and a match at index 1, the value is 1 / 2 = 0.5,
            // and toPlain(0.5) gives int(0.5 * 3) = 1.
            normalized = toNormalized(double(i));
            return true;
        }
    }
    return false;
}

ParamValue StringListParameter::toPlain(ParamValue normalized) const {
    // With zero or one entry every value maps to index 0.
    if (info.stepCount <= 0)
        return 0;
    return double(stepIndex(normalized, info.stepCount));
}

ParamValue StringListParameter::toNormalized(ParamValue plainValue) const {
    if (info.stepCount <= 0 || std::isnan(plainValue))
        return 0;
    return clamp01(plainValue / double(info.stepCount));
}

// ---- ParameterContainer --------------------------------------------------------------

ParameterContainer::ParameterContainer() = default;
ParameterContainer::~ParameterContainer() = default;

// Only the initial size is used; the vector grows as needed.
void ParameterContainer::init(int32 initialSize, int32 /*resizeDelta*/) {
    if (initialSize > 0)
        params.reserve(size_t(initialSize));
}

// The reference passed in is consumed on every path. byId holds raw pointers that borrow the
// references held in params, so the two must change together.
Parameter* ParameterContainer::addParameter(Parameter* p) {
    if (!p)
        return nullptr;
    const ParamID id = p->getInfo().id;
    if (byId.count(id)) {
        // A duplicate id is dropped, and the caller's reference goes with it.
        p->release();
        return nullptr;
    }
    // The false flag adopts the caller's reference instead of adding one.
    params.emplace_back(p, false);
    byId.emplace(id, p);
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) {
    // The new object's initial reference is handed over to the container.
    return addParameter(new Parameter(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag,
                                            UnitID unitID, const TChar* shortTitle) {
    ParamID id;
    if (tag >= 0) {
        id = ParamID(tag);
    } else {
        // An automatic id is one past the largest present, or 0 when empty. For example, ids 3 and
        // 7 give 8.
        id = 0;
        for (auto& p : params)
            id = std::max(id, p->getInfo().id + 1);
    }
    return addParameter(new Parameter(title, id, units, defaultValueNormalized, stepCount, flags, unitID, shortTitle));
}

Parameter* ParameterContainer::getParameter(ParamID tag) const {
    auto it = byId.find(tag);
    return it == byId.end() ? nullptr : it->second;
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const {
    if (index < 0 || index >= int32(params.size()))
        return nullptr;
    return params[size_t(index)].get();
}

bool ParameterContainer::removeParameter(ParamID tag) {
    auto it = byId.find(tag);
    if (it == byId.end())
        return false;
    // p is taken before either erase because the vector erase may drop its last reference and
    // destroy it.
    Parameter* p = it->second;
    byId.erase(it);
    // The entry always exists here, since byId and params hold the same parameters.
    params.erase(std::find_if(params.begin(), params.end(), [p](const IPtr<Parameter>& q) { return q.get() == p; }));
    return true;
}

void ParameterContainer::removeAll() {
    // The raw map is cleared first so it never points at parameters the vector has just released.
    byId.clear();
    params.clear();
}

// ---- EditController ------------------------------------------------------------------

KnobMode EditController::hostKnobMode = kCircularMode;

EditController::EditController() = default;

// Closing the handler's gate here means no queued or running call reaches the host through this
// controller once it is gone.
EditController::~EditController() { replaceHandler(nullptr); }

tresult PLUGIN_API EditController::initialize(FUnknown* context) { return ComponentBase::initialize(context); }

tresult PLUGIN_API EditController::terminate() {
    // Parameters are released first, then the handler gate is closed, then the base is shut down.
    parameters.removeAll();
    replaceHandler(nullptr);
    return ComponentBase::terminate();
}

void EditController::replaceHandler(std::shared_ptr<HandlerCalls> calls) {
    // No call reaches the old handler once this returned, but one another
    // thread is making (briefly waited for: see hostcalls::Gate::close).
    if (std::shared_ptr<HandlerCalls> old = handlerCalls_.exchange(std::move(calls)))
        old->close(old->inlineCalls);
}

template <class F>
tresult EditController::toHandler(tresult none, F&& call) {
    // Taking a local copy keeps this HandlerCalls alive even if another thread replaces the
    // handler during the call.
    std::shared_ptr<HandlerCalls> calls = handlerCalls_.load();
    if (!calls)
        return none;
    // An inline handler is always called at once; any other handler is queued while the plug-in's
    // own work is deferring.
    if (hostcalls::deferring() && !calls->inlineCalls) {
        // The queued closure holds its own copies of calls and call. Its result is dropped, and if
        // the handler was replaced in the meantime the closed gate stops it.
        hostcalls::defer([calls, call]() { calls->call(tresult(kResultFalse), [&] { return call(*calls); }); });
        return kResultOk;
    }
    // kResultFalse is passed to the gate alongside the call.
    return calls->call(tresult(kResultFalse), [&] { return call(*calls); });
}

// The base keeps no state, so each stream call answers kNotImplemented.
tresult PLUGIN_API EditController::setComponentState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API EditController::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult PLUGIN_API EditController::getState(IBStream* /*state*/) { return kNotImplemented; }

int32 PLUGIN_API EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult PLUGIN_API EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (Parameter* p = parameters.getParameterByIndex(paramIndex)) {
        info = p->getInfo();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult EditController::getParameterInfoByTag(ParamID tag, ParameterInfo& info) {
    if (Parameter* p = getParameterObject(tag)) {
        info = p->getInfo();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API EditController::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        // A null buffer is refused before the tag is looked up.
        if (!string)
            return kInvalidArgument;
        if (Parameter* p = getParameterObject(tag)) {
            p->toString(valueNormalized, string);
            return kResultTrue;
        }
        return kResultFalse;
    });
}

tresult PLUGIN_API EditController::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (Parameter* p = getParameterObject(tag))
            if (p->fromString(string, valueNormalized))
                return kResultTrue;
        return kResultFalse;
    });
}

ParamValue PLUGIN_API EditController::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) {
    if (Parameter* p = getParameterObject(tag))
        return p->toPlain(valueNormalized);
    // For an unknown tag the value passes through unchanged; the same holds for
    // plainParamToNormalized below.
    return valueNormalized;
}

ParamValue PLUGIN_API EditController::plainParamToNormalized(ParamID tag, ParamValue plainValue) {
    if (Parameter* p = getParameterObject(tag))
        return p->toNormalized(plainValue);
    return plainValue;
}

ParamValue PLUGIN_API EditController::getParamNormalized(ParamID tag) {
    if (Parameter* p = getParameterObject(tag))
        return p->getNormalized();
    return 0.0;
}

tresult PLUGIN_API EditController::setParamNormalized(ParamID tag, ParamValue value) {
    return guardedCall(tresult(kResultFalse), [&]() -> tresult {
        if (Parameter* p = getParameterObject(tag)) {
            // kResultTrue only means the tag exists; an unchanged or NaN value is still accepted.
            p->setNormalized(value);
            return kResultTrue;
        }
        return kResultFalse;
    });
}

tresult PLUGIN_API EditController::setComponentHandler(IComponentHandler* handler) {
    // Setting the same handler again keeps the current gate and record.
    if (getComponentHandler() == handler)
        return kResultTrue;
    std::shared_ptr<HandlerCalls> calls;
    if (handler) {
        calls = std::make_shared<HandlerCalls>();
        calls->handler = handler;
        IComponentHandler2* h2 = nullptr;
        // owned() adopts the reference that queryInterface added.
        if (handler->queryInterface(IComponentHandler2::iid, reinterpret_cast<void**>(&h2)) == kResultOk && h2)
            calls->handler2 = owned(h2);
        FUnknown* own = nullptr;
        if (handler->queryInterface(IInlineComponentHandler::iid, reinterpret_cast<void**>(&own)) == kResultOk && own) {
            calls->inlineCalls = true;
            // Only the presence of the inline interface matters, so its reference is returned at
            // once.
            own->release();
        }
    }
    // A null handler stores no record, so later gestures get toHandler's fallback result.
    replaceHandler(std::move(calls));
    return kResultTrue;
}

// The mode is static and shared by every controller in the process.
tresult PLUGIN_API EditController::setKnobMode(KnobMode mode) {
    hostKnobMode = mode;
    return kResultTrue;
}

tresult EditController::beginEdit(ParamID tag) {
    return toHandler(kResultFalse, [tag](HandlerCalls& c) { return c.handler->beginEdit(tag); });
}

tresult EditController::performEdit(ParamID tag, ParamValue valueNormalized) {
    return toHandler(kResultFalse,
                     [tag, valueNormalized](HandlerCalls& c) { return c.handler->performEdit(tag, valueNormalized); });
}

tresult EditController::endEdit(ParamID tag) {
    return toHandler(kResultFalse, [tag](HandlerCalls& c) { return c.handler->endEdit(tag); });
}

tresult EditController::restartComponent(int32 flags) {
    return toHandler(kResultFalse, [flags](HandlerCalls& c) { return c.handler->restartComponent(flags); });
}

// The group, dirty and editor calls need IComponentHandler2 and answer kNotImplemented without it.
tresult EditController::startGroupEdit() {
    return toHandler(kNotImplemented, [](HandlerCalls& c) {
        return c.handler2 ? c.handler2->startGroupEdit() : kNotImplemented;
    });
}

tresult EditController::finishGroupEdit() {
    return toHandler(kNotImplemented, [](HandlerCalls& c) {
        return c.handler2 ? c.handler2->finishGroupEdit() : kNotImplemented;
    });
}

tresult EditController::setDirty(TBool state) {
    return toHandler(kNotImplemented, [state](HandlerCalls& c) {
        return c.handler2 ? c.handler2->setDirty(state) : kNotImplemented;
    });
}

tresult EditController::requestOpenEditor(FIDString name) {
    // The view's name outlives a queued call only as a copy.
    const std::string viewName = name ? name : "";
    return toHandler(kNotImplemented, [viewName](HandlerCalls& c) {
        return c.handler2 ? c.handler2->requestOpenEditor(viewName.c_str()) : kNotImplemented;
    });
}

void EditController::editorAttached(EditorView* editor) {
    // Null and already-listed editors are ignored. The list holds raw pointers, so every editor
    // must be removed before it is destroyed.
    if (editor && std::find(attachedEditors.begin(), attachedEditors.end(), editor) == attachedEditors.end())
        attachedEditors.push_back(editor);
}

// An editor that is not in the list is a no-op.
void EditController::editorRemoved(EditorView* editor) {
    attachedEditors.erase(std::remove(attachedEditors.begin(), attachedEditors.end(), editor), attachedEditors.end());
}

void EditController::editorDestroyed(EditorView* editor) { editorRemoved(editor); }

// ---- EditorView ----------------------------------------------------------------------

EditorView::EditorView(EditController* c, ViewRect* size) : CPluginView(size), controller(c) {
    // The controller's editor runs where the controller is driven.
    if (c)
        uiThread_ = c->uiThread();
}

EditorView::~EditorView() {
    if (controller) {
        // The controller is notified while this view still holds its reference; setting the
        // pointer to nullptr afterwards releases that reference.
        controller->editorDestroyed(this);
        controller = nullptr;
    }
}

void EditorView::attachedToParent() {
    if (controller)
        controller->editorAttached(this);
}

void EditorView::removedFromParent() {
    if (controller)
        controller->editorRemoved(this);
}

// ---- Unit and ProgramList ------------------------------------------------------------

Unit::Unit(const TChar* name, UnitID unitId, UnitID parentUnitId, ProgramListID programListId) {
    info.id = unitId;
    info.parentUnitId = parentUnitId;
    copyToString128(info.name, name);
    info.programListId = programListId;
}

// Host-supplied info is forced to end with a terminator.
Unit::Unit(const UnitInfo& i) : info(i) { info.name[127] = 0; }

void Unit::setName(const TChar* newName) { copyToString128(info.name, newName); }

ProgramList::ProgramList(const TChar* name, ProgramListID listId, UnitID unit) : unitId(unit) {
    info.id = listId;
    copyToString128(info.name, name);
    info.programCount = 0;
}

int32 ProgramList::addProgram(const TChar* name) {
    programNames.emplace_back(name ? name : u"");
    // programCount always tracks the number of names, so the info reported to the host stays
    // current.
    info.programCount = int32(programNames.size());
    return info.programCount - 1;
}

tresult ProgramList::getProgramName(int32 programIndex, String128 name) {
    if (!name || programIndex < 0 || programIndex >= int32(programNames.size()))
        return kResultFalse;
    copyToString128(name, std::u16string_view(programNames[size_t(programIndex)]));
    return kResultTrue;
}

tresult ProgramList::setProgramName(int32 programIndex, const TChar* name) {
    if (programIndex < 0 || programIndex >= int32(programNames.size()))
        return kResultFalse;
    programNames[size_t(programIndex)] = name ? name : u"";
    return kResultTrue;
}

// ---- EditControllerEx1 ---------------------------------------------------------------

EditControllerEx1::EditControllerEx1() = default;
EditControllerEx1::~EditControllerEx1() = default;

bool EditControllerEx1::addUnit(Unit* unit) {
    if (!unit)
        return false;
    // Unlike program lists, units are not checked for duplicate ids.
    units.emplace_back(unit, false);
    return true;
}

bool EditControllerEx1::addProgramList(ProgramList* list) {
    if (!list)
        return false;
    // A duplicate list id is dropped and the caller's reference goes with it.
    if (programIndexMap.count(list->getID())) {
        list->release();
        return false;
    }
    // The index is stored before the append, so size() equals the new list's position. Lists are
    // never removed individually, so stored indices stay valid.
    programIndexMap[list->getID()] = programLists.size();
    programLists.emplace_back(list, false);
    return true;
}

ProgramList* EditControllerEx1::getProgramList(ProgramListID listId) const {
    auto it = programIndexMap.find(listId);
    return it == programIndexMap.end() ? nullptr : programLists[it->second].get();
}

// All three containers are cleared together so the index map never points past programLists.
tresult PLUGIN_API EditControllerEx1::terminate() {
    units.clear();
    programLists.clear();
    programIndexMap.clear();
    return EditController::terminate();
}

tresult PLUGIN_API EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= int32(units.size()))
        return kResultFalse;
    info = units[size_t(unitIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex < 0 || listIndex >= int32(programLists.size()))
        return kResultFalse;
    info = programLists[size_t(listIndex)]->getInfo();
    return kResultTrue;
}

tresult PLUGIN_API EditControllerEx1::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    ProgramList* list = getProgramList(listId);
    return list ? list->getProgramName(programIndex, name) : kResultFalse;
}

tresult EditControllerEx1::setProgramName(ProgramListID listId, int32 programIndex, const String128 name) {
    ProgramList* list = getProgramList(listId);
    return list ? list->setProgramName(programIndex, name) : kResultFalse;
}

// Program attributes and pitch names are not provided; these calls always answer kResultFalse.
tresult PLUGIN_API EditControllerEx1::getProgramInfo(ProgramListID, int32, CString, String128) { return kResultFalse; }
tresult PLUGIN_API EditControllerEx1::hasProgramPitchNames(ProgramListID, int32) { return kResultFalse; }
tresult PLUGIN_API EditControllerEx1::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kResultFalse;
}

} // namespace Vst
} // namespace Steinberg
