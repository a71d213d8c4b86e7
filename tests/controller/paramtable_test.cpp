// The parameter table's variants: which ids exist, their order and flags.
#include "plugin/paramtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tvk3;

namespace {

// Linear search that returns a pointer into the table, or nullptr when the id is absent. The
// pointer is valid only while t lives, and each test keeps its table in a local const for that
// reason.
const ParamDef* find(const std::vector<ParamDef>& t, int32_t id)
{
    for (const auto& d : t)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Returns -1 for an absent id, so a flag check on a missing id fails instead of matching a zero
// flag set.
int32_t flagsOf(const std::vector<ParamDef>& t, int32_t id)
{
    const ParamDef* d = find(t, id);
    return d ? d->flags : -1;
}

// Returns t.size() for an absent id, one past any valid index, so position checks such as at135 +
// 1 + (id - 48) fail rather than match by accident.
size_t indexOf(const std::vector<ParamDef>& t, int32_t id)
{
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].id == id)
            return i;
    return t.size();
}

// Same bit values as the VST3 ParameterInfo flags kCanAutomate, kIsReadOnly, kIsList and
// kIsHidden. The host-name link test checks id 14 against the named constants directly.
constexpr int32_t A = 1, R = 2, L = 8, H = 16;

}  // namespace

// An empty variant gives the ordinary table. Ids 13, 44, 48 and 50 are left out, and id 49 is
// present as the single "step" entry.
TEST(ParamTable, OrdinaryHostHas102UniqueAssignedIds)
{
    const auto t = buildParameterTable({});
    ASSERT_EQ(t.size(), 102u);
    std::set<int32_t> ids;
    for (const auto& d : t) {
        EXPECT_TRUE(isAssignedParamId(d.id)) << d.id;
        EXPECT_TRUE(ids.insert(d.id).second) << "duplicate id " << d.id;
        EXPECT_GE(d.defaultValue, 0.0);
        EXPECT_LE(d.defaultValue, 1.0);
        EXPECT_GE(d.initialValue, 0.0);
        EXPECT_LE(d.initialValue, 1.0);
        if (d.kind == ParamKind::List) {
            // A list with n steps has n + 1 choices, so steps 3 needs four entries.
            EXPECT_EQ(d.steps + 1, static_cast<int32_t>(d.entries.size())) << d.id;
        }
    }
    EXPECT_EQ(find(t, 13), nullptr);
    EXPECT_EQ(find(t, 44), nullptr);
    EXPECT_EQ(find(t, 48), nullptr);
    EXPECT_EQ(find(t, 50), nullptr);
    EXPECT_EQ(t.front().id, 0);
    EXPECT_EQ(t.back().id, 135);
    EXPECT_EQ(find(t, 49)->title, "step");
}

TEST(ParamTable, RangeDefaultsAndStartValues)
{
    const auto t = buildParameterTable({});
    // Range defaults are normalized as value / steps. Id 10 with 63 steps and default 15 gives
    // 15/63 ≈ 0.238, id 27 gives 80/260 ≈ 0.308, and id 83 sits on its top step 15, giving 1.0.
    EXPECT_DOUBLE_EQ(find(t, 10)->defaultValue, 15.0 / 63.0);
    EXPECT_EQ(find(t, 10)->steps, 63);
    EXPECT_DOUBLE_EQ(find(t, 27)->defaultValue, 80.0 / 260.0);
    EXPECT_EQ(find(t, 27)->steps, 260);
    EXPECT_DOUBLE_EQ(find(t, 83)->defaultValue, 1.0);
    EXPECT_EQ(find(t, 83)->steps, 15);

    // For the started ids the start value differs from the default. For example, id 11 defaults to
    // 0.0 but starts at 1.0.
    EXPECT_DOUBLE_EQ(find(t, 3)->defaultValue, 0.15);
    EXPECT_DOUBLE_EQ(find(t, 3)->initialValue, 0.054688);
    EXPECT_DOUBLE_EQ(find(t, 11)->defaultValue, 0.0);
    EXPECT_DOUBLE_EQ(find(t, 11)->initialValue, 1.0);
    EXPECT_DOUBLE_EQ(find(t, 84)->initialValue, 0.5);
    EXPECT_DOUBLE_EQ(find(t, 117)->defaultValue, 0.2);
    EXPECT_DOUBLE_EQ(find(t, 117)->initialValue, 0.6);
    EXPECT_EQ(find(t, 84)->entries[3], "X 1");
    EXPECT_EQ(find(t, 87)->entries[1], "SCOPE");
    // Ids whose start value equals their default.
    for (const auto& d : t) {
        // Every id not in this set must start at its default, so giving another id its own start
        // value means listing it here.
        static const std::set<int32_t> started = {3, 4, 5, 6, 7, 8, 11, 82, 84, 87, 117};
        if (!started.count(d.id)) {
            EXPECT_EQ(d.initialValue, d.defaultValue) << d.id;
        }
    }
}

TEST(ParamTable, PreSonusVariantAppendsLaneParametersAndExposesHidden)
{
    // The host name is matched without regard to case. The size is 102 - 1 (the lone "step" entry,
    // id 49) + 33 (ids 48..80) = 134.
    const auto t = buildParameterTable(paramTableVariant("Studio One (PRESONUS)", false));
    ASSERT_EQ(t.size(), 134u);
    // 48..80 come after 135, in order, and "step" is gone.
    const size_t at135 = indexOf(t, 135);
    // Id 48 must sit at at135 + 1 and id 80 at at135 + 33, so the block is contiguous and sorted
    // by id.
    for (int32_t id = 48; id <= 80; ++id)
        EXPECT_EQ(indexOf(t, id), at135 + 1 + (id - 48)) << id;
    EXPECT_EQ(find(t, 48)->title, "SeqParam Speed");
    EXPECT_DOUBLE_EQ(find(t, 48)->defaultValue, 1.0);
    EXPECT_EQ(find(t, 49)->title, "step1");
    EXPECT_EQ(find(t, 80)->title, "step32");
    EXPECT_DOUBLE_EQ(find(t, 80)->defaultValue, 0.5);

    // In this variant, these ids carry only the automatable bit, with neither read-only nor hidden
    // set.
    for (int32_t id : {15, 22, 26, 34, 35, 36, 37, 38, 39, 40, 41, 47, 86, 101, 102, 103})
        EXPECT_EQ(flagsOf(t, id), A) << id;
    for (int32_t id = 48; id <= 80; ++id)
        EXPECT_EQ(flagsOf(t, id), A) << id;
    EXPECT_EQ(flagsOf(t, 81), A | L);
    // Id 33 stays read-only and hidden here, whereas the AAX variant exposes it.
    EXPECT_EQ(flagsOf(t, 33), R | H);
    EXPECT_EQ(flagsOf(t, 14), A | L);
    EXPECT_EQ(flagsOf(t, 29), R | H);  // not in the exposed list
}

TEST(ParamTable, AbletonAndCombinedHosts)
{
    // An Ableton host makes id 14 read-only and hidden, while Bitwig leaves it an automatable
    // list.
    EXPECT_EQ(flagsOf(buildParameterTable(paramTableVariant("Ableton Live 11 Suite", false)), 14),
              R | H);
    EXPECT_EQ(flagsOf(buildParameterTable(paramTableVariant("Bitwig Studio", false)), 14), A | L);

    // A name that matches both hosts gets both rules: the PreSonus layout of 134 entries with id
    // 40 exposed, and the Ableton treatment of id 14.
    const auto both = buildParameterTable(paramTableVariant("ableton via presonus", false));
    EXPECT_EQ(both.size(), 134u);
    EXPECT_EQ(flagsOf(both, 14), R | H);
    EXPECT_EQ(flagsOf(both, 40), A);
}

TEST(ParamTable, AaxVariant)
{
    // With the AAX switch set, an empty host and a PreSonus host give the same table. The lane
    // block follows id 47, not id 135 as in the non-AAX PreSonus variant.
    for (const char* host : {"", "PreSonus Studio One"}) {
        const auto t = buildParameterTable(paramTableVariant(host, true));
        ASSERT_EQ(t.size(), 134u) << host;
        const size_t at47 = indexOf(t, 47);
        for (int32_t id = 48; id <= 80; ++id) {
            EXPECT_EQ(indexOf(t, id), at47 + 1 + (id - 48)) << id;
            EXPECT_EQ(flagsOf(t, id), A) << id;
        }
        EXPECT_EQ(find(t, 49)->title, "step1");
        for (int32_t id : {15, 22, 26, 33, 34, 35, 36, 37, 38, 39, 40, 41, 47, 86, 101, 102, 103})
            EXPECT_EQ(flagsOf(t, id), A) << id;
        EXPECT_EQ(flagsOf(t, 81), A | L);
        EXPECT_EQ(find(t, 41)->title, "Pitchbend range");
        // Under AAX, ids 3..8 start at their defaults, unlike the ordinary table where they are in
        // the started set.
        for (int32_t id = 3; id <= 8; ++id)
            EXPECT_EQ(find(t, id)->defaultValue, find(t, id)->initialValue) << id;
        EXPECT_DOUBLE_EQ(find(t, 6)->defaultValue, 0.742188);
        EXPECT_EQ(flagsOf(t, 14), A | L);
    }
    // The Ableton rule for id 14 applies on top of the AAX layout as well.
    EXPECT_EQ(flagsOf(buildParameterTable(paramTableVariant("Ableton Live", true)), 14), R | H);
}
