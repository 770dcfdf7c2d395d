/*
 * Places each row in a tree by the levels of its tag, sums the tree from the leaves up, then walks
 * it from the top into a flat list. The constructor does the first two steps, so the sums are
 * ready when siblings are sorted by them. Nodes name each other and their rows by index, which
 * stays valid while the node vector grows. The walk moves rows and sums out of the tree, so rows()
 * works only once per Tree.
 */
#include "report/tag_tree.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "report/tag_levels.h"

namespace lomvar::report {
namespace {

struct Node {
  std::string path;                                          // the tag it stands for
  std::string level;                                         // its last level
  std::map<std::string, std::size_t, std::less<>> children;  // level to node
  std::optional<std::size_t> own;                            // the row of the tag itself
  SheetRow sum;
};

class Tree {
 public:
  Tree(std::vector<SheetRow> rows, bool byTotal) : rows_(std::move(rows)), byTotal_(byTotal) {
    // Node 0 is the root above the top levels; it has no tag and gives no row.
    nodes_.emplace_back();
    for (std::size_t r = 0; r < rows_.size(); ++r) place(r);
    // The first row sets the column count, so no row may have more cells than it.
    columns_ = rows_.empty() ? 0 : rows_.front().cells.size();
    addUp(0);
  }

  std::vector<SheetRow> rows() {
    std::vector<SheetRow> out;
    out.reserve(rows_.size() + nodes_.size());
    for (const Entry& e : entriesOf(0, false)) emit(out, e, 0);
    return out;
  }

 private:
  // A place under a node: a node below it, or the node's own row beside those.
  struct Entry {
    std::size_t node;
    bool own;
  };

  void place(std::size_t r) {
    std::size_t n = 0;
    const std::string& tag = rows_[r].tag;
    std::size_t end = 0;
    for (const std::string_view level : tagLevels(tag)) {
      // Only the first level starts at the root, so later ones count a colon too: for
      // "client:acme", end is 6, then 11.
      end += (n == 0 ? 0 : 1) + level.size();
      const auto it = nodes_[n].children.find(level);
      if (it != nodes_[n].children.end()) {
        n = it->second;
        continue;
      }
      const std::size_t child = nodes_.size();
      nodes_[n].children.emplace(std::string(level), child);
      nodes_.push_back(Node{tag.substr(0, end), std::string(level), {}, {}, {}});
      n = child;
    }
    // Tags must be distinct: a second row with the same tag would replace this index and the first
    // would be lost.
    nodes_[n].own = r;
  }

  static void add(SheetRow& to, const SheetRow& row) {
    if (row.total.credited) to.total.add(row.total.seconds, row.total.rounded);
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      if (row.cells[c].credited) to.cells[c].add(row.cells[c].seconds, row.cells[c].rounded);
    }
    to.tags += row.tags;
  }

  void addUp(std::size_t n) {
    SheetRow sum;
    sum.tags = 0;
    sum.cells.resize(columns_);
    if (nodes_[n].own) add(sum, rows_[*nodes_[n].own]);
    for (const auto& [level, child] : nodes_[n].children) {
      // The child's sum must be complete before it is added here.
      addUp(child);
      add(sum, nodes_[child].sum);
    }
    nodes_[n].sum = std::move(sum);
  }

  const SheetRow& rowOf(const Entry& e) const {
    return e.own ? rows_[*nodes_[e.node].own] : nodes_[e.node].sum;
  }

  // The entries under node, in the report's order.
  std::vector<Entry> entriesOf(std::size_t n, bool withOwn) const {
    const Node& node = nodes_[n];
    std::vector<Entry> out;
    if (withOwn && node.own) out.push_back({n, true});
    for (const auto& [level, child] : node.children) out.push_back({child, false});
    const auto path = [&](const Entry& e) -> const std::string& { return nodes_[e.node].path; };
    std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) {
      if (byTotal_ && rowOf(a).total.seconds != rowOf(b).total.seconds)
        return rowOf(a).total.seconds > rowOf(b).total.seconds;
      // A node's path is a prefix of its children's paths, so its own row comes first by name and
      // among equal totals.
      return path(a) < path(b);
    });
    return out;
  }

  void emit(std::vector<SheetRow>& out, const Entry& e, std::size_t level) {
    Node& node = nodes_[e.node];
    // A node without children has a row of its own, because place ended a tag there.
    if (e.own || node.children.empty()) {
      SheetRow row = std::move(rows_[*node.own]);
      row.level = level;
      row.name = e.own ? "(" + node.level + " itself)" : node.level;
      out.push_back(std::move(row));
      return;
    }
    SheetRow sum = std::move(node.sum);
    sum.tag = node.path;
    sum.name = node.level;
    sum.level = level;
    sum.subtotal = true;
    out.push_back(std::move(sum));
    // Sorting here needs the child sums and the own row still in place; each is moved out only
    // when its entry is emitted.
    for (const Entry& under : entriesOf(e.node, true)) emit(out, under, level + 1);
  }

  std::vector<SheetRow> rows_;
  bool byTotal_;
  std::vector<Node> nodes_;
  std::size_t columns_ = 0;
};

}  // namespace

std::vector<SheetRow> tagTree(std::vector<SheetRow> tags, bool byTotal) {
  return Tree(std::move(tags), byTotal).rows();
}

}  // namespace lomvar::report
