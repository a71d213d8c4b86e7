// Commands and status messages through the built module, over the test host's
// processor-controller connection, with the host's run loop driving the
// 10 ms timer.
#include "support/plugin_fixture.h"

#include "plugin/records.h"
#include "platform/vst3/host/hostapplication.h"
#include "platform/vst3/host/runloop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace tvk3::test;
using tvk3::testhost::RecordedMessage;

struct StepAndValue {
    int32_t step;
    int32_t value;
};

class CommandsModule : public PluginFixture {
protected:
    // Lets the start-up messages go out, then forgets them.
    void drain() {
        idle(60);
        messages().clear();
    }
    tresult send(const char* key, const void* data, uint32 size) {
        return plugin().sendBinary(Direction::ToComponent, key, data, size);
    }
    // The current pattern as the processor reports it at once.
    PatternDataBlock patternData() {
        send("needUpdateDisplay", nullptr, 0);
        PatternDataBlock block{};
        const RecordedMessage* m = messages().last(Direction::ToController, "PatternData");
        EXPECT_NE(m, nullptr);
        if (m) {
            auto bytes = m->binaryValue("PatternData");
            EXPECT_EQ(bytes->size(), sizeof block);
            std::memcpy(&block, bytes->data(), std::min(bytes->size(), sizeof block));
        }
        return block;
    }
    std::vector<const RecordedMessage*> fromProcessor() const {
        std::vector<const RecordedMessage*> out;
        for (const auto& m : plugin_->messages().messages())
            if (m.direction == Direction::ToController)
                out.push_back(&m);
        return out;
    }
};

TEST_F(CommandsModule, StepEditsReachTheEngine) {
    const PatternDataBlock before = patternData();
    ASSERT_EQ(before.stepCount, 16);

    uint8_t nine[9] = {3, 0, 0, 0, 30, 0, 0, 0, 0};
    EXPECT_EQ(send("SetStep", nine, 7), kResultFalse);
    EXPECT_EQ(send("SetStep", nine, 9), kResultFalse);
    const StepAndValue pastTheEnd{16, 30};
    EXPECT_EQ(send("SetStep", &pastTheEnd, sizeof pastTheEnd), kResultOk);
    PatternDataBlock now = patternData();
    EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);

    const StepAndValue note{3, 30};
    EXPECT_EQ(send("SetNote", &note, sizeof note), kResultOk);
    EXPECT_EQ(patternData().steps[3].note, 30);

    // The changed pattern makes the next block ask for a refresh, which the
    // timer sends by itself.
    startProcessing();
    const StepAndValue other{4, 31};
    send("SetStep", &other, sizeof other);
    messages().clear();
    process(1);
    idle(40);
    const RecordedMessage* m = messages().last(Direction::ToController, "PatternData");
    ASSERT_NE(m, nullptr);
    PatternDataBlock pushed{};
    std::memcpy(&pushed, m->binaryValue("PatternData")->data(), sizeof pushed);
    EXPECT_EQ(pushed.steps[4].note, 31);
    EXPECT_EQ(pushed.steps[3].note, 30);
}

TEST_F(CommandsModule, RandomCurrentPatternWaitsForTheAudioThread) {
    startProcessing();
    process(1);
    const PatternDataBlock before = patternData();
    EXPECT_EQ(plugin().sendInt(Direction::ToComponent, "random", -1), kResultOk);
    EXPECT_EQ(plugin().sendInt(Direction::ToComponent, "random", -1), kResultOk);
    PatternDataBlock now = patternData();
    EXPECT_EQ(std::memcmp(now.steps, before.steps, sizeof now.steps), 0) << "randomised on the UI thread";

    process(1);
    now = patternData();
    EXPECT_NE(std::memcmp(now.steps, before.steps, sizeof now.steps), 0) << "not randomised by the block";

    // Deactivation drops a request that no block has served yet.
    const PatternDataBlock served = now;
    plugin().sendInt(Direction::ToComponent, "random", -1);
    plugin().stopProcessing();
    startProcessing();
    process(2);
    now = patternData();
    EXPECT_EQ(std::memcmp(now.steps, served.steps, sizeof now.steps), 0);
}

TEST_F(CommandsModule, SkinNameIsAnsweredAtOnce) {
    send("setskinname", "dark", 4);
    messages().clear();
    send("getskinname", nullptr, 0);
    const auto out = fromProcessor();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->id, "BinaryMessage");
    const auto text = out[0]->binaryValue("setcurskinname");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->begin(), text->end()), "dark");
}

TEST_F(CommandsModule, QuietTicksSendOnlyEmptyAudioData) {
    drain();
    idle(60);
    const auto out = fromProcessor();
    ASSERT_GE(out.size(), 2u);
    for (const RecordedMessage* m : out) {
        EXPECT_EQ(m->key(), "AudioData");
        EXPECT_EQ(m->binaryValue("AudioData")->size(), 0u);
    }
}

TEST_F(CommandsModule, FreshPatternDataLayout) {
    send("needUpdateDisplay", nullptr, 0);
    const RecordedMessage* m = messages().last(Direction::ToController, "PatternData");
    ASSERT_NE(m, nullptr);
    const auto bytes = *m->binaryValue("PatternData");
    ASSERT_EQ(bytes.size(), 2608u);
    auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto f64 = [&](size_t at) {
        double v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    EXPECT_EQ(i32(0), 0);
    EXPECT_EQ(i32(4), 16);
    EXPECT_EQ(i32(8), 0);
    EXPECT_EQ(i32(12), 0);
    // Step 9 of the start-up phrase: note 25, slide and accent set.
    EXPECT_EQ(i32(16 + 9 * 40), 25);
    EXPECT_EQ(bytes[16 + 9 * 40 + 4], 1);
    EXPECT_EQ(bytes[16 + 9 * 40 + 5], 1);
    EXPECT_EQ(f64(16 + 9 * 40 + 8), 2.25);
    EXPECT_EQ(f64(16 + 9 * 40 + 32), 0.5);
    // Entries past the step count hold the defaults.
    EXPECT_EQ(i32(16 + 16 * 40), 25);
    EXPECT_EQ(f64(16 + 16 * 40 + 16), 0.5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 2576), "pattern 1");
    for (size_t i = 2576 + 9; i < 2608; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST_F(CommandsModule, TempoRefreshSendsOneOutParamOnTheNextTick) {
    drain();
    plugin().sendInt(Direction::ToComponent, "refreshtempo", 0);
    idle(60);
    const auto out = fromProcessor();
    int tempoMessages = 0;
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i]->key() != "outparam")
            continue;
        OutParamMessage record{};
        std::memcpy(&record, out[i]->binaryValue("outparam")->data(), sizeof record);
        EXPECT_EQ(record.id, 32.0);
        EXPECT_DOUBLE_EQ(record.value, double(float(120.0 / 2000.0)));
        ++tempoMessages;
        at = i;
    }
    EXPECT_EQ(tempoMessages, 1);
    // It follows the first tick's oscilloscope bytes.
    EXPECT_EQ(at, 1u);
}

// Step commands carrying values no editor sends: each is applied to every
// step of the playing pattern, as a file's value would be (notes outside
// 0..60 are rests, step values are clamped to 0..1, infinite values and
// values that are not numbers are ignored), and the sequencer then plays the
// pattern for a bar with finite output under 2.
TEST_F(CommandsModule, HostileStepValuesAreCheckedLikeFileValues) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Fine {
        int32_t unused;
        int32_t step;
        float value;
    };
    // `field` null: a note command, whose value is the note.
    const double PatternStepData::*pan = &PatternStepData::pan;
    const double PatternStepData::*time = &PatternStepData::fineTime;
    const double PatternStepData::*tune = &PatternStepData::fineTune;
    struct Case {
        const char* key;
        const double PatternStepData::*field;
        double value;
        double stored;  // NaN: the step keeps the value it had
    };
    const Case cases[] = {
        {"SetPan", pan, kInf, kNan},           {"SetPan", pan, -kInf, kNan},      {"SetPan", pan, 100.0, 1.0},
        {"SetPan", pan, -100.0, 0.0},         {"SetPan", pan, kNan, kNan},       {"SetPan", pan, 0.0, 0.0},
        {"SetFineTime", time, kInf, kNan},     {"SetFineTime", time, -1e30, 0.0}, {"SetFineTime", time, kNan, kNan},
        {"SetFineTune", tune, 1e30, 1.0},     {"SetFineTune", tune, -kInf, kNan}, {"SetFineTune", tune, kNan, kNan},
        {"SetNote", nullptr, 0x7fffffff, 0},  {"SetNote", nullptr, -2147483648.0, 0},
        {"SetNote", nullptr, -1, 0},          {"SetNote", nullptr, 61, 0},       {"SetNote", nullptr, 60, 60},
        {"SetStep", nullptr, 1000, 0},
    };
    startProcessing();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        const PatternDataBlock before = patternData();
        for (int32_t i = 0; i < before.stepCount; ++i) {
            if (!c.field) {
                const StepAndValue record{i, int32_t(c.value)};
                ASSERT_EQ(send(c.key, &record, sizeof record), kResultOk);
            } else {
                const Fine record{0, i, float(c.value)};
                ASSERT_EQ(send(c.key, &record, sizeof record), kResultOk);
            }
        }
        const PatternDataBlock after = patternData();
        for (int32_t i = 0; i < before.stepCount; ++i) {
            if (!c.field)
                EXPECT_EQ(after.steps[i].note, int32_t(c.stored)) << "step " << i;
            else
                EXPECT_EQ(after.steps[i].*c.field, std::isnan(c.stored) ? before.steps[i].*c.field : c.stored)
                    << "step " << i;
        }
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 44; ++block) {
            process(1);
            for (int32 ch = 0; ch < plugin().outputChannels(); ++ch)
                for (int32 k = 0; k < 512; ++k) {
                    const float v = plugin().output(ch)[k];
                    finite = finite && std::isfinite(v);
                    peak = std::max(peak, std::fabs(v));
                }
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 2.0f);
    }
}

// A host that renders and sends commands from one thread (an offline render,
// a single-threaded host) is not kept waiting for the end of a block that
// only it could run: forty commands between blocks take far less than the
// quarter of a second each that such a wait lasts.
TEST_F(CommandsModule, CommandsFromTheRenderingThreadDoNotWaitForABlock) {
    startProcessing();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < 40; ++i) {
        process(1);
        const StepAndValue note{i % 16, 20 + i};
        ASSERT_EQ(send("SetNote", &note, sizeof note), kResultOk);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const PatternDataBlock now = patternData();
    for (int32_t s = 0; s < 16; ++s)
        EXPECT_EQ(now.steps[s].note, 20 + 32 + s - (s < 8 ? 0 : 16)) << s;
}

// "SetStepValue" points are parameter values: clamped to 0..1, ignored when
// not numbers, and the lanes keep the output finite.
TEST_F(CommandsModule, HostileLanePointValuesStayInRange) {
    startProcessing();
    struct Point {
        uint8_t unused[12];
        int32_t point;
        double value;
    };
    static_assert(sizeof(Point) == 24);
    bool finite = true;
    for (double v : {std::numeric_limits<double>::infinity(), -1e308, std::numeric_limits<double>::quiet_NaN(), 5.0}) {
        for (int32_t i = 0; i < 32; ++i) {
            Point p{};
            p.point = i;
            p.value = v;
            ASSERT_EQ(send("SetStepValue", &p, sizeof p), kResultOk);
        }
        for (int block = 0; block < 20; ++block) {
            process(1);
            for (int32 k = 0; k < 512; ++k)
                finite = finite && std::isfinite(plugin().output(0)[k]);
        }
    }
    EXPECT_TRUE(finite);
}

// A PreSonus host whose connection is made only after the timer has ticked:
// the question about the host still reaches the controller, once.
TEST(CommandsModuleHost, PreSonusHostConnectedAfterTheFirstTick) {
    using namespace tvk3::testhost;
    std::string error;
    auto module = Module::load(bundlePath(), error);
    ASSERT_TRUE(module) << error;
    auto app = owned(new host::HostApplication(u"PreSonus Studio One"));
    auto loop = owned(new host::RunLoop);
    app->setRunLoop(loop);

    const ClassInfo* cls = module->findClass("Audio Module Class");
    ASSERT_NE(cls, nullptr);
    IPtr<IComponent> component = module->create<IComponent>(cls->cid, error);
    ASSERT_TRUE(component) << error;
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);
    loop->runFor(50);  // ticks without a peer

    TUID controllerId{};
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    IPtr<IEditController> controller = module->create<IEditController>(FUID::fromTUID(controllerId), error);
    ASSERT_TRUE(controller) << error;
    ASSERT_EQ(controller->initialize(static_cast<IHostApplication*>(app.get())), kResultOk);

    MessageRouter router;
    FUnknownPtr<IConnectionPoint> componentPoint(component.get());
    FUnknownPtr<IConnectionPoint> controllerPoint(controller.get());
    auto toController = owned(new ConnectionProxy(componentPoint, Direction::ToController, &router));
    auto toComponent = owned(new ConnectionProxy(controllerPoint, Direction::ToComponent, &router));
    ASSERT_EQ(toController->connect(controllerPoint), kResultOk);
    ASSERT_EQ(toComponent->connect(componentPoint), kResultOk);
    loop->runFor(60);

    EXPECT_EQ(router.count(Direction::ToController, "askpresonus"), 1u);
    const RecordedMessage* answer = router.last(Direction::ToComponent, "setpresonus");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->floatValue("setpresonus"), 1.0);
    EXPECT_EQ(answer->result, kResultOk);

    toController->disconnectAll();
    toComponent->disconnectAll();
    controller->terminate();
    component->terminate();
    loop->unregisterAll();
}

} // namespace
