/*
 * Holds the fixed text of the tutorial's thirteen steps as arrays of lines, gathers them into one
 * table indexed by step number, and hands out a step's lines by index. The lines are compile-time
 * constants that live for the whole program, so the returned span never dangles.
 */
#include "core/menus/tutorial_texts.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

namespace {

using Lines = std::span<const std::string_view>;

// tutorial_text fills every "{}" in a step's lines with the step's figures in order, so the number
// of placeholders is the number of figures the step's text shows: one here, none for step 9 and
// two for step 12. An empty string becomes a blank line between paragraphs once the lines are
// joined with line breaks.
constexpr std::string_view kStep0[] = {
    "Place a power plant. {}",
    "",
    "Many buildings need electricity to work. Power plant types differ in their cost per unit of the",
    "power they make and in their impact on the environment. Point at a plant in the Utilities menu's",
    "Power list to see its price and monthly cost; once one stands, Pollution under Views, Influence",
    "shows the land it pollutes.",
};
constexpr std::string_view kStep1[] = {
    "Place a water supply building. {}",
    "",
    "Many buildings need clean water. Larger water supplies cost more to build and to run, but they",
    "can save money once the city uses their whole output.",
    "",
    "Each supply serves only up to its capacity (the query tool shows a network's use of it): as the",
    "city grows, add supplies or pick a larger one.",
};
constexpr std::string_view kStep2[] = {
    "Place a sewage processing facility. {}",
    "",
    "Many buildings produce wastewater, and a sewage processing facility takes care of it for them.",
    "Facilities differ in their cost and in their impact on the environment around them.",
};
// In the zoning steps the placeholder sits on the last line, after the explanation, so the figure
// appears at the end of the panel rather than in the title.
constexpr std::string_view kStep3[] = {
    "Zone for industrial development.",
    "",
    "Industry produces goods and employs workers, but it pollutes the land around it, so keep the",
    "homes and the shops at a distance.",
    "",
    "Zone at least 40 tiles of land for industrial develpment. {}",
};
constexpr std::string_view kStep4[] = {
    "Zone for residential development.",
    "",
    "Citizens live in residential zones. They need work within reach, and they avoid pollution.",
    "",
    "Zone at least 40 tiles of land for residential development, in areas with no pollution. {}",
};
constexpr std::string_view kStep5[] = {
    "Zone for commercial development.",
    "",
    "Shops, restaurants, offices and farms grow in commercial zones, where citizens buy and work.",
    "They do not tolerate high pollution.",
    "",
    "Zone at least 40 tiles of land for commercial development, in areas with no pollution. {}",
};
constexpr std::string_view kStep6[] = {
    "Provide electricity.",
    "",
    "Citizens receive the power plant's electricity through wires: a wire serves the land within",
    "a few tiles of it. While you lay wires, land near wires with no power to give shows red: they",
    "are not joined to the plant, which takes wires at one of its corners, or its power is all in use.",
    "Lead a wire onto the plant's corners until the land along it turns green. Zone tiles outlined",
    "in red have no power yet.",
    "",
    "Provide all zones {} with electricity from the power plant using wires.",
};
constexpr std::string_view kStep7[] = {
    "Provide fresh water.",
    "",
    "Fresh water pipes carry the water supply's clean water to the land within a few tiles of them.",
    "A network whose supplies are used up turns red in the Water view and serves no more zones:",
    "join another water supply to it, or replace it with a larger one.",
    "",
    "Provide all zones {} with fresh water using fresh water pipes.",
};
constexpr std::string_view kStep8[] = {
    "Provide waste water service.",
    "",
    "Sewer pipes carry the wastewater of the land within a few tiles of them to the sewage facility.",
    "",
    "Provide all zones {} with sewer service using sewer pipes.",
};
// No "{}" appears in this step's lines, so no figure is written into its text.
constexpr std::string_view kStep9[] = {
    "Fast forward.",
    "",
    "Time can be sped up while slow construction goes on, and it can be paused while you are building",
    "expensive infrastructure.",
    "",
    "Set the simulation rate to 3X speed.",
};
constexpr std::string_view kStep10[] = {
    "Supply and demand must connect.",
    "",
    "A building is only built where its economic requirements are met, and that needs people and",
    "goods to travel between buildings in a reasonable time.",
    "",
    "Walking covers short distances; longer ones need transportation infrastructure.",
    "The query tool shows the area reachable from a tile.",
    "",
    "Connect your zones in order to get your citizens to build a building in each zone type {}.",
};
constexpr std::string_view kStep11[] = {
    "Balance your budget {}.",
    "",
    "Your own buildings cost money up front and then regularly; the buildings citizens grow pay tax.",
    "",
    "Zones need utility lines and travel to the other zone types before anything grows there.",
    "The power plant's demand for workers and materials is what starts the economy.",
};
// The two placeholders on the last line take the figures in order: the one after the fire station
// takes the first figure, and the one after the budget takes the second.
constexpr std::string_view kStep12[] = {
    "Invest in public services.",
    "",
    "Citizens build larger, more valuable buildings where public services are available to them.",
    "",
    "Build a fire station {}, and balance your budget {}.",
};

// The position in this array is the step number: kSteps[0] is step 0 and kSteps[12] is
// kLastTutorialStep. The 13 entries must therefore stay in step order and match the step count.
constexpr std::array<Lines, 13> kSteps = {
    Lines(kStep0),  Lines(kStep1),  Lines(kStep2),  Lines(kStep3), Lines(kStep4),
    Lines(kStep5),  Lines(kStep6),  Lines(kStep7),  Lines(kStep8), Lines(kStep9),
    Lines(kStep10), Lines(kStep11), Lines(kStep12),
};

} // namespace

// Returns a view into the static table, not a copy.
std::span<const std::string_view> tutorial_lines(std::size_t step) {
    // Any index of 13 or more, kNoTutorial included, stops the program through broken_invariant
    // instead of reading past the table. Callers must only ask while a step from 0 to 12 is
    // running.
    if (step >= kSteps.size()) broken_invariant("a tutorial step past the last one");
    return kSteps[step];
}

} // namespace quarvane
