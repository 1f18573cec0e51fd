// The form bound from its definition: its properties and controls read from the parsed text, its
// events bound to the program's published methods.
#include "forms/Forms.h"

#include <algorithm>

#include "forms/Resources.h"

namespace forms {

namespace {

// Turns a form definition's text into a working form. Create fetches the text from the resource
// and passes it to CreateFromDefinition, which parses it, has Load fill in the form, its controls
// and its tab list, scales the layout and then makes the windows. The loading steps return no
// error: they hand faults to DefinitionError and carry on, and CreateFromDefinition picks the
// result up with TakeDefinitionFault before a window exists. Fields and methods have to be
// published before this runs, because names are looked up while loading.
std::string Upper(std::string s) {
    if (!s.empty()) CharUpperBuffA(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// Kinds match by exact spelling, case included. Null means an unknown kind, which LoadControl
// reports at the line of the definition.
std::unique_ptr<TControl> NewControl(const std::string& kind) {
    if (kind == "TButton") return std::make_unique<TButton>();
    if (kind == "TLabel") return std::make_unique<TLabel>();
    if (kind == "TImage") return std::make_unique<TImage>();
    if (kind == "TBevel") return std::make_unique<TBevel>();
    if (kind == "TMemo") return std::make_unique<TMemo>();
    return nullptr;
}

}  // namespace

TError TForm::Create() {
    std::string resource = Upper(className_);
    DWORD size = 0;
    auto data = static_cast<const char*>(FindResourceData(resource.c_str(), MAKEINTRESOURCEA(10), &size));
    if (!data) return EResNotFound(WithReason("Resource " + resource + " not found", GetLastError(), resource));
    // The length goes with the pointer because resource data need not end in a zero byte.
    return CreateFromDefinition(std::string(data, size));
}

TError TForm::CreateFromDefinition(const std::string& text) {
    TDefObject definition;
    if (TError failed = ParseFormDefinition(text, definition)) return failed;
    Load(definition);
    // Load has no result of its own, so without this check a form with a faulty definition would
    // go on to get its windows.
    if (TError failed = TakeDefinitionFault()) return failed;
    // Scaling comes before the windows because they are created from ClientWidth, ClientHeight and
    // font_. The window's monitor is unknown until it exists, so the system's density serves first
    // and is corrected below.
    ScaleTo(GetDeviceCaps(MeasuringDc(), LOGPIXELSY));
    if (TError failed = CreateWindowAndControls()) return failed;
    // A monitor of its own scale: the window is laid out again for it.
    if (int dpi = DpiOfWindow(handle_); dpi != dpi_) ApplyDpi(dpi, nullptr);
    // The handler's error goes to Deliver, not to the caller: creation counts as successful
    // whatever OnCreate returns.
    owner_->Deliver([&] { return OnCreate ? OnCreate(this) : TError(); });
    return TError();
}

// An unknown name yields an empty event after the fault is reported, so callers can store the
// result without a check.
TNotifyEvent TForm::NotifyMethod(const TDefValue& v) const {
    const TNotifyEvent* method = FindMethod(notifyMethods_, AsIdent(v));
    if (method) return *method;
    DefinitionError(v.line, std::string(className_) + " has no method " + v.text);
    return TNotifyEvent();
}

// False means only that the name is unknown. A known name with a bad value reports its own fault
// and still returns true, so Load adds no second one: BorderStyle = bsNone gives "only bsSingle is
// supported" and not "unknown property".
bool TForm::SetFormProperty(const std::string& name, const TDefValue& v) {
    if (name == "Left") FormLeft = AsInt(v);
    else if (name == "Top") FormTop = AsInt(v);
    else if (name == "ClientWidth") ClientWidth = AsInt(v);
    else if (name == "ClientHeight") ClientHeight = AsInt(v);
    else if (name == "Caption") Caption = AsText(v);
    else if (name == "PixelsPerInch") PixelsPerInch = AsInt(v);
    else if (name == "TextHeight") TextHeight = AsInt(v);
    else if (name == "Scaled") Scaled = AsBool(v);
    else if (name.rfind("Font.", 0) == 0) SetFontProperty(Font, name, v);
    else if (name == "Color") { if (!ColorFromName(AsIdent(v), Color)) DefinitionError(v.line, "unknown colour " + v.text); }
    else if (name == "BorderStyle") { if (AsIdent(v) != "bsSingle") DefinitionError(v.line, "only bsSingle is supported"); }
    else if (name == "BorderIcons") {
        // The whole list is compared, so a set with biSystemMenu and one more item is refused too.
        if (v.kind != TDefValue::Set || v.items != std::vector<std::string>{"biSystemMenu"})
            DefinitionError(v.line, "only [biSystemMenu] is supported");
    }
    else if (name == "Position") { if (AsIdent(v) != "poDesigned") DefinitionError(v.line, "only poDesigned is supported"); }
    else if (name == "Visible") { if (AsBool(v)) DefinitionError(v.line, "a form is created hidden"); }
    else if (name == "OnCreate") OnCreate = NotifyMethod(v);
    else if (name == "OnShow") OnShow = NotifyMethod(v);
    else if (name == "OnClose") {
        // Close handlers take an extra action parameter and are kept in their own list; a method
        // published as a plain notify event is not found here.
        const TCloseEvent* method = FindMethod(closeMethods_, AsIdent(v));
        if (method) OnClose = *method;
        else DefinitionError(v.line, std::string(className_) + " has no close method " + v.text);
    } else return false;
    return true;
}

void TForm::Load(const TDefObject& def) {
    if (def.kind != className_) DefinitionError(def.line, "the form is a " + def.kind + ", expected " + className_);
    for (const auto& p : def.properties)
        if (!SetFormProperty(p.first, p.second)) DefinitionError(p.second.line, "unknown property " + p.first + " of the form");
    // The design values are copied once the form's properties are read and before ScaleTo runs, so
    // that each later layout can start from them and not from pixels already scaled.
    designFont_ = Font;
    designClientWidth_ = ClientWidth;
    designClientHeight_ = ClientHeight;
    for (const auto& child : def.children) LoadControl(child);
    for (const auto& c : controls_) c->KeepDesign();
    // A published field without a control of its name would never be set, so it is a fault. No
    // control line exists to blame, hence the form's own.
    for (const auto& field : fields_) {
        bool bound = std::any_of(controls_.begin(), controls_.end(), [&](const auto& c) { return c->Name == field.name; });
        if (!bound) DefinitionError(def.line, std::string("no control named ") + field.name);
    }
    // The list borrows pointers that controls_ owns. The unsigned comparison below sends a
    // TabOrder of -1 to the end, as it becomes the largest value: orders 2, -1, 0 end up as 0, 2,
    // -1.
    for (const auto& c : controls_)
        if (auto w = As<TWinControl>(c.get())) tabList_.push_back(w);
    // By tab order; controls of equal order keep their definition order. An insertion sort: a
    // form has a handful of controls, and the library's stable sort costs 2 KB of image.
    for (std::size_t i = 1; i < tabList_.size(); ++i)
        for (std::size_t j = i; j > 0 && unsigned(tabList_[j]->TabOrder) < unsigned(tabList_[j - 1]->TabOrder); --j)
            std::swap(tabList_[j], tabList_[j - 1]);
}

void TForm::LoadControl(const TDefObject& def) {
    std::unique_ptr<TControl> control = NewControl(def.kind);
    if (!control) return DefinitionError(def.line, "unknown control kind " + def.kind);
    if (!def.children.empty()) DefinitionError(def.children.front().line, "a " + def.kind + " cannot hold controls");
    // A duplicate name is reported but the control is still loaded.
    for (const auto& c : controls_)
        if (c->Name == def.name) DefinitionError(def.line, "a second control named " + def.name);
    control->Name = def.name;
    control->form_ = this;
    for (const auto& p : def.properties) {
        // The prefix decides the route: OnClick is resolved to a published method first, while
        // Caption goes to SetProperty with its raw value.
        bool known = p.first.rfind("On", 0) == 0 ? control->SetEvent(p.first, NotifyMethod(p.second))
                                                 : control->SetProperty(p.first, p.second);
        if (!known) DefinitionError(p.second.line, "unknown property " + p.first + " of " + def.kind);
    }
    // bind stores the cast pointer and returns false when it is null, as for a TButton field whose
    // name belongs to a TLabel.
    for (const auto& field : fields_)
        if (def.name == field.name && !field.bind(control.get(), field.field))
            DefinitionError(def.line, "the field " + def.name + " does not hold a " + def.kind);
    // Moving the owner leaves the control at its address, so the pointer just stored in a field
    // stays good.
    controls_.push_back(std::move(control));
}


}  // namespace forms
