#pragma once

// Pull-to-refresh over a scroll area: pulling the content down from its top (a drag from
// the page, a touch drag, or the wheel turned on past the top) shows a ring that fills with
// the pull; letting go past the threshold asks for a refresh. The ring turns while the owner
// reports the refresh running.

#include <QObject>
#include <QPointF>
#include <QPointer>

class QAbstractScrollArea;
class QEvent;
class QTimer;

namespace lumora {

class ProgressRing;

class PullToRefresh : public QObject {
  Q_OBJECT
 public:
  static constexpr double kThreshold = 72;  // pixels of pull that start a refresh
  static constexpr double kMaxPull = 120;

  // Watches `area`; the layer belongs to it.
  explicit PullToRefresh(QAbstractScrollArea* area);

  // While true the ring turns at the top and new pulls are ignored.
  void setRefreshing(bool refreshing);
  bool refreshing() const { return refreshing_; }
  double pull() const { return pull_; }
  ProgressRing* ring() const { return ring_; }

  // The gesture's steps, also for tests: the content pulled by `dy` pixels more, then let go.
  void pullBy(double dy);
  void release();

 signals:
  void refreshRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool atTop() const;
  void place();

  QPointer<QAbstractScrollArea> area_;
  QObject* viewport_ = nullptr;
  ProgressRing* ring_;
  QTimer* wheelEnd_;
  double pull_ = 0;
  bool dragging_ = false;
  QPointF last_;
  bool refreshing_ = false;
};

}  // namespace lumora
