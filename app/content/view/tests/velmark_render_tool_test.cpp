// The box dump of the render tool: every text a box paints appears as a text line.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

namespace velmark {
namespace {

// Runs the tool on `markdown` with --boxes and splits its standard output at newlines, so the last
// entry is empty when the output ends in one. EXPECT is used because the ASSERT macros need a
// function returning void. The 60 s limit leaves room for the tool's own image wait of up to 5 s.
QStringList dumpLines(const QByteArray& markdown) {
  QTemporaryDir dir;
  QFile in(dir.filePath(QStringLiteral("in.md")));
  EXPECT_TRUE(in.open(QIODevice::WriteOnly));
  in.write(markdown);
  in.close();
  QProcess tool;
  tool.start(QStringLiteral(VELMARK_RENDER),
             {QStringLiteral("--boxes"), in.fileName(), dir.filePath(QStringLiteral("out.png"))});
  EXPECT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  return QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n');
}

// The first line after a box line of `kind` that holds `text`, at any depth below it.
bool paintsText(const QStringList& lines, const QString& kind, const QString& text) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString box = lines[i].trimmed();
    // The space after `kind` keeps a longer name that starts the same way from matching.
    if (!box.startsWith(kind + u' ')) {
      continue;
    }
    const qsizetype depth = lines[i].indexOf(box);
    for (qsizetype j = i + 1; j < lines.size(); ++j) {
      const QString line = lines[j].trimmed();
      // The dump indents two spaces per level, so a line indented no deeper than the box ends its
      // subtree. An empty line has indent 0 and ends it too.
      if (lines[j].indexOf(line) <= depth) {
        break;
      }
      if (line.startsWith(QStringLiteral("text \"") + text + u'"')) {
        return true;
      }
    }
  }
  return false;
}

TEST(VelmarkRenderToolTest, DumpsEveryPaintedText) {
  const QStringList lines = dumpLines(
      "```python\nx = 1\n```\n\n```\nplain\n```\n\n3. third\n4. fourth\n\n"
      "A note[^n] and a source [7].\n\n![gone](https://127.0.0.1:1/none.png)\n\n"
      "![data](data:image/png;base64,AAAA)\n\n[^n]: The note.\n");
  // The ordered list starts at 3, so the "1." bullet has to come from the footnote.
  const struct {
    const char* kind;
    const char* text;
  } cases[] = {
      {"ElidedLabelBox", "python"}, {"ElidedLabelBox", "Code"}, {"ListBullet", "3."},
      {"ListBullet", "4."},         {"ListBullet", "1."},       {"CitationBadgeBox", "7"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(paintsText(lines, QString::fromLatin1(c.kind), QString::fromLatin1(c.text)))
        << c.kind << " " << c.text << "\n"
        << lines.join(u'\n').toStdString();
  }
  const QString all = lines.join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral("ImageErrorPlaceholder x=")));
  // The placeholder classes end in PlaceholderBox, so this text would show that kindOf fell
  // through to a C++ class name.
  EXPECT_FALSE(all.contains(QStringLiteral("PlaceholderBox")));
}

// A picture whose server never answers is dumped with the loading tile.
TEST(VelmarkRenderToolTest, DumpsTheLoadingTileByItsKind) {
  // Listening without ever replying keeps the load pending, so the tool runs out its wait and
  // dumps the tile still on view.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString all = dumpLines(QStringLiteral("![slow](http://127.0.0.1:%1/slow.png)\n")
                                    .arg(silent.serverPort())
                                    .toUtf8())
                          .join(u'\n');
  EXPECT_TRUE(all.contains(QStringLiteral("ImageLoadingPlaceholder x="))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("PlaceholderBox")));
}

}  // namespace
}  // namespace velmark
