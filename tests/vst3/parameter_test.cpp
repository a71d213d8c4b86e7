// Parameters: clamping and change-only notification, text conversions of the
// three kinds, the container and the edit controller's delegation to them.
#include "platform/vst3/vst3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Only kChanged updates whose sender casts to Parameter are counted.
struct Listener : public FObject {
    int updates = 0;
    void PLUGIN_API update(FUnknown* changed, int32 message) override {
        if (message == kChanged && FCast<Parameter>(changed))
            ++updates;
    }
};

// text and parse wrap toString and fromString with UTF-8/UTF-16 conversion, so expectations can be
// plain strings.
std::string text(const Parameter& p, double v) {
    String128 s;
    p.toString(v, s);
    return toUtf8(s);
}

bool parse(const Parameter& p, const char* t, double& v) { return p.fromString(toUtf16(t).c_str(), v); }

} // namespace

TEST(Vst3Parameter, ClampsAndNotifiesOnlyRealChanges) {
    // The arguments are title, id, units and default normalized value; an optional fifth one is
    // the step count.
    Parameter p(u"Cutoff", 3, u"", 0.15);
    EXPECT_DOUBLE_EQ(p.getNormalized(), 0.15);
    Listener l;
    p.addDependent(&l);

    // Each step gives the value passed, whether setNormalized reports a change, and the value
    // afterwards. Values clamp into [0,1]. A set that clamps to the current value, -0.0 against
    // 0.0, or NaN leaves the value alone and notifies nobody.
    struct Step {
        double set;
        bool changed;
        double now;
    } steps[] = {
        {0.15, false, 0.15}, // same as the default
        {0.5, true, 0.5},    {0.5, false, 0.5},
        {1.7, true, 1.0},    {2.0, false, 1.0}, // clamps to the same 1.0
        {-3.0, true, 0.0},   {-0.0, false, 0.0},
        {NAN, false, 0.0},   // refused
    };
    int expected = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(p.setNormalized(s.set), s.changed) << s.set;
        EXPECT_EQ(p.getNormalized(), s.now) << s.set;
        expected += s.changed ? 1 : 0;
        EXPECT_EQ(l.updates, expected) << s.set;
    }
    p.removeDependent(&l);
}

TEST(Vst3Parameter, PlainTexts) {
    // A step count of 1 makes an on/off parameter: 0.51 reads On and 0.5 reads Off. Parsing
    // ignores case and yields exactly 1.0 or 0.0.
    Parameter onOff(u"Delay Sync", 16, nullptr, 1.0, 1);
    EXPECT_EQ(text(onOff, 0.51), "On");
    EXPECT_EQ(text(onOff, 0.5), "Off");
    double v = -1;
    EXPECT_TRUE(parse(onOff, "On", v));
    EXPECT_EQ(v, 1.0);
    EXPECT_TRUE(parse(onOff, "off", v));
    EXPECT_EQ(v, 0.0);

    Parameter plain(u"Volume", 0, u"dB", 1.0);
    // A plain parameter prints its normalized value with four decimals by default (0.054688
    // becomes 0.0547); setPrecision changes the count.
    EXPECT_EQ(text(plain, 0.054688), "0.0547");
    EXPECT_EQ(text(plain, 1.0), "1.0000");
    plain.setPrecision(2);
    EXPECT_EQ(text(plain, 0.3333), "0.33");
    // Parsing skips leading spaces and the trailing unit text, clamps into [0,1], and refuses
    // non-numbers, nan included.
    EXPECT_TRUE(parse(plain, " 0.25 dB", v));
    EXPECT_EQ(v, 0.25);
    EXPECT_TRUE(parse(plain, "7", v));
    EXPECT_EQ(v, 1.0); // clamped
    EXPECT_FALSE(parse(plain, "loud", v));
    EXPECT_FALSE(parse(plain, "nan", v));

    // Steps without a range still print the normalized value: 1/31 reads 0.0323.
    Parameter steps(u"Pattern Trigger", 14, nullptr, 0.0, 31);
    EXPECT_EQ(text(steps, 1.0 / 31), "0.0323");
}

TEST(Vst3Parameter, RangeTextsAndRoundTrip) {
    // After units come min 1, max 64, default 16 and step count 63. The default normalizes to
    // (16-1)/63 = 15/63.
    RangeParameter nbStep(u"Nb Step", 10, u"steps", 1, 64, 16, 63);
    EXPECT_DOUBLE_EQ(nbStep.getInfo().defaultNormalizedValue, 15.0 / 63);
    EXPECT_EQ(nbStep.getInfo().stepCount, 63);
    EXPECT_EQ(text(nbStep, nbStep.getNormalized()), "16");
    EXPECT_EQ(text(nbStep, 0.0), "1");
    EXPECT_EQ(text(nbStep, 1.0), "64");
    // Every plain value from 1 to 64 round-trips exactly through parse, text and toPlain.
    for (int plain = 1; plain <= 64; ++plain) {
        double v;
        ASSERT_TRUE(parse(nbStep, std::to_string(plain).c_str(), v));
        EXPECT_EQ(text(nbStep, v), std::to_string(plain));
        EXPECT_EQ(nbStep.toPlain(v), plain);
    }
    double v;
    // Plain input outside 1..64 clamps to the ends, giving 1.0 or 0.0.
    EXPECT_TRUE(parse(nbStep, "500", v)); // limited to the range
    EXPECT_EQ(v, 1.0);
    EXPECT_TRUE(parse(nbStep, "-4", v));
    EXPECT_EQ(v, 0.0);

    // The default 120 in 40..300 normalizes to (120-40)/260 = 80/260 and prints back as 120.
    RangeParameter tempo(u"Internal Tempo", 27, nullptr, 40, 300, 120, 260);
    EXPECT_DOUBLE_EQ(tempo.getNormalized(), 80.0 / 260);
    EXPECT_EQ(text(tempo, tempo.getNormalized()), "120");

    // Without a step count the range is continuous. The default 0 in -12..12 sits at 0.5. 0.75
    // prints as 6.0000, and -6 maps to (-6+12)/24 = 0.25.
    RangeParameter continuous(u"Gain", 1, u"dB", -12, 12, 0);
    EXPECT_DOUBLE_EQ(continuous.getNormalized(), 0.5);
    EXPECT_EQ(text(continuous, 0.75), "6.0000");
    EXPECT_TRUE(parse(continuous, "-6", v));
    EXPECT_DOUBLE_EQ(v, 0.25);
    EXPECT_DOUBLE_EQ(continuous.toPlain(0.25), -6.0);
}

TEST(Vst3Parameter, StringListTextsAndRoundTrip) {
    // The step count is the entry count minus one, so 7 strings give 6. Entry i sits at i/6, so
    // 0.5 picks entry 3.
    StringListParameter speed(u"SeqSpeed Select", 84);
    const char* entries[] = {"/ 4", "/ 2", "/ 1/T", "X 1", "X 1/T", "X 2", "X4"};
    for (const char* e : entries)
        speed.appendString(toUtf16(e).c_str());
    EXPECT_EQ(speed.getInfo().stepCount, 6);
    EXPECT_EQ(speed.getInfo().flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    EXPECT_EQ(speed.getNormalized(), 0.0);
    EXPECT_EQ(text(speed, 0.5), "X 1");
    EXPECT_EQ(text(speed, 1.0), "X4");
    EXPECT_EQ(text(speed, 0.0), "/ 4");
    for (int i = 0; i < 7; ++i) {
        double v;
        ASSERT_TRUE(parse(speed, entries[i], v));
        EXPECT_DOUBLE_EQ(v, i / 6.0);
        EXPECT_EQ(text(speed, v), entries[i]);
    }
    double v;
    // List matching is case-sensitive, unlike the on/off parameter.
    EXPECT_FALSE(parse(speed, "x 1", v));

    // The fourth argument sets the flags, here kIsHidden. With three entries, 0.5 selects index 1.
    StringListParameter scope(u"Scope/Waveform", 87, nullptr, ParameterInfo::kIsHidden);
    scope.appendString(u"WAVEFORM");
    scope.appendString(u"SCOPE");
    scope.appendString(u"SCOPE2");
    EXPECT_EQ(text(scope, 0.5), "SCOPE");

    // An empty list prints empty text for any value.
    StringListParameter empty(u"Empty", 1);
    EXPECT_EQ(text(empty, 0.7), "");
}

// Title and units are cut to 127 UTF-16 units, and shortTitle stays empty.
TEST(Vst3Parameter, LongTitlesAreTruncated) {
    std::u16string longTitle(300, u'x');
    Parameter p(longTitle.c_str(), 1, longTitle.c_str());
    EXPECT_EQ(strlen16(p.getInfo().title), 127);
    EXPECT_EQ(strlen16(p.getInfo().units), 127);
    EXPECT_EQ(strlen16(p.getInfo().shortTitle), 0);
}

// The container takes over the reference from new, and watch adds a second, so the count shows
// when the container lets go.
TEST(Vst3Parameter, ContainerOwnsAndFindsById) {
    ParameterContainer c;
    auto* p = new Parameter(u"A", 40);
    IPtr<Parameter> watch(p); // a second reference to see the container let go
    EXPECT_EQ(c.addParameter(p), p);
    EXPECT_EQ(c.addParameter(new Parameter(u"dup", 40)), nullptr); // id taken
    c.addParameter(new RangeParameter(u"B", 7, nullptr, 0, 10, 5, 10));
    // Adding by title alone assigns id 41 here, one past the 40 already taken.
    Parameter* auto1 = c.addParameter(u"C");
    ASSERT_NE(auto1, nullptr);
    EXPECT_EQ(auto1->getInfo().id, 41u);
    EXPECT_EQ(c.getParameterCount(), 3);
    EXPECT_EQ(c.getParameter(40), p);
    EXPECT_EQ(c.getParameter(13), nullptr);
    // Index order follows insertion order. Removing id 7 moves the auto-added parameter to index
    // 1.
    EXPECT_EQ(c.getParameterByIndex(1)->getInfo().id, 7u);
    EXPECT_EQ(c.getParameterByIndex(3), nullptr);
    EXPECT_EQ(c.getParameterByIndex(-1), nullptr);
    EXPECT_EQ(p->getRefCount(), 2);
    EXPECT_TRUE(c.removeParameter(7));
    EXPECT_EQ(c.getParameterByIndex(1), auto1);
    // removeAll drops the container's references; p survives on watch's alone.
    c.removeAll();
    EXPECT_EQ(c.getParameterCount(), 0);
    EXPECT_EQ(p->getRefCount(), 1);
}

namespace {

// Handler logs begin, perform and end as "b<id>", "p<id>=<value>" and "e<id>", so the call order
// can be checked as one string.
struct Handler : public FObject, public IComponentHandler {
    std::string log;
    tresult PLUGIN_API beginEdit(ParamID id) override {
        log += "b" + std::to_string(id) + " ";
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override {
        log += "p" + std::to_string(id) + "=" + std::to_string(v) + " ";
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID id) override {
        log += "e" + std::to_string(id) + " ";
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    OBJ_METHODS(Handler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IComponentHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

// Parameters and the unit are added only after the base initialize succeeds. A repeated initialize
// returns its failure before adding anything twice.
class TestController : public EditControllerEx1 {
public:
    tresult PLUGIN_API initialize(FUnknown* context) override {
        tresult r = EditControllerEx1::initialize(context);
        if (r != kResultOk)
            return r;
        addUnit(new Unit(u"Root", kRootUnitId, kNoParentUnitId));
        parameters.addParameter(new Parameter(u"Volume", 0, u"dB", 1.0));
        auto* list = new StringListParameter(u"Waveform", 1);
        list->appendString(u"Saw");
        list->appendString(u"Square");
        parameters.addParameter(list);
        parameters.addParameter(new RangeParameter(u"Nb Step", 10, u"steps", 1, 64, 16, 63));
        return kResultOk;
    }
};

} // namespace

TEST(Vst3EditController, DelegatesToParametersAndHandler) {
    auto* c = new TestController();
    FObject context;
    ASSERT_EQ(c->initialize(&context), kResultOk);
    EXPECT_EQ(c->initialize(&context), kResultFalse); // already initialised
    // The controller holds one reference on its context until terminate.
    EXPECT_EQ(context.getRefCount(), 2);

    EXPECT_EQ(c->getParameterCount(), 3);
    ParameterInfo info{};
    // getParameterInfo works by index (2 gives id 10), while the string and value calls below take
    // the parameter id.
    ASSERT_EQ(c->getParameterInfo(2, info), kResultOk);
    EXPECT_EQ(info.id, 10u);
    EXPECT_EQ(toUtf8(info.units), "steps");
    EXPECT_EQ(c->getParameterInfo(3, info), kResultFalse);

    String128 s;
    ASSERT_EQ(c->getParamStringByValue(1, 1.0, s), kResultOk);
    EXPECT_EQ(toUtf8(s), "Square");
    // An unknown id fails here, but getParamNormalized with unknown id 44 answers 0.0 instead of
    // an error.
    EXPECT_EQ(c->getParamStringByValue(13, 0.5, s), kResultFalse);
    ParamValue v = -1;
    TChar square[] = u"Square";
    EXPECT_EQ(c->getParamValueByString(1, square, v), kResultOk);
    EXPECT_EQ(v, 1.0);
    TChar bad[] = u"Triangle";
    EXPECT_EQ(c->getParamValueByString(1, bad, v), kResultFalse);
    EXPECT_DOUBLE_EQ(c->normalizedParamToPlain(10, 15.0 / 63), 16.0);
    EXPECT_DOUBLE_EQ(c->plainParamToNormalized(10, 16.0), 15.0 / 63);

    EXPECT_EQ(c->setParamNormalized(0, 0.25), kResultOk);
    EXPECT_EQ(c->getParamNormalized(0), 0.25);
    EXPECT_EQ(c->setParamNormalized(44, 0.25), kResultFalse);
    EXPECT_EQ(c->getParamNormalized(44), 0.0);

    // Edits are forwarded to the component handler in call order, and beginEdit fails while there
    // is none.
    EXPECT_EQ(c->beginEdit(0), kResultFalse); // no handler yet
    auto* h = new Handler();
    // setComponentHandler takes a reference alongside the one from new.
    c->setComponentHandler(h);
    c->beginEdit(0);
    c->performEdit(0, 0.5);
    c->endEdit(0);
    EXPECT_EQ(h->log, "b0 p0=0.500000 e0 ");

    EXPECT_EQ(c->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(c->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(toUtf8(unit.name), "Root");

    // queryInterface answers the controller interfaces, and terminate lets go of everything.
    void* p = nullptr;
    ASSERT_EQ(c->queryInterface(IUnitInfo::iid, &p), kResultOk);
    static_cast<IUnitInfo*>(p)->release();
    ASSERT_EQ(c->queryInterface(IEditController2::iid, &p), kResultOk);
    static_cast<IEditController2*>(p)->release();
    EXPECT_EQ(h->getRefCount(), 2);
    // terminate releases the handler and the context and empties the parameters and units. The
    // final release then frees the controller.
    c->terminate();
    EXPECT_EQ(h->getRefCount(), 1);
    EXPECT_EQ(context.getRefCount(), 1);
    EXPECT_EQ(c->getParameterCount(), 0);
    EXPECT_EQ(c->getUnitCount(), 0);
    h->release();
    EXPECT_EQ(c->release(), 0u);
}
