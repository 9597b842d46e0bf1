/*
 * Plays the host for the plug-in's VST3 and LV2 wrappers: it creates an instance, hands it
 * arbitrary bytes as saved state, preset file, numbers or Turtle, and returns the first broken
 * rule as text. Both constructors restore a fresh instance's state once and keep what is saved
 * after that as the baseline. The try functions put the baseline back before they hand over an
 * input, so one instance can serve many inputs in turn. The VST3 side passes bytes through a
 * stream, the LV2 side through retrieve and store callbacks over a list of properties.
 */
#include "WrapperInputs.h"
#include "ProductInfo.h"

#include <cmath>
#include <cstring>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <vector>

namespace velmik::fuzz
{
using namespace Steinberg;

namespace
{
// A host's stream over the bytes: handed over whole or in pieces of `piece` bytes, with or
// without a size to ask for. It lives on the stack: counting references never frees it.
class HostStream : public IBStream, public ISizeableStream
{
public:
    // The bytes are copied, so the caller's buffer need not outlive the stream.
    HostStream (const void* data, size_t size, int32 pieceSize, bool withSize)
        : bytes (static_cast<const char*> (data), static_cast<const char*> (data) + size)
        , piece (pieceSize)
        , sizeable (withSize)
    {
    }

    // Without a size, the request for ISizeableStream is refused and the wrapper has to find the
    // end by reading. FUnknown is a base of both interfaces, so it is answered through IBStream to
    // have one definite pointer.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else if (sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The smallest of request, piece and remainder wins: with 10 bytes, position 9, pieces of
        // 3 and a request for 8, one byte is read. At the end, or for a negative request, the
        // count is taken as zero. The answer is still kResultOk, so a reader must look at
        // numBytesRead.
        const auto count = (int32)std::min ((int64)std::min (numBytes, piece), (int64)bytes.size() - position);
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t)count);
        position += std::max (count, 0);
        if (numBytesRead != nullptr)
            *numBytesRead = std::max (count, 0);
        return kResultOk;
    }
    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A mode other than set or current counts from the end. The bounds are compared without
        // adding pos to base first, so an extreme pos cannot overflow. With 10 bytes and base 10,
        // pos -3 moves to 7, while pos 1 is refused and the position stays.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64)bytes.size();
        if (pos < -base || pos > (int64)bytes.size() - base)
            return kResultFalse;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64)bytes.size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    const std::vector<char> bytes;
    const int32 piece;
    const bool sizeable;
    // Stays between 0 and the number of bytes: read advances by what it copied and seek refuses
    // anything outside. The remainder computed in read is therefore never negative.
    int64 position = 0;
};

std::string bytesOf (MemoryStream& stream)
{
    // Built from pointer and length, so zero bytes inside a state are kept.
    return { stream.getData(), (size_t)stream.getSize() };
}

std::optional<std::string> componentState (Vst::IComponent& component)
{
    MemoryStream saved;
    // An empty state counts as none, just like a failed save.
    if (component.getState (&saved) != kResultOk || saved.getSize() == 0)
        return std::nullopt;
    return bytesOf (saved);
}

std::optional<std::string> vst3ParameterOutOfRange (Vst::IEditController& controller)
{
    for (int32 i = 0, count = controller.getParameterCount(); i < count; ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) != kResultOk)
            return "no information on parameter " + std::to_string (i);
        const auto value = controller.getParamNormalized (info.id);
        // Normalized values include both ends, 0 and 1. NaN would slip through the two
        // comparisons, hence the finite test.
        if (! std::isfinite (value) || value < 0.0 || value > 1.0)
            return "parameter "
                   + juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*)info.title))
                         .toStdString()
                   + " at " + std::to_string (value);
    }
    return std::nullopt;
}

template <typename Number>
Number numberAt (const void* data, size_t size, size_t offset)
{
    Number number {};
    // An input too short for the whole number gives zero: six bytes hold an int32 at offset 0, but
    // not at offset 4, which needs eight. The copy avoids reading from an address that is not
    // aligned for the type.
    if (size >= offset + sizeof (Number))
        std::memcpy (&number, static_cast<const char*> (data) + offset, sizeof (Number));
    return number;
}

// Indexes and values from the input where the host hands the wrapper a number.
void takeVst3Numbers (Vst3Plugin& plugin, const void* data, size_t size)
{
    // Neither number is limited to a valid range, so the wrapper also gets negative and far too
    // large indexes. The answers below are ignored; the calls only have to return.
    const auto index = numberAt<int32> (data, size, 0);
    const auto other = numberAt<int32> (data, size, 4);

    PClassInfo classInfo;
    PClassInfo2 info2;
    PClassInfoW infoW;
    plugin.factory->getClassInfo (index, &classInfo);
    // The newer factory interfaces are optional; the pointer is null when the factory does not
    // offer one.
    if (FUnknownPtr<IPluginFactory2> factory2 (plugin.factory); factory2 != nullptr)
        factory2->getClassInfo2 (index, &info2);
    if (FUnknownPtr<IPluginFactory3> factory3 (plugin.factory); factory3 != nullptr)
        factory3->getClassInfoUnicode (index, &infoW);

    Vst::ParameterInfo parameter {};
    plugin.controller->getParameterInfo (index, parameter);

    // Either part may offer the unit interface, so both are asked.
    for (FUnknown* part : { static_cast<FUnknown*> (plugin.component), static_cast<FUnknown*> (plugin.controller) })
        if (FUnknownPtr<Vst::IUnitInfo> units (part); units != nullptr)
        {
            Vst::UnitInfo unit {};
            Vst::ProgramListInfo list {};
            Vst::String128 name {};
            units->getUnitInfo (index, unit);
            units->getProgramListInfo (index, list);
            units->getProgramName (index, other, name);
            // The input's index need not be the id of a list, so the id the wrapper reported is
            // tried too. It stays zero if getProgramListInfo filled nothing in.
            units->getProgramName (list.id, other, name);
        }

    // Every parameter, the wrapper's program change parameter among them, at a value the host
    // may have stored anywhere.
    const auto value = numberAt<double> (data, size, 0);
    // The value is read from the same first eight bytes as the two indexes, so it can be NaN,
    // infinite or far outside 0 to 1. It is passed on unchanged; tryVst3State checks afterwards
    // that the controller holds only values in range.
    for (int32 i = 0, count = plugin.controller->getParameterCount(); i < count; ++i)
    {
        Vst::ParameterInfo info {};
        Vst::String128 text {};
        plugin.controller->getParameterInfo (i, info);
        plugin.controller->setParamNormalized (info.id, value);
        plugin.controller->getParamStringByValue (info.id, value, text);
        plugin.controller->normalizedParamToPlain (info.id, value);
    }
}
} // namespace

Vst3Plugin::Vst3Plugin (IPluginFactory* factoryIn)
    : factory (factoryIn)
{
    // The loop does not stop at a match, so with several audio effect classes the last one is
    // used.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            componentClass = FUID::fromTUID (info.cid);
    }
    if (factory->createInstance (componentClass, Vst::IComponent::iid, (void**)&component) != kResultOk)
        throw std::runtime_error ("the factory makes no component");
    component->initialize (nullptr);

    // Component and controller are separate objects here; the component names the class of the
    // controller that belongs to it.
    TUID controllerClass;
    if (component->getControllerClassId (controllerClass) != kResultOk
        || factory->createInstance (controllerClass, Vst::IEditController::iid, (void**)&controller) != kResultOk)
        throw std::runtime_error ("the factory makes no controller");
    controller->initialize (nullptr);

    // Each side is told of the other, as a host does, so that they can exchange messages. This
    // comes after both are initialized, and the destructor undoes it before terminating either.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // A new instance's state restored once: the settings every input starts from.
    const auto fresh = componentState (*component).value_or (std::string());
    HostStream stream (fresh.data(), fresh.size(), std::numeric_limits<int32>::max(), true);
    component->setState (&stream);
    // Saved again after the restore, because a new instance may save something else than a
    // restored one. tryVst3State compares this with what is saved after a refused input, so it has
    // to come from the same path.
    baseline = componentState (*component).value_or (std::string());
}

Vst3Plugin::~Vst3Plugin()
{
    // These pointers hold references of their own until the destructor ends, so the objects are
    // still there for the calls below.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (component), controllerPoint (controller);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}

namespace
{
// Every way in starts from the same state, so that what one input leaves behind never changes
// what the next one does.
void restoreBaseline (Vst3Plugin& plugin)
{
    HostStream baseline (plugin.baseline.data(), plugin.baseline.size(), std::numeric_limits<int32>::max(), true);
    plugin.component->setState (&baseline);
}
} // namespace

std::optional<std::string> tryVst3State (Vst3Plugin& plugin, const void* data, size_t size)
{
    auto& component = *plugin.component;
    auto& controller = *plugin.controller;
    // Each call starts from the baseline and uses a new stream at position 0, so the answers and
    // saved states of different deliveries can be compared.
    const auto fromBaseline = [&] (const void* bytes, size_t count, int32 piece, bool sizeable)
    {
        restoreBaseline (plugin);
        HostStream stream (bytes, count, piece, sizeable);
        return component.setState (&stream) == kResultTrue;
    };

    const auto taken = fromBaseline (data, size, std::numeric_limits<int32>::max(), true);
    HostStream whole (data, size, std::numeric_limits<int32>::max(), true);
    controller.setComponentState (&whole);
    // setComponentState may have moved the position; without the rewind, setState would see only
    // what is left.
    whole.seek (0, IBStream::kIBSeekSet, nullptr);
    controller.setState (&whole);
    if (auto fault = vst3ParameterOutOfRange (controller))
        return "after the restore: " + *fault;
    // Saved after the controller calls as well. The deliveries in pieces below leave those calls
    // out and must still match, so the controller calls may not change what the component saves.
    const auto restored = componentState (component);
    if (! restored.has_value())
        return "the component saves no state";
    // A refusal must have no effect. A state that was taken may differ from the baseline in any
    // way that keeps the parameters in range.
    if (! taken && restored != plugin.baseline)
        return "a state the component refused changed its settings";

    // The same state arriving in pieces, or from a stream without a size, leaves the same.
    for (const auto& [piece, sizeable] : { std::pair { 3, true }, std::pair { 4096, false } })
    {
        // With pieces of 3, a state of 10 bytes arrives as 3, 3, 3 and 1. The second round uses
        // pieces of 4096 and offers no size. Both the answer and the settings left behind must
        // match the delivery in one go.
        if (fromBaseline (data, size, piece, sizeable) != taken)
            return "the component takes the state in pieces of " + std::to_string (piece) + " differently";
        if (componentState (component) != restored)
            return "the state in pieces of " + std::to_string (piece) + " restores differently";
    }

    // What the component saves it takes back, and after that it saves the same again.
    if (! fromBaseline (restored->data(), restored->size(), std::numeric_limits<int32>::max(), true))
        return "the component refuses the state it saved";
    // This may differ from the state saved first, since taking an odd input back can tidy it. Only
    // from here on must it stay the same.
    const auto saved = componentState (component);
    // The order matters: the restore runs before the comparison saves the component's state again.
    if (! saved.has_value() || ! fromBaseline (saved->data(), saved->size(), std::numeric_limits<int32>::max(), true)
        || componentState (component) != saved)
        return "the component's saved state changes when restored";

    // Comes last because it leaves the parameters changed, which would spoil the comparisons
    // above. The next input starts with the baseline again.
    takeVst3Numbers (plugin, data, size);
    if (auto fault = vst3ParameterOutOfRange (controller))
        return "after the numbers: " + *fault;
    return std::nullopt;
}

std::optional<std::string> tryVst3PresetFile (Vst3Plugin& plugin, const void* data, size_t size)
{
    restoreBaseline (plugin);
    // The stream reads the caller's bytes in place, so they must stay valid until the load is
    // over. The pointer takes over the reference that new created and releases it on return.
    const auto stream = owned (new MemoryStream (const_cast<void*> (data), (TSize)size));
    // The answer is ignored, as refusing a damaged file or one for another class is fine. What
    // counts is that the controller's parameters end up in range.
    Vst::PresetFile::loadPreset (stream, plugin.componentClass, plugin.component, plugin.controller);
    return vst3ParameterOutOfRange (*plugin.controller);
}

//==============================================================================
namespace
{
struct Property
{
    // Zero is not a valid URID, so it marks a key or type that was not set.
    LV2_URID key = 0, type = 0;
    std::string value;
};

// A host's side of a state: what it hands the restore, what the store hands it.
struct HostState
{
    // retrieve hands out pointers into these values, so the list must not change or go away while
    // a restore runs.
    std::vector<Property> properties;

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        // If a key occurs twice, the first property wins.
        for (const auto& property : static_cast<HostState*> (handle)->properties)
            if (property.key == key)
            {
                *size = property.value.size();
                *type = property.type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return property.value.data();
            }
        // Null tells the plug-in that the state has no such property; the output arguments are
        // left alone.
        return nullptr;
    }

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                   uint32_t)
    {
        // The value is copied, since the plug-in's pointer need only hold during this call. The
        // flags are dropped; retrieve reports every property as plain, portable data.
        static_cast<HostState*> (handle)->properties.push_back (
            { key, type, std::string (static_cast<const char*> (value), size) });
        return LV2_STATE_SUCCESS;
    }
};

std::optional<HostState> lv2State (Lv2Plugin& plugin)
{
    HostState saved;
    if (plugin.state->save (plugin.handle, HostState::store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr)
        != LV2_STATE_SUCCESS)
        return std::nullopt;
    // A save that succeeds without storing anything gives an empty list, not nullopt, so callers
    // check the number of properties themselves.
    return saved;
}

bool operator== (const Property& a, const Property& b)
{
    return a.key == b.key && a.type == b.type && a.value == b.value;
}

LV2_State_Status restore (Lv2Plugin& plugin, HostState& state)
{
    return plugin.state->restore (plugin.handle, HostState::retrieve, &state, 0, nullptr);
}

// Every way in starts from the same state, so that what one input leaves behind never changes
// what the next one does.
void restoreBaseline (Lv2Plugin& plugin)
{
    // The baseline goes back byte for byte as the plug-in stored it. No terminating zero is added
    // here, unlike for the raw input in tryLv2State.
    HostState baseline { { { plugin.urid ((juce::String (product::lv2Uri) + ":StateString").toRawUTF8()),
                             plugin.urid (LV2_ATOM__String), plugin.baseline } } };
    restore (plugin, baseline);
}
} // namespace

// The map carries this object's address and the plug-in gets a pointer to the map, so the object
// must stay where it is while the instance lives.
Lv2Plugin::Lv2Plugin (const LV2_Descriptor& descriptorIn, const juce::File& bundle)
    : descriptor (descriptorIn)
    , map { this,
            [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<Lv2Plugin*> (self)->urid (uri); } }
{
    const int32_t blockLength = 512;
    // The entry of zeros ends the list of options, as the null pointer ends the list of features.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };

    // LV2 requires the bundle path to end with a slash.
    const auto path = bundle.getFullPathName() + "/";
    handle = descriptor.instantiate (&descriptor, 48000.0, path.toRawUTF8(), features);
    state = static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));
    // Has to come before the first lv2State call, which uses both pointers.
    if (handle == nullptr || state == nullptr)
        throw std::runtime_error ("the LV2 gives no instance with a state interface");
    world = lilv_world_new();

    // A new instance's state restored once: the settings every input starts from.
    auto fresh = lv2State (*this).value_or (HostState {});
    restore (*this, fresh);
    const auto restored = lv2State (*this);
    // If the first save failed, an empty state was restored and this check decides. Exactly one
    // property is expected, as the baseline keeps a single value and restoreBaseline hands back
    // just that one.
    if (! restored.has_value() || restored->properties.size() != 1)
        throw std::runtime_error ("the LV2 saves no state string");
    baseline = restored->properties[0].value;
}

Lv2Plugin::~Lv2Plugin()
{
    lilv_world_free (world);
    descriptor.cleanup (handle);
}

LV2_URID Lv2Plugin::urid (const char* uri)
{
    // Numbers count up from 1 in the order the URIs are first asked for, which keeps zero free.
    // For a known URI, emplace inserts nothing and the number given earlier is returned, so a URI
    // keeps its number for the life of the plug-in.
    return urids.emplace (uri, (LV2_URID)urids.size() + 1).first->second;
}

std::optional<std::string> tryLv2State (Lv2Plugin& plugin, const void* data, size_t size)
{
    const auto key = [&] (const char* name)
    { return plugin.urid ((juce::String (product::lv2Uri) + name).toRawUTF8()); };
    const auto stateString = key (":StateString"), program = key (":Program");
    const auto stringType = plugin.urid (LV2_ATOM__String), intType = plugin.urid (LV2_ATOM__Int);
    const std::string bytes (static_cast<const char*> (data), size);
    const auto fromBaseline = [&] (HostState state)
    {
        restoreBaseline (plugin);
        return restore (plugin, state);
    };

    // The state string as a host stores it, with its terminating zero.
    const auto status = fromBaseline ({ { { stateString, stringType, bytes + '\0' } } });
    // The string is offered under the expected key and type, so only success or an unknown error
    // is accepted. An answer such as a missing property or a wrong type is a fault.
    if (status != LV2_STATE_SUCCESS && status != LV2_STATE_ERR_UNKNOWN)
        return "the restore answers " + std::to_string (status) + " to a state string";
    const auto restored = lv2State (plugin);
    if (! restored.has_value() || restored->properties.size() != 1 || restored->properties[0].key != stateString
        || restored->properties[0].type != stringType)
        return "the plug-in saves no state string";
    // As with the VST3, a refused state must leave the baseline that was just put back.
    if (status != LV2_STATE_SUCCESS && restored->properties[0].value != plugin.baseline)
        return "a state the plug-in refused changed its settings";

    // What the plug-in saves it takes back, and after that it saves the same again.
    if (fromBaseline (*restored) != LV2_STATE_SUCCESS)
        return "the plug-in refuses the state it saved";
    // The first saved string may differ from this one; from here on, saving and restoring must not
    // change it.
    const auto saved = lv2State (plugin);
    if (! saved.has_value() || fromBaseline (*saved) != LV2_STATE_SUCCESS
        || lv2State (plugin)->properties != saved->properties)
        return "the plug-in's saved state changes when restored";

    // A factory program, as the presets in its bundle hand it over.
    fromBaseline ({ { { program, intType, bytes.substr (0, sizeof (int32_t)) } } });
    // The program number is the input's first four bytes, or fewer if it is shorter, and the value
    // then has that smaller size. Whether the restore took it is not looked at, only that the
    // plug-in can still save.
    if (! lv2State (plugin).has_value())
        return "the plug-in saves no state after a program";

    return std::nullopt;
}

std::optional<std::string> tryLv2Turtle (Lv2Plugin& plugin, const void* data, size_t size)
{
    restoreBaseline (plugin);
    // lilv takes a C string, so the input ends at its first zero byte.
    auto* parsed = lilv_state_new_from_string (plugin.world, &plugin.map,
                                               std::string (static_cast<const char*> (data), size).c_str());
    // Text that lilv cannot read counts as a failure, so the inputs for this check must hold a
    // state.
    if (parsed == nullptr)
        return "lilv reads no state";
    // Wraps the existing handle without owning it. It must not be freed through lilv, as the
    // destructor of Lv2Plugin cleans up the handle.
    LilvInstance instance { &plugin.descriptor, plugin.handle, nullptr };
    // No callback for port values is given, so only the properties reach the plug-in, through its
    // state interface.
    lilv_state_restore (parsed, &instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (parsed);
    if (! lv2State (plugin).has_value())
        return "the plug-in saves no state after a state in Turtle";
    return std::nullopt;
}
} // namespace velmik::fuzz
