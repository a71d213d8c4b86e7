// The edit controller: initialisation, settings, texts, MIDI mapping, and the
// processor's messages with a fake editor.
#include "controller_fixture.h"

#include "engine/tarvexsynth.h"
#include "platform/vst3/streams.h"
#include "plugin/paramtable.h"

#include <cmath>
#include <memory>
#include <cstring>
#include <limits>

using namespace ctrltest;

namespace {

// Used for inputs the controller must reject or clamp instead of storing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values cycle from 0.01 to 0.99 in steps of 0.02 (i = 49 gives 0.99, i = 50 gives 0.01 again).
// All lie inside 0..1, so none is clamped; id 40 gets 0.81.
std::vector<double> controllerParamsPayload(size_t count)
{
    std::vector<double> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = (i % 50) / 50.0 + 0.01;
    return v;
}

}  // namespace

TEST_F(ControllerTest, InitializeBuildsTableOnce)
{
    init();
    EXPECT_EQ(controller->getParameterCount(), 102);
    // A second initialize is refused and leaves the table as it was, still 102 parameters.
    EXPECT_EQ(controller->initialize(static_cast<IHostApplication*>(app.get())), kResultFalse);
    EXPECT_EQ(controller->getParameterCount(), 102);
    // Ids 13 and 44 have no parameter object, and the texts and setters below treat 13 as unknown.
    EXPECT_EQ(controller->getParameterObject(13), nullptr);
    EXPECT_EQ(controller->getParameterObject(44), nullptr);
    EXPECT_EQ(controller->getHostName(), "Test Host");
    EXPECT_FALSE(controller->isPreSonus());

    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfoByTag(3, info), kResultOk);
    // The reported default (0.15) and the current value differ: the current value is the float
    // 0.054688 widened to double.
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.15);
    EXPECT_EQ(controller->getParamNormalized(3), double(0.054688f));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(11), 1.0);
    EXPECT_EQ(toUtf8(info.title), "CutOff");
    // Parameter 3 has no short title and sits in unit 0, the single root unit described below.
    EXPECT_EQ(info.shortTitle[0], 0);
    EXPECT_EQ(info.unitId, 0);

    ASSERT_EQ(controller->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(controller->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, -1);
    EXPECT_EQ(toUtf8(unit.name), "Root");

    // No host application: empty name, ordinary table.
    IPtr<TarvexController> bare = owned(new TarvexController());
    // initialize accepts a null host context.
    EXPECT_EQ(bare->initialize(nullptr), kResultOk);
    EXPECT_EQ(bare->getHostName(), "");
    EXPECT_EQ(bare->getParameterCount(), 102);
    bare->terminate();
}

TEST_F(ControllerTest, InterfacesAndTypeChecks)
{
    init();
    // Each listed interface is answered, and the reference it adds is released at once.
    for (const auto* iid : {&IMidiMapping::iid, &IMidiLearn::iid, &IEditController::iid, &IEditController2::iid,
                            &IConnectionPoint::iid, &IPluginBase::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(controller->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    void* obj = nullptr;
    // IUnitInfo is not offered through queryInterface, though the unit calls above answer.
    EXPECT_NE(controller->queryInterface(IUnitInfo::iid, &obj), kResultOk);
    EXPECT_STREQ(controller->isA(), "TarvexController");
    EXPECT_TRUE(controller->isTypeOf("EditController"));
    EXPECT_TRUE(controller->isTypeOf("ComponentBase"));
    // With the second argument false only the exact class name matches, so a base name fails.
    EXPECT_FALSE(controller->isTypeOf("EditController", false));
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
}

TEST_F(ControllerTest, PreSonusHostIsToldOnceConnected)
{
    // This host name gives 134 parameters instead of 102.
    init(u"PreSonus Studio One", /*connect=*/false);
    EXPECT_EQ(controller->getParameterCount(), 134);
    EXPECT_TRUE(controller->isPreSonus());
    controller->connect(&peer);
    EXPECT_TRUE(peer.received.empty());  // initialize ran before the connection
    // The answer goes to the peer as a FloatMessage holding 1, while notify itself still returns
    // kResultFalse.
    EXPECT_EQ(sendInt("askpresonus", 0), kResultFalse);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].id, "FloatMessage");
    EXPECT_EQ(peer.received[0].attributes->floatValue("setpresonus"), 1.0);
}

TEST_F(ControllerTest, AskPreSonusOrdinaryHostAnswersZero)
{
    init();
    // Any other host name gives 0 in the answer, whatever value the question carried.
    EXPECT_EQ(sendInt("askpresonus", 1), kResultFalse);
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].attributes->floatValue("setpresonus"), 0.0);
}

TEST_F(ControllerTest, RegistrySettings)
{
    // Each case writes raw settings bytes, then checks the editor size (hidden table value 0) and
    // the MIDI assign value read at initialize.
    struct Case {
        const char* label;
        std::vector<uint8_t> size;        // raw "size" value (empty: missing)
        std::vector<uint8_t> midiAssign;  // raw "midiassign" value
        double expectedSize;
        double expectedMidiAssign;
    };
    auto d = [](double v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    const double def = HiddenParamTable::kDefaultEditorSize;
    // 0.75 is kept as the size, while 1.5, -0.1 and NaN fall back to the default. midiassign is
    // clamped (2.0 gives 1.0, -3.0 gives 0.0) and NaN gives 0. Values that are not exactly 8 bytes
    // are ignored.
    const Case cases[] = {
        {"none", {}, {}, def, 0.0},
        {"in range", d(0.75), d(1.0), 0.75, 1.0},
        {"size too large, assign clamped", d(1.5), d(2.0), def, 1.0},
        {"negative", d(-0.1), d(-3.0), def, 0.0},
        {"NaN", d(kNaN), d(kNaN), def, 0.0},
        {"short values", {0, 0, 0, 0}, {0, 0, 0xF0, 0x3F}, def, 0.0},
        {"long values", std::vector<uint8_t>(16, 0), std::vector<uint8_t>(12, 0), def, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The backend is reset for each case, so one case's values cannot reach the next.
        tvk3::os::Settings::reset();
        tvk3::os::Settings::useMemoryBackend();
        if (!c.size.empty())
            writeSetting("size", c.size.data(), uint32_t(c.size.size()));
        if (!c.midiAssign.empty())
            writeSetting("midiassign", c.midiAssign.data(), uint32_t(c.midiAssign.size()));
        init();
        EXPECT_EQ(controller->getHiddenParamTable().values[0], c.expectedSize);
        EXPECT_EQ(controller->getParamNormalized(tvk3::kParamMidiAssign), c.expectedMidiAssign);
        EXPECT_TRUE(handler->restartFlags().empty());  // no MIDI mapping reload
        // Terminated and released before the next case's init builds a new controller.
        controller->terminate();
        controller = nullptr;
    }
    EXPECT_EQ(HiddenParamTable::kDefaultEditorSize, 0.3333333432674408);
}

TEST_F(ControllerTest, ParameterSettingsGiveTheEnginesStartValues)
{
    auto d = [](double v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // slidetime is kept as a float (0.3f) and slideprob 7 clamps to 1. The NaN and the 4-byte
    // value are ignored, which leaves the start values 0 and 0.32.
    const std::vector<uint8_t> slide = d(0.3), retrig = d(1.0), prob = d(7.0), wave = d(kNaN);
    writeSetting("slidetime", slide.data(), 8);
    writeSetting("triggerosc", retrig.data(), 8);
    writeSetting("slideprob", prob.data(), 8);           // clamped
    writeSetting("waveprob", wave.data(), 8);            // not a number: ignored
    writeSetting("accentprob", slide.data(), 4);         // not one double: ignored
    init();
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamSlideTime), double(0.3f));
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamRetrigOsc), 1.0);
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamRndSlideProb), 1.0);
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamRndWavePool), 0.0);
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamRndAccentProb), 0.32);

    // The engine reads the same values.
    TarvexSynth engine;
    // Compared as float, the width the engine keeps its parameters in.
    for (ParamID id : {tvk3::kParamSlideTime, tvk3::kParamRetrigOsc, tvk3::kParamRndSlideProb,
                       tvk3::kParamRndWavePool, tvk3::kParamRndAccentProb})
        EXPECT_EQ(float(controller->getParamNormalized(id)), engine.params[id]) << id;
}

TEST_F(ControllerTest, TextConversions)
{
    init();
    struct Case {
        ParamID id;
        double value;
        const char* text;
    };
    // Each text is turned back into a value that shows the same text. Tempo (27) fits 40 + 260 ×
    // value: 80/260 gives 120 and 1.0 gives 300. Step count (10) fits 1 + 63 × value: 15/63 gives
    // 16. Id 16 shows Off at 0.5 and On at 0.6.
    const Case cases[] = {
        {84, 0.5, "X 1"},          {87, 0.5, "SCOPE"},        {1, 0.0, "Saw"},
        {1, 1.0, "Square"},        {23, 1.0, "Brutal Bill"},  {11, 1.0, "AUTO"},
        {26, 0.34, "Internal"},    {16, 0.6, "On"},           {16, 0.5, "Off"},
        {0, 0.25, "0.2500"},       {3, 0.054688, "0.0547"},   {14, 0.5, "0.5000"},
        {27, 80.0 / 260, "120"},   {27, 1.0, "300"},          {10, 15.0 / 63, "16"},
        {10, 0.0, "1"},            {83, 1.0, "16"},           {125, 0.6, "0.6000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.id, c.value), c.text) << c.id;
        // Back from the text to a value that shows the same text.
        ParamValue back = -1;
        std::u16string s = toUtf16(c.text);
        ASSERT_EQ(controller->getParamValueByString(c.id, s.data(), back), kResultOk) << c.text;
        EXPECT_EQ(text(c.id, back), c.text) << c.id;
    }
    ParamValue v = 0;
    std::u16string bad = u"no such entry";
    // Unknown texts are refused for a list parameter (84), a numeric one (0) and an id with no
    // object (13).
    EXPECT_EQ(controller->getParamValueByString(84, bad.data(), v), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(0, bad.data(), v), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(13, bad.data(), v), kResultFalse);
    EXPECT_EQ(text(13, 0.5), "<none>");
    std::u16string tempo = u"120";
    ASSERT_EQ(controller->getParamValueByString(27, tempo.data(), v), kResultOk);
    // Reading "120" for the tempo gives exactly 80/260, the inverse of the mapping above.
    EXPECT_DOUBLE_EQ(v, 80.0 / 260.0);
}

TEST_F(ControllerTest, MidiControllerAssignment)
{
    init();
    struct Case {
        double midiAssign;
        int32 bus;
        int16 cc;
        tresult result;
        ParamID id;
    };
    // Channel 3 is used throughout. With midiassign 0 only pitch bend maps (to 33). 0.5 and 1.0
    // select different controller tables, so CC 7 maps to 0 at 0.5 but not at 0, and CC 64 is
    // unmapped at 1.0. Bus 1 never maps.
    const Case cases[] = {
        {0.0, 0, 7, kResultFalse, 0},   {0.0, 0, kPitchBend, kResultOk, 33},
        {0.5, 0, 7, kResultOk, 0},      {0.5, 0, 28, kResultOk, 1},
        {1.0, 0, 31, kResultOk, 25},    {1.0, 0, 102, kResultOk, 15},
        {1.0, 0, 108, kResultOk, 16},   {1.0, 0, 64, kResultFalse, 0},
        {1.0, 1, 7, kResultFalse, 0},   {1.0, 1, kPitchBend, kResultFalse, 0},
        {0.0, 1, kPitchBend, kResultFalse, 0},
    };
    for (const Case& c : cases) {
        controller->setParamNormalized(tvk3::kParamMidiAssign, c.midiAssign);
        // Preset to 9999 so that a mapped id shows as a change. It is checked only on success.
        ParamID id = 9999;
        EXPECT_EQ(controller->getMidiControllerAssignment(c.bus, 3, c.cc, id), c.result) << c.cc;
        if (c.result == kResultOk) {
            EXPECT_EQ(id, c.id) << c.cc;
        }
    }
}

TEST_F(ControllerTest, SetParamNormalizedRestartsOnlyForMidiAssign)
{
    init();
    EXPECT_EQ(controller->setParamNormalized(0, 0.3), kResultOk);
    // An id with no object (13) is refused, and neither call asks for a restart.
    EXPECT_EQ(controller->setParamNormalized(13, 0.3), kResultFalse);
    EXPECT_TRUE(handler->restartFlags().empty());
    EXPECT_EQ(controller->setParamNormalized(40, 0.0), kResultOk);  // unchanged value still asks
    EXPECT_EQ(controller->setParamNormalized(40, 2.0), kResultOk);
    // 2.0 is clamped to 1.0, and each of the two id-40 sets asked for one MIDI mapping reload.
    EXPECT_EQ(controller->getParamNormalized(40), 1.0);
    EXPECT_EQ(handler->restartFlags(), (std::vector<int32>{kMidiCCAssignmentChanged, kMidiCCAssignmentChanged}));
}

TEST_F(ControllerTest, NewHandlerIsAskedOnceToReadEveryValueWithTheNextMessage)
{
    init();
    auto second = owned(new host::ComponentHandler());
    EXPECT_EQ(controller->setComponentHandler(second), kResultTrue);
    controller->setComponentHandler(second);  // the same handler again
    // Not while the host is still setting the plug-in up.
    EXPECT_TRUE(second->restartFlags().empty());
    // The next incoming message, even an unknown key answered kResultFalse, carries the one
    // values-changed restart to the new handler. A further message asks nothing more, and the
    // replaced handler is never asked.
    EXPECT_EQ(sendInt("GetNothing", 1), kResultFalse);
    EXPECT_EQ(second->restartFlags(), std::vector<int32>{kParamValuesChanged});
    EXPECT_EQ(sendInt("GetNothing", 1), kResultFalse);
    EXPECT_EQ(second->restartFlags().size(), 1u);
    EXPECT_TRUE(handler->restartFlags().empty());

    // A component state asks anyway (with its values), and only once.
    controller->setComponentHandler(handler);
    TarvexSynth engine;
    const uint8_t* data = nullptr;
    // The state comes from a default engine's chunk.
    const int32 size = engine.getChunk(&data);
    auto stream = owned(new MemoryStream(data, size));
    // The state's own request and the one due from switching handlers reach the handler as a
    // single restart.
    ASSERT_EQ(controller->setComponentState(stream), kResultOk);
    EXPECT_EQ(sendInt("GetNothing", 1), kResultFalse);
    EXPECT_EQ(handler->restartFlags(), std::vector<int32>{kParamValuesChanged});
}

TEST_F(ControllerTest, ComponentStateGivesTheValuesTheProcessorTakes)
{
    init();
    // A state written by an engine whose values differ from the start values.
    auto engine = std::make_unique<TarvexSynth>();
    engine->setParameter(tvk3::kParamCutoff, 0.25, false);
    engine->setParameter(tvk3::kParamWaveform2, 0.3, false);
    engine->setParameter(tvk3::kParamGroove, 0.6, false);
    engine->setParameter(tvk3::kParamMidiAssign, 1.0, false);  // kept through a load
    const uint8_t* data = nullptr;
    const int32 size = engine->getChunk(&data);
    ASSERT_GT(size, 0);
    auto stream = owned(new MemoryStream(data, size));
    stream->seek(0, IBStream::kIBSeekEnd);  // read from its start whatever the position

    ASSERT_EQ(controller->setComponentState(stream), kResultOk);
    // Values come back through float: 0.25f, 0.3f and 0.6f widened to double.
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamCutoff), double(0.25f));
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamWaveform2), double(0.3f));
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamGroove), double(0.6f));
    // The MIDI assign value stays the controller's own 0, not the engine's 1.
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamMidiAssign), 0.0);
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamNbStep), double(float(15.0 / 63.0)));  // pattern 0 has 16 steps
    // One restart is asked right after the state, without waiting for another message.
    EXPECT_EQ(handler->restartFlags(), std::vector<int32>{kParamValuesChanged});

    // A state that is not ours changes nothing and asks nothing.
    handler->clearHistory();
    std::vector<uint8_t> broken(data, data + size);
    broken[4] = 200;  // parameter count out of range
    auto bad = owned(new MemoryStream(broken.data(), TSize(broken.size())));
    EXPECT_EQ(controller->setComponentState(bad), kResultFalse);
    auto cut = owned(new MemoryStream(data, 600));  // ends inside the first pattern block
    EXPECT_EQ(controller->setComponentState(cut), kResultFalse);
    // A null stream is refused too. None of the three refusals changes a value or asks for a
    // restart.
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(tvk3::kParamCutoff), double(0.25f));
    EXPECT_TRUE(handler->restartFlags().empty());
}

TEST_F(ControllerTest, CreateViewOnlyForEditorName)
{
    init();
    // Only the exact lower-case name "editor" may create a view; null and other spellings give
    // none.
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView("editor2"), nullptr);
    // The view may still be null here, so it is released only if one was made.
    if (IPlugView* view = controller->createView("editor"))
        view->release();
}

// ---- messages ---------------------------------------------------------------------------

TEST_F(ControllerTest, UpdateControllerParamsSetsEveryParameter)
{
    init();
    FakeEditor& ed = openEditor();
    // 137 doubles are sent, and every id below 136 that has an object takes its own value.
    auto values = controllerParamsPayload(137);
    ASSERT_EQ(sendBinary("UpdateControllerParams", values.data(), 137 * 8), kResultOk);
    for (int32 id = 0; id < 136; ++id) {
        if (controller->getParameterObject(id)) {
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), values[id]) << id;
        }
    }
    // The message also sets the open editor's zoom refresh flag.
    EXPECT_EQ(ed.zoomRefreshFlag, 1);
    // Id 40 asked for a MIDI mapping reload, the whole message for one re-read.
    EXPECT_EQ(handler->restartFlags(), (std::vector<int32>{kMidiCCAssignmentChanged, kParamValuesChanged}));

    // Exactly 136 doubles is enough; one byte less is refused whole.
    auto other = controllerParamsPayload(136);
    for (double& v : other)
        v = 1.0 - v;
    // 1087 bytes is one short of 136 × 8 = 1088, so nothing is applied: parameter 0 and the zoom
    // flag keep their values.
    std::vector<uint8_t> shortPayload(1087);
    std::memcpy(shortPayload.data(), other.data(), shortPayload.size());
    ed.zoomRefreshFlag = 0;
    EXPECT_EQ(sendBinary("UpdateControllerParams", shortPayload.data(), 1087), kResultFalse);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), values[0]);
    EXPECT_EQ(ed.zoomRefreshFlag, 0);
    // An empty payload is refused too, while 1088 bytes are applied up to id 135.
    EXPECT_EQ(sendBinary("UpdateControllerParams", nullptr, 0), kResultFalse);
    EXPECT_EQ(sendBinary("UpdateControllerParams", other.data(), 1088), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(135), other[135]);
}

TEST_F(ControllerTest, OutParamAcceptsOnlyValidIds)
{
    init();
    // The record is two doubles, id then value. Only exactly 16 bytes are accepted, so 15 and 24
    // are refused.
    auto send = [&](double id, double value, uint32 size = 16) {
        double p[3] = {id, value, 0};
        return sendBinary("outparam", p, size);
    };
    EXPECT_EQ(send(30.0, 1.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(30), 1.0);
    EXPECT_EQ(send(32.0, 0.25), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(32), 0.25);
    EXPECT_EQ(send(31.0, 1.0, 15), kResultFalse);
    EXPECT_EQ(send(31.0, 1.0, 24), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(31), 0.0);
    // Ids that are not finite or outside 0..135 change nothing.
    const double before0 = controller->getParamNormalized(0);
    for (double id : {kNaN, std::numeric_limits<double>::infinity(), -1.0, -0.5, 136.0, 1e300, 4294967296.0})
        EXPECT_EQ(send(id, 0.123), kResultOk) << id;
    EXPECT_EQ(controller->getParamNormalized(0), before0);
    EXPECT_EQ(send(0.9, 0.123), kResultOk);  // truncated to id 0
    EXPECT_EQ(controller->getParamNormalized(0), 0.123);
}

TEST_F(ControllerTest, SyncParamSkipsTransportValues)
{
    init();
    float values[136];
    for (int i = 0; i < 136; ++i)
        values[i] = 0.5f + i / 1000.0f;
    // 543 bytes, one short of 136 floats, are ignored though answered kResultOk: parameter 0 keeps
    // 1.0 instead of taking 0.5.
    EXPECT_EQ(sendBinary("syncparam", values, 543), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 1.0);
    EXPECT_EQ(sendBinary("syncparam", values, sizeof values), kResultOk);
    for (int32 id = 0; id < 136; ++id) {
        if (!controller->getParameterObject(id))
            continue;
        // Ids 30 to 32 are not taken from the message and stay 0. Every other id takes its float
        // widened to double.
        const double expected = (id >= 30 && id <= 32) ? 0.0 : static_cast<double>(values[id]);
        EXPECT_EQ(controller->getParamNormalized(id), expected) << id;
    }
}

TEST_F(ControllerTest, EditorMessagesNeedARegisteredOpenEditor)
{
    init();
    // 2608 is the step-grid block size and 4216 the snapshot size the controller passes on.
    std::vector<uint8_t> block(2608, 7);
    std::vector<uint8_t> snapshot(4216, 1);
    std::vector<int8_t> audio = {1, -2, 3};

    // No editor: nothing to deliver, but the keys are still answered.
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2608), kResultOk);
    // setpattername answers kResultFalse even when it is handled (see below).
    EXPECT_EQ(sendBinary("setpattername", "p", 1), kResultFalse);

    FakeEditor& ed = openEditor();
    ed.openFlag = 0;  // registered but closed
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2608), kResultOk);
    EXPECT_EQ(sendBinary("UpdateSequencer", snapshot.data(), 4216), kResultOk);
    EXPECT_EQ(sendBinary("AudioData", audio.data(), 3), kResultOk);
    // A closed editor receives none of the binary views.
    EXPECT_TRUE(ed.stepGrids.empty());
    EXPECT_TRUE(ed.sequencerSizes.empty());
    EXPECT_TRUE(ed.fakeScope.blocks.empty());
    // Texts reach a registered editor even while it is closed.
    EXPECT_EQ(sendBinary("setpattername", "Acid Line\0junk", 14), kResultFalse);
    EXPECT_EQ(ed.patternName, "Acid Line");

    ed.openFlag = 1;
    // Only a payload of exactly 2608 bytes reaches the step grid. 2607, 2000 and 2609 are answered
    // kResultOk but dropped.
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2608), kResultOk);
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2607), kResultOk);
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2000), kResultOk);
    block.push_back(0);
    EXPECT_EQ(sendBinary("PatternData", block.data(), 2609), kResultOk);
    ASSERT_EQ(ed.stepGrids.size(), 1u);
    EXPECT_EQ(ed.stepGrids[0][100], 7);

    // Snapshots work the same way: only exactly 4216 bytes reach the sequencer view.
    EXPECT_EQ(sendBinary("UpdateSequencer", snapshot.data(), 4216), kResultOk);
    EXPECT_EQ(sendBinary("UpdateSequencer", snapshot.data(), 4215), kResultOk);
    EXPECT_EQ(ed.sequencerSizes, std::vector<uint32_t>{4216});

    // Audio of any length reaches the oscilloscope, an empty block included, but at most 16383
    // bytes: 20000 are cut to 16383.
    EXPECT_EQ(sendBinary("AudioData", audio.data(), 3), kResultOk);
    EXPECT_EQ(sendBinary("AudioData", nullptr, 0), kResultOk);
    std::vector<int8_t> big(20000, 5);
    EXPECT_EQ(sendBinary("AudioData", big.data(), 20000), kResultOk);
    ASSERT_EQ(ed.fakeScope.blocks.size(), 3u);
    EXPECT_EQ(ed.fakeScope.blocks[0], audio);
    EXPECT_TRUE(ed.fakeScope.blocks[1].empty());
    EXPECT_EQ(ed.fakeScope.blocks[2].size(), 16383u);

    // Without an oscilloscope or keyboard the messages are skipped.
    ed.oscilloscope = nullptr;
    ed.keyboard = nullptr;
    EXPECT_EQ(sendBinary("AudioData", audio.data(), 3), kResultOk);
    int32_t note[4] = {1, 60, 0, 100};
    // A 16-byte note record sent with no keyboard is dropped.
    EXPECT_EQ(sendBinary("MidiNote", note, 16), kResultOk);
    EXPECT_TRUE(ed.fakeKeyboard.calls.empty());
}

TEST_F(ControllerTest, MidiNoteRecords)
{
    init();
    FakeEditor& ed = openEditor();
    // Two whole records and 8 trailing bytes.
    int32_t payload[10] = {1, 60, 0, 100, 2, 61, 5, 0, 1, 62};
    // Records are four int32 (16 bytes), and the 8 trailing bytes are ignored. Kind 1 shows as
    // status 144 and kind 2 as 128.
    EXPECT_EQ(sendBinary("MidiNote", payload, 40), kResultOk);
    EXPECT_EQ(ed.fakeKeyboard.calls, (std::vector<std::pair<int32_t, int32_t>>{{144, 60}, {128, 61}}));

    ed.fakeKeyboard.calls.clear();
    // Kind 3 and notes 128 and -1 are skipped; only the kind-1 record with note 127 is shown.
    int32_t odd[16] = {3, 60, 0, 0,  1, 128, 0, 0,  2, -1, 0, 0,  1, 127, 0, 0};
    EXPECT_EQ(sendBinary("MidiNote", odd, sizeof odd), kResultOk);
    EXPECT_EQ(ed.fakeKeyboard.calls, (std::vector<std::pair<int32_t, int32_t>>{{144, 127}}));
    // 15 bytes hold no whole record, so nothing is shown.
    EXPECT_EQ(sendBinary("MidiNote", odd, 15), kResultOk);
    EXPECT_EQ(ed.fakeKeyboard.calls.size(), 1u);
}

TEST_F(ControllerTest, UpdateWaveformWritesAtMost1024Samples)
{
    init();
    FakeEditor& ed = openEditor();
    std::vector<int8_t> wave(1024);
    for (int i = 0; i < 1024; ++i)
        wave[i] = static_cast<int8_t>(i - 512);
    EXPECT_EQ(sendBinary("UpdateWaveform", wave.data(), 1024), kResultOk);
    // Each byte becomes float(byte × 0.85 / 127), computed in double first. Index 639 holds 639 -
    // 512 = 127 and shows 0.85.
    for (int i : {0, 1, 511, 512, 639, 1023})
        EXPECT_EQ(ed.fakeScope.waveform[i], static_cast<float>(wave[i] * 0.85 / 127.0)) << i;
    EXPECT_FLOAT_EQ(ed.fakeScope.waveform[639], 0.85f);

    // Longer payloads are cut; shorter ones write their own samples only.
    std::vector<int8_t> longWave(3000, 127);
    EXPECT_EQ(sendBinary("UpdateWaveform", longWave.data(), 3000), kResultOk);
    // 3000 bytes write only the first 1024 samples.
    EXPECT_FLOAT_EQ(ed.fakeScope.waveform[1023], 0.85f);
    std::vector<int8_t> shortWave(10, -127);
    EXPECT_EQ(sendBinary("UpdateWaveform", shortWave.data(), 10), kResultOk);
    EXPECT_FLOAT_EQ(ed.fakeScope.waveform[9], -0.85f);
    // 10 bytes write samples 0..9 only, so sample 10 keeps the 0.85 from the longer payload.
    EXPECT_FLOAT_EQ(ed.fakeScope.waveform[10], 0.85f);
}

TEST_F(ControllerTest, SkinNameMessages)
{
    init();
    FakeEditor& ed = openEditor();
    // Skin messages are answered kResultFalse and act on a closed editor.
    ed.openFlag = 0;
    ed.skinName = "Nocturnel";
    // An empty setcurskinname keeps the stored name. A non-empty one replaces it without any skin
    // update call.
    EXPECT_EQ(sendBinary("setcurskinname", "", 0), kResultFalse);
    EXPECT_EQ(ed.skinName, "Nocturnel");
    EXPECT_EQ(sendBinary("setcurskinname", "Fluxcollective", 14), kResultFalse);
    EXPECT_EQ(ed.skinName, "Fluxcollective");
    EXPECT_TRUE(ed.skinUpdates.empty());
    EXPECT_EQ(sendBinary("updateskinname", "", 0), kResultFalse);
    // updateskinname calls onSkinNameUpdate with the text up to its first NUL, and an empty one is
    // dropped.
    EXPECT_EQ(sendBinary("updateskinname", "Retro\0x", 7), kResultFalse);
    EXPECT_EQ(ed.skinUpdates, std::vector<std::string>{"Retro"});
}

TEST_F(ControllerTest, UnknownKeysAndMessages)
{
    init();
    openEditor();
    // These are all refused: an unknown binary key, a known key holding text instead of bytes,
    // PlayStop sent as an int, and a message with no id. A null message is an invalid argument.
    EXPECT_EQ(sendBinary("nosuchkey", "x", 1), kResultFalse);
    auto textOnly = message("BinaryMessage");
    textOnly->getAttributes()->setString("PatternData", u"text");
    EXPECT_EQ(controller->notify(textOnly), kResultFalse);
    EXPECT_EQ(controller->notify(nullptr), kInvalidArgument);
    EXPECT_EQ(sendInt("PlayStop", 1), kResultFalse);
    auto noId = owned(static_cast<IMessage*>(new host::HostMessage()));
    EXPECT_EQ(controller->notify(noId), kResultFalse);

    auto textMessage = message("TextMessage");
    textMessage->getAttributes()->setString("Text", u"hello");
    // A TextMessage with a Text attribute is accepted.
    EXPECT_EQ(controller->notify(textMessage), kResultOk);
}

TEST_F(ControllerTest, IntMessagesToEditor)
{
    init();
    EXPECT_EQ(sendInt("RandomFlags", 0x7FF), kResultFalse);  // no editor: nothing happens
    FakeEditor& ed = openEditor();
    ed.openFlag = 0;
    // The bit above the low 32 is dropped: 0x100000005 gives mask 5, which checks boxes 0 and 2
    // even on a closed editor.
    EXPECT_EQ(sendInt("RandomFlags", 0x100000005LL), kResultFalse);
    EXPECT_EQ(ed.flags.getFlags(), 5);
    EXPECT_TRUE(ed.flags.getBox(0)->isChecked());
    EXPECT_TRUE(ed.flags.getBox(2)->isChecked());
    EXPECT_FALSE(ed.flags.getBox(1)->isChecked());
    // A box click sends the new mask to the processor.
    peer.received.clear();
    // Unchecking box 2 leaves mask 1, which goes to the peer as SetRandomFlags in an IntMessage.
    ed.flags.setFlagsCallback(&TarvexEditor::sendRandomFlags);
    ed.flags.getBox(2)->setValue(0.f);
    ed.flags.valueChanged(ed.flags.getBox(2));
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].id, "IntMessage");
    EXPECT_EQ(peer.received[0].attributes->intValue("SetRandomFlags"), 1);
    // The preset index is stored on the editor, though the message still answers kResultFalse.
    EXPECT_EQ(sendInt("sendcurrentpresetindex", 17), kResultFalse);
    EXPECT_EQ(ed.currentPresetIndex, 17);
    ed.randomFlagContainer = nullptr;
    // With no container the flags message is dropped.
    EXPECT_EQ(sendInt("RandomFlags", 1), kResultFalse);
}

TEST_F(ControllerTest, PatternTriggerIsPerformedTowardsHost)
{
    init();
    // The value is set on parameter 14 and also performed towards the host.
    EXPECT_EQ(sendDouble("PatternTrigger", 3.0 / 31.0), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(14), 3.0 / 31.0);
    // One gesture around the edit.
    using Kind = host::ComponentHandler::EditKind;
    auto edits = handler->edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, Kind::Begin);
    EXPECT_EQ(edits[1].kind, Kind::Perform);
    EXPECT_EQ(edits[2].kind, Kind::End);
    for (const auto& e : edits)
        EXPECT_EQ(e.id, 14u);
    EXPECT_DOUBLE_EQ(edits[1].value, 3.0 / 31.0);

    // These two sends add only three edits, whose perform carries 1.0. An unknown double key is
    // refused.
    EXPECT_EQ(sendDouble("PatternTrigger", kNaN), kResultOk);
    EXPECT_EQ(sendDouble("PatternTrigger", 7.0), kResultOk);
    edits = handler->edits();
    ASSERT_EQ(edits.size(), 6u);
    EXPECT_EQ(edits[4].kind, Kind::Perform);
    EXPECT_EQ(edits[4].value, 1.0);
    EXPECT_EQ(sendDouble("other", 0.5), kResultFalse);

    // While the editor holds the selector's gesture open, the edit goes
    // inside it: the host hears no second begin.
    FakeEditor& ed = openEditor();
    // Between the editor's begin and end only the perform is added; the begin and end at 6 and 8
    // are the editor's own.
    ed.beginHostGesture(14);
    EXPECT_EQ(sendDouble("PatternTrigger", 2.0 / 31.0), kResultOk);
    ed.endHostGesture(14);
    edits = handler->edits();
    ASSERT_EQ(edits.size(), 9u);
    EXPECT_EQ(edits[6].kind, Kind::Begin);
    EXPECT_EQ(edits[7].kind, Kind::Perform);
    EXPECT_EQ(edits[8].kind, Kind::End);
}
