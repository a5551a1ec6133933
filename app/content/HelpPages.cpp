/*
 * Writes one HTML help page per device from two sources: a table of hand-written texts keyed by
 * device tag, and a live device created just to be asked for its ports and parameters.
 * WriteDeviceHelpPages walks the table, creates each device, lets Page build the whole document in
 * memory, destroys the device and then replaces the file on disk. Names, ranges and port kinds
 * therefore come from the device itself, while the table supplies the prose. Parameters that end
 * up without any description are counted along the way and reported on standard error, but they do
 * not stop the run.
 */
#include "app/content/HelpPages.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "core/GlobalAccess.h"
#include "core/device/Device.h"
#include "core/device/Parameter.h"
#include "core/device/Port.h"
#include "core/packet/TXPacket.h"
#include "core/platform/Numbers.h"
#include "core/platform/Paths.h"

namespace Tellurix {

namespace {

// Holds the hand-written half of one page. The effects are keyed by std::string so that a lookup
// with a parameter's name compares the characters; a map keyed by const char* would compare
// addresses and find nothing reliably. The values are plain pointers, which works because the
// table fills them with string literals that live as long as the program.
struct DeviceHelpText {
    // Plain text, not HTML: Page escapes it on output. A special character is therefore typed as
    // itself, and an entity written here would show up literally on the page. The same holds for
    // the effect texts below.
    const char* summary;
    // Parameter name -> what it does; a parameter missing here shows its own description.
    std::map<std::string, const char*> effects;
};

// What each device does and what its parameters change, by tag. A device whose dialog has a
// page of its own under plugins/<library>/dialogs/help/ is left out here: one source per page.
const std::map<std::string, DeviceHelpText>& HelpTexts() {
    // Built on the first call and shared by all later ones; the language makes that first
    // construction happen once even with several threads. The outer key is both what the device is
    // created by and the page's file name, so the entry "CHGT" becomes CHGT.html. The inner keys
    // have to equal the device's parameter names exactly, including case, punctuation and odd
    // spellings such as "Scale-independant". A key that matches no parameter is silently unused,
    // and the parameter it was meant for falls back to its own description. Tags must be unique,
    // because a map keeps just one entry per key.
    static const std::map<std::string, DeviceHelpText> texts = {
        // ---- generators ----
        {"CHGT", {"Makes a flat terrain at one height: a base to build on, or a level to combine with.",
                  {{"Height", "The height of every cell, from the bottom (0) to the top (1) of the world's range."}}}},
        {"GRAD", {"Makes a straight ramp from low to high across the world, in a chosen direction.",
                  {{"Direction", "The compass angle the ramp rises towards; 0 is north, 90 east."},
                   {"Width", "How many world units the rise takes; a narrow width gives a steep step."},
                   {"Tiling", "Beyond the rise: hold the end values (None), repeat the ramp up and down (Linear) "
                              "or restart it from the bottom (Discontinuous)."}}}},
        {"CGRD", {"Makes a round hill or dish around the device's origin, falling off with distance.",
                  {{"Radius", "The distance in world units at which the gradient reaches the bottom."},
                   {"Type", "The profile of the falloff: a spherical cap, a Gaussian bell, a diamond, a square "
                            "pyramid or a straight cone."}}}},
        {"CELL", {"Makes cellular (Voronoi) noise: each cell's height comes from its distances to the "
                  "nearest random feature points, which gives cracked ground, crystals and rounded cells.",
                  {{"Scale", "The size of the cells in world units; larger values give fewer, bigger cells."},
                   {"Style", "Which distances make the height: F1 is the distance to the nearest point, F2 to "
                             "the second and so on; the differences (F2 - F1 ...) give ridges along the cell "
                             "borders, the Cells styles give each cell one flat height."},
                   {"Distance Function", "How distance is measured: straight-line (Euclidean), along the axes "
                                         "(Manhattan), or two variants between them."},
                   {"Shape", "Bends the height curve: negative values round the cells off, positive values "
                             "sharpen them."},
                   {"Distortion Enable", "Turns the distortion of the pattern on."},
                   {"Distortion Amount", "How far the pattern is pushed about when distortion is on."},
                   {"Distortion Direction", "The compass angle the distortion pushes towards."},
                   {"Random Seed", "Picks the random feature points; the same seed gives the same pattern."},
                   {"Randomize", "Picks a new random seed."}}}},
        {"BPRL", {"Makes fractal Perlin noise hills: several octaves of smooth noise added together, the "
                  "quickest way to a natural-looking base terrain.",
                  {{"Style", "The shape of the noise: basic hills and ridged or billowy variants."},
                   {"Scale", "The size of the largest features in world units."},
                   {"Persistence", "How strongly each finer octave adds to the result; higher values give "
                                   "rougher terrain."},
                   {"Octaves", "How many layers of detail are added; 0 picks enough for the build's resolution."},
                   {"Gain", "Multiplies the height of the noise."},
                   {"Offset", "Moves the whole noise up or down."},
                   {"Seed", "Picks the random pattern; the same seed gives the same terrain."},
                   {"Height", "The resulting height of the hills (shown for reference)."},
                   {"Distortion Amount", "How far the noise is pushed about when distortion is on."},
                   {"Distortion Enable", "Turns the distortion of the noise on."},
                   {"Distortion Direction", "The compass angle the distortion pushes towards."},
                   {"Stabilize", "Keeps the look steady when the world's resolution or size changes."}}}},
        {"APRL", {"Makes Perlin noise with full control over its fractal: ridged, billowy and terraced styles, "
                  "multiscale shaping and guide inputs that vary the noise over the world.",
                  {{"Scale", "The size of the largest features in world units."},
                   {"Seed", "Picks the random pattern; the same seed gives the same terrain."},
                   {"Style", "The basis of each octave: basic, ridged, billowy, their smooth or sharp forms, a "
                             "flat middle or terraces."},
                   {"Persistence", "How strongly each finer octave adds to the result; higher values give "
                                   "rougher terrain."},
                   {"Lacunarity", "How much finer each octave is than the one before."},
                   {"Octaves", "How many layers of detail are added; 0 picks enough for the build's resolution."},
                   {"Steepness", "Sharpens (high) or softens (low) the slopes of the result."},
                   {"Elevation", "Raises or lowers the middle of the result."},
                   {"Multiscale Power", "How much the detail added by each octave depends on what is below it; "
                                        "0 turns multiscale shaping off."},
                   {"Multiscale Lead-in", "How many coarse octaves are added before multiscale shaping starts."},
                   {"Multiscale Type", "What steers the detail: the signal so far, the elevation so far, their "
                                       "two-sided forms, or the classical ridged multifractal."},
                   {"Offset", "The offset of the multiscale shaping."},
                   {"Gain", "The gain of the multiscale shaping."},
                   {"Shapeguide Power", "How strongly the shape guide input bends the noise."},
                   {"Distortion Power", "How far the distortion guide input pushes the noise about."},
                   {"Persistence Guide", "How strongly the persistence guide input varies the roughness."}}}},
        {"COLG", {"Makes a bitmap of one colour, to colour a terrain or to mix with other bitmaps.",
                  {{"Color", "The colour of every pixel."}}}},
        // ---- filters ----
        {"IVRT", {"Turns its input upside down: high ground becomes low and low ground high (a bitmap is "
                  "inverted to its negative).",
                  {}}},
        {"WARP", {"Pushes the terrain sideways by the height of a displacement input, in one direction, to "
                  "bend and twist its features.",
                  {{"Direction", "The compass angle the terrain is pushed towards."},
                   {"Strength", "How far it is pushed for the highest displacement value."},
                   {"Centered", "Pushes both ways around a displacement of one half, instead of one way only."},
                   {"Edge Handling", "What is fetched from beyond the world's edge: the edge values repeated, "
                                     "or the interior mirrored."}}}},
        {"RAMP", {"Repeats the terrain's heights in bands: each time the height passes a band it starts again "
                  "from the bottom, for stepped and folded landscapes.",
                  {{"Type of Ramp", "Standard restarts each band sharply; Linear runs each band up and down."},
                   {"Frequency", "How many times the height range repeats."},
                   {"Keep full height", "Stretches every band to the whole height range."}}}},
        {"ANOI", {"Adds fine random noise, one value per cell, to the terrain for grain and roughness; without an "
                  "input it makes a noise field of its own.",
                  {{"Noise Type", "Normal noise moves cells up and down; additive noise only raises them."},
                   {"Noise Amount", "How strong the noise is."},
                   {"Seed", "Picks the random pattern."},
                   {"Randomize Seed", "Picks a new random seed."},
                   {"Adjust by Scale", "Keeps the noise the same size when the world's resolution changes."}}}},
        {"BIGA", {"Adjusts brightness and contrast: bias pulls the middle heights up or down, gain makes the "
                  "terrain flatter or more contrasted around its middle.",
                  {{"Bias", "Above one half raises the middle heights, below lowers them."},
                   {"Gain", "Above one half steepens the contrast around the middle, below flattens it."}}}},
        {"FLIP", {"Mirrors the terrain left to right, top to bottom, or both.",
                  {{"Flip Horizontally", "Mirrors east and west."},
                   {"Flip Vertically", "Mirrors north and south."}}}},
        {"EQUA", {"Spreads the heights evenly over the whole range (histogram equalisation), so every height "
                  "is used about as often.",
                  {{"Equalization", "How far the heights move towards the even spread; 0 leaves them as they are."},
                   {"Capture sample", "Keeps the current input's distribution as the one to equalise by, so "
                                      "later changes are equalised the same way."},
                   {"Release sample", "Forgets the captured distribution."}}}},
        {"BLUR", {"Blurs the input: smooths the terrain, or softens a mask or bitmap.",
                  {{"Blur type", "Uniform is the fastest, Gaussian the smoothest; Motion Blur smears along one "
                                 "direction."},
                   {"Blur radius", "How far each cell is blurred, in cells."},
                   {"Scale-independant", "Keeps the blur the same size when the world's resolution changes."},
                   {"Direction", "The direction of a motion blur, in degrees."}}}},
        {"EXPA", {"Grows or shrinks the features of the input: raises each cell to the highest (or lowers to "
                  "the lowest) value around it, or swells and tightens the shapes.",
                  {{"Action", "Max grows high ground, Min grows low ground, Swell and Tighten round the shapes "
                              "out or in."},
                   {"Filter type", "The shape of the neighbourhood: a square (fast), a circle (slow) or a mix."},
                   {"Distance", "How far, in cells, the features grow or shrink."},
                   {"Scale-independant", "Keeps the distance the same when the world's resolution changes."}}}},
        {"CLMP", {"Squeezes the terrain into a narrower height range, or cuts it off at a floor and a ceiling.",
                  {{"Range1", "The lower end of the range."},
                   {"Range2", "The upper end of the range."},
                   {"Type", "0 (Clamp) compresses the whole height range into the bounds, 1 (Clip) cuts off what "
                            "lies outside them, 2 (Expand) stretches the bounds out to the whole range."},
                   {"Normalize", "First stretches the input to its own lowest and highest cell."}}}},
        {"MTRN", {"Reshapes the terrain with a set of height curves: deep canyons, glacial valleys, rounded or "
                  "flattened midlands and smoothing.",
                  {{"Canyonize", "Cuts the low ground into steep canyons."},
                   {"Glaciate", "Carves rounded, glacier-like valleys."},
                   {"Cubic Midlands", "Steepens the middle heights with a cubic curve."},
                   {"Midland Plateau", "Flattens the middle heights into plateaus."},
                   {"Smooth", "Smooths the terrain."},
                   {"Smooth HV", "Smooths the terrain along the rows and columns only."},
                   {"Intensity", "How many times the transform is applied."}}}},
        {"TRCE", {"Cuts the terrain into terraces: flat steps joined by steep risers, like rice fields or "
                  "layered rock. An optional second input varies the number of terraces cell by cell.",
                  {{"Terrace Method", "Simple steps, sharp steps, or smooth rounded steps."},
                   {"Number of Terraces", "How many steps the height range is cut into."},
                   {"Terrace Shape", "How flat the steps are against how steep the risers between them."},
                   {"Terrace Layering", "How many layers of terracing are laid over each other."}}}},
        {"PULL", {"Chooses between two inputs by connection: the over-ride input is passed on when something is "
                  "linked to it, otherwise the reference input. It takes any kind of data.",
                  {}}},
        {"EWTH", {"Thermal weathering: loose material falls from slopes steeper than its resting angle and "
                  "piles up below, giving scree slopes and softened cliffs. Besides the weathered terrain it outputs "
                  "two maps of where material came to rest.",
                  {{"Iterations", "How many rounds of weathering run; more rounds move more material."},
                   {"Style", "Classic moves height straight between neighbours; Two-phase keeps rock and loose talus "
                             "apart, breaks steep rock into talus and lets the talus slide until it rests."},
                   {"Strength", "How much of the material above its resting angle moves in each round."},
                   {"Mass Balance", "How the exchange is balanced: in Classic, the share a cell receives from "
                                    "higher neighbours against what it gives to lower ones; in Two-phase, the share "
                                    "of broken rock that stays as talus (the rest is lost)."},
                   {"Rock Angle", "The slope above which rock starts to break."},
                   {"Talus Angle", "The resting slope of the loose material (talus); Two-phase only."}}}},
        {"ERD2", {"Water erosion: rain runs downhill, carves channels and river beds, and leaves sediment in "
                  "the valleys. Besides the eroded terrain it outputs maps of where water ran, where material was "
                  "worn away and where it was laid down.",
                  {{"Amount", "How much erosion runs."},
                   {"Hardness", "How hard the ground is; hard ground erodes less."},
                   {"Capacity", "How much sediment the water can carry before it drops it."},
                   {"Filter Type", "The smoothing that follows the erosion: none, light or strong."},
                   {"Filter Strength", "How strong that smoothing is."},
                   {"Method", "The erosion model used."},
                   {"Seed", "Picks where the random rain falls."},
                   {"River Depth", "How deep the carved rivers are."},
                   {"River Bias", "Favours a few large rivers (high) over many small ones (low)."},
                   {"Multiscale Enable", "Erodes at several scales, coarse to fine, for larger river systems."},
                   {"Multiscale Bias", "How the erosion is shared between the coarse and fine scales."},
                   {"Multiscale Synthesis", "How the scales are put back together."},
                   {"Scale Independence", "Keeps the result the same when the world's resolution changes."},
                   {"Preserve Edges", "Keeps the world's edges from being eroded away."},
                   {"Use Original Mask Style", "Makes the flow and deposit masks in the older style."}}}},
        {"EROD", {"The older water erosion model, kept so that older worlds build as before: rivers carved by "
                  "iterated flow.",
                  {{"Filter Type", "The smoothing that follows the erosion: none, light or strong."},
                   {"Method", "The erosion model used."},
                   {"Amount", "How much erosion runs."},
                   {"Hardness", "How hard the ground is; hard ground erodes less."},
                   {"River Iterations", "How many times the rivers are carved."},
                   {"River Strength", "How strongly each pass carves the rivers."},
                   {"Flatten", "Flattens the valley floors."},
                   {"River Carve", "How deep the rivers cut."}}}},
        {"COER", {"Coastal erosion: reshapes the land around a water level into beaches or cliffs and deepens the sea "
                  "beside them. Besides the terrain it outputs a water map (depth below the water line) and a "
                  "beach map.",
                  {{"Simulation Type", "The coast model used."},
                   {"Use Global Water Level", "Uses the world's water level (the side panel's) as the sea level."},
                   {"Water Level", "The sea level, when the world's water level is not used."},
                   {"Beach Size", "How far inland the beaches reach."},
                   {"Transition Zone", "Whether the land meets the beach smoothly or with cliffs."},
                   {"Transition Power", "How sharp that transition is."},
                   {"Smooth Underwater Features", "Smooths the ground below the water line."},
                   {"Smoothing Amount", "How strongly the underwater ground is smoothed."}}}},
        {"SNOW", {"Lets snow fall onto the terrain: it settles on flat ground above the snow line and slides "
                  "off steep slopes. Its outputs are the snowed terrain and the snow depth.",
                  {{"Intensity", "How heavily the snow falls."},
                   {"Evaporative Balance", "How much snow melts away against how much stays."},
                   {"Snow Amount", "How much snow falls in all."},
                   {"Snow Line", "The height below which no snow settles."},
                   {"Linear Depthmask", "Makes the depth output grow linearly with the snow's depth."},
                   {"Depthmask Cutoff", "The snow depth that shows as full white in the depth output."},
                   {"Taper Snowfall", "Lets less snow fall near the snow line."}}}},
        // ---- combiners ----
        {"TCMB", {"Combines two inputs with clipped arithmetic, kept so that older worlds build as before.",
                  {{"Amount", "How much of the second input is added or subtracted."}}}},
        {"CMB2", {"Combines two inputs into one by a chosen method: average, add, subtract, multiply, maximum, "
                  "minimum, power, detail and more.",
                  {{"Method", "How the two inputs are combined."},
                   {"Strength", "How strongly the second input counts; high values give a more pronounced "
                                "effect."}}}},
        {"COMB", {"Combines several inputs procedurally, kept so that older worlds build as before.",
                  {{"Method", "How the two inputs are combined: 0 add (averaged), 1 subtraction (averaged), 2 "
                              "multiplication, 3 exponentiation, 4 root, 5 arctangent, 6 maximum (fuzzy union), "
                              "7 minimum (fuzzy intersection)."},
                   {"Strength", "How strongly the later inputs count."}}}},
        {"CHOS", {"Chooses between inputs A and B cell by cell, by the value of a third input C (a mask or "
                  "terrain): where C is high, one input shows, where low, the other.",
                  {{"Method", "A where C is high and B where low, the reverse, or B added onto A by C."}}}},
        {"HCMB", {"Blends several terrains by a guide: the guide's height picks which input shows at each "
                  "cell, with soft blends between neighbouring inputs. Besides the blend it gives one mask per "
                  "input of how much that input shows.",
                  {{"Number of Inputs", "How many terrains the device blends."},
                   {"Transition Contrast", "How sharp the change from one terrain to the next is; low values "
                                           "blend softly."}}}},
        // ---- selectors ----
        {"SELF", {"Makes a mask of the slopes that face a direction, as if lit from there, and a map of the downhill "
                  "direction.",
                  {{"Heading", "The compass direction the selected slopes face."},
                   {"Elevation", "The angle above the horizon the direction comes from."}}}},
        {"SELC", {"Makes a mask of the terrain's curvature: flat ground gives one half, convex places (ridges, "
                  "peaks) more and concave places (valleys, pits) less.",
                  {{"Strength", "How strongly the convexity is shown."}}}},
        {"SELU", {"Makes a mask from a bitmap: the pixels that match a colour, or a hue, saturation or value.",
                  {{"Color", "The colour to match."},
                   {"Selection Type", "Match by the whole colour, or by its hue, saturation or value only."},
                   {"Target", "The value matched when selecting by hue, saturation or value."},
                   {"Falloff", "How broad or narrow the match is."}}}},
        {"HSEL", {"Makes a mask of the cells whose height lies within a range, fading out at its ends.",
                  {{"Minimum", "The lowest height selected."},
                   {"Maximum", "The highest height selected."},
                   {"Falloff", "How far the selection fades out beyond the range."},
                   {"Falloff type", "0 fades linearly, 1 fades smoothly."},
                   {"Invert Selection", "Selects everything outside the range instead."}}}},
        {"SSEL", {"Makes a mask of the cells whose slope lies within a range: flat ground, steep ground or "
                  "anything between.",
                  {{"Minimum", "The gentlest slope selected."},
                   {"Maximum", "The steepest slope selected."},
                   {"Falloff", "How far the selection fades out beyond the range."},
                   {"Falloff type", "0 fades linearly, 1 fades smoothly."},
                   {"Invert Selection", "Selects everything outside the range instead."}}}},
        {"HSPL", {"Splits the height range into bands, one output each, to treat low, middle and high ground "
                  "apart.",
                  {{"Number of Bands", "How many bands, and so outputs, the height range is split into."},
                   {"Clipping Behavior", "What each output holds outside its band: zero, the band's own height "
                                         "kept, or a coverage mask of the band."}}}},
        {"PROB", {"Scatters dots over the world, with the input (a mask) giving the chance of a dot at each "
                  "cell: for trees, rocks and other scattered objects.",
                  {}}},
        // ---- flow control ----
        {"MSWC", {"Sends its input to one of several outputs, chosen by a parameter; it takes any kind of data.",
                  {{"Number of Outputs", "How many outputs the router has."},
                   {"Output Choice", "Which output (counted from 0) receives the input."}}}},
        {"U_MC", {"Passes on one of several inputs, chosen by a parameter; it takes any kind of data.",
                  {{"Number of Inputs", "How many inputs the picker has."},
                   {"Input Choice", "Which input (counted from 0) is passed on."}}}},
        {"SWCH", {"Passes on its main input, or its optional second input when the switch is on.",
                  {{"Input choice", "On passes the second input on instead of the first."}}}},
        {"CHKP", {"A checkpoint: passes each input unchanged to the output of the same number, to organise a "
                  "network into stages. It takes any kind of data.",
                  {{"Number of Ports", "How many inputs, each with its output, the checkpoint has."}}}},
        {"SPLT", {"Splits one output into several paths, kept so that older worlds build as before (an output "
                  "can feed many inputs directly).",
                  {{"Outputs", "How many outputs the splitter has."}}}},
        {"I_EQ", {"Compares an integer parameter input with a value: its output is true when they are equal. "
                  "Used to drive switches from a parameter.",
                  {{"Current Evaluation", "Shows whether the input equals the value (read only)."},
                   {"Comparison Value", "The value the input is compared with."}}}},
        {"P_BA", {"A bank of parameter values: an integer input picks one row of the bank, and its outputs "
                  "send that row's values to other devices' parameter ports.",
                  {{"Current Selection", "The row used when nothing is linked to the input."}}}},
        // ---- colour and images ----
        {"COGR", {"Colours a terrain with a gradient between two colours, by height, kept so that older worlds "
                  "build as before.",
                  {{"Color #1", "The colour of the lowest ground."}, {"Color #2", "The colour of the highest ground."}}}},
        {"COG2", {"Colours a heightfield: each height gets a colour from a gradient of your own colours, the "
                  "current colour table or imported colours.",
                  {{"Method", "Where the colours come from: the colours set in the dialog, the current colour "
                              "table, or colours imported from a file."}}}},
        {"PRNO", {"Makes a normal map: a bitmap whose red, green and blue give the direction each cell of the "
                  "terrain faces, for lighting in other programs.",
                  {{"Encoding Type", "How the direction is stored in the colour channels."},
                   {"Flip X", "Reverses the east-west component."},
                   {"Flip Y", "Reverses the north-south component."}}}},
        {"PRCS", {"Splits a bitmap into three greyscale channels: red, green and blue, or hue, saturation and "
                  "brightness.",
                  {{"Channel Type", "Which three channels the bitmap is split into."}}}},
        {"PRCC", {"Joins three greyscale inputs into one bitmap as red, green and blue, or as hue, saturation "
                  "and brightness.",
                  {{"Channel Type", "What the three inputs stand for."}}}},
        {"PRLM", {"Lights the terrain: makes a light map from the sun and the sky, with shadows when "
                  "raytraced, for texturing or a quick look at the shape.",
                  {{"Illumination Model", "Direct lighting only, or raytraced lighting with cast shadows."},
                   {"Included Lighting", "Which light the map holds: the sun, the sky, or both."},
                   {"Produce RGB Lightmap", "Makes a coloured light map from the sun and sky colours instead of "
                                            "a grey one."},
                   {"Soft Clipping", "Rolls the brightest light off softly instead of cutting it."},
                   {"Use Global Light Direction", "Uses the world's light direction instead of the heading and "
                                                  "altitude below."},
                   {"Sun Heading", "The compass direction the sun shines from."},
                   {"Sun Altitude", "The sun's angle above the horizon."},
                   {"Sky Lighting Level", "How bright the light from the sky is."},
                   {"Diffuse Level", "How bright the light from the sun is."},
                   {"Sun Color", "The colour of sunlight in an RGB light map."},
                   {"Sky Color", "The colour of skylight in an RGB light map."}}}},
        {"NORM", {"Turns a set of masks into splat masks for texturing: at every cell the masks share out the "
                  "whole weight (at most 1), one order of inputs may be favoured, and a dominant mask may push the "
                  "others out.",
                  {{"Number of Inputs", "How many masks the device takes, each with its splat output."},
                   {"Priority Behavior", "Which masks win where they overlap: all equal, the top or the bottom "
                                         "inputs first, or the most varied mix."},
                   {"Priority", "How strongly the favoured masks win."},
                   {"Exclusion", "How much a winning mask pushes the others out; 1 leaves one mask per cell."}}}},
        // ---- outputs ----
        {"OLVW", {"Shows an image or mask over a heightfield in the views, to see a texture or a selection on "
                  "the terrain. It writes no file.",
                  {{"Mask Colors", "Replace the terrain's colours with the mask, or blend them with it."},
                   {"Mask Ambient", "How much light the masked areas get beyond the direct light."}}}},
        {"PRBO", {"Writes the bitmap at its input to an image file: BMP, TIFF or PNG, with 8 or 16 bits per "
                  "channel.",
                  {{"Specify Output File...", "Chooses the file to write."},
                   {"File Name", "The file written."},
                   {"File Format", "The image format and its bits per channel."},
                   {"Output File on every Build", "Writes the file every time the world is built."},
                   {"Participate in Tiled Builds", "Writes one file per tile in a tiled build."},
                   {"Blend Across Tiles", "Blends the tiles' edges in a tiled build so that they meet without "
                                          "seams."},
                   {"Write output to disk!", "Writes the built image now."}}}},
        {"PRMO", {"Writes the heightfield at its input as a 3D mesh (Wavefront OBJ), as a regular grid of "
                  "triangles or reduced to a number of triangles.",
                  {{"Mesh Type", "A regular grid of triangles, or a mesh reduced to the target count."},
                   {"Target kTri Count", "The number of triangles, in thousands, a reduced mesh aims for."},
                   {"Coordinate System", "The units of the written coordinates: the program's own, normalised "
                                         "to 0..1, kilometres or metres."},
                   {"Always export at origin", "Places the mesh at the origin instead of where it lies in the "
                                               "world."},
                   {"Specify Output File...", "Chooses the file to write."},
                   {"File Name", "The file written."},
                   {"File Format", "The mesh format."},
                   {"Export using quads", "Writes four-sided faces where the mesh allows."},
                   {"Export UV coordinates", "Writes texture coordinates with the mesh."},
                   {"Allow common-edge flip", "Lets the reduction flip shared edges for a better fitting mesh."},
                   {"Output File on every Build", "Writes the file every time the world is built."},
                   {"Participate in Tiled Builds", "Writes one file per tile in a tiled build."},
                   {"Write output to disk!", "Writes the built mesh now."}}}},
        // ---- the tiled-input library ----
        // "TFLI" has its dialog's own page (plugins/tiled/dialogs/help/).
        {"PR_C", {"Combines mask heightfields into one coverage map: each entry of the coverage tree names a "
                  "mask, a colour and its weights. The map either gives each cell the colour of the winning "
                  "entry or blends the colours of the top-level entries into a texture.",
                  {{"Output Type", "The winning coverage type's colour per cell, or a blended coverage "
                                   "texture."}}}},
        {"PRTO", {"Writes the text at its input (such as a file's metadata) to a text or XML file.",
                  {{"Specify Output File...", "Chooses the file to write."},
                   {"File Name", "The file written; a name without a folder is written in the project folder."},
                   {"Output File on every Build", "Writes the file every time the world is built."},
                   {"Participate in Tiled Builds", "Writes one file per tile in a tiled build, the tile's name "
                                                   "before the extension."},
                   {"Write output to disk!", "Writes the built text now."}}}},
        // ---- the scalar library ----
        {"S_GN", {"Sends one value between 0 and 1 to the parameter ports it is linked to; each driven "
                  "parameter maps it onto its own range.",
                  {}}},
        {"S_CP", {"Rescales the value at its input onto the range between its two limits, or clips it into "
                  "that range; the limits may be given in either order.",
                  {{"Current Value", "The value the device produced in the last build (read only)."}}}},
        {"S_IN", {"Sends 1 minus the value at its input.", {}}},
        {"SSPL", {"Hands whatever arrives at its input (heightfields, bitmaps, values, coordinates ...) to "
                  "several outputs. Its outputs take the kind of the output its input is linked to.",
                  {{"Outputs", "The number of outputs, 2 to 16; outputs that are linked cannot be removed."}}}},
        {"S_AR", {"Adds a fixed amount to the value at its input, subtracts it or multiplies by it; results "
                  "outside 0 to 1 are clipped or rolled over once.",
                  {{"Current Value", "The value the device produced in the last build (read only)."}}}},
        {"S_CM", {"Adds, subtracts or multiplies the values at its two inputs; results above 1 become 1 and "
                  "results at or below 0 become 0.",
                  {{"Current Value", "The value the device produced in the last build (read only)."}}}},
        {"I_GN", {"Sends one whole number (0 to 65535) to the parameter ports it is linked to, such as a seed or a "
                  "count.",
                  {}}},
        {"C_GN", {"Sends one position in world units to the coordinate ports it is linked to.", {}}},
    };
    // Returned by reference to the static table, so callers can loop over it and hold references
    // to its entries without copying. The map keeps its entries sorted by tag, whatever order they
    // are written in above. The order is by character code, in which the underscore comes after
    // the capital letters, so "SWCH" comes before "S_AR".
    return texts;
}

// Makes plain text fit to stand between HTML tags. It must be applied exactly once to each piece
// of text: a second pass would escape the ampersands that the first one produced, and the reader
// would see the entity instead of the character. Page and PortList therefore escape names and
// descriptions at the point where they join the markup, and helpers such as RangeText return
// unescaped text.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Each input character is looked at once and its replacement goes straight to the output,
        // which is never scanned again. Replacing one kind of character after another over the
        // whole string would need the ampersand to come first, or the entities already inserted
        // would be damaged.
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        // Everything else is copied byte by byte. The four special characters are ASCII, and in
        // UTF-8 the bytes of a longer character are all above the ASCII range, so accented or
        // non-Latin text passes through whole even though the loop knows nothing of characters
        // longer than a byte.
        default: out += c;
        }
    }
    return out;
}

// Turns a port's mask of packet types into words for the reader. A mask may have several bits set,
// and each known one adds its word: heightfield and bitmap together give "heightfield or bitmap".
// The result is made of the fixed words below, none of which holds a character special to HTML, so
// PortList adds it to the page without escaping.
std::string PacketKinds(int32_t types) {
    // An empty mask stands for no restriction, not for a port that takes nothing, so it gets its
    // own answer before the bits are tested.
    if (types == 0) return "any kind";
    // The order of this table is the order of the words on the page, whatever the numeric values
    // of the bits. A packet type added to the program needs an entry here to be named in the help;
    // without one its bit is passed over in the loop below.
    static const std::pair<int32_t, const char*> kinds[] = {
        {PACKET_PARAMETER, "parameter"}, {PACKET_SCALAR, "scalar"},   {PACKET_HEIGHTFIELD, "heightfield"},
        {PACKET_BITMAP, "bitmap"},       {PACKET_COORDINATE, "coordinates"}, {PACKET_TEXT, "text"},
        {PACKET_TERRAIN_COMBO, "terrain and colours"}, {PACKET_MESH, "mesh"}};
    std::string out;
    // The separator is chosen while the output is still as the previous round left it: the first
    // match finds it empty and adds no " or ", and every later match puts one before its word.
    // Three matching bits therefore give two separators and none at either end.
    for (const auto& [bit, name] : kinds)
        if (types & bit) out += (out.empty() ? "" : " or ") + std::string(name);
    // Reached with nothing collected when the mask has only bits that the table does not list. The
    // port line then still reads as a sentence instead of showing empty brackets. When known and
    // unknown bits are mixed, just the known ones are named.
    return out.empty() ? "any kind" : out;
}

// The %g form keeps at most six significant digits and drops trailing zeros, so a limit of 1 reads
// "1" and not "1.000000", and 0.25 reads "0.25". Very large or very small limits change to
// exponent form: 1000000 reads "1e+06".
std::string Number(float v) { return Numbers::Format("%g", v); }

// Gives the short text in brackets after a parameter's name: its limits, its choices or just its
// kind. The text is unescaped, since choice labels come from the device and may hold any
// character; Page escapes the whole result. An empty answer is allowed and leaves an empty pair of
// brackets on the page.
std::string RangeText(const Parameter& p) {
    // The type decides which member of the limits is read, i for integers and f for floats, so the
    // two must not be swapped. An integer parameter from 2 to 16 gives "2 to 16", and a float from
    // 0 to 0.5 gives "0 to 0.5". Kinds without useful limits answer with a fixed word and leave
    // minimum and maximum alone.
    switch (p.type) {
    case PT_INTEGER: return std::to_string(p.minimum.i) + " to " + std::to_string(p.maximum.i);
    case PT_FLOAT: return Number(p.minimum.f) + " to " + Number(p.maximum.f);
    case PT_BOOLEAN: return "on or off";
    case PT_BUTTON: return "button";
    case PT_TEXT: return "text";
    case PT_COLOR: return "colour";
    // The braces are needed because this case declares a variable: without them the jump to the
    // default label would pass over its initialisation, which C++ does not allow.
    case PT_CHOICE: {
        std::string out;
        for (int k = 0; k < p.GetChoiceCount(); ++k) {
            // A label may be null, and making a std::string from a null pointer is undefined, so a
            // missing one becomes an empty text. It still takes its place between the commas,
            // which keeps the position of the later choices visible.
            const char* label = p.GetChoiceLabel(k);
            // The comma goes before every choice except number 0, so labels None, Linear and
            // Discontinuous end up as "one of: None, Linear, Discontinuous" with nothing trailing.
            out += (k ? ", " : "") + std::string(label ? label : "");
        }
        return "one of: " + out;
    }
    // Parameter types not named above have no range text. A new type that should show one needs
    // its own case, since it would otherwise come out blank without any message.
    default: return "";
    }
}

// The ports by the names the device gives them.
template <class PortT, class NameOf>
void PortList(std::string& html, const char* heading, const std::vector<PortT*>& ports, NameOf name) {
    // A side without ports leaves out its heading as well as its list, because an empty list under
    // "Inputs" would look like an error. Page covers the case where both sides are empty with a
    // single "None.", so the two checks belong together.
    if (ports.empty()) return;
    html += "<p>" + std::string(heading) + ":</p>\n<ul>\n";
    for (size_t i = 0; i < ports.size(); ++i) {
        // The device is asked first, by position, because it can name a port more usefully than
        // the port names itself. A null or an empty answer counts as no name, and the port's own
        // name is used on the next line. The index has to match the port's position in the list,
        // which is why the loop runs over numbers and not over the ports directly.
        const char* n = name(int(i));
        html += "<li>" + Escape(n && *n ? n : ports[i]->GetName()) + " (" + PacketKinds(ports[i]->acceptedTypes) +
                ")</li>\n";
    }
    html += "</ul>\n";
}

// Builds the complete document as one string, so that nothing reaches the disk until the page is
// finished and the caller can destroy the device first. The parameter undescribed is added to and
// never reset here: the caller passes the same counter for every device and gets the total.
// Reading the ports and parameters needs a live device, but the returned string holds its own copy
// of everything and outlives it.
std::string Page(Device& device, const DeviceHelpText& text, int& undescribed) {
    // Escaped once here and then used twice, in the title and in the heading. The variable already
    // holds HTML text, so it must not go through Escape again.
    const std::string name = Escape(device.GetTypeName());
    // The page declares itself as UTF-8 and the bytes are written out unchanged later, so the
    // table's texts and the device's names have to be UTF-8 for a browser to show them correctly.
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name +
                       "</title></head>\n<body>\n<h1>" + name + "</h1>\n<p>" + Escape(text.summary) + "</p>\n";
    html += "<h2>Ports</h2>\n";
    // Tests both counts together, since "None." stands for the whole section. A generator with
    // outputs but no inputs gets just its "Outputs" list, with no remark about the missing side.
    if (device.InputCount() == 0 && device.OutputCount() == 0) html += "<p>None.</p>\n";
    // The lambdas hold the device by reference and are called only inside PortList, while the
    // device is certain to exist. They are what lets one template serve both directions: the same
    // loop asks GetInputName here and GetOutputName on the next line.
    PortList(html, "Inputs", device.Inputs(), [&device](int i) { return device.GetInputName(i); });
    PortList(html, "Outputs", device.Outputs(), [&device](int i) { return device.GetOutputName(i); });
    const ParameterList& list = device.Parameters();
    html += "<h2>Parameters</h2>\n";
    // Separates a device without parameters from one with some, so that no empty definition list
    // is written. The "Parameters" heading stays in both cases, which gives every page the same
    // two sections.
    if (list.Count() == 0) {
        html += "<p>None.</p>\n";
    } else {
        html += "<dl>\n";
        for (int i = 0; i < list.Count(); ++i) {
            const Parameter& p = *list.GetParameter(i);
            std::string effect;
            // The table's text wins over the parameter's own description, so an entry there can
            // replace wording that is too short for a help page. The fallback is tried only when
            // the table has no such key: an entry with an empty text counts as found and ends up
            // undescribed. For PT_TEXT parameters p.text is not taken as a description, so those
            // need an entry in the table. The null test guards the assignment, as a std::string
            // cannot be set from a null pointer.
            if (auto it = text.effects.find(p.GetName()); it != text.effects.end()) effect = it->second;
            else if (p.type != PT_TEXT && p.text) effect = p.text;
            // A gap in the texts is reported and counted but does not stop the page: the parameter
            // is still listed below with its name and range, followed by an empty description. The
            // message gives the device's tag and the exact parameter name, which are the two keys
            // needed to add the missing entry to the table.
            if (effect.empty()) {
                std::fprintf(stderr, "help: %s \"%s\" has no description\n", device.GetTag(), p.GetName());
                ++undescribed;
            }
            // The range text is escaped together with the choice labels inside it. The small
            // element and its brackets are added outside the Escape calls, because markup passed
            // through them would appear as text on the page.
            html += "<dt>" + Escape(p.GetName()) + " <small>(" + Escape(RangeText(p)) + ")</small></dt>\n<dd>" +
                    Escape(effect) + "</dd>\n";
        }
        html += "</dl>\n";
    }
    return html + "</body></html>\n";
}

} // namespace

// Answers from the table alone, without creating a device, so it works before the device library
// is available. The tags come in the map's sorted order, the same order in which the pages are
// written. A tag listed here does not prove that a page exists: WriteDeviceHelpPages leaves out
// tags for which no device can be created.
std::vector<std::string> HelpPageTags() {
    std::vector<std::string> tags;
    // The tag is a reference into the static table and push_back copies it, so the caller owns the
    // returned list and may sort or change it without touching the table.
    for (const auto& [tag, text] : HelpTexts()) tags.push_back(tag);
    return tags;
}

// Returns the number of pages written, or -1 when the devices are not available or a page cannot
// be written. The first failed write ends the run; pages finished before it stay on disk, so after
// -1 the folder may hold a mixture of new and older pages. A return of 0 is not a failure in this
// sense: it means that no tag of the table led to a device.
int WriteDeviceHelpPages(const std::string& helpFolder) {
    GlobalAccess* ga = GetGlobalAccess();
    // Checked before the folder is made, so that a call without a device library leaves the disk
    // as it was. The order of the two tests matters, since devices can be read only through a
    // non-null ga.
    if (!ga || !ga->devices) return -1;
    std::error_code ec;
    // Creates missing parent folders too, and a folder that already exists is no error. The
    // overload with an error code is used so that a failure does not throw. The code itself is not
    // read here; what counts is whether each page can be written, which is checked and reported
    // with its path further down.
    std::filesystem::create_directories(helpFolder, ec);
    int written = 0, undescribed = 0;
    for (const auto& [tag, text] : HelpTexts()) {
        // A fresh device is made for every tag, so the page describes the ports and parameters a
        // newly created device has, not those of one that somebody has edited in a world.
        Device* device = ga->devices->CreateDevice(tag.c_str());
        // A tag that the library cannot create is skipped without a message and is not counted.
        // The result can therefore be smaller than the number of tags HelpPageTags gives: with 3
        // tags of which 1 is unknown, 2 is returned.
        if (!device) continue;
        const std::string html = Page(*device, text, undescribed);
        // The device goes back through the destroy function of its own identity instead of a plain
        // delete. This stands before the file is opened on purpose: the early return for a failed
        // write would otherwise leave the device behind. The html string no longer depends on it.
        device->GetIdentity().destroy(device);
        const std::string path = Paths::Join(helpFolder, tag + ".html");
        // Declared inside the loop so that each page has its own replacer and its state ends with
        // that page, on the failure path as well.
        Paths::FileReplacer file;
        // The three steps depend on each other, and the && chain stops at the first that fails:
        // nothing is written to a file that did not open, and Commit is reached only after every
        // byte was accepted. A page that was written in part is therefore never committed. The
        // length is passed explicitly, so the write does not rely on a terminating zero.
        if (!(file.Open(path) && file.Write(html.data(), html.size()) && file.Commit())) {
            // The reason is read from the replacer before it goes out of scope, and the path is
            // printed with it because the caller gets just -1 and cannot tell which page failed.
            std::fprintf(stderr, "help: %s could not be written: %s\n", path.c_str(), file.Error().c_str());
            return -1;
        }
        ++written;
    }
    // One closing total after the single messages from Page, printed only when something is
    // missing. It does not change the return value, so a caller that wants complete texts has to
    // watch standard error; the number returned says nothing about gaps. When a failed write ends
    // the run early, this line is not reached.
    if (undescribed) std::fprintf(stderr, "help: %d parameters without a description\n", undescribed);
    return written;
}

} // namespace Tellurix
