// FUID byte order, interface ids, FObject reference counting, type chain and dependents.
#include "platform/vst3/vst3.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace {

// Counter records each IDependent update: how many arrived, the last message and the sender.
struct Counter : public FObject {
    int updates = 0;
    int32 lastMessage = -1;
    FUnknown* lastSender = nullptr;
    void PLUGIN_API update(FUnknown* changed, int32 message) override {
        ++updates;
        lastMessage = message;
        lastSender = changed;
    }
};

// Base and Derived form a two-level OBJ_METHODS chain for isA, isTypeOf and FCast.
class Base : public FObject {
public:
    OBJ_METHODS(Base, FObject)
};
class Derived : public Base {
public:
    OBJ_METHODS(Derived, Base)
};

} // namespace

TEST(Vst3Ids, FuidWordsAreStoredMostSignificantByteFirst) {
    // Each 32-bit word is stored high byte first, so these four words lay out as bytes 1 to 16 in
    // order.
    FUID id(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    TUID raw;
    id.toTUID(raw);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uint8(raw[i]), i + 1);
    EXPECT_EQ(id.getLong3(), 0x090A0B0Cu);
    EXPECT_EQ(FUID::fromTUID(raw), id);
    EXPECT_TRUE(id == raw);
    // A default-constructed FUID reports itself invalid.
    EXPECT_FALSE(FUID().isValid());
    char text[33];
    // toString writes 32 uppercase hex digits and a terminator, hence the 33-byte buffer.
    id.toString(text);
    EXPECT_STREQ(text, "0102030405060708090A0B0C0D0E0F10");
}

// Each interface id is compared with a fixed value written as four words.
TEST(Vst3Ids, InterfaceIdsMatchTheBinaryInterface) {
    // FUnknown's id ends in C0 .. 46; IComponent starts E8 31 FF 31.
    EXPECT_EQ(uint8(FUnknown::iid[8]), 0xC0);
    EXPECT_EQ(uint8(FUnknown::iid[15]), 0x46);
    EXPECT_EQ(FUID::fromTUID(Vst::IComponent::iid), FUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802));
    EXPECT_EQ(FUID::fromTUID(Vst::IEditController::iid), FUID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E));
    EXPECT_EQ(FUID::fromTUID(IPluginFactory3::iid), FUID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931));
}

// A successful queryInterface adds a reference, and a failed one sets p to null. Constructing an
// IPtr adds one, and moving it adds none.
TEST(Vst3FObject, ReferenceCountAndQueryInterface) {
    auto* obj = new Derived();
    EXPECT_EQ(obj->getRefCount(), 1);
    void* p = nullptr;
    ASSERT_EQ(obj->queryInterface(IDependent::iid, &p), kResultOk);
    EXPECT_EQ(p, static_cast<IDependent*>(obj));
    EXPECT_EQ(obj->getRefCount(), 2);
    EXPECT_EQ(obj->queryInterface(Vst::IComponent::iid, &p), kNoInterface);
    EXPECT_EQ(p, nullptr);
    {
        IPtr<Derived> held(obj);
        EXPECT_EQ(obj->getRefCount(), 3);
        IPtr<Derived> moved(std::move(held));
        EXPECT_EQ(obj->getRefCount(), 3);
    }
    // Leaving the scope releases only the moved-to pointer, because held was emptied by the move.
    // The count is back to 2, so this release returns 1.
    EXPECT_EQ(obj->release(), 1u);
    // FCast through FUnknown finds the object and leaves the count as it was.
    EXPECT_EQ(FCast<Base>(static_cast<FUnknown*>(static_cast<IDependent*>(obj))), obj);
    EXPECT_EQ(obj->getRefCount(), 1);
    obj->release();
}

// isA(name) matches only the exact class. isTypeOf also accepts parents, unless its second
// argument is false. FCast succeeds only when the object really has that type.
TEST(Vst3FObject, ClassChain) {
    Derived d;
    EXPECT_STREQ(d.isA(), "Derived");
    EXPECT_TRUE(d.isA("Derived"));
    EXPECT_FALSE(d.isA("Base"));
    EXPECT_TRUE(d.isTypeOf("Base"));
    EXPECT_TRUE(d.isTypeOf("FObject"));
    EXPECT_FALSE(d.isTypeOf("Base", false));
    EXPECT_FALSE(d.isTypeOf("Other"));
    EXPECT_EQ(FCast<Base>(&d), &d);
    Base b;
    EXPECT_EQ(FCast<Derived>(&b), nullptr);
}

// Dependents are called in place by changed() and, as this test shows, by deferUpdate() too. They
// are stored without a reference, and a duplicate add is ignored.
TEST(Vst3FObject, DependentsAreToldSynchronouslyAndNotOwned) {
    FObject subject;
    Counter a, b;
    subject.addDependent(&a);
    subject.addDependent(&a); // added once only
    subject.addDependent(&b);
    // Registering takes no reference, so the count stays 1.
    EXPECT_EQ(a.getRefCount(), 1);
    subject.changed();
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 1);
    EXPECT_EQ(a.lastMessage, IDependent::kChanged);
    EXPECT_EQ(a.lastSender, subject.unknownCast());
    subject.removeDependent(&a);
    subject.deferUpdate(IDependent::kWillChange);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(b.lastMessage, IDependent::kWillChange);
    subject.removeDependent(&b);
    EXPECT_EQ(subject.countDependents(), 0);
}

TEST(Vst3FObject, DependentMayRemoveOthersDuringUpdate) {
    // The first dependent removes the second from inside its update: the second
    // must not be called afterwards (it may already be gone).
    struct Remover : public FObject {
        FObject* subject = nullptr;
        IDependent* victim = nullptr;
        // The remover takes out the victim first and then itself, so the list is empty once
        // changed() returns.
        void PLUGIN_API update(FUnknown*, int32) override {
            subject->removeDependent(victim);
            subject->removeDependent(this);
        }
    };
    FObject subject;
    Remover remover;
    Counter victim;
    remover.subject = &subject;
    remover.victim = &victim;
    subject.addDependent(&remover);
    subject.addDependent(&victim);
    subject.changed();
    // The victim gets no update, so changed() honours a removal made during an earlier callback.
    EXPECT_EQ(victim.updates, 0);
    EXPECT_EQ(subject.countDependents(), 0);
}
