#include "app/content/markdown_node.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmark {
namespace {

// Node lists against a vector of the same nodes: every step leaves both holding the same
// nodes, in or out of an arena, across the move from one node in place to a buffer; and no
// step leaks or drops a reference.
TEST(MdNodeList, BehavesAsAVectorOfNodes) {
  using Model = std::vector<MdNodePtr>;
  struct Step {
    const char* name;
    std::function<void(MdNodeList&, Model&, const std::vector<MdNodePtr>&)> apply;
  };
  const std::vector<Step> steps = {
      {"push one",
       [](MdNodeList& l, Model& m, const auto& n) {
         l.push_back(n[0]);
         m.push_back(n[0]);
       }},
      {"push its own front",
       [](MdNodeList& l, Model& m, const auto&) {
         if (l.empty())
           return;
         l.push_back(l.front());
         m.push_back(m.front());
       }},
      {"push three",
       [](MdNodeList& l, Model& m, const auto& n) {
         for (int i = 1; i <= 3; ++i) {
           l.emplace_back(n[i]);
           m.push_back(n[i]);
         }
       }},
      {"pop",
       [](MdNodeList& l, Model& m, const auto&) {
         if (l.empty())
           return;
         l.pop_back();
         m.pop_back();
       }},
      {"insert in the middle",
       [](MdNodeList& l, Model& m, const auto& n) {
         const std::size_t at = l.size() / 2;
         l.insert(l.begin() + at, n.begin() + 4, n.end());
         m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), n.begin() + 4, n.end());
       }},
      {"copy over",
       [](MdNodeList& l, Model&, const auto&) {
         const MdNodeList copy = l;
         l = copy;
       }},
      {"move through",
       [](MdNodeList& l, Model&, const auto&) {
         MdNodeList moved = std::move(l);
         EXPECT_TRUE(l.empty());
         l = std::move(moved);
       }},
      {"shrink",
       [](MdNodeList& l, Model&, const auto&) {
         l.shrink_to_fit();
         EXPECT_EQ(l.capacity(), std::max<std::size_t>(l.size(), 1));
       }},
      {"push three and shrink",
       [](MdNodeList& l, Model& m, const auto& n) {
         for (int i = 1; i <= 3; ++i) {
           l.push_back(n[i]);
           m.push_back(n[i]);
         }
         l.shrink_to_fit();
         EXPECT_EQ(l.capacity(), l.size());
       }},
      {"clear",
       [](MdNodeList& l, Model& m, const auto&) {
         l.clear();
         m.clear();
       }},
  };
  for (bool inArena : {false, true}) {
    std::vector<MdNodePtr> nodes;
    for (int i = 0; i < 7; ++i)
      nodes.push_back(makeNode<MdTextNode>(std::u16string(1, static_cast<char16_t>(u'a' + i))));
    {
      std::optional<MdNodeArena::Scope> arena;
      if (inArena)
        arena.emplace(std::size_t{1} << 16);
      // Each sequence of steps: every step once, from each start, twice round.
      for (std::size_t first = 0; first < steps.size(); ++first) {
        MdNodeList list;
        Model model;
        for (std::size_t k = 0; k < 2 * steps.size(); ++k) {
          const Step& step = steps[(first + k) % steps.size()];
          step.apply(list, model, nodes);
          ASSERT_EQ(list.size(), model.size()) << step.name << " in arena " << inArena;
          EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()))
              << step.name << " in arena " << inArena;
          EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), model.rbegin(), model.rend()));
          EXPECT_GE(list.capacity(), list.size());
        }
      }
    }
    for (const MdNodePtr& node : nodes)
      EXPECT_EQ(node.use_count(), 1) << "in arena " << inArena;
  }
}

// Text nodes share their scope's owner: made in nested scopes (own arenas, the thread's
// shared one, none), before and after an inner scope, they keep their texts past every scope,
// and their arenas go with the last of them, on whichever thread.
TEST(MdTextNode, OutlivesTheScopesItWasMadeIn) {
  std::vector<MdNodePtr> kept;
  std::vector<std::u16string> texts;
  auto make = [&](std::u16string text) {
    kept.push_back(makeNode<MdTextNode>(text));
    texts.push_back(std::move(text));
  };
  make(u"no scope");
  {
    MdNodeArena::Scope outer(std::size_t{1} << 12);
    make(u"outer before");
    {
      MdNodeArena::Scope inner(std::size_t{1} << 21);
      for (int i = 0; i < 3000; ++i)
        make(std::u16string(static_cast<std::size_t>(i % 50), u'x'));
      {
        MdNodeArena::Scope shared{MdNodeArena::Scope::Shared()};
        make(u"shared");
        make(u"");
      }
      make(u"inner after shared");
    }
    make(u"outer after");
  }
  {
    MdNodeArena::Scope again{MdNodeArena::Scope::Shared()};
    make(u"shared again");
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i]->kind, MdNodeKind::text);
    EXPECT_EQ(nodeAs<MdTextNode>(*kept[i]).text(), texts[i]) << i;
  }
  EXPECT_EQ(kept.front().use_count(), 1);
  for (std::size_t i = 0; i < kept.size(); i += 2)
    kept[i].reset();
  std::thread([nodes = std::move(kept)]() mutable { nodes.clear(); }).join();
}

// Every node made while a scope is open given back, on another thread, before the scope
// closes (in its own arena and in the thread's shared one): the arena stays for the nodes
// made after, and goes with the last of them.
TEST(MdNodeArena, OutlivesNodesGivenBackWhileItsScopeIsOpen) {
  for (const bool shared : {false, true}) {
    std::vector<MdNodePtr> after;
    {
      std::optional<MdNodeArena::Scope> scope;
      if (shared)
        scope.emplace(MdNodeArena::Scope::Shared());
      else
        scope.emplace(std::size_t{1} << 21);
      std::vector<MdNodePtr> before;
      for (int i = 0; i < 100; ++i) {
        before.push_back(makeNode<MdTextNode>(u"before"));
        before.push_back(makeNode<MdParagraphNode>(MdNodeList{makeNode<MdTextNode>(u"p")}));
      }
      std::thread([nodes = std::move(before)]() mutable { nodes.clear(); }).join();
      for (int i = 0; i < 100; ++i)
        after.push_back(makeNode<MdParagraphNode>(MdNodeList{makeNode<MdTextNode>(u"after")}));
    }
    for (const MdNodePtr& node : after) {
      const auto& paragraph = nodeAs<MdParagraphNode>(*node);
      ASSERT_EQ(paragraph.children.size(), 1u) << shared;
      EXPECT_EQ(nodeAs<MdTextNode>(*paragraph.children[0]).text(), u"after") << shared;
    }
    std::thread([nodes = std::move(after)]() mutable { nodes.clear(); }).join();
  }
}

// A shared scope opened inside another may start a new shared arena (the first one filled):
// the outer scope's later text nodes still keep the outer arena.
TEST(MdTextNode, KeepsItsArenaWhenANestedScopeReplacesTheSharedOne) {
  MdNodePtr after;
  {
    MdNodeArena::Scope outer{MdNodeArena::Scope::Shared()};
    std::vector<MdNodePtr> before;
    for (int i = 0; i < 200; ++i)
      before.push_back(makeNode<MdTextNode>(std::u16string(400, u'b')));
    MdNodePtr inner;
    {
      MdNodeArena::Scope nested{MdNodeArena::Scope::Shared()};
      inner = makeNode<MdTextNode>(u"nested");
    }
    after = makeNode<MdTextNode>(u"after the nested scope");
    before.clear();
    EXPECT_EQ(nodeAs<MdTextNode>(*inner).text(), u"nested");
  }
  // New shared arenas, and their blocks, over the memory of any freed.
  std::vector<MdNodePtr> others;
  for (int i = 0; i < 50; ++i) {
    MdNodeArena::Scope scope{MdNodeArena::Scope::Shared()};
    for (int k = 0; k < 20; ++k)
      others.push_back(makeNode<MdTextNode>(std::u16string(300, u'x')));
  }
  EXPECT_EQ(nodeAs<MdTextNode>(*after).text(), u"after the nested scope");
}

}  // namespace
}  // namespace velmark
