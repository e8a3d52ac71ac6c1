/*
 * Tests the code block view: the copy button's cycle, the chip and key read from the language
 * string, and the highlighting with its fallbacks. The copy tests install a fake clipboard and
 * fake timers as the platform before building a block, then move time by hand, so nothing waits
 * for a real clock. The highlighting tests pass in their own highlighter or use the shared
 * registry, and read the result from the boxes after layout.
 */
#include "app/content/view/code_block_view.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/content/highlight/highlighter.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

// Counts failed attempts as well as successful ones, and leaves the old contents in place when it
// fails, so a test can tell "not asked" from "asked and refused".
class FakeClipboard : public CodeClipboard {
 public:
  bool setText(const QString& text) override {
    ++calls;
    if (fail) {
      return false;
    }
    contents = text;
    return true;
  }
  bool fail = false;
  int calls = 0;
  QString contents;
};

// Searches depth first, starting with the root itself. Children are pushed in order and popped
// from the end, so the last child is visited first; with several matches, the result is not the
// first in child order.
template <class T>
T* findBox(Box& root) {
  std::vector<Box*> stack{&root};
  while (!stack.empty()) {
    Box* b = stack.back();
    stack.pop_back();
    if (auto* hit = dynamic_cast<T*>(b)) {
      return hit;
    }
    for (int i = 0; i < b->childCount(); ++i) {
      stack.push_back(b->childAt(i));
    }
  }
  return nullptr;
}

// The fixture shares its fakes with the code under test through the platform setting. That setting
// outlives a test, so TearDown clears it to keep the fakes out of the next one.
struct CopyFixture : ::testing::Test {
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
  void SetUp() override { setCodeBlockPlatform({clipboard, timers}); }
  void TearDown() override { setCodeBlockPlatform({}); }

  // The config and the view are temporaries here, so the returned box has to live without them. It
  // is laid out before it is handed over, because taps and tooltips are given by position.
  BoxPtr build(const QString& code, const QString& language = QStringLiteral("python")) {
    MarkdownRenderConfig config;
    config.topLevelBlock = true;
    BoxPtr box = codeBlockView(config, code, language)(BuildContext());
    box->layout(BoxConstraints::looseWidth(400));
    return box;
  }
};

TEST_F(CopyFixture, CopiesOnceThenReturnsToIdleAfterTwoSeconds) {
  BoxPtr box = build(QStringLiteral("print(1)\n"));
  CopyButtonBox* button = findBox<CopyButtonBox>(*box);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->label(), QStringLiteral("Copy code"));
  EXPECT_EQ(button->accessibleText(), QStringLiteral("Copy code"));

  button->tap({16, 16});
  EXPECT_EQ(clipboard->contents, QStringLiteral("print(1)\n"));
  EXPECT_EQ(button->label(), QStringLiteral("Copied!"));
  EXPECT_EQ(button->tooltipAt({16, 16}), QStringLiteral("Copied!"));

  // A tap while "Copied!" shows neither copies again nor restarts the wait. The label holds at
  // 1000 + 999 = 1999 ms and goes at 2000; a restart by the second tap would have kept it until
  // 3000.
  timers->advance(1000);
  button->tap({16, 16});
  EXPECT_EQ(clipboard->calls, 1);
  timers->advance(999);
  EXPECT_TRUE(button->copied());
  timers->advance(1);
  EXPECT_EQ(button->label(), QStringLiteral("Copy code"));

  button->tap({16, 16});
  EXPECT_EQ(clipboard->calls, 2);
}

// After a refused copy the button is idle at once, with no timer advanced, so the next tap can
// succeed straight away.
TEST_F(CopyFixture, FailingClipboardReturnsToIdle) {
  clipboard->fail = true;
  BoxPtr box = build(QStringLiteral("x"));
  CopyButtonBox* button = findBox<CopyButtonBox>(*box);
  button->tap({16, 16});
  EXPECT_EQ(clipboard->calls, 1);
  EXPECT_FALSE(button->copied());
  EXPECT_EQ(findBox<CodeBlockBox>(*box)->state()->copy(), CodeBlockState::Copy::idle);
  clipboard->fail = false;
  button->tap({16, 16});
  EXPECT_TRUE(button->copied());
}

// The copy timer is still pending when the box is destroyed. There is no value to check: the test
// passes if firing the timer does not touch the dead box.
TEST_F(CopyFixture, ABlockGoneBeforeTheTimerIsLeftAlone) {
  BoxPtr box = build(QStringLiteral("x"));
  findBox<CopyButtonBox>(*box)->tap({16, 16});
  box.reset();
  timers->advance(2000);  // the state outlives its box: nothing to tell
  SUCCEED();
}

// The chip keeps the writer's capitals while the key is lower case. Spaces and tabs both end the
// word, and a blank string gives the chip "Code" with an empty key.
TEST(CodeBlockLanguage, ChipAndKeyComeFromTheFirstWord) {
  struct Case {
    QString info, chip, key;
  };
  const Case cases[] = {
      {QStringLiteral("python title=x"), QStringLiteral("python"), QStringLiteral("python")},
      {QStringLiteral(" PY "), QStringLiteral("PY"), QStringLiteral("py")},
      {QStringLiteral("Python "), QStringLiteral("Python"), QStringLiteral("python")},
      {QString(), QStringLiteral("Code"), QString()},
      {QStringLiteral("   "), QStringLiteral("Code"), QString()},
      {QStringLiteral("c++\tx"), QStringLiteral("c++"), QStringLiteral("c++")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeChipLabel(c.info), c.chip) << c.info.toStdString();
    EXPECT_EQ(codeLanguageKey(c.info), c.key) << c.info.toStdString();
  }
}

std::shared_ptr<lumora::AppTheme> themeOf(bool dark) {
  const QLocale en(QLocale::English);
  return std::make_shared<lumora::AppTheme>(dark ? lumora::buildDarkTheme(en)
                                                 : lumora::buildLightTheme(en));
}

TEST(CodeBlockHighlight, RecomputesOnlyWhenBrightnessChanges) {
  // Logs the brightness of each highlighter run, so the length shows how often it ran and the
  // entries show why.
  std::vector<bool> calls;
  const CodeHighlighter highlighter = [&](const QString& code, const QString&, bool dark) {
    calls.push_back(dark);
    return makeTextSpan(code, SpanStyle{}.withColor(dark ? 0xFF000001 : 0xFF000002));
  };
  const View view = codeBlockView({}, QStringLiteral("a"), QStringLiteral("py"), highlighter);
  BuildContext light(themeOf(false));
  BuildContext dark(themeOf(true));
  view(light);
  view(light);
  EXPECT_EQ(calls, (std::vector<bool>{false}));
  view(dark);
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  // Going back to light runs the highlighter a third time: the result for the last brightness is
  // kept, not one for each.
  view(light);
  EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
}

TEST(CodeBlockHighlight, FailuresAndUnknownLanguagesGivePlainCode) {
  int calls = 0;
  const CodeHighlighter throwing = [&](const QString&, const QString&, bool) -> SpanPtr {
    ++calls;
    throw std::runtime_error("tokenizer failed");
  };
  // Two blocks but one call: "py" asks and gets the exception, the empty language does not ask.
  // Both must still show the code as plain text.
  for (const QString& language : {QStringLiteral("py"), QString()}) {
    BoxPtr box = codeBlockView({}, QStringLiteral("x = 1"), language, throwing)(BuildContext());
    box->layout(BoxConstraints::looseWidth(400));
    auto* text = findBox<ParagraphBox>(*findBox<HorizontalScrollBox>(*box));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->plainText(), QStringLiteral("x = 1"));
  }
  EXPECT_EQ(calls, 1);  // an empty key never asks
}

// The colour each painted run of the code area has, by its text.
std::map<QString, QRgb> colours(Box& block) {
  // Runs are keyed by trimmed text, so a later run with the same text replaces an earlier one, and
  // a run without a colour is stored as 0.
  std::map<QString, QRgb> out;
  auto* text = findBox<ParagraphBox>(*findBox<HorizontalScrollBox>(block));
  for (const ParagraphBox::PaintedRun& run : text->paintedRuns()) {
    out[run.text.trimmed()] = run.style.color.value_or(0);
  }
  return out;
}

TEST(CodeBlockHighlight, PythonThroughTheRegistryInBothThemes) {
  // The limits belong to the shared highlighter, so the end of the test has to put the default
  // budget back for the tests that follow.
  codeHighlighter().limits().budget = std::chrono::seconds(20);  // sanitizer builds are slow
  const View view = codeBlockView({}, QStringLiteral("def f(): return 1"), QStringLiteral("py"));
  // One view serves both themes, which shows that the colours follow the context passed in and not
  // the moment the view was made.
  BoxPtr light = view(BuildContext(themeOf(false)));
  light->layout(BoxConstraints::looseWidth(600));
  const auto lightColours = colours(*light);
  EXPECT_EQ(lightColours.at(QStringLiteral("def")), 0xFFB0226Eu);
  EXPECT_EQ(lightColours.at(QStringLiteral("1")), 0xFF9A5B00u);
  BoxPtr dark = view(BuildContext(themeOf(true)));
  dark->layout(BoxConstraints::looseWidth(600));
  EXPECT_EQ(colours(*dark).at(QStringLiteral("def")), 0xFFFF7AB6u);

  // An unknown word keeps its chip and stays in the default style.
  BoxPtr unknown = codeBlockView({}, QStringLiteral("def f(): return 1"),
                                 QStringLiteral("brainfork"))(BuildContext(themeOf(false)));
  unknown->layout(BoxConstraints::looseWidth(600));
  // A single entry means the line was painted as one run; highlighting would have split off "def"
  // and "1".
  EXPECT_EQ(colours(*unknown).size(), 1u);
  codeHighlighter().limits().budget = highlight::TokenizeLimits{}.budget;
}

}  // namespace
}  // namespace velmark
