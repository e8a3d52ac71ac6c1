/*
 * Declares the leaderboard tab and the dialog content for changing the alias, both working on one
 * shared LeaderboardController. The panel redraws itself from the controller's state whenever its
 * listener is called, and opens the editor with values taken from that state. The accessors hand
 * out child widgets that the panel or the editor keeps owning.
 */
#pragma once

// The leaderboard tab: ranked rows, the student's own card and the alias editor. English only.

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/core/clock.h"
#include "app/core/listener_list.h"

class QScrollArea;
class QStackedWidget;

namespace lumora {

class AppButton;
class AppTextField;
class LeaderboardController;
class ModalOverlay;
class PullToRefresh;
class TextBlock;

// "Next alias change available on 2026-03-16 (7-day cooldown)." while `editableAt` lies after
// `now`; none otherwise.
std::optional<QString> aliasCooldownNotice(const std::optional<QDateTime>& editableAt,
                                           const QDateTime& now);

class AliasEditor : public QWidget {
  Q_OBJECT
 public:
  AliasEditor(std::shared_ptr<LeaderboardController> controller, const QString& displayName,
              const std::optional<QDateTime>& editableAt, const QDateTime& now,
              QWidget* parent = nullptr);
  AppTextField* field() const { return field_; }
  AppButton* saveButton() const { return save_; }
  AppButton* cancelButton() const { return cancel_; }
  // Null when no cooldown was running at construction.
  TextBlock* cooldownNotice() const { return notice_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void save();

  std::shared_ptr<LeaderboardController> controller_;
  AppTextField* field_ = nullptr;
  AppButton* save_ = nullptr;
  AppButton* cancel_ = nullptr;
  TextBlock* notice_ = nullptr;
};

// Opens the editor over `host`.
ModalOverlay* showAliasEditor(QWidget* host, std::shared_ptr<LeaderboardController> controller,
                              const QString& displayName,
                              const std::optional<QDateTime>& editableAt, const QDateTime& now);

class LeaderboardPanel : public QWidget {
  Q_OBJECT
 public:
  LeaderboardPanel(std::shared_ptr<LeaderboardController> controller, std::shared_ptr<Clock> clock,
                   QWidget* parent = nullptr);
  ~LeaderboardPanel() override;

  // 0 loading, 1 error, 2 the list.
  int page() const;
  // Counts the rows of the last list built; moving to the loading or error page doesn't reset it.
  int rowCount() const { return rowCount_; }
  AppButton* tryAgainButton() const { return tryAgain_; }
  // Null while there is no own card. The card and its button are recreated at each rebuild of the
  // list, so don't keep either pointer across a change of the controller's state.
  AppButton* editAliasButton() const { return editAlias_; }
  QWidget* ownCard() const { return ownCard_; }
  PullToRefresh* pull() const { return pull_; }
  ModalOverlay* openAliasEditor();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void rebuild();

  std::shared_ptr<LeaderboardController> controller_;
  std::shared_ptr<Clock> clock_;
  // Id from addListener, needed by the destructor to unregister.
  ListenerId listener_ = 0;
  // Set at the first show event, so that switching back to the tab doesn't load again.
  bool shownOnce_ = false;
  QStackedWidget* pages_ = nullptr;
  TextBlock* errorText_ = nullptr;
  AppButton* tryAgain_ = nullptr;
  QScrollArea* list_ = nullptr;
  PullToRefresh* pull_ = nullptr;
  QWidget* listPage_ = nullptr;
  QWidget* ownCard_ = nullptr;
  AppButton* editAlias_ = nullptr;
  int rowCount_ = 0;
};

}  // namespace lumora
