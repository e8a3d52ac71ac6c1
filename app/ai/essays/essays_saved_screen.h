#pragma once

// The saved and needs-review essay prompts ("/essays/saved?kind="): two chips switch between
// the bookmarked prompts and those the grading marked for another look; a card opens the
// player at its prompt.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/ai/essays/essay_browser_controller.h"
#include "app/core/listener_list.h"
#include "app/core/student_subject.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora::essays {

// "needs-review" when the text is exactly that, else "flagged".
QString savedEssayKindOf(const QString& kind);

class SavedEssaysScreen : public QWidget {
  Q_OBJECT
 public:
  using StudentSubjects = std::function<std::vector<StudentSubject>()>;

  SavedEssaysScreen(const QString& kind, std::shared_ptr<EssayBrowserController> controller,
                    StudentSubjects subjects = {}, QWidget* parent = nullptr);
  ~SavedEssaysScreen() override;

  const QString& kind() const { return kind_; }
  void setKind(const QString& kind);
  const std::vector<SavedEssayItem>& shownItems() const;
  // The card's label line: the subject's label and the title, or the title alone.
  QString itemLabel(const SavedEssayItem& item) const;
  void openItem(const SavedEssayItem& item);
  // Re-reads the student's subjects (their notifier changed).
  void subjectsChanged() { render(); }

 protected:
  void changeEvent(QEvent*) override;

 private:
  void render();

  QString kind_;
  std::shared_ptr<EssayBrowserController> controller_;
  StudentSubjects subjects_;
  ListenerId listener_ = 0;
  QLabel* title_;
  QWidget* chipsRow_;
  QWidget* content_ = nullptr;
  QVBoxLayout* body_;
};

}  // namespace lumora::essays
