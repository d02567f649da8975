#include "graphics/svg/SVGWorkEstimate.h"

#include "graphics/svg/SVGDocumentReader.h"
#include "graphics/svg/SVGStyles.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGWork {

constexpr std::size_t kMaxSVGReferences = 4000000;
// Counts past the reach of any picture are kept here.
constexpr double kCountCap = 1e15;
// A filter applied makes pictures of the whole image (its source, its result, the layer it is
// drawn into) whatever its region, each primitive's result one more: 2 to 8 ns a pixel of the
// image, their memory kept for reuse (KeepSVGPicturesForReuse).
constexpr double kFilterPassUnits = 0.05;
constexpr double kPrimitivePassUnits = 0.05;
// Scaling a primitive's input to its kernel units and back, per pixel of the scaled input.
constexpr double kScaleUnits = 0.7;
// A mask makes pictures for its content and its luminance besides the layer it masks.
constexpr double kMaskLayers = 3.0;
// librsvg's stack for each reference it follows (a use, a pattern, a mask, a marker, feImage),
// with room to spare: measured at 5 to 13 KB.
constexpr double kReferenceStackBytes = 16.0 * 1024;
// librsvg's font size before any is set (it is 12 px; CSS's medium is 16).
constexpr double kDefaultFontPixels = 16.0;
// A glyph's outline and contours, in sizes of its font, at most: a Latin glyph's (DejaVu's @ is
// 7.5 long, 3 contours), and any other's (CJK ideographs up to about 20, a box of a missing
// glyph's code with its digits about 12, with many contours).
constexpr double kLatinOutline = 8.0;
constexpr double kOtherOutline = 32.0;
constexpr double kLatinContours = 4.0;
constexpr double kOtherContours = 24.0;
// A Latin character's advance, in sizes of its font, at most (DejaVu's widest in ASCII, @ and W,
// are 1; a digraph such as U+01C4 is 1.4).
constexpr double kTextAdvance = 1.5;

double Capped(double count)
{
    return std::min(count, kCountCap);
}

struct CReferenceEdge {
    int from;
    int to;
    ESVGReach reach;
};

// Nodes in an order where each comes after those it waits for (Kahn's): waiting holds how many
// each waits for, and unblock(node, release) calls release for each node that waits on node.
// Nodes left waiting (on a cycle, or after one) are not visited.
template <typename Unblock, typename Visit>
void InDependencyOrder(std::vector<int> waiting, Unblock unblock, Visit visit)
{
    std::vector<int> ready;
    for (std::size_t node = 0; node < waiting.size(); ++node)
        if (waiting[node] == 0)
            ready.push_back(static_cast<int>(node));
    while (!ready.empty()) {
        const int node = ready.back();
        ready.pop_back();
        visit(node);
        unblock(node, [&](int next) {
            if (--waiting[static_cast<std::size_t>(next)] == 0)
                ready.push_back(next);
        });
    }
}

// Lists by node, kept flat: the entries of node n are at [start[n], start[n + 1]).
struct CAdjacency {
    std::vector<int> start;
    std::vector<int> entries;

    // From (node, entry) pairs.
    CAdjacency(std::size_t nodes, const std::vector<std::pair<int, int>>& pairs)
    {
        start.assign(nodes + 1, 0);
        for (const auto& [node, entry] : pairs)
            ++start[static_cast<std::size_t>(node) + 1];
        for (std::size_t n = 0; n < nodes; ++n)
            start[n + 1] += start[n];
        entries.resize(pairs.size());
        std::vector<int> fill(start.begin(), start.end() - 1);
        for (const auto& [node, entry] : pairs)
            entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(node)]++)] = entry;
    }
    template <typename Visit>
    void ForEach(int node, Visit visit) const
    {
        for (int i = start[static_cast<std::size_t>(node)]; i < start[static_cast<std::size_t>(node) + 1]; ++i)
            visit(entries[static_cast<std::size_t>(i)]);
    }
};

// The document's elements with what their properties make librsvg do, and their references to
// the first element of the id they name (the one librsvg finds).
class CDrawingGraph {
public:
    CDrawingGraph(CSVGDocument& document, const CSVGStyleSheets& sheets, CSVGWork& work)
        : m_document(document), m_elements(document.elements), m_count(document.elements.size()),
          m_layers(m_count, false), m_geometry(m_count, false), m_font(m_count), m_stroke(m_count),
          m_functionUnits(m_count, 0.0),
          m_functionResults(m_count, 0)
    {
        std::unordered_map<std::string_view, int> ids;
        for (std::size_t e = 0; e < m_count; ++e)
            if (!m_elements[e].id.empty())
                ids.emplace(m_elements[e].id, static_cast<int>(e));
        for (std::size_t e = 0; e < m_count && work.unreadable.empty(); ++e) {
            const CSVGElement& element = m_elements[e];
            CSVGStyleEffect effect;
            if (element.effect >= 0)
                effect = std::move(document.effects[static_cast<std::size_t>(element.effect)]);
            sheets.Collect(element.name, element.id, element.classes, effect);
            if (effect.tooManyReferences)
                work.unreadable = "an element of it refers to more than 64 others";
            m_layers[e] = effect.layer;
            m_geometry[e] = effect.geometry;
            m_font[e] = {effect.fontPixels, effect.fontFactor, effect.fontRootFactor, effect.negativeFont};
            m_stroke[e] = {effect.setsDashes, effect.dashSpacing, effect.dashesPerPeriod, effect.setsStrokeWidth,
                           StrokeWidth(e, effect), effect.capsDashes};
            m_placesText = m_placesText || effect.placesText;
            m_anchorsText = m_anchorsText || effect.anchorsText;
            m_unscaledStroke = m_unscaledStroke || effect.unscaledStroke;
            m_functionUnits[e] = effect.filterUnits;
            m_functionResults[e] = effect.filterResults;
            work.results = std::max(work.results, effect.filterResults);
            for (const CSVGReference& reference : effect.references) {
                const auto target = ids.find(reference.id);
                if (target == ids.end())
                    continue;
                if (m_edges.size() >= kMaxSVGReferences) {
                    work.unreadable = "it makes more than 4000000 references";
                    break;
                }
                m_edges.push_back({static_cast<int>(e), target->second, reference.reach});
            }
        }
    }

    // What drawing each element once draws: its shapes and their vertices, through its children
    // and what its <use> shows.
    void CountShapes()
    {
        // Those on a cycle of uses, and all they lead to, count without end.
        m_shapes.assign(m_count, kCountCap);
        m_vertices.assign(m_count, kCountCap);
        std::vector<double> shapeSums(m_count, 0.0);
        std::vector<double> vertexSums(m_count, 0.0);
        InContainerOrder([&](int node, const CAdjacency& parentOf, const CAdjacency& usersOf) {
            const std::size_t e = static_cast<std::size_t>(node);
            m_shapes[e] = Capped(shapeSums[e] + (m_elements[e].shape ? 1.0 : 0.0));
            m_vertices[e] = Capped(vertexSums[e] + m_elements[e].vertices);
            const auto add = [&](int into) {
                shapeSums[static_cast<std::size_t>(into)] += m_shapes[e];
                vertexSums[static_cast<std::size_t>(into)] += m_vertices[e];
            };
            parentOf.ForEach(node, add);
            usersOf.ForEach(node, add);
        });
    }

    // Each element's box in its user space: a shape's from its attributes, a text's from its
    // characters at their size (CountDrawings), a container's what its children and its target
    // give it, each through its transform; anything unknown among them makes it unknown.
    void CountBounds()
    {
        const std::vector<CSVGBounds> texts = TextBounds();
        m_bounds.assign(m_count, CSVGBounds());
        std::vector<CSVGBounds> sums(m_count, CSVGBounds{CSVGBox(), true});
        InContainerOrder([&](int node, const CAdjacency& parentOf, const CAdjacency& usersOf) {
            const std::size_t e = static_cast<std::size_t>(node);
            m_bounds[e] = m_elements[e].container ? sums[e] : m_elements[e].name == "text" ? texts[e] : m_elements[e].bounds;
            m_bounds[e].known = m_bounds[e].known && !m_geometry[e];
            // What it adds to a container: its box through its transform.
            CSVGBounds placed = m_bounds[e];
            placed.known = placed.known && m_elements[e].transformKnown;
            placed.box = placed.box.Through(m_elements[e].transform);
            const auto add = [&](int into) {
                CSVGBounds& sum = sums[static_cast<std::size_t>(into)];
                sum.known = sum.known && placed.known;
                sum.wider = sum.wider || placed.wider;
                sum.box.Add(placed.box);
            };
            if (!m_elements[e].isTemplate)
                parentOf.ForEach(node, add);
            // A use shows a symbol or a viewport otherwise than its box says.
            const bool viewport = m_elements[e].name == "symbol" || m_elements[e].name == "svg";
            usersOf.ForEach(node, [&](int into) {
                if (viewport)
                    sums[static_cast<std::size_t>(into)].known = false;
                add(into);
            });
        });
    }

    // How often each element is drawn, and the layers open around it: from its parent (a template
    // is drawn only where it is referred to) and from each element that refers to it, as often
    // as that one's reach says.
    void CountDrawings()
    {
        std::vector<std::pair<int, int>> children;  // (parent, child)
        std::vector<std::pair<int, int>> referrals; // (from, edge)
        std::vector<int> waiting(m_count, 0);
        for (std::size_t e = 0; e < m_count; ++e) {
            if (m_elements[e].parent >= 0 && !m_elements[e].isTemplate) {
                children.emplace_back(m_elements[e].parent, static_cast<int>(e));
                ++waiting[e];
            }
        }
        for (std::size_t i = 0; i < m_edges.size(); ++i) {
            referrals.emplace_back(m_edges[i].from, static_cast<int>(i));
            ++waiting[static_cast<std::size_t>(m_edges[i].to)];
        }
        const CAdjacency childrenOf(m_count, children);
        const CAdjacency referralsOf(m_count, referrals);
        // Those on a cycle of references, and all they lead to, count without end (librsvg draws
        // none of them: such a document is no ordinary one).
        m_drawn.assign(m_count, kCountCap);
        m_depth.assign(m_count, 0.0);
        m_stack.assign(m_count, 0.0);
        std::vector<double> drawnSums(m_count, 0.0);
        std::vector<double> depthAround(m_count, 0.0);
        std::vector<double> stackAround(m_count, 0.0);
        // Font sizes: each element's largest is its own, or what it inherits (from its parent,
        // and, conservatively, from whatever draws it through a reference) by its factor.
        m_fontSizes.assign(m_count, 0.0);
        m_negativeFonts.assign(m_count, false);
        m_scales.assign(m_count, 0.0);
        std::vector<double> fontAround(m_count, kDefaultFontPixels);
        // Strokes: the closest dashes, the most in a pattern's period and the widest stroke
        // inherited, conservatively, as font sizes are, and whether caps may be drawn.
        m_strokes.assign(m_count, CStroke());
        std::vector<CStroke> strokeAround(m_count, CStroke{false, HUGE_VAL, 0.0, false, 1.0, false});
        std::vector<bool> negativeAround(m_count, false);
        std::vector<double> scaleAround(m_count, 0.0);
        const double rootFont = m_count == 0 ? kDefaultFontPixels : FontSize(0, kDefaultFontPixels, kDefaultFontPixels);
        std::vector<bool> referenced(m_count, false);
        for (const CReferenceEdge& edge : m_edges)
            referenced[static_cast<std::size_t>(edge.to)] = true;
        for (std::size_t e = 0; e < m_count; ++e) {
            m_depth[e] = m_layers[e] ? kCountCap : 0.0;
            drawnSums[e] = m_elements[e].parent < 0 ? 1.0 : 0.0;
            scaleAround[e] = m_elements[e].parent < 0 ? 1.0 : 0.0;
        }
        InDependencyOrder(
            std::move(waiting),
            [&](int node, auto release) {
                childrenOf.ForEach(node, release);
                referralsOf.ForEach(node, [&](int edge) { release(m_edges[static_cast<std::size_t>(edge)].to); });
            },
            [&](int node) {
                const std::size_t e = static_cast<std::size_t>(node);
                m_drawn[e] = Capped(drawnSums[e]);
                m_depth[e] = Capped(depthAround[e] + (m_layers[e] ? 1.0 : 0.0));
                m_stack[e] = m_drawn[e] > 0.0 ? stackAround[e] + kSVGElementStackBytes : 0.0;
                m_fontSizes[e] = FontSize(e, fontAround[e], rootFont);
                const CStroke& own = m_stroke[e];
                const CStroke& around = strokeAround[e];
                m_strokes[e] = {true, own.setsDashes ? std::min(own.dashSpacing, around.dashSpacing) : around.dashSpacing,
                                std::max(own.dashesPerPeriod, around.dashesPerPeriod), true,
                                own.setsWidth ? std::max(own.width, around.width) : around.width, own.caps || around.caps};
                // A size of its own in pixels replaces a negative one inherited; a factor keeps it.
                const CFontSize& font = m_font[e];
                m_negativeFonts[e] = font.negative || (negativeAround[e] && (font.pixels == 0.0 || font.factor > 0.0 ||
                                                                             font.rootFactor > 0.0));
                m_scales[e] = m_elements[e].transformKnown && !m_geometry[e]
                                  ? scaleAround[e] * m_elements[e].transform.LargestScale()
                                  : HUGE_VAL;
                const auto add = [&](std::size_t into, double times, double stack) {
                    fontAround[into] = std::max(fontAround[into], m_fontSizes[e]);
                    CStroke& stroke = strokeAround[into];
                    stroke.dashSpacing = std::min(stroke.dashSpacing, m_strokes[e].dashSpacing);
                    stroke.dashesPerPeriod = std::max(stroke.dashesPerPeriod, m_strokes[e].dashesPerPeriod);
                    stroke.width = std::max(stroke.width, m_strokes[e].width);
                    stroke.caps = stroke.caps || m_strokes[e].caps;
                    negativeAround[into] = negativeAround[into] || m_negativeFonts[e];
                    drawnSums[into] = Capped(drawnSums[into] + m_drawn[e] * times);
                    depthAround[into] = std::max(depthAround[into], m_depth[e]);
                    if (m_drawn[e] > 0.0)
                        stackAround[into] = std::min(kCountCap, std::max(stackAround[into], m_stack[e] + stack));
                };
                childrenOf.ForEach(node, [&](int child) {
                    add(static_cast<std::size_t>(child), 1.0, 0.0);
                    scaleAround[static_cast<std::size_t>(child)] =
                        std::max(scaleAround[static_cast<std::size_t>(child)], m_scales[e]);
                });
                referralsOf.ForEach(node, [&](int index) {
                    const CReferenceEdge& edge = m_edges[static_cast<std::size_t>(index)];
                    const std::size_t to = static_cast<std::size_t>(edge.to);
                    add(to, Times(edge.reach, e), kReferenceStackBytes);
                    // A use draws its target under its own transform; what else refers (a pattern,
                    // a marker, a mask, a clip path, a symbol's viewport) adds one not read here.
                    const bool used = edge.reach == ESVGReach::kHref && m_elements[e].use &&
                                      m_elements[to].name != "symbol" && m_elements[to].name != "svg";
                    scaleAround[to] = std::max(scaleAround[to], used ? m_scales[e] : HUGE_VAL);
                });
            });
        // Where the document places an element itself, once, its transform to the image is that
        // of its parents and its own; elements drawn through references are drawn under other
        // transforms. Parents come before their children in the document's order.
        m_toImage.assign(m_count, CSVGMatrix());
        m_placed.assign(m_count, false);
        const bool sized = m_document.viewportWidth > 0.0 && m_document.viewportHeight > 0.0;
        for (std::size_t e = 0; e < m_count && sized; ++e) {
            const int parent = m_elements[e].parent;
            const bool parentPlaced = parent < 0 || m_placed[static_cast<std::size_t>(parent)];
            m_placed[e] = parentPlaced && !m_elements[e].isTemplate && !referenced[e] &&
                          m_elements[e].transformKnown && !m_geometry[e] && m_drawn[e] == 1.0;
            if (m_placed[e]) {
                const CSVGMatrix around = parent < 0 ? CSVGMatrix() : m_toImage[static_cast<std::size_t>(parent)];
                m_toImage[e] = around.Then(m_elements[e].transform);
                m_placed[e] = m_toImage[e].IsFinite();
            }
        }
    }

    // Per pixel, what the elements drawn cost.
    void AddWork(CSVGWork& work) const
    {
        for (std::size_t e = 0; e < m_count; ++e) {
            if (!(m_drawn[e] > 0.0))
                continue;
            // Filter functions (filter: blur(4px)) work over the whole image.
            if (m_functionResults[e] > 0) {
                const double passes = kFilterPassUnits + m_functionResults[e] * kPrimitivePassUnits;
                work.filterUnits = Capped(work.filterUnits + m_drawn[e] * (m_functionUnits[e] + passes));
                work.filterPasses = Capped(work.filterPasses + m_drawn[e]);
            }
            const double layers = m_elements[e].name == "mask" ? kMaskLayers : 1.0;
            work.layers = Capped(work.layers + (m_layers[e] ? m_drawn[e] * layers : 0.0));
            work.copies = Capped(work.copies + (m_elements[e].shape ? m_drawn[e] - 1.0 : 0.0));
            work.crossings = Capped(work.crossings + m_drawn[e] * m_elements[e].crossings);
            if (m_elements[e].inText && m_elements[e].characters > 0.0)
                AddText(e, work);
            if ((m_elements[e].shape && m_elements[e].name != "text") ||
                (m_elements[e].inText && m_elements[e].characters > 0.0))
                AddDashes(e, work);
            work.depth = std::max(work.depth, m_depth[e]);
            work.stackBytes = std::max(work.stackBytes, m_stack[e]);
        }
        std::vector<std::pair<int, int>> primitives; // (filter, primitive)
        for (std::size_t e = 0; e < m_count; ++e) {
            int filter = m_elements[e].parent;
            while (filter >= 0 && m_elements[static_cast<std::size_t>(filter)].name != "filter")
                filter = m_elements[static_cast<std::size_t>(filter)].parent;
            if (filter >= 0 && m_elements[e].primitiveUnits > 0.0)
                primitives.emplace_back(filter, static_cast<int>(e));
        }
        const CAdjacency primitivesOf(m_count, primitives);
        for (const CReferenceEdge& edge : m_edges) {
            const std::size_t from = static_cast<std::size_t>(edge.from);
            if (edge.reach != ESVGReach::kFilter || !(m_drawn[from] > 0.0) ||
                m_elements[static_cast<std::size_t>(edge.to)].name != "filter")
                continue;
            AddFilterWork(edge.from, edge.to, primitivesOf, work);
            if (!work.unreadable.empty())
                return;
        }
    }

private:
    // Visits the elements children first and a use's target before the use (InDependencyOrder),
    // with the parent of each and the uses that show it.
    template <typename Visit>
    void InContainerOrder(Visit visit) const
    {
        std::vector<std::pair<int, int>> parents; // (child, parent)
        std::vector<std::pair<int, int>> uses;    // (target, use)
        std::vector<int> waiting(m_count, 0);
        for (std::size_t e = 0; e < m_count; ++e) {
            if (m_elements[e].parent >= 0) {
                parents.emplace_back(static_cast<int>(e), m_elements[e].parent);
                ++waiting[static_cast<std::size_t>(m_elements[e].parent)];
            }
        }
        for (const CReferenceEdge& edge : m_edges) {
            if (edge.reach == ESVGReach::kHref && m_elements[static_cast<std::size_t>(edge.from)].use) {
                uses.emplace_back(edge.to, edge.from);
                ++waiting[static_cast<std::size_t>(edge.from)];
            }
        }
        const CAdjacency parentOf(m_count, parents);
        const CAdjacency usersOf(m_count, uses);
        InDependencyOrder(
            std::move(waiting),
            [&](int node, auto release) {
                parentOf.ForEach(node, release);
                usersOf.ForEach(node, release);
            },
            [&](int node) { visit(node, parentOf, usersOf); });
    }

    // Text element e's own characters, at its size through every transform above it.
    void AddText(std::size_t e, CSVGWork& work) const
    {
        const double font = m_fontSizes[e];
        const double scale = m_scales[e];
        CSVGTextWork text;
        text.characters = m_elements[e].characters;
        text.otherCharacters = m_elements[e].otherCharacters;
        text.drawnPixels = std::isfinite(scale) ? std::min(kCountCap, font * scale) : HUGE_VAL;
        text.times = m_drawn[e];
        work.texts.push_back(text);
        work.fontPixels = std::max(work.fontPixels, font);
        work.fontScaledPixels =
            std::max(work.fontScaledPixels, std::isfinite(scale) ? std::min(kCountCap, font * scale * scale) : HUGE_VAL);
        work.negativeFont = work.negativeFont || m_negativeFonts[e];
    }

    // The dashes of element e's stroke, where a pattern may apply: along a shape's outline, or
    // around the glyphs of a text's own characters.
    void AddDashes(std::size_t e, CSVGWork& work) const
    {
        const CStroke& stroke = m_strokes[e];
        if (!(stroke.dashSpacing < HUGE_VAL))
            return;
        const CSVGElement& element = m_elements[e];
        CSVGDashWork dash;
        if (element.inText) {
            const double latin = element.characters - element.otherCharacters;
            const double font = m_fontSizes[e];
            dash.length = std::min(kCountCap, font * (latin * kLatinOutline + element.otherCharacters * kOtherOutline));
            dash.subpaths = latin * kLatinContours + element.otherCharacters * kOtherContours;
            dash.curved = true;
        } else {
            dash.length = element.length;
            dash.subpaths = element.subpaths;
            dash.curved = element.curved;
        }
        // A pattern rescaled by a pathLength, or counted on the device, is not read here.
        dash.spacing = element.rescalesDashes || m_unscaledStroke ? 0.0 : stroke.dashSpacing;
        dash.perPeriod = stroke.dashesPerPeriod;
        dash.width = stroke.width;
        dash.scale = m_scales[e];
        dash.caps = stroke.caps;
        dash.times = m_drawn[e];
        if (!work.dashes.empty()) {
            CSVGDashWork& last = work.dashes.back();
            if (last.spacing == dash.spacing && last.perPeriod == dash.perPeriod && last.width == dash.width && last.scale == dash.scale &&
                last.curved == dash.curved && last.caps == dash.caps && last.times == dash.times) {
                last.length = std::min(kCountCap, last.length + dash.length);
                last.subpaths = std::min(kCountCap, last.subpaths + dash.subpaths);
                return;
            }
        }
        work.dashes.push_back(dash);
    }

    // A stroke width an element's properties set, in user units: a percentage of the root's
    // viewport where no other is around it; infinite where not read here.
    double StrokeWidth(std::size_t e, const CSVGStyleEffect& effect) const
    {
        if (!(effect.strokeWidthPart > 0.0))
            return effect.strokeWidth;
        const double w = m_document.userWidth;
        const double h = m_document.userHeight;
        const double diagonal = m_elements[e].nestedViewport ? HUGE_VAL : std::sqrt((w * w + h * h) / 2.0);
        return std::max(effect.strokeWidth, effect.strokeWidthPart * (diagonal > 0.0 ? diagonal : HUGE_VAL));
    }

    // Text elements' boxes, wider than librsvg finds them: the Latin characters of a text one
    // after the other from its x and y (each within kTextAdvance of its size across, 2 sizes above
    // its baseline and 1 below), or ending there where an anchor or a direction may end them.
    // Not known for other characters (wider glyphs, marks stacked on each other) nor for
    // text placed otherwise than the box can follow.
    std::vector<CSVGBounds> TextBounds() const
    {
        std::vector<double> characters(m_count, 0.0);
        std::vector<double> size(m_count, 0.0);
        std::vector<bool> readable(m_count, !m_placesText);
        for (std::size_t e = 0; e < m_count; ++e) {
            const int text = m_elements[e].text;
            if (text < 0)
                continue;
            const std::size_t t = static_cast<std::size_t>(text);
            characters[t] += m_elements[e].characters;
            size[t] = std::max(size[t], m_fontSizes[e]);
            readable[t] = readable[t] && m_elements[e].otherCharacters == 0.0 && !m_negativeFonts[e];
        }
        std::vector<CSVGBounds> bounds(m_count);
        for (std::size_t t = 0; t < m_count; ++t) {
            const CSVGElement& text = m_elements[t];
            if (text.name != "text" || !text.textPlaced || !readable[t])
                continue;
            double x = 0.0, y = 0.0;
            const bool sized = m_document.userWidth > 0.0 && m_document.userHeight > 0.0;
            if (text.nestedViewport || ((text.textX.percentage || text.textY.percentage) && !sized) ||
                !RegionValue(text.textX, false, 0.0, 0.0, m_document.userWidth, 0.0, x) ||
                !RegionValue(text.textY, false, 0.0, 0.0, m_document.userHeight, 0.0, y))
                continue;
            const double advance = (characters[t] + 1.0) * kTextAdvance * size[t];
            bounds[t].box.Add(x - (m_anchorsText ? advance : size[t]), y - 2.0 * size[t]);
            bounds[t].box.Add(x + advance, y + size[t]);
            bounds[t].known = std::isfinite(bounds[t].box.Width()) && std::isfinite(bounds[t].box.Height());
            bounds[t].wider = true;
        }
        return bounds;
    }

    // How often what element e refers to is drawn for each time e is.
    double Times(ESVGReach reach, std::size_t e) const
    {
        switch (reach) {
        case ESVGReach::kPerShape:
            return m_shapes[e];
        case ESVGReach::kPerVertex:
            return m_vertices[e];
        case ESVGReach::kPerVertexAndEnds:
            return m_vertices[e] + 2.0 * m_shapes[e];
        default:
            return 1.0;
        }
    }

    // The largest font size element e may have, inheriting at most inherited.
    double FontSize(std::size_t e, double inherited, double root) const
    {
        const CFontSize& own = m_font[e];
        if (own.pixels == 0.0 && own.factor == 0.0 && own.rootFactor == 0.0)
            return inherited;
        return std::min(kCountCap, std::max({own.pixels, inherited * own.factor, root * own.rootFactor}));
    }

    // What filter f costs each time element e is drawn with it: passes over the whole image, and
    // each primitive over the part of the image its region covers.
    void AddFilterWork(int e, int f, const CAdjacency& primitivesOf, CSVGWork& work) const
    {
        const std::size_t element = static_cast<std::size_t>(e);
        const double drawn = m_drawn[element];
        const CSVGBox filterRegion = FilterRegion(e, f);
        work.filterPasses = Capped(work.filterPasses + drawn);
        work.filterUnits = Capped(work.filterUnits + drawn * kFilterPassUnits);
        primitivesOf.ForEach(f, [&](int p) {
            if (!work.unreadable.empty())
                return;
            const CSVGElement& primitive = m_elements[static_cast<std::size_t>(p)];
            const CSVGRegion* own = RegionOf(p);
            if (primitive.tiles != -1 && !TiledResultCovers(e, f, primitive.tiles, filterRegion)) {
                work.unreadable = "a feTile of it tiles a result that may cover no pixel of the image, which librsvg "
                                  "aborts the process on";
                return;
            }
            work.tilesResults = work.tilesResults || primitive.tiles != -1;
            const double part = Fraction(e, Subregion(e, f, p, filterRegion));
            work.filterUnits = Capped(work.filterUnits + drawn * kPrimitivePassUnits);
            double units = primitive.primitiveUnits;
            if (own != nullptr && (own->kernelUnitX > 0.0 || own->kernelUnitY > 0.0)) {
                // Its input, the whole image, is scaled to one pixel per kernel unit, there and
                // back: the document's pixels over the kernel unit's area in them.
                const CSVGMatrix scale = KernelUnitScale(e, f, false);
                const double ox = std::fabs(scale.a * own->kernelUnitX + scale.c * own->kernelUnitY);
                const double oy = std::fabs(scale.b * own->kernelUnitX + scale.d * own->kernelUnitY);
                if (!m_placed[element]) {
                    work.unreadable =
                        "a filter of it sets a kernelUnitLength on an element whose transform is not read here";
                    return;
                }
                const double inputs = ox > 0.0 && oy > 0.0 ? 1.0 / (ox * oy) : HUGE_VAL;
                work.documentUnits = Capped(work.documentUnits + drawn * (part * units + kScaleUnits) * inputs);
                work.largestScaledInput = std::min(kCountCap, std::max(work.largestScaledInput, inputs));
                return;
            }
            if (own != nullptr && (own->radiusX > 0.0 || own->radiusY > 0.0)) {
                // The radius is in user units: the pixels it spans are counted through the transform.
                if (!m_placed[element]) {
                    work.unreadable =
                        "a filter of it sets a morphology's radius on an element whose transform is not read here";
                    return;
                }
                const CSVGMatrix scale = KernelUnitScale(e, f, true);
                const double rx = (std::fabs(scale.a) + std::fabs(scale.c)) * std::max(own->radiusX, own->radiusY);
                const double ry = (std::fabs(scale.b) + std::fabs(scale.d)) * std::max(own->radiusX, own->radiusY);
                units = SVGMorphologyUnits(rx, ry);
                work.growingUnits = Capped(work.growingUnits + drawn * part * units);
                return;
            }
            work.filterUnits = Capped(work.filterUnits + drawn * part * units);
        });
    }

    // Whether the result of primitive from, which a feTile of filter f on element e tiles, covers
    // some pixel of the image: a flood's or an image's, which take no input, covers its subregion.
    bool TiledResultCovers(int e, int f, int from, const CSVGBox& filterRegion) const
    {
        // A box wider than librsvg's may place the region elsewhere than librsvg does.
        if (from < 0 || !m_placed[static_cast<std::size_t>(e)] || filterRegion.empty ||
            m_bounds[static_cast<std::size_t>(e)].wider)
            return false;
        const std::string& kind = m_elements[static_cast<std::size_t>(from)].name;
        const CSVGRegion* filter = RegionOf(f);
        const CSVGRegion* own = RegionOf(from);
        if ((kind != "feFlood" && kind != "feImage") || filter == nullptr || own == nullptr ||
            m_geometry[static_cast<std::size_t>(from)])
            return false;
        CSVGBox subregion;
        if (!RegionBox(*own, filter->primitivesInBox, e, filterRegion, subregion))
            return false;
        const CSVGBox covered = subregion.Intersect(filterRegion);
        return !covered.empty && Fraction(e, covered) > 0.0;
    }

    const CSVGRegion* RegionOf(int element) const
    {
        const int index = m_elements[static_cast<std::size_t>(element)].region;
        return index >= 0 ? &m_document.regions[static_cast<std::size_t>(index)] : nullptr;
    }

    // From the user space of the primitives of filter f on element e to the image's pixels: the
    // element's transform, and its box where the primitives' units are the box's, as large as it
    // may be when largest, else as small.
    CSVGMatrix KernelUnitScale(int e, int f, bool largest) const
    {
        CSVGMatrix scale = m_toImage[static_cast<std::size_t>(e)];
        scale.e = scale.f = 0.0;
        const CSVGRegion* region = RegionOf(f);
        const CSVGBounds& bounds = m_bounds[static_cast<std::size_t>(e)];
        if (region != nullptr && region->primitivesInBox) {
            // A box not known counts as the largest (every direction stretched without end) or,
            // for a size that must not be larger than librsvg's, the smallest (nothing across); a
            // wider box only as the largest.
            if (!bounds.known || (bounds.wider && !largest)) {
                const double unknown = largest ? HUGE_VAL : 0.0;
                return CSVGMatrix{unknown, unknown, unknown, unknown, 0.0, 0.0};
            }
            scale = scale.Then(CSVGMatrix{bounds.box.Width(), 0.0, 0.0, bounds.box.Height(), 0.0, 0.0});
        }
        return scale;
    }

    // One coordinate of a region as written, in the element's user space: a fraction of the box
    // (objectBoundingBox units, where a percentage is one too), else a length or a percentage of
    // the viewport; the fallback where it is not given.
    bool RegionValue(const CSVGRegionLength& length, bool inBox, double origin, double boxSize, double viewport,
                     double fallback, double& value) const
    {
        if (!length.readable)
            return false;
        if (!length.given)
            value = fallback;
        else if (inBox)
            value = origin + length.value * boxSize;
        else
            value = length.percentage ? length.value * viewport : length.value;
        return std::isfinite(value);
    }

    // A region's four lengths into a box of e's user space: inBox, as fractions of e's box;
    // missing ones from fallback.
    bool RegionBox(const CSVGRegion& region, bool inBox, int e, const CSVGBox& fallback, CSVGBox& box) const
    {
        const CSVGBounds& bounds = m_bounds[static_cast<std::size_t>(e)];
        if (inBox && (!bounds.known || bounds.box.empty))
            return false;
        const CSVGBox& of = bounds.box;
        const double userW = m_document.userWidth;
        const double userH = m_document.userHeight;
        double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
        if (!RegionValue(region.x, inBox, of.x0, of.Width(), userW, fallback.x0, x) ||
            !RegionValue(region.y, inBox, of.y0, of.Height(), userH, fallback.y0, y) ||
            !RegionValue(region.width, inBox, 0.0, of.Width(), userW, fallback.Width(), w) ||
            !RegionValue(region.height, inBox, 0.0, of.Height(), userH, fallback.Height(), h) || !(w > 0.0) ||
            !(h > 0.0))
            return false;
        box = CSVGBox();
        box.Add(x, y);
        box.Add(x + w, y + h);
        return true;
    }

    // Filter f's region on element e, in e's user space; empty when not known.
    CSVGBox FilterRegion(int e, int f) const
    {
        const CSVGRegion* region = RegionOf(f);
        if (!m_placed[static_cast<std::size_t>(e)] || region == nullptr || m_geometry[static_cast<std::size_t>(f)])
            return CSVGBox();
        // The default: -10 % and 120 % of the box or of the viewport.
        CSVGBox fallback;
        if (region->userSpace) {
            fallback.Add(-0.1 * m_document.userWidth, -0.1 * m_document.userHeight);
            fallback.Add(1.1 * m_document.userWidth, 1.1 * m_document.userHeight);
        } else {
            const CSVGBounds& bounds = m_bounds[static_cast<std::size_t>(e)];
            if (!bounds.known || bounds.box.empty || (bounds.wider && !HoldsBox(*region)))
                return CSVGBox();
            const double w = bounds.box.Width();
            const double h = bounds.box.Height();
            fallback.Add(bounds.box.x0 - 0.1 * w, bounds.box.y0 - 0.1 * h);
            fallback.Add(bounds.box.x1 + 0.1 * w, bounds.box.y1 + 0.1 * h);
            // Given lengths are fractions of the box; the fallback is already in user units.
        }
        CSVGBox box;
        return RegionBox(*region, !region->userSpace, e, fallback, box) ? box : CSVGBox();
    }

    // Whether a region in fractions of a box holds the box: then one of a wider box holds the
    // region librsvg finds.
    static bool HoldsBox(const CSVGRegion& region)
    {
        const auto holds = [](const CSVGRegionLength& origin, const CSVGRegionLength& size) {
            const double start = origin.given ? origin.value : -0.1;
            const double end = start + (size.given ? size.value : 1.2);
            return start <= 0.0 && end >= 1.0;
        };
        return holds(region.x, region.width) && holds(region.y, region.height);
    }

    // Primitive p's subregion within filter f's region on element e; the filter's region where
    // the primitive does not narrow it or its lengths do not read.
    CSVGBox Subregion(int e, int f, int p, const CSVGBox& filterRegion) const
    {
        const CSVGRegion* filter = RegionOf(f);
        const CSVGRegion* own = RegionOf(p);
        if (filterRegion.empty || filter == nullptr || own == nullptr || m_geometry[static_cast<std::size_t>(p)])
            return filterRegion;
        CSVGBox box;
        const bool wider = filter->primitivesInBox && m_bounds[static_cast<std::size_t>(e)].wider;
        if (wider || !RegionBox(*own, filter->primitivesInBox, e, filterRegion, box))
            return filterRegion;
        const CSVGBox narrowed = box.Intersect(filterRegion);
        // An empty intersection makes no work, but is kept as the filter's region: this reading
        // would otherwise take the filter's region as not known.
        return narrowed.empty ? filterRegion : narrowed;
    }

    // The part of the image a region of e's user space covers, 0 to 1; the whole image when the
    // region is empty (not known).
    double Fraction(int e, const CSVGBox& region) const
    {
        if (region.empty)
            return 1.0;
        CSVGBox image;
        image.Add(0.0, 0.0);
        image.Add(m_document.viewportWidth, m_document.viewportHeight);
        const CSVGBox covered = region.Through(m_toImage[static_cast<std::size_t>(e)]).Intersect(image);
        const double part = covered.Width() * covered.Height() / (image.Width() * image.Height());
        return std::isfinite(part) ? std::clamp(part, 0.0, 1.0) : 1.0;
    }

    const CSVGDocument& m_document;
    const std::vector<CSVGElement>& m_elements;
    std::size_t m_count;
    std::vector<bool> m_layers;
    std::vector<bool> m_geometry;
    struct CFontSize {
        double pixels = 0.0;
        double factor = 0.0;
        double rootFactor = 0.0;
        bool negative = false;
    };
    std::vector<CFontSize> m_font;
    // A stroke's properties (CSVGStyleEffect): each element's own, and those it is drawn with.
    struct CStroke {
        bool setsDashes = false;
        double dashSpacing = 0.0;
        double dashesPerPeriod = 0.0;
        bool setsWidth = false;
        double width = 0.0;
        bool caps = false;
    };
    std::vector<CStroke> m_stroke;
    std::vector<CStroke> m_strokes;
    bool m_placesText = false;
    bool m_anchorsText = false;
    bool m_unscaledStroke = false;
    std::vector<double> m_fontSizes;
    std::vector<bool> m_negativeFonts;
    // The largest scale from each element's user space to the image's pixels; infinite where a
    // transform on the way is not read here.
    std::vector<double> m_scales;
    std::vector<double> m_functionUnits;
    std::vector<int> m_functionResults;
    std::vector<CReferenceEdge> m_edges;
    std::vector<double> m_shapes;
    std::vector<double> m_vertices;
    std::vector<CSVGBounds> m_bounds;
    std::vector<double> m_drawn;
    std::vector<double> m_depth;
    std::vector<double> m_stack;
    std::vector<bool> m_placed;
    std::vector<CSVGMatrix> m_toImage;
};

} // namespace SVGWork

CSVGWork EstimateSVGWork(const std::string& text)
{
    CSVGWork work;
    CSVGDocument document = ReadSVGDocument(text);
    work.primitives = document.primitives;
    work.results = document.results;
    work.unreadable = std::move(document.unreadable);
    CSVGStyleSheets sheets;
    for (const std::string& sheet : document.sheets)
        if (work.unreadable.empty())
            sheets.Add(sheet, work.unreadable);
    if (!work.unreadable.empty())
        return work;
    SVGWork::CDrawingGraph graph(document, sheets, work);
    if (!work.unreadable.empty())
        return work;
    graph.CountShapes();
    graph.CountDrawings();
    graph.CountBounds();
    graph.AddWork(work);
    return work;
}

} // namespace Corvel::Graphics
