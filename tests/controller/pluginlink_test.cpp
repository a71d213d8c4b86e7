// The editor's link to the controller and the parameter listener.
#include "controller_fixture.h"

#include <cmath>
#include <limits>

using namespace ctrltest;

// A default-constructed link has no controller: getters give empty or zero, and setters and
// senders do nothing and must not fail.
TEST(PluginLinkAlone, WithoutControllerEverythingIsInert)
{
    PluginLink link;
    EXPECT_EQ(link.getHostName(), "");
    EXPECT_EQ(link.getEditorSize(), 0.0);
    EXPECT_FALSE(link.setHiddenParam(0, 0.5));
    EXPECT_EQ(link.getParameter(0), 0.0);
    link.setParameter(0, 0.5);
    link.sendIntMessage("clear", -1);

    // A fresh table has one entry, since index 1 is rejected. Writes are accepted only for an
    // index below count and a value in [0, 1]: 1.2 and NaN fail, and the boundary 1.0 passes.
    HiddenParamTable table;
    EXPECT_EQ(table.values[0], 0.3333333432674408);
    EXPECT_FALSE(setHiddenParamValue(table, 1, 0.5));
    EXPECT_FALSE(setHiddenParamValue(table, -1, 0.5));
    EXPECT_FALSE(setHiddenParamValue(table, 0, 1.2));
    EXPECT_FALSE(setHiddenParamValue(table, 0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(setHiddenParamValue(table, 0, 1.0));
    EXPECT_EQ(table.values[0], 1.0);
    // With count 0, even index 0 is out of range.
    table.count = 0;
    EXPECT_FALSE(setHiddenParamValue(table, 0, 0.5));
}

TEST_F(ControllerTest, HiddenParamsAndZoomFlag)
{
    init();
    ControllerLink link(controller.get());
    // The editor size is hidden entry 0 of the controller's table, and a rejected write leaves it
    // unchanged.
    EXPECT_EQ(link.getEditorSize(), 0.3333333432674408);
    EXPECT_FALSE(link.setHiddenParam(1, 0.5));
    EXPECT_FALSE(link.setHiddenParam(0, 1.2));
    EXPECT_EQ(link.getEditorSize(), 0.3333333432674408);

    // Closed editor: only the entry changes.
    FakeEditor& ed = openEditor();
    // While the editor reports itself closed, the value is stored but zoomRefreshFlag stays 0.
    // Once it is open, a write raises the flag to 1.
    ed.openFlag = 0;
    EXPECT_TRUE(link.setHiddenParam(0, 0.5));
    EXPECT_EQ(link.getEditorSize(), 0.5);
    EXPECT_EQ(ed.zoomRefreshFlag, 0);

    ed.openFlag = 1;
    EXPECT_TRUE(link.setHiddenParam(0, 0.75));
    EXPECT_EQ(ed.zoomRefreshFlag, 1);
    // The link writes into the controller's own table, and the test reads the result back from
    // there.
    EXPECT_EQ(controller->getHiddenParamTable().values[0], 0.75);

    controller->getHiddenParamTable().count = 0;
    // With count 0 the size reads as 0.0, not the stale 0.75.
    EXPECT_EQ(link.getEditorSize(), 0.0);
}

TEST_F(ControllerTest, CommandMessagesReachTheProcessor)
{
    init(u"Bitwig Studio");
    ControllerLink link(controller.get());
    EXPECT_EQ(link.getHostName(), "Bitwig Studio");

    // Each send becomes one peer message. Its id names the payload type, and one attribute, keyed
    // by the command name, holds the value.
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    link.sendBinaryMessage("SetStep", bytes, 8);
    link.sendIntMessage("random", -1);
    link.sendFloatMessage("setwaveform", 0.25f);
    // Paths travel whole, as UTF-8 turned into UTF-16.
    std::string path = "/home/user/Mus\xC3\xADque/";
    // The path grows past 300 bytes and has multi-byte UTF-8 at both ends, showing it is neither
    // cut nor mangled on the way through UTF-16.
    while (path.size() < 300)
        path += "sub folder/";
    path += "\xE2\x99\xAB.tvk3";
    link.sendStringMessage("importnksf", path);

    ASSERT_EQ(peer.received.size(), 4u);
    EXPECT_EQ(peer.received[0].id, "BinaryMessage");
    EXPECT_EQ(peer.received[0].attributes->binaryValue("SetStep"), (std::vector<uint8>(bytes, bytes + 8)));
    EXPECT_EQ(peer.received[1].id, "IntMessage");
    EXPECT_EQ(peer.received[1].attributes->intValue("random"), -1);
    EXPECT_EQ(peer.received[2].id, "FloatMessage");
    // 0.25 is exact in both float and double, so an exact comparison holds.
    EXPECT_EQ(peer.received[2].attributes->floatValue("setwaveform"), 0.25);
    EXPECT_EQ(peer.received[3].id, "StringMessage");
    auto wide = peer.received[3].attributes->stringValue("importnksf");
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(toUtf8(*wide), path);

    // Disconnected: nothing is delivered and nothing fails.
    controller->disconnect(&peer);
    link.sendIntMessage("clear", -1);
    EXPECT_EQ(peer.received.size(), 4u);
}

TEST_F(ControllerTest, HostNameIsNarrowedToLowBytes)
{
    // Each UTF-16 unit is narrowed by keeping its low byte, so U+0141 becomes 0x41 ('A'). The
    // narrowed name still contains "Ableton", so id 14 becomes read-only and hidden.
    init(u"Live \u0141 Ableton");
    ControllerLink link(controller.get());
    EXPECT_EQ(link.getHostName(), std::string("Live \x41 Ableton"));
    EXPECT_EQ(controller->getHostName(), link.getHostName());
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfoByTag(14, info), kResultOk);
    EXPECT_EQ(info.flags, ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden);
}

TEST_F(ControllerTest, LinkEditsGoToHost)
{
    init();
    ControllerLink link(controller.get());
    // Id 13 is not in the ordinary table, so only the id 9 write reaches the handler as an edit.
    link.setParameter(9, 0.4);
    link.setParameter(13, 0.4);  // no such parameter: no edit
    EXPECT_DOUBLE_EQ(link.getParameter(9), 0.4);
    auto edits = handler->edits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, 9u);
    EXPECT_DOUBLE_EQ(edits[0].value, 0.4);
}

TEST_F(ControllerTest, ParameterListenerForwardsRealChanges)
{
    init();
    FakeEditor& ed = openEditor();
    ParameterListener& listener = ed.getParameterListener();
    // setOwner sends forwarded changes into the editor's controls list. The listener is attached
    // to ids 0 and 40 only.
    listener.setOwner(&ed);
    for (ParamID id : {0u, 40u})
        controller->getParameterObject(id)->addDependent(&listener);

    // Only real changes are forwarded. Id 0 already holds 1.0, and the repeated 0.5 is no change,
    // so the three entries below come from the first 0.5 and the message.
    controller->setParamNormalized(0, 1.0);  // already 1.0: no update
    EXPECT_TRUE(ed.controls.empty());
    controller->setParamNormalized(0, 0.5);
    controller->setParamNormalized(0, 0.5);
    // The message carries a double per parameter id. Ids left at 0.0 that are not attached produce
    // nothing.
    double params[137] = {};
    params[0] = 0.25;
    params[40] = 1.0;
    sendBinary("UpdateControllerParams", params, sizeof params);
    EXPECT_EQ(ed.controls, (std::vector<std::pair<int32_t, double>>{{0, 0.5}, {0, 0.25}, {40, 1.0}}));

    // Other messages and other objects are ignored.
    listener.update(controller->getParameterObject(0), IDependent::kWillChange);
    FObject other;
    listener.update(&other, IDependent::kChanged);
    EXPECT_EQ(ed.controls.size(), 3u);

    // Without owner nothing is forwarded.
    listener.setOwner(nullptr);
    controller->setParamNormalized(0, 0.75);
    EXPECT_EQ(ed.controls.size(), 3u);
    // The listener is detached before the fixture tears down the editor that owns it.
    for (ParamID id : {0u, 40u})
        controller->getParameterObject(id)->removeDependent(&listener);
}

TEST_F(ControllerTest, ViewSizeDropDownStoresHiddenValue)
{
    init();
    FakeEditor& ed = openEditor();
    HiddenParamListener& listener = ed.getHiddenParamListener();
    // Tag 0 selects hidden entry 0. valueChanged passes through the listener into the table and,
    // with the editor open, raises the zoom refresh flag.
    auto* dropDown = new VSTGUI::CControl(VSTGUI::CRect(0, 0, 10, 10), &listener, 0);
    dropDown->setValue(0.5f);
    dropDown->valueChanged();
    EXPECT_EQ(controller->getHiddenParamTable().values[0], 0.5);
    EXPECT_EQ(ed.zoomRefreshFlag, 1);

    // A tag beyond the table changes nothing.
    dropDown->setTag(1);
    dropDown->setValue(0.25f);
    dropDown->valueChanged();
    EXPECT_EQ(controller->getHiddenParamTable().values[0], 0.5);
    // A null control is ignored.
    listener.valueChanged(nullptr);
    // forget drops the reference taken by new, following VSTGUI reference counting.
    dropDown->forget();
}
