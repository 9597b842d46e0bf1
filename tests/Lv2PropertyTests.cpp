// The built LV2's parameters as LV2 hosts reach them: properties a host asks for with
// patch:Get and sets with patch:Set on the control input, answered on the notify output.
// The host is our own, on Debian's lilv and nothing of JUCE's (whose LV2 host carries a lilv
// of its own and sends no patch:Get), so what it sees is what Qtractor, Ardour, jalv or Carla
// see: every value must carry the type dsp.ttl declares for it, or those hosts drop it.
#include "AllocationCounter.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr auto pluginUri = "https://garvo-audio.github.io/velmik/plugins/tape-free";
constexpr uint32_t blockSize = 256;

// The URID map a host gives the plug-in, and its inverse.
class Urids
{
public:
    LV2_URID map (const std::string& uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID)(uris.size() + 1));
        if (added)
            uris.push_back (uri);
        return it->second;
    }

    const std::string& unmap (LV2_URID urid) const
    {
        static const std::string none;
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : none;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle self, const char* uri)
                              { return static_cast<Urids*> (self)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle self, LV2_URID urid)
                                  { return static_cast<Urids*> (self)->unmap (urid).c_str(); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

template <typename Node>
using Owned = std::unique_ptr<Node, void (*) (Node*)>;

Owned<LilvNode> owned (LilvNode* node)
{
    return { node, lilv_node_free };
}

// The plug-in as lilv reads the built bundle, and no other copy of it.
struct World
{
    World()
    {
        const auto bundle = owned (lilv_new_file_uri (world.get(), nullptr, VELMIK_TEST_LV2_BUNDLE "/"));
        lilv_world_load_bundle (world.get(), bundle.get());
        const auto uri = owned (lilv_new_uri (world.get(), pluginUri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());
        // Its dsp.ttl, which lilv reads only when asked about the plug-in itself.
        if (plugin != nullptr)
            lilv_world_load_resource (world.get(), uri.get());
    }

    Owned<LilvNode> uri (const char* text) const { return owned (lilv_new_uri (world.get(), text)); }

    // Each property a host may set, by its identifier ("drive"), with the type its values have.
    std::map<std::string, std::string> declaredTypes() const
    {
        std::map<std::string, std::string> types;
        const auto writable = uri (LV2_PATCH__writable);
        const auto range = uri ("http://www.w3.org/2000/01/rdf-schema#range");
        auto* properties = lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (plugin), writable.get(), nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const auto* property = lilv_nodes_get (properties, i);
            const auto type = owned (lilv_world_get (world.get(), property, range.get(), nullptr));
            types[identifierOf (lilv_node_as_uri (property))] = type != nullptr ? lilv_node_as_uri (type.get()) : "";
        }
        lilv_nodes_free (properties);
        return types;
    }

    // A factory program, by its label, as the LV2 preset hosts list.
    Owned<LilvNode> preset (const std::string& label) const
    {
        const auto presetClass = uri (LV2_PRESETS__Preset);
        const auto labelUri = uri ("http://www.w3.org/2000/01/rdf-schema#label");
        auto* presets = lilv_plugin_get_related (plugin, presetClass.get());
        Owned<LilvNode> found { nullptr, lilv_node_free };
        LILV_FOREACH (nodes, i, presets)
        {
            const auto* node = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world.get(), node);
            const auto name = owned (lilv_world_get (world.get(), node, labelUri.get(), nullptr));
            if (name != nullptr && label == lilv_node_as_string (name.get()))
                found = owned (lilv_node_duplicate (node));
        }
        lilv_nodes_free (presets);
        return found;
    }

    static std::string identifierOf (const std::string& propertyUri)
    {
        const auto prefix = std::string (pluginUri) + ":";
        return propertyUri.rfind (prefix, 0) == 0 ? propertyUri.substr (prefix.size()) : propertyUri;
    }

    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world { lilv_world_new(), lilv_world_free };
    const LilvPlugin* plugin = nullptr;
};

// What arrived on the notify port: a patch:Set of one property, in the type it came in.
struct Message
{
    std::string property;
    std::string type;
    double value;

    // Equal up to the float rounding of a value set through its normalised form.
    bool operator== (const Message& other) const
    {
        return property == other.property && type == other.type
               && std::abs (value - other.value) <= 1.0e-4 * std::max (1.0, std::abs (value));
    }
};

std::ostream& operator<< (std::ostream& stream, const Message& message)
{
    const auto type = message.type.substr (message.type.rfind ('#') + 1);
    return stream << message.property << " = " << message.value << " (atom:" << type << ")";
}

std::string describe (const std::vector<Message>& messages)
{
    std::ostringstream text;
    for (const auto& message : messages)
        text << "\n    patch:Set " << message;
    return messages.empty() ? std::string ("\n    (nothing)") : text.str();
}

const std::string atomBool = LV2_ATOM__Bool, atomInt = LV2_ATOM__Int, atomLong = LV2_ATOM__Long,
                  atomFloat = LV2_ATOM__Float, atomDouble = LV2_ATOM__Double;

// Every parameter at its default, as the plug-in must report it. Bypass is not among them: it
// is the host's bypass, the "enabled" port.
const std::vector<Message> defaults = {
    { "auto_gain", atomBool, 1 }, { "character", atomInt, 0 },   { "drive", atomFloat, 25 },
    { "in_gain", atomFloat, 0 },  { "mix", atomFloat, 100 },     { "out_gain", atomFloat, 0 },
    { "oversample", atomInt, 1 },
};

// One instance of the plug-in with every port connected, run block by block as a host does.
class Instance
{
public:
    Instance (const World& worldIn, Urids& uridsIn)
        : world (worldIn)
        , urids (uridsIn)
    {
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        instance = lilv_plugin_instantiate (world.plugin, 48000.0, features.data());
        if (instance == nullptr)
            return;

        const auto audio = world.uri (LV2_CORE__AudioPort), atom = world.uri (LV2_ATOM__AtomPort),
                   input = world.uri (LV2_CORE__InputPort);
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports (world.plugin); ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
            const bool isInput = lilv_port_is_a (world.plugin, port, input.get());
            void* data = nullptr;
            if (lilv_port_is_a (world.plugin, port, audio.get()))
                data = audioBuffers.emplace_back (blockSize, 0.0f).data();
            else if (lilv_port_is_a (world.plugin, port, atom.get()))
                data = isInput ? controlIn.data() : notifyOut.data();
            else
            {
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (world.plugin, port));
                data = &controls.emplace_back (symbol == "enabled" ? 1.0f : 0.0f);
            }
            lilv_instance_connect_port (instance, index, data);
        }
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    using Writer = std::function<void (LV2_Atom_Forge&)>;

    // Runs one block with the host's messages at its start; returns what the plug-in sent.
    std::vector<Message> run (const std::vector<Writer>& messages = {})
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), sizeof (controlIn));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& write : messages)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            write (forge);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        // An output sequence starts as a chunk of the buffer's capacity.
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (notifyOut.data());
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = sizeof (notifyOut) - sizeof (LV2_Atom);

        {
            const alloc::Scope scope;
            lilv_instance_run (instance, blockSize);
            heapOperations = scope.count();
        }
        return received();
    }

    // Saves the plug-in's state as a host keeps it in a session file.
    std::string saveState()
    {
        auto* state =
            lilv_state_new_from_instance (world.plugin, instance, &urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        char* text = lilv_state_to_string (world.world.get(), &urids.mapFeature, &urids.unmapFeature, state,
                                           "urn:velmik:session", nullptr);
        std::string saved = text != nullptr ? text : "";
        lilv_free (text);
        lilv_state_free (state);
        return saved;
    }

    bool restore (LilvState* state)
    {
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    std::size_t heapOperations = 0;

private:
    std::vector<Message> received() const
    {
        std::vector<Message> messages;
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (const_cast<uint64_t*> (notifyOut.data()));
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != urids.map (LV2_ATOM__Object) || object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value),
                                 &value, 0);
            if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID))
                continue;
            messages.push_back ({ World::identifierOf (urids.unmap (((const LV2_Atom_URID*)property)->body)),
                                  urids.unmap (value->type), numberIn (*value) });
        }
        return messages;
    }

    double numberIn (const LV2_Atom& atom) const
    {
        const auto& type = urids.unmap (atom.type);
        const auto* body = &atom + 1;
        if (type == atomBool || type == atomInt)
            return *reinterpret_cast<const int32_t*> (body);
        if (type == atomLong)
            return (double)*reinterpret_cast<const int64_t*> (body);
        if (type == atomFloat)
            return *reinterpret_cast<const float*> (body);
        if (type == atomDouble)
            return *reinterpret_cast<const double*> (body);
        return std::nan ("");
    }

    const World& world;
    Urids& urids;
    int32_t maxBlockLength = blockSize;
    LV2_Options_Option options[2] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
          urids.map (LV2_ATOM__Int), &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::array<const LV2_Feature*, 5> features { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature,
                                                 nullptr };
    LV2_Atom_Forge forge {};
    LilvInstance* instance = nullptr;
    // Atom buffers are sequences of 64-bit aligned events.
    std::array<uint64_t, 2048> controlIn {}, notifyOut {};
    // Deques: a buffer stays where the plug-in was told it is while others are added.
    std::deque<std::vector<float>> audioBuffers;
    std::deque<float> controls;

    static_assert (sizeof (controlIn) >= 8768, "the rsz:minimumSize dsp.ttl asks for");
};

// The host's messages, as the hosts that send them forge them.
Instance::Writer get (Urids& urids)
{
    return [&urids] (LV2_Atom_Forge& forge)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));
        lv2_atom_forge_pop (&forge, &frame);
    };
}

Instance::Writer get (Urids& urids, const std::string& propertyUri, const std::string& subjectUri = {})
{
    return [&urids, propertyUri, subjectUri] (LV2_Atom_Forge& forge)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));
        if (! subjectUri.empty())
        {
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, urids.map (subjectUri));
        }
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (propertyUri));
        lv2_atom_forge_pop (&forge, &frame);
    };
}

Instance::Writer set (Urids& urids, const std::string& property, const std::string& type, double value)
{
    return [&urids, property, type, value] (LV2_Atom_Forge& forge)
    {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (std::string (pluginUri) + ":" + property));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        if (type == atomBool)
            lv2_atom_forge_bool (&forge, value != 0.0);
        else if (type == atomInt)
            lv2_atom_forge_int (&forge, (int32_t)value);
        else if (type == atomLong)
            lv2_atom_forge_long (&forge, (int64_t)value);
        else if (type == atomFloat)
            lv2_atom_forge_float (&forge, (float)value);
        else
            lv2_atom_forge_double (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    };
}

std::string propertyUri (const std::string& identifier)
{
    return std::string (pluginUri) + ":" + identifier;
}

std::vector<Message> sorted (std::vector<Message> messages)
{
    std::sort (messages.begin(), messages.end(),
               [] (const Message& a, const Message& b) { return a.property < b.property; });
    return messages;
}

// What a host asking for every value learns: one typed value per parameter.
std::vector<Message> allValues (Instance& instance, Urids& urids)
{
    return sorted (instance.run ({ get (urids) }));
}

class Lv2Properties : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (world.plugin, nullptr) << "no plug-in " << pluginUri << " in " << VELMIK_TEST_LV2_BUNDLE;
    }

    // A new instance after its first block, which reports nothing a host asked for.
    std::unique_ptr<Instance> newInstance()
    {
        auto instance = std::make_unique<Instance> (world, urids);
        if (instance->isValid())
            instance->run();
        return instance;
    }

    // Every changed property is among what the plug-in reported, and all it reported is true.
    static void expectReported (const std::vector<Message>& reported, const std::vector<std::string>& changed,
                                const std::vector<Message>& values)
    {
        for (const auto& property : changed)
            EXPECT_TRUE (std::any_of (reported.begin(), reported.end(),
                                      [&] (const Message& message) { return message.property == property; }))
                << property << " changed and was not reported";
        for (const auto& message : reported)
            EXPECT_TRUE (std::find (values.begin(), values.end(), message) != values.end())
                << message << " is not the value the plug-in has";
    }

    void expectNoHeapOperations (const Instance& instance, const std::string& what)
    {
        EXPECT_EQ (instance.heapOperations, 0u) << what << ": the plug-in's run() allocated or freed";
    }

    World world;
    Urids urids;
};
} // namespace

TEST_F (Lv2Properties, DeclaredTypesAreBoolForSwitchesIntForChoicesFloatForTheRest)
{
    std::map<std::string, std::string> expected;
    for (const auto& value : defaults)
        expected[value.property] = value.type;
    EXPECT_EQ (world.declaredTypes(), expected);
}

// Qtractor, Ardour and jalv ask with a patch:Get that names no property when they create the
// plug-in or load a preset: each parameter comes back, in its declared type, in that block.
TEST_F (Lv2Properties, PatchGetForAllAnswersEveryParameter)
{
    auto instance = newInstance();
    ASSERT_TRUE (instance->isValid());

    const auto answer = allValues (*instance, urids);
    std::cout << "patch:Get (no property) on a new instance:" << describe (answer) << std::endl;
    EXPECT_EQ (answer, defaults);
    expectNoHeapOperations (*instance, "patch:Get for all");

    EXPECT_EQ (instance->run(), std::vector<Message>()) << "the next block repeats nothing";
}

// A patch:Get naming one property is answered with that property alone; one for another
// subject or an unknown property is not answered.
TEST_F (Lv2Properties, PatchGetForOnePropertyAnswersThatOne)
{
    auto instance = newInstance();
    ASSERT_TRUE (instance->isValid());

    for (const auto& value : defaults)
    {
        const auto answer = instance->run ({ get (urids, propertyUri (value.property)) });
        std::cout << "patch:Get " << value.property << ":" << describe (answer) << std::endl;
        EXPECT_EQ (answer, std::vector<Message> { value });
        expectNoHeapOperations (*instance, "patch:Get " + value.property);
    }

    struct Case
    {
        const char* what;
        Instance::Writer request;
        std::vector<Message> answer;
    };
    const Case cases[] = {
        { "the plug-in as the subject", get (urids, propertyUri ("mix"), pluginUri), { { "mix", atomFloat, 100 } } },
        { "another subject", get (urids, propertyUri ("mix"), "urn:velmik:elsewhere"), {} },
        { "a property the plug-in does not have", get (urids, propertyUri ("tape_speed")), {} },
        { "Bypass, which is the enabled port alone", get (urids, propertyUri ("bypass")), {} },
        { "a property of another kind", get (urids, LV2_PATCH__value), {} },
    };
    for (const auto& c : cases)
    {
        const auto answer = instance->run ({ c.request });
        std::cout << "patch:Get, " << c.what << ":" << describe (answer) << std::endl;
        EXPECT_EQ (answer, c.answer) << c.what;
    }
}

// A host may send a value in any numeric atom type and between the steps: the plug-in takes
// it, snaps it, and reports where it landed when that is not what the host sent.
TEST_F (Lv2Properties, PatchSetInAnyNumericTypeIsSnappedAndTheLandingReported)
{
    struct Case
    {
        const char* property;
        const std::string& type;
        double sent;
        double landed;
    };
    const Case cases[] = {
        { "character", atomFloat, 1.5, 2 }, { "character", atomDouble, 0.4, 0 }, { "character", atomLong, 1, 1 },
        { "character", atomBool, 1, 1 },    { "oversample", atomInt, 5, 1 },     { "oversample", atomFloat, 0.2, 0 },
        { "auto_gain", atomFloat, 0.3, 0 }, { "auto_gain", atomInt, 1, 1 },      { "drive", atomInt, 40, 40 },
        { "drive", atomFloat, 150, 100 },
        { "in_gain", atomLong, -30, -24 },  { "mix", atomBool, 1, 1 },           { "out_gain", atomDouble, 3.5, 3.5 },
    };

    auto instance = newInstance();
    ASSERT_TRUE (instance->isValid());
    const auto declared = world.declaredTypes();
    for (const auto& c : cases)
    {
        const auto what = std::string (c.property) + " set to " + std::to_string (c.sent) + " as "
                          + c.type.substr (c.type.rfind ('#') + 1);
        const Message landed { c.property, declared.at (c.property), c.landed };

        const auto echo = instance->run ({ set (urids, c.property, c.type, c.sent) });
        expectNoHeapOperations (*instance, what);
        if (c.sent == c.landed)
            EXPECT_EQ (echo, std::vector<Message>()) << what << ": nothing to report";
        else
            EXPECT_EQ (echo, std::vector<Message> { landed }) << what;

        EXPECT_EQ (instance->run ({ get (urids, propertyUri (c.property)) }), std::vector<Message> { landed }) << what;
    }

    // Bypass is the host's "enabled" port alone: a patch:Set that names it is no property's.
    EXPECT_EQ (instance->run ({ set (urids, "bypass", atomBool, 1) }), std::vector<Message>());
    EXPECT_EQ (allValues (*instance, urids).size(), defaults.size());
}

// A session reopened: the host restores the saved state into a new instance. The values that
// differ from the defaults reach the host unasked, in the same block; a patch:Get then gives
// the same values as the instance that saved them.
TEST_F (Lv2Properties, RestoredStateReportsEveryChangedValue)
{
    auto saving = newInstance();
    ASSERT_TRUE (saving->isValid());
    saving->run ({ set (urids, "drive", atomFloat, 60), set (urids, "auto_gain", atomBool, 0),
                   set (urids, "character", atomInt, 2), set (urids, "mix", atomFloat, 50),
                   set (urids, "oversample", atomInt, 0) });
    const auto saved = allValues (*saving, urids);
    const auto session = saving->saveState();
    ASSERT_FALSE (session.empty());

    auto restored = newInstance();
    ASSERT_TRUE (restored->isValid());
    ASSERT_TRUE (
        restored->restore (lilv_state_new_from_string (world.world.get(), &urids.mapFeature, session.c_str())));
    const auto unasked = sorted (restored->run());
    std::cout << "after the state restore, unasked:" << describe (unasked) << std::endl;
    expectReported (unasked, { "auto_gain", "character", "drive", "mix", "oversample" }, saved);

    const auto answer = allValues (*restored, urids);
    std::cout << "patch:Get (no property) after the state restore:" << describe (answer) << std::endl;
    EXPECT_EQ (answer, saved);
}

// A factory program loaded as an LV2 preset (program "Snare Crack": Drive 55 %, Mix 70 %,
// Transformer): its changed values reach the host unasked, and a patch:Get gives them all.
TEST_F (Lv2Properties, LoadedPresetReportsEveryChangedValue)
{
    auto instance = newInstance();
    ASSERT_TRUE (instance->isValid());
    const auto preset = world.preset ("Snare Crack");
    ASSERT_NE (preset, nullptr);
    ASSERT_TRUE (instance->restore (lilv_state_new_from_world (world.world.get(), &urids.mapFeature, preset.get())));

    const auto unasked = sorted (instance->run());
    std::cout << "after the preset load, unasked:" << describe (unasked) << std::endl;
    auto expected = defaults;
    for (auto& value : expected)
        for (const Message& change : { Message { "character", atomInt, 2 }, Message { "drive", atomFloat, 55 },
                                       Message { "mix", atomFloat, 70 } })
            if (value.property == change.property)
                value = change;
    expectReported (unasked, { "character", "drive", "mix" }, expected);

    const auto answer = allValues (*instance, urids);
    std::cout << "patch:Get (no property) after the preset load:" << describe (answer) << std::endl;
    EXPECT_EQ (answer, expected);
}
