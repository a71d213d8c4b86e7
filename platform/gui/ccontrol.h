// CControl: a view with a value (float, clamped to min..max), a tag and a
// listener that hears the user's changes and the begin and end of edit
// gestures (counted: only the outermost begin/end reach the listener).
#pragma once

#include "platform/gui/cview.h"
#include "platform/gui/cvstguitimer.h"

namespace VSTGUI {

class CControl;
class CGraphicsPath;

class IControlListener {
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual int32 controlModifierClicked(CControl* /*control*/, CButtonState /*button*/) { return 0; }
    virtual void controlBeginEdit(CControl* /*control*/) {}
    virtual void controlEndEdit(CControl* /*control*/) {}
    virtual void controlTagWillChange(CControl* /*control*/) {}
    virtual void controlTagDidChange(CControl* /*control*/) {}
};

// Views that draw a focus indicator (the kit draws none; kept for subclasses).
class IFocusDrawing {
public:
    virtual ~IFocusDrawing() = default;
    virtual bool drawFocusOnTop() { return true; }
    virtual bool getFocusPath(CGraphicsPath& /*outPath*/) { return false; }
};

class CControl : public CView, public IFocusDrawing {
public:
    CControl(const CRect& size, IControlListener* listener = nullptr, int32 tag = 0,
             CBitmap* background = nullptr);
    CControl(const CControl& other);
    ~CControl() override;

    // Shows a value (clamped to min..max). Never reports to the listener.
    virtual void setValue(float val);
    float getValue() const { return value; }
    // value = min + v x (max - min), v clamped to 0..1.
    virtual void setValueNormalized(float val);
    float getValueNormalized() const;

    virtual void setMin(float val) { vmin = val; }
    float getMin() const { return vmin; }
    virtual void setMax(float val) { vmax = val; }
    float getMax() const { return vmax; }
    float getRange() const { return vmax - vmin; }
    void setOldValue(float val) { oldValue = val; }
    float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float val) { defaultValue = val; }
    float getDefaultValue() const { return defaultValue; }
    void setWheelInc(float val) { wheelInc = val; }
    float getWheelInc() const { return wheelInc; }

    // Clamps the value into min..max again.
    virtual void bounceValue();
    // Ctrl (alone among the modifiers) with the left button: set the default.
    virtual bool checkDefaultValue(CButtonState button);

    virtual void setTag(int32 val);
    int32 getTag() const { return tag; }
    virtual void setListener(IControlListener* l) { listener = l; }
    IControlListener* getListener() const { return listener; }

    // Reports the current value to the listener.
    virtual void valueChanged();
    // Edit gestures: counted; the listener hears the first begin and the end
    // that closes the last open one. An end without an open gesture does nothing.
    virtual void beginEdit();
    virtual void endEdit();
    bool isEditing() const { return editing > 0; }
    int32 getEditingCount() const { return editing; }

    // Dirty when marked, or when the value moved since the last draw.
    void setDirty(bool val = true) override;
    bool isDirty() const override { return dirty || value != oldValue; }

    CControl* asControl() override { return this; }

    static constexpr IdStringPtr kMessageValueChanged = "kMessageValueChanged";
    static constexpr IdStringPtr kMessageBeginEdit = "kMessageBeginEdit";
    static constexpr IdStringPtr kMessageEndEdit = "kMessageEndEdit";

protected:
    IControlListener* listener;
    int32 tag;
    float value{0.f};
    float oldValue{1.f};
    float defaultValue{0.5f};
    float vmin{0.f};
    float vmax{1.f};
    float wheelInc{0.1f};
    int32 editing{0};
};

// Opens an edit gesture on the first wheel event and closes it 500 ms after
// the last one, so a burst of wheel steps makes one begin and one end.
class CMouseWheelEditingSupport {
public:
    CMouseWheelEditingSupport() = default;
    CMouseWheelEditingSupport(const CMouseWheelEditingSupport&) {}
    CMouseWheelEditingSupport& operator=(const CMouseWheelEditingSupport&) { return *this; }
    virtual ~CMouseWheelEditingSupport();

    static constexpr uint32 kWheelEditTimeout = 500;

protected:
    void onMouseWheelEditing(CControl* control);
    // Closes an open wheel gesture at once.
    void endMouseWheelEditing();

private:
    SharedPointer<CVSTGUITimer> wheelEditTimer;
    CControl* wheelEditControl{nullptr};
};

} // namespace VSTGUI
