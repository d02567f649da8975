#include "graphics/SVGWorkEstimate.h"

#include "graphics/SVGDocumentReader.h"
#include "graphics/SVGStyles.h"

#include <algorithm>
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
        : m_elements(document.elements), m_count(document.elements.size()), m_layers(m_count, false),
          m_functionUnits(m_count, 0.0)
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
            m_functionUnits[e] = effect.filterUnits;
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
        // Those on a cycle of uses, and all they lead to, count without end.
        m_shapes.assign(m_count, kCountCap);
        m_vertices.assign(m_count, kCountCap);
        std::vector<double> shapeSums(m_count, 0.0);
        std::vector<double> vertexSums(m_count, 0.0);
        InDependencyOrder(
            std::move(waiting),
            [&](int node, auto release) {
                parentOf.ForEach(node, release);
                usersOf.ForEach(node, release);
            },
            [&](int node) {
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
        std::vector<double> drawnSums(m_count, 0.0);
        std::vector<double> depthAround(m_count, 0.0);
        for (std::size_t e = 0; e < m_count; ++e) {
            m_depth[e] = m_layers[e] ? kCountCap : 0.0;
            drawnSums[e] = m_elements[e].parent < 0 ? 1.0 : 0.0;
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
                const auto add = [&](std::size_t into, double times) {
                    drawnSums[into] = Capped(drawnSums[into] + m_drawn[e] * times);
                    depthAround[into] = std::max(depthAround[into], m_depth[e]);
                };
                childrenOf.ForEach(node, [&](int child) { add(static_cast<std::size_t>(child), 1.0); });
                referralsOf.ForEach(node, [&](int index) {
                    const CReferenceEdge& edge = m_edges[static_cast<std::size_t>(index)];
                    add(static_cast<std::size_t>(edge.to), Times(edge.reach, e));
                });
            });
    }

    // Per pixel, what the elements drawn cost.
    void AddWork(CSVGWork& work) const
    {
        for (std::size_t e = 0; e < m_count; ++e) {
            if (!(m_drawn[e] > 0.0))
                continue;
            const double units = m_elements[e].primitiveUnits + m_functionUnits[e];
            work.filterUnits = Capped(work.filterUnits + m_drawn[e] * units);
            work.layers = Capped(work.layers + (m_layers[e] ? m_drawn[e] : 0.0));
            work.copies = Capped(work.copies + (m_elements[e].shape ? m_drawn[e] - 1.0 : 0.0));
            work.depth = std::max(work.depth, m_depth[e]);
        }
    }

private:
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

    const std::vector<CSVGElement>& m_elements;
    std::size_t m_count;
    std::vector<bool> m_layers;
    std::vector<double> m_functionUnits;
    std::vector<CReferenceEdge> m_edges;
    std::vector<double> m_shapes;
    std::vector<double> m_vertices;
    std::vector<double> m_drawn;
    std::vector<double> m_depth;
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
    graph.AddWork(work);
    return work;
}

} // namespace Corvel::Graphics
