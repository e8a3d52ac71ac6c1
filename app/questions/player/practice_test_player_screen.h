#pragma once

// The page on which a student answers one practice test, one question at a time. It owns no
// test data: it shows the session controller's state (loading, error, empty or the question
// with its header and bottom bar), hands every action to the controller, tells the study
// companion about the active question, and opens the palette, the retake confirmation, the
// report dialog and, once per finish, the result dialog.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/core/app_notifier.h"
#include "app/core/study_services.h"
#include "app/questions/player/test_session_controller.h"

class QLabel;
class QVBoxLayout;

namespace lumora {

class AppButton;
class BarIconButton;
class ModalOverlay;
class PassageSplitView;
class PlayerQuestionPane;
class TestPlayerNavBar;

inline const QString kPreparingAssessment = QStringLiteral("Preparing your Lumora assessment…");
inline const QString kNoQuestions = QStringLiteral("No questions available.");
inline const QString kRetakeReset = QStringLiteral("Practice test reset. Starting fresh!");

// Whether a test is laid out with its passage.
bool isPassageTest(const PracticeTest* test, bool splitFlag);

class PracticeTestPlayerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class View { loading, error, empty, question };

  PracticeTestPlayerScreen(TestPlayerArgs args, std::optional<QString> startQuestionId,
                           std::shared_ptr<TestSessionController> controller,
                           std::shared_ptr<StudyCompanion> companion, QWidget* parent = nullptr);
  ~PracticeTestPlayerScreen() override;

  View view() const { return view_; }
  const TestSessionState& state() const { return controller_->state(); }
  TestSessionController& controller() const { return *controller_; }
  bool resultShown() const { return resultShown_; }

  TestPlayerNavBar* navBar() const { return navBar_; }
  PlayerQuestionPane* questionPane() const;
  PassageSplitView* splitView() const { return split_; }
  QWidget* header() const { return header_; }
  BarIconButton* backButton() const { return back_; }
  BarIconButton* bookmarkButton() const { return bookmark_; }
  BarIconButton* reportButton() const { return report_; }
  BarIconButton* paletteButton() const { return palette_; }
  BarIconButton* menuButton() const { return menu_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* positionLabel() const { return position_; }
  QWidget* urtBadge() const { return urtBadge_; }
  AppButton* retryButton() const { return retry_; }
  QWidget* body() const { return body_; }

  // The actions of the header and the menu.
  ModalOverlay* openPalette();
  ModalOverlay* openRetakeConfirmation();
  ModalOverlay* openReport();
  // The check button: check, then the save-failure message.
  QCoro::Task<void> checkAnswer();

 protected:
  void changeEvent(QEvent*) override;

 private:
  void openSession();
  void handleSessionStateChange();
  void render();
  void setView(View view);
  void renderHeader(const TestSessionState& s);
  void renderQuestion(const TestSessionState& s);
  void showResult(const TestSessionState& s);
  void startRetake();

  TestPlayerArgs args_;
  std::optional<QString> startQuestionId_;
  std::shared_ptr<TestSessionController> controller_;
  std::shared_ptr<StudyCompanion> companion_;
  ListenerId listener_ = 0;
  bool resultShown_ = false;
  bool revealReported_ = false;
  View view_ = View::loading;
  bool viewBuilt_ = false;

  QVBoxLayout* layout_;
  QWidget* header_;
  BarIconButton* back_;
  QLabel* title_;
  QLabel* position_;
  QWidget* urtBadge_;
  BarIconButton* bookmark_;
  BarIconButton* report_;
  BarIconButton* palette_;
  BarIconButton* menu_;
  QWidget* body_ = nullptr;
  PlayerQuestionPane* pane_ = nullptr;
  PassageSplitView* split_ = nullptr;
  AppButton* retry_ = nullptr;
  TestPlayerNavBar* navBar_;
};

}  // namespace lumora
