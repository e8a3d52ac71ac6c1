#pragma once

#include <QString>

#include <any>

class QObject;

namespace lumora {

// How a screen moves the app without knowing the shell: the router and the main shell
// implement it, a fake serves widget tests. Found from a widget by walking up its parents.
class Navigator {
 public:
  virtual ~Navigator() = default;

  // Opens a location (after redirects); inside a tab its page chain replaces the stack.
  virtual void go(const QString& location) = 0;
  // Puts a page on top of the current tab's stack.
  virtual void push(const QString& location) = 0;
  // Pushes a page with an object kept beside it on the stack (never in the location): a
  // practice set built in memory. Without a stack the object is dropped.
  virtual void pushWithExtra(const QString& location, std::any extra) {
    (void)extra;
    push(location);
  }
  virtual bool canPop() const = 0;
  virtual void pop() = 0;
  // A tab root selects its tab; any other location is opened as given.
  virtual void goToTabByPath(const QString& location) = 0;
  // The shell's back action (tab history, then the page stack).
  virtual void shellBack() = 0;
  // Whether this is the tab shell (its back action knows the tabs), not the bare router.
  virtual bool isTabShell() const { return false; }

  // The nearest navigator at or above an object: an ancestor that is one, or one installed on
  // an ancestor with `install`. Null when there is none.
  static Navigator* of(const QObject* object);
  // Makes `navigator` the one found from `host` and its descendants (null removes it). The
  // navigator must outlive the host or be removed first.
  static void install(QObject* host, Navigator* navigator);
};

}  // namespace lumora
